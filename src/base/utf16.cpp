/*
 * Converts UTF-8 to UTF-16 with NULs stripped, and copies it into fixed fields.
 */
#include "base/utf16.h"

#include <algorithm>

#include "text/utf16.h"

namespace host {

std::u16string u16(std::string_view text) {
  std::u16string out = text::ToUTF16(text, text::Invalid::EachByte);
  std::erase(out, u'\0');
  return out;
}

void copyU16(char16_t* field, std::size_t units, std::string_view text) {
  if (units == 0) return;
  std::u16string wide = u16(text);
  // E.g. five units into a field of 4: n is 4, the last unit becomes NUL, three characters remain.
  size_t n = std::min(units, wide.size() + 1);  // the NUL counts
  std::copy_n(wide.c_str(), n, field);
  if (n == units) field[units - 1] = u'\0';
}

}  // namespace host
