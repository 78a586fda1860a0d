// Bytes of files and file messages as the file tests make and read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "proto/chunk.h"

namespace testing_support {

// The whole file, or nothing when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// n bytes that do not repeat with any short period, so a chunk written at
// the wrong offset shows.
inline std::string pattern(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return out;
}

// A binary file-chunk message: the chunk header for `id`, then the content.
inline std::string chunkOf(std::uint32_t id, std::string_view content) {
  std::string out(proto::kChunkHeaderSize, '\0');
  proto::PutChunkHeader(std::span<std::uint8_t, proto::kChunkHeaderSize>(reinterpret_cast<std::uint8_t*>(out.data()),
                                                                         proto::kChunkHeaderSize),
                        id);
  out += content;
  return out;
}

}  // namespace testing_support
