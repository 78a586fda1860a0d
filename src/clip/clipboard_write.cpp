#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clip/clipboard_content.h"
#include "clipfmt/dropfiles.h"
#include "clipfmt/image.h"
#include "text/utf16.h"

namespace host {
namespace {

std::string_view asView(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// NULs dropped; every line end, LF or CR LF, becomes CR LF; a lone CR stays.
std::string withCRLF(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0') continue;
    if (c == '\r') {
      // A CR before an LF (NULs between them are dropped too) is part of the line end.
      std::size_t next = i + 1;
      while (next < text.size() && text[next] == '\0') ++next;
      if (next < text.size() && text[next] == '\n') continue;
    }
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::uint64_t imagePixelBudget(std::uint64_t screenPixels) {
  constexpr std::uint64_t uhdScreen = std::uint64_t{3840} * 2160;
  return std::max(uhdScreen, screenPixels);
}

bool setClipboardText(clipboardAccess& clipboard, std::string_view text, clipHistory history) {
  const std::u16string units = text::ToUTF16(withCRLF(text));
  std::string block;
  block.reserve((units.size() + 1) * 2);
  for (const char16_t unit : units) {
    block.push_back(static_cast<char>(unit & 0xFF));
    block.push_back(static_cast<char>(unit >> 8));
  }
  block.append(2, '\0');
  // The consent marks, a DWORD 0 each ("no"); a mark whose registration
  // failed has the id 0 and is left out.
  static constexpr char no[4] = {0, 0, 0, 0};
  const privacyFormats marks = clipboard.privacy();
  const clipboardFormat kept[] = {{cfUnicodeText, block},
                                  {marks.historyConsent, std::string_view(no, 4)},
                                  {marks.cloudConsent, std::string_view(no, 4)}};
  return clipboard.setClipboard(std::span(kept).first(history == clipHistory::keptOut ? 3 : 1));
}

bool setClipboardImage(clipboardAccess& clipboard, std::string_view png) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
  const clipfmt::Result dib = clipfmt::PNGToDIB(bytes, imagePixelBudget(clipboard.screenPixels()));
  if (!dib.ok()) return false;
  const clipboardFormat formats[] = {{cfDIB, asView(dib.bytes())}, {clipboard.pngFormat(), png}};
  clipboard.setClipboard(formats);
  return true;
}

bool setClipboardFiles(clipboardAccess& clipboard, const std::vector<std::string>& paths) {
  const std::vector<std::uint8_t> drop = clipfmt::BuildDropFiles(paths);
  static constexpr char dropEffectCopy[4] = {1, 0, 0, 0};
  const clipboardFormat formats[] = {{cfHDROP, asView(drop)},
                                     {clipboard.dropEffectFormat(), std::string_view(dropEffectCopy, 4)}};
  return clipboard.setClipboard(formats);
}

}  // namespace host
