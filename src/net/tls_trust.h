// Whether the relay's certificate chain is trusted for the host the URL
// names. On Windows, Windows decides (tls_trust_windows.cpp): its chain
// engine builds the chain from the system stores, fetching a root that is
// installed only on demand, and its SSL policy checks trust, purpose,
// revocation, the Disallowed store and the host name or address. Natively,
// OpenSSL with its default trusted roots decides (tls_trust_posix.cpp).
//
// Threading: called on the connection's own thread during the TLS
// handshake; may block while Windows fetches a root or revocation data.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace host {

// chain: DER certificates as the relay sent them, its own first. host: the
// URL's host name or IP address (without brackets).
[[nodiscard]] error checkServerChain(const std::vector<std::string>& chain, const std::string& host);

}  // namespace host
