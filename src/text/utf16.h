#pragma once
// UTF-8 <-> UTF-16 that never fails: invalid UTF-8 becomes U+FFFD by one of
// two rules, each unpaired surrogate in UTF-16 becomes U+FFFD. This is the
// program's one UTF-8 decoder; the host's u16 (base/utf16.h) uses it too.

#include <string>
#include <string_view>

namespace text {

// How invalid UTF-8 is replaced. The two rules differ on purpose:
//  - MaximalSubpart, one U+FFFD for each maximal ill-formed subsequence (the
//    Unicode recommendation), is for clipboard text. It crosses to the
//    viewer, whose browser decodes by the same rule, so both clipboards end
//    with the same text however the bytes were damaged.
//  - EachByte, one U+FFFD for every byte that cannot start or continue a
//    character, is for the host's own texts handed to Windows (window
//    titles, the tray tip, balloons). They never leave this PC, and this is
//    the rule the host has always shown them by.
// A truncated three-byte character followed by "A" gives U+FFFD "A" by the
// first rule and U+FFFD U+FFFD "A" by the second.
enum class Invalid { MaximalSubpart, EachByte };

[[nodiscard]] std::u16string ToUTF16(std::string_view utf8, Invalid rule = Invalid::MaximalSubpart);
[[nodiscard]] std::string ToUTF8(std::u16string_view utf16);

}  // namespace text
