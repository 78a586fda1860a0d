#pragma once
// UTF-8 <-> UTF-16 that never fails: each maximal invalid UTF-8 subsequence
// becomes U+FFFD, as does each unpaired surrogate in UTF-16.

#include <string>
#include <string_view>

namespace clipfmt {

[[nodiscard]] std::u16string ToUTF16(std::string_view utf8);
[[nodiscard]] std::string ToUTF8(std::u16string_view utf16);

}  // namespace clipfmt
