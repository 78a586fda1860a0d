// UTF-8 text to the NUL-terminated UTF-16 that Windows calls take.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// NUL characters are removed, invalid UTF-8 becomes U+FFFD byte by byte
// (text::Invalid::EachByte, where the choice of rule is explained). The result's
// c_str() is the NUL-terminated copy; Windows calls take it through widen
// (base/utf16_windows.h).
[[nodiscard]] std::u16string u16(std::string_view text);

// Fills a fixed UTF-16 field with u16(text) and its NUL, as many units as
// fit; a copy that fills the field gets NUL as its last unit. Units beyond
// the copy keep their content. Truncation counts UTF-16 units.
void copyU16(char16_t* field, std::size_t units, std::string_view text);

// For Windows record fields (WCHAR arrays) and char16_t arrays alike.
template <class Unit, std::size_t N>
requires(sizeof(Unit) == 2) void copyU16(Unit (&field)[N], std::string_view text) {
  copyU16(reinterpret_cast<char16_t*>(field), N, text);
}

}  // namespace host
