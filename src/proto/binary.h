#pragma once
// Binary messages, both directions, are told apart by their first byte.
// The layouts behind the tag: frame.h (1), chunk.h (2); a clipboard image
// (3) is the PNG's bytes after the tag.

#include <cstdint>
#include <string>
#include <string_view>

namespace proto {

inline constexpr std::uint8_t kFrameTag = 1;  // host to viewer: a piece of the screen
inline constexpr std::uint8_t kChunkTag = 2;  // both: a piece of a file
inline constexpr std::uint8_t kImageTag = 3;  // both: a clipboard image as PNG

enum class BinaryKind { unknown, frame, chunk, image };

// What a binary message is. A message of one byte or less carries nothing
// and is no kind at all.
[[nodiscard]] BinaryKind BinaryKindOf(std::string_view message);

// A clipboard image message: the tag, then the PNG.
[[nodiscard]] std::string ImageMessage(std::string_view png);
// The PNG of an image message (of kind image).
[[nodiscard]] inline std::string_view ImageOf(std::string_view message) { return message.substr(1); }

}  // namespace proto
