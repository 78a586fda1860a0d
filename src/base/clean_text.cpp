#include "base/clean_text.h"

#include "text/utf16.h"

namespace host {
namespace {

struct range {
  char32_t first;
  char32_t last;
};

// The format characters (general category Cf) as of Unicode 15.
constexpr range formatCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

}  // namespace

bool isUnfitCharacter(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // C0, DEL, C1 controls
  if (c == 0x2028 || c == 0x2029) return true;            // line and paragraph separators
  for (const range& r : formatCharacters)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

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
    if (isUnfitCharacter(c)) {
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
