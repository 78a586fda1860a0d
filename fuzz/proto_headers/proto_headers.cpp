// Binary message headers: any message parsed as a file chunk (tag 2), and
// chunk and frame (tag 1) headers written from fuzzed values and read back
// field by field.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "common/check.h"
#include "proto/chunk.h"
#include "proto/frame.h"

namespace {

using fuzzing::check;

std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// A chunk is the tag byte 2, a 4-byte id, then content. Requiring more than 5 bytes means an empty
// chunk is rejected, as is every other tag.
void parseAny(std::span<const std::uint8_t> message) {
  const std::optional<proto::Chunk> chunk = proto::ParseChunk(message);
  const bool isChunk = message.size() > 5 && message[0] == 2;
  check(chunk.has_value() == isChunk, "a chunk is tag 2 with at least one byte of content");
  if (!chunk) return;
  check(chunk->id == get32(message.data() + 1), "id little-endian after the tag");
  // The content must point into the message buffer itself.
  check(chunk->data.data() == message.data() + 5 && chunk->data.size() == message.size() - 5,
        "content is the rest of the message, not a copy");
}

// The first four input bytes become the id, and the rest become the chunk content.
void chunkRoundTrip(std::span<const std::uint8_t> input) {
  if (input.size() < 4) return;
  const std::uint32_t id = get32(input.data());
  std::vector<std::uint8_t> message(proto::kChunkHeaderSize);
  proto::PutChunkHeader(std::span<std::uint8_t, proto::kChunkHeaderSize>(message.data(), 5), id);
  message.insert(message.end(), input.begin() + 4, input.end());
  const std::optional<proto::Chunk> chunk = proto::ParseChunk(message);
  // An input of exactly four bytes writes a header with no content, which ParseChunk must refuse.
  check(chunk.has_value() == (input.size() > 4), "a written header with content parses");
  if (chunk) check(chunk->id == id, "id comes back");
}

void frameHeader(std::span<const std::uint8_t> input) {
  // Needs 24 bytes to fill six 4-byte ints.
  if (input.size() < 24) return;
  int fields[6];
  std::memcpy(fields, input.data(), sizeof fields);
  std::array<std::uint8_t, proto::kFrameHeaderSize> out{};
  proto::PutFrameHeader(out, fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
  check(out[0] == 1, "frame tag");
  for (int i = 0; i < 6; ++i) {
    // Field i sits at bytes 1+2i and 2+2i. For example, field 0x12345 is written as 0x45, 0x23,
    // which reads back as 0x2345.
    const unsigned got = out[1 + 2 * i] | out[2 + 2 * i] << 8;
    check(got == (static_cast<unsigned>(fields[i]) & 0xFFFF), "low 16 bits, little-endian");
  }
}

}  // namespace

// All three checks run on the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  parseAny(input);
  chunkRoundTrip(input);
  frameHeader(input);
  return 0;
}
