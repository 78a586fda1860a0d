/*
 * Writes and reads the five-byte chunk header: the tag, then the file id at offset 1 through the
 * little-endian helpers.
 */
#include "proto/chunk.h"

#include "proto/le.h"

namespace proto {

void PutChunkHeader(std::span<std::uint8_t, kChunkHeaderSize> out, std::uint32_t id) {
  out[0] = kChunkTag;
  le::put32(out.data() + 1, id);
}

std::optional<Chunk> ParseChunk(std::span<const std::uint8_t> message) {
  // At least six bytes are needed, so data is never empty.
  if (message.size() <= kChunkHeaderSize || message[0] != kChunkTag) return std::nullopt;
  return Chunk{le::get32(message.data() + 1), message.subspan(kChunkHeaderSize)};
}

}  // namespace proto
