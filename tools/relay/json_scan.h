// What the relay needs to know of one JSON text message, read with the JSON
// library's event parser: only the members of the top-level object are
// looked at and nothing is built, so a huge or deeply nested message costs
// no more than reading it. Nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace relay {

struct jsonScan {
  bool object = false;                // the text is one well-formed JSON object
  bool typeKeyAnyCase = false;        // a member named "type" in any letter case
  std::optional<std::string> type;    // the string value of the member "type"
  std::optional<std::int64_t> rid;    // the integer value of the member "rid"
  std::optional<std::string> role;    // the string value of the member "role"
  std::optional<std::string> id;      // the string value of the member "id"
  std::optional<std::string> secret;  // the value of the member "secret"; empty when not a string
};

// Reads a text message. `object` is false for anything but one JSON object
// (other JSON, broken JSON, invalid UTF-8).
[[nodiscard]] jsonScan scanJson(std::string_view text);

// A key that a host would read as its "type" member: the host matches keys
// without regard to letter case (ASCII, plus the Kelvin sign and the long s,
// neither of which can appear in "type").
[[nodiscard]] bool isTypeKey(std::string_view key);

// A host ID as hosts make them: nine ASCII digits.
[[nodiscard]] bool isHostId(std::string_view id);

}  // namespace relay
