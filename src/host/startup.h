// Local configuration read at start-up: the host ID and the relay URL.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace host {

// n random decimal digits from the system's secure random source.
[[nodiscard]] std::string randDigits(int n);

// The host ID from id.txt in the configuration folder, or nine fresh digits
// written there; without a configuration folder, fresh digits every start.
[[nodiscard]] std::string loadID();

// The secret that binds the host's ID to this host at the relay: from
// secret.txt beside id.txt (readable by its user only), or 64 fresh
// hexadecimal digits written there. Empty when it cannot be kept: a secret
// that changed at every start would lock the host out of its own ID.
[[nodiscard]] std::string loadSecret();

// The relay URL from the -server value, else server.txt beside the program
// file (programFile; none: not known), else the built-in default: http(s)
// becomes ws(s), "ws://" is put before a bare address, and "/ws" is added
// when there is no path.
[[nodiscard]] std::string resolveServer(const std::string& value,
                                        const std::optional<std::filesystem::path>& programFile);
[[nodiscard]] std::string resolveServer(const std::string& value);

// Whether an address meant for server.txt (the installer's SERVER) names a
// relay the host can dial: read back as the file is read (trimmed), made a
// URL as resolveServer makes it, and parsed as dialling parses it. An empty
// address is not one.
[[nodiscard]] bool serverAddressUsable(const std::string& value);

// Built in for when neither the command line nor server.txt names a relay.
inline constexpr const char* defaultRelayURL = "wss://relay.velmora.example:8443/ws";

}  // namespace host
