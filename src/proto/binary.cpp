/*
 * Reads and writes the one-byte tag that opens every binary message, for both sorting incoming
 * messages and building outgoing clipboard images.
 */
#include "proto/binary.h"

namespace proto {

BinaryKind BinaryKindOf(std::string_view message) {
  // A lone tag byte gives unknown even when the tag is known, so any other kind has a payload.
  if (message.size() <= 1) return BinaryKind::unknown;
  switch (static_cast<std::uint8_t>(message[0])) {
    case kFrameTag: return BinaryKind::frame;
    case kChunkTag: return BinaryKind::chunk;
    case kImageTag: return BinaryKind::image;
    default: return BinaryKind::unknown;
  }
}

std::string ImageMessage(std::string_view png) {
  std::string out;
  out.reserve(1 + png.size());
  out.push_back(static_cast<char>(kImageTag));
  out += png;
  return out;
}

}  // namespace proto
