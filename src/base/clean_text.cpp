#include "base/clean_text.h"

#include "text/utf16.h"

namespace host {
namespace {

bool unfit(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F)  // C0, DEL, C1 controls
         || c == 0x2028 || c == 0x2029           // line and paragraph separators
         || c == 0x061C || c == 0x200E || c == 0x200F  // bidirectional marks
         || (c >= 0x202A && c <= 0x202E)               // embeddings and overrides
         || (c >= 0x2066 && c <= 0x2069);              // isolates
}

}  // namespace

std::string cleanText(std::string_view text, std::size_t maxCharacters) {
  if (maxCharacters == 0) return {};
  // A character takes at most four bytes: this much input is enough to
  // know whether the text has more characters than allowed.
  std::size_t enough = (maxCharacters + 1) * 4;
  std::u16string wide = text::ToUTF16(text.substr(0, enough), text::Invalid::EachByte);
  std::u16string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < wide.size();) {
    char32_t c = wide[i];
    std::size_t units = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      units = 2;
    }
    if (characters + 1 == maxCharacters && i + units < wide.size()) {
      out += u'\u2026';
      break;
    }
    if (unfit(c)) {
      out += u'\uFFFD';
    } else {
      out.append(wide, i, units);
    }
    ++characters;
    i += units;
  }
  return text::ToUTF8(out);
}

}  // namespace host
