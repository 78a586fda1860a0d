/*
 * Converts text to UTF-16 and puts it on the clipboard in a movable global block, retrying the
 * clipboard open briefly because another program may hold it. The two small owner classes close
 * the clipboard and free the block on every early return. The block passes to the clipboard only
 * once SetClipboardData succeeds.
 */
#include "ui/clipboard_text_windows.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "base/utf16.h"

namespace host {
namespace {

class openClipboard {
 public:
  openClipboard() {
    // Another program may hold it for a moment.
    for (int attempt = 0; attempt < 10 && !open_; ++attempt) {
      open_ = OpenClipboard(nullptr) != FALSE;
      if (!open_) Sleep(20);
    }
  }
  ~openClipboard() {
    if (open_) CloseClipboard();
  }
  openClipboard(const openClipboard&) = delete;
  openClipboard& operator=(const openClipboard&) = delete;
  explicit operator bool() const { return open_; }

 private:
  bool open_ = false;
};

class globalMemory {
 public:
  explicit globalMemory(size_t bytes) : handle_(GlobalAlloc(GMEM_MOVEABLE, bytes)) {}
  ~globalMemory() {
    if (handle_) GlobalFree(handle_);
  }
  globalMemory(const globalMemory&) = delete;
  globalMemory& operator=(const globalMemory&) = delete;
  [[nodiscard]] HGLOBAL get() const { return handle_; }
  // The clipboard owns the memory once SetClipboardData succeeded.
  void release() { handle_ = nullptr; }

 private:
  HGLOBAL handle_;
};

}  // namespace

bool putTextOnClipboard(std::string_view text) {
  std::u16string wide = u16(text);
  // The count includes the terminating NUL that c_str supplies, which CF_UNICODETEXT data needs;
  // for example "ab" gives 3 × 2 = 6 bytes.
  size_t bytes = (wide.size() + 1) * sizeof(char16_t);
  globalMemory memory(bytes);
  if (!memory.get()) return false;
  void* target = GlobalLock(memory.get());
  if (!target) return false;
  std::memcpy(target, wide.c_str(), bytes);
  GlobalUnlock(memory.get());

  openClipboard clipboard;
  if (!clipboard) return false;
  EmptyClipboard();
  if (!SetClipboardData(CF_UNICODETEXT, memory.get())) return false;
  memory.release();
  return true;
}

}  // namespace host
