// Both UTF-8 to UTF-16 conversions against the reference decoder, each with
// its own replacement policy: the clipboard's (one U+FFFD per maximal
// invalid subsequence, NUL kept) and the one for Windows calls (one U+FFFD
// per invalid byte, NUL removed). The same bytes, read as UTF-16 units, go
// the other way; valid text must survive the round trip unchanged.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf16.h"
#include "common/check.h"
#include "text/utf16.h"
#include "utf16/reference.h"

namespace {

using fuzzing::check;

void copyIntoField(std::string_view text, const std::u16string& wide, std::size_t units) {
  std::vector<char16_t> field(units + 1, u'#');
  host::copyU16(field.data(), units, text);
  const std::size_t copied = std::min(units, wide.size() + 1);
  check(std::equal(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(copied - 1), wide.begin()),
        "the field starts with the text");
  check(field[copied - 1] == u'\0', "the copy ends with NUL");
  check(field[units] == u'#', "nothing written past the field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::u16string clip = text::ToUTF16(text);
  check(clip == reference::toUTF16(text, reference::replacement::maximalSubpart),
        "clipboard conversion: one U+FFFD per maximal invalid subsequence");

  std::u16string windows = reference::toUTF16(text, reference::replacement::eachByte);
  check(text::ToUTF16(text, text::Invalid::EachByte) == windows, "one U+FFFD per invalid byte");
  windows.erase(std::remove(windows.begin(), windows.end(), u'\0'), windows.end());
  const std::u16string wide = host::u16(text);
  check(wide == windows, "conversion for Windows calls: one U+FFFD per invalid byte, no NUL");
  if (size > 0) copyIntoField(text, wide, data[0] % 64 + 1);

  check((text::ToUTF8(clip) == text) == reference::isValid(text),
        "valid text, and only valid text, comes back unchanged");

  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  check(text::ToUTF8(units) == reference::toUTF8(units), "UTF-16 to UTF-8, unpaired surrogates replaced");
  return 0;
}
