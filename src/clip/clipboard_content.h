// The clipboard as plain values: a read gives text, a file list or a PNG
// image; the writes put one of them back, converting to the clipboard's
// formats first so that the clipboard is held only for the hand-over.
// Stateless; safe from any worker task.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clip/clipboard_access.h"

namespace host {

// Largest blocks read, per format.
inline constexpr std::size_t textBlockLimit = 0x200000;   // CF_UNICODETEXT
inline constexpr std::size_t filesBlockLimit = 0x100000;  // CF_HDROP
inline constexpr std::size_t pngBlockLimit = 0x1000000;   // "PNG"
inline constexpr std::size_t dibBlockLimit = 0x4000000;   // CF_DIB
// Largest PNG a read returns.
inline constexpr std::size_t readImageLimit = 0x1000000;

// At most one of the three is non-empty.
struct clipboardContent {
  std::string text;                // UTF-8, line ends "\n"
  std::vector<std::string> files;  // full paths
  std::string png;
};

// Text first, then files, then the image ("PNG" before CF_DIB); all empty
// when nothing usable is there, the content is marked private or the
// clipboard stays busy.
[[nodiscard]] clipboardContent readClipboard(clipboardAccess& clipboard);

// Whether text put on the clipboard may enter the system's clipboard
// history and cloud sync. Text from the supporter is kept out: it is often
// a password typed for the user, which must not stay on the PC or follow
// the user's account to other devices.
enum class clipHistory { allowed, keptOut };

// Line ends become CR LF; NUL characters are dropped. False when the
// clipboard stayed busy.
bool setClipboardText(clipboardAccess& clipboard, std::string_view text, clipHistory history = clipHistory::allowed);
// As CF_DIB and "PNG". False only when the PNG cannot be converted (also
// when it is too large to be worth taking); the clipboard is then untouched.
[[nodiscard]] bool setClipboardImage(clipboardAccess& clipboard, std::string_view png);
// As CF_HDROP with the preferred drop effect "copy".
bool setClipboardFiles(clipboardAccess& clipboard, const std::vector<std::string>& paths);

// Most pixels an image put on the clipboard may have: this PC's whole
// virtual screen, but never less than a 4K screen (3840 x 2160, 33 MB as a
// DIB), which the supporter's own screen may be. The PNG's header is held
// to it before any pixel is allocated: a picture of a few KB can inflate to
// far more than its bytes suggest (a 1-bit 8192 x 8192 one is 256 MiB as a
// DIB), and one larger than the screen is of no use on this PC anyway.
[[nodiscard]] std::uint64_t imagePixelBudget(std::uint64_t screenPixels);

}  // namespace host
