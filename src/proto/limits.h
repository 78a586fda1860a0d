#pragma once
// Sizes the host, the relay and the viewer agree on. The relay takes them
// from here; the viewer's copies (tools/viewer/protocol.js) are compared
// with these by the proto tests.

#include <cstddef>

namespace proto {

// The largest message either side may send: the host's read limit, and
// the relay's for both of its sides.
inline constexpr std::size_t kMessageLimit = 17'825'792;  // 0x1100000
// The content of one file chunk as the host and the viewer write them.
inline constexpr std::size_t kFilePiece = 65'536;
// The largest clipboard text, in UTF-8 bytes, sent or taken.
inline constexpr std::size_t kClipTextLimit = 0x100000;  // 1 MiB
// The largest clipboard image (PNG bytes) sent or taken.
inline constexpr std::size_t kClipImageLimit = 0x1000000;  // 16 MiB

}  // namespace proto
