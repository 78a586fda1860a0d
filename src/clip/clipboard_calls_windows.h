// The Windows clipboard calls behind windowsClipboard. Each open, use and
// close happens on one worker thread; the clipboard is opened without an
// owner window.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "clip/clipboard_access.h"
#include "clip/global_memory_windows.h"

namespace host {

// Opens the clipboard, trying again while another program holds it, with
// pauses growing from 5 to 100 ms, for about a second in all: clipboard
// managers and the programs that watch the clipboard open it right after
// each change, and a busy machine can keep them at it for a while. Only
// worker threads call this. The caller closes it.
[[nodiscard]] bool openClipboard();

// Holds the clipboard open for its lifetime.
class clipboardOpen {
 public:
  clipboardOpen() : open_(openClipboard()) {}
  ~clipboardOpen() {
    if (open_) CloseClipboard();
  }
  clipboardOpen(const clipboardOpen&) = delete;
  clipboardOpen& operator=(const clipboardOpen&) = delete;
  explicit operator bool() const { return open_; }

 private:
  bool open_;
};

// With the clipboard open: whether it holds the format.
[[nodiscard]] bool clipAvailable(std::uint32_t format);
// With the clipboard open: a copy of the whole block under the format;
// empty when there is none, or it is empty, larger than limit or cannot be
// locked.
[[nodiscard]] std::string clipBytes(std::uint32_t format, std::size_t limit);

// A movable block holding a copy of the bytes; empty when it cannot be
// allocated, or locked (it is then freed).
[[nodiscard]] globalBlock newGlobal(std::string_view bytes);

// Replaces the clipboard's content. The blocks are made before the clipboard
// is opened, so it is held only for the hand-over; every block the clipboard
// did not take is freed, whatever happens. True when the clipboard took
// every format.
bool setClipboard(std::span<const clipboardFormat> formats);

}  // namespace host
