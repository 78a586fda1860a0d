#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "clip/clipboard_content.h"
#include "clipfmt/dropfiles.h"
#include "clipfmt/image.h"
#include "text/utf16.h"

namespace host {
namespace {

std::span<const std::uint8_t> asBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A CF_UNICODETEXT block up to its first zero unit, as UTF-8 with LF line ends.
std::string textOf(std::string_view block) {
  std::u16string units;
  units.reserve(block.size() / 2);
  for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
    const auto unit =
        static_cast<char16_t>(static_cast<std::uint8_t>(block[i]) | static_cast<std::uint8_t>(block[i + 1]) << 8);
    if (unit == 0) break;
    units.push_back(unit);
  }
  const std::string utf8 = text::ToUTF8(units);
  std::string text;
  text.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
    text.push_back(utf8[i]);
  }
  return text;
}

std::string imageOf(clipboardAccess& clipboard, openedClipboard& open) {
  // Programs that offer "PNG" keep the picture's transparency there; their
  // CF_DIB is then a flattened copy, so it is not tried even when the PNG
  // block is unusable.
  if (const std::uint32_t png = clipboard.pngFormat(); png != 0 && open.available(png)) {
    const std::string block = open.bytes(png, pngBlockLimit);
    const auto trimmed = clipfmt::TrimPNG(asBytes(block));
    return std::string(reinterpret_cast<const char*>(trimmed.data()), trimmed.size());
  }
  if (!open.available(cfDIB)) return {};
  const std::string dib = open.bytes(cfDIB, dibBlockLimit);
  if (dib.empty()) return {};
  const clipfmt::Result converted = clipfmt::DIBToPNG(asBytes(dib));
  if (!converted.ok()) return {};
  const auto& bytes = converted.bytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Whether a consent mark (a DWORD) is there and says no. A mark that
// cannot be read as its DWORD counts as a refusal: a secret wrongly marked
// must not leave the PC.
bool refused(openedClipboard& open, std::uint32_t consent) {
  if (consent == 0 || !open.available(consent)) return false;
  const std::string value = open.bytes(consent, 64);
  if (value.size() < 4) return true;
  return value[0] == 0 && value[1] == 0 && value[2] == 0 && value[3] == 0;
}

// Whether the content carries a mark asking watchers of the clipboard to
// leave it alone, as password managers put beside what they copy: kept
// from monitors, from viewers, from the clipboard history or from the
// cloud; sending it to the supporter would be all of these.
bool markedPrivate(clipboardAccess& clipboard, openedClipboard& open) {
  const privacyFormats marks = clipboard.privacy();
  if (marks.excludeFromMonitor != 0 && open.available(marks.excludeFromMonitor)) return true;
  if (marks.viewerIgnore != 0 && open.available(marks.viewerIgnore)) return true;
  return refused(open, marks.historyConsent) || refused(open, marks.cloudConsent);
}

}  // namespace

clipboardContent readClipboard(clipboardAccess& clipboard) {
  clipboardContent content;
  const std::unique_ptr<openedClipboard> open = clipboard.open();
  if (!open) return content;
  if (markedPrivate(clipboard, *open)) return content;

  if (open->available(cfUnicodeText)) {
    const std::string block = open->bytes(cfUnicodeText, textBlockLimit);
    if (block.size() >= 2) content.text = textOf(block);
    if (!content.text.empty()) return content;
  }
  if (open->available(cfHDROP)) {
    content.files = clipfmt::ParseDropFiles(asBytes(open->bytes(cfHDROP, filesBlockLimit)));
    if (!content.files.empty()) return content;
  }
  // The conversion of a DIB happens with the clipboard still open: the
  // snapshot is taken whole, as one state of the clipboard.
  content.png = imageOf(clipboard, *open);
  if (content.png.size() > readImageLimit) content.png.clear();
  return content;
}

}  // namespace host
