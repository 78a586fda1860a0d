/*
 * Converts between UTF-8 paths and a CF_HDROP block: a 20-byte header whose first field gives the
 * list's offset and whose field at byte 16 marks it wide, then each path as NUL-terminated UTF-16
 * and one more NUL. Building writes only those two header fields and leaves the rest zero.
 */
#include "clipfmt/dropfiles.h"

#include <string_view>

#include "clipfmt/bytes.h"
#include "text/utf16.h"

namespace clipfmt {

namespace {

constexpr std::uint32_t kHeaderSize = 20;  // DROPFILES
constexpr std::size_t kWideOffset = 16;    // fWide

}  // namespace

std::vector<std::uint8_t> BuildDropFiles(std::span<const std::string> paths) {
  std::vector<std::uint8_t> out(kHeaderSize, 0);
  le::put32(out.data(), kHeaderSize);
  le::put32(out.data() + kWideOffset, 1);
  for (const std::string& path : paths) {
    if (path.empty() || path.find('\0') != std::string::npos) continue;
    for (char16_t unit : text::ToUTF16(path)) le::append16(out, unit);
    le::append16(out, 0);
  }
  le::append16(out, 0);
  return out;
}

std::vector<std::string> ParseDropFiles(std::span<const std::uint8_t> block) {
  std::vector<std::string> paths;
  if (block.size() < kHeaderSize) return paths;
  const std::uint32_t offset = le::get32(block.data());
  if (offset < kHeaderSize || offset > block.size()) return paths;
  if (le::get32(block.data() + kWideOffset) == 0) return paths;

  std::u16string current;
  for (std::size_t pos = offset; pos + 1 < block.size(); pos += 2) {
    const char16_t unit = le::get16(block.data() + pos);
    if (unit != 0) {
      current.push_back(unit);
      continue;
    }
    // Two NULs in a row end the list; a path still unterminated when the block runs out is
    // dropped.
    if (current.empty()) break;
    paths.push_back(text::ToUTF8(current));
    current.clear();
  }
  return paths;
}

}  // namespace clipfmt
