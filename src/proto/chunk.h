#pragma once
// Header of the binary file-chunk message (tag 2), the same layout in both
// directions: tag, file id (u32 little-endian), then the next piece of the
// file's content.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "proto/binary.h"

namespace proto {

inline constexpr std::size_t kChunkHeaderSize = 5;

void PutChunkHeader(std::span<std::uint8_t, kChunkHeaderSize> out, std::uint32_t id);

struct Chunk {
  std::uint32_t id = 0;
  std::span<const std::uint8_t> data;  // a view into the parsed message
};

// A message of 5 bytes or fewer, or with another tag, is no chunk: a chunk
// always carries at least one byte of content.
[[nodiscard]] std::optional<Chunk> ParseChunk(std::span<const std::uint8_t> message);

}  // namespace proto
