// CF_HDROP blocks. The first byte chooses the direction: a block read from
// the clipboard (every path it yields must be rebuilt and read back the
// same), or a list of paths written to a block and read back.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clipfmt/dropfiles.h"
#include "common/check.h"
#include "text/utf16.h"

namespace {

using fuzzing::check;
using Paths = std::vector<std::string>;

// Counts text as valid only when converting it to UTF-16 and back gives the same bytes.
bool isValidUTF8(const std::string& text) { return text::ToUTF8(text::ToUTF16(text)) == text; }

// Bytes 0 to 3 are a little-endian offset of 20, so the paths start right after the header. Byte
// 16 set to 1 marks wide paths. The minimum of 22 bytes is that 20-byte header plus the zero unit
// that ends even an empty list.
void checkBlockShape(const std::vector<std::uint8_t>& block) {
  check(block.size() >= 22 && block.size() % 2 == 0, "header and whole units");
  check(block[0] == 20 && block[1] == 0 && block[2] == 0 && block[3] == 0, "paths right after the header");
  check(block[16] == 1, "wide paths");
  check(block[block.size() - 1] == 0 && block[block.size() - 2] == 0, "list ends with a zero unit");
}

void fromBlock(std::span<const std::uint8_t> block) {
  const Paths paths = clipfmt::ParseDropFiles(block);
  for (const std::string& path : paths) {
    check(!path.empty(), "no empty path");
    check(path.find('\0') == std::string::npos, "no NUL in a path");
    check(isValidUTF8(path), "paths come out as valid UTF-8");
  }
  // Rebuilding from what was parsed must give a well-formed block that parses to the same list.
  const std::vector<std::uint8_t> rebuilt = clipfmt::BuildDropFiles(paths);
  checkBlockShape(rebuilt);
  check(clipfmt::ParseDropFiles(rebuilt) == paths, "parse, build, parse keeps the list");
}

void fromPaths(std::string_view text) {
  Paths paths, want;
  std::size_t start = 0;
  // `<=` lets a trailing newline or empty text still add a final empty path. For example, "a\n"
  // gives "a" and "". Such paths go to the builder but not into `want`.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    paths.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& path : paths) {
    // The builder is expected to drop empty paths and paths holding NUL. Every other path should
    // come back in its UTF-16 round-trip form.
    if (path.empty() || path.find('\0') != std::string::npos) continue;
    want.push_back(text::ToUTF8(text::ToUTF16(path)));
  }
  const std::vector<std::uint8_t> block = clipfmt::BuildDropFiles(paths);
  checkBlockShape(block);
  check(clipfmt::ParseDropFiles(block) == want, "build then parse keeps every usable path");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The low bit of the first byte picks the direction. The remaining bytes are the payload.
  if (data[0] & 1) {
    fromPaths(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  } else {
    fromBlock(std::span<const std::uint8_t>(data + 1, size - 1));
  }
  return 0;
}
