/*
 * Wraps the raw Windows clipboard calls: opening with growing pauses, copying out one format's
 * global block, and writing by building every global block first and then opening, emptying and
 * handing them over. Each block ends up either owned by the clipboard or freed here.
 */
#include "clip/clipboard_calls_windows.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace host {

bool openClipboard() {
  constexpr DWORD patience = 1000;
  DWORD waited = 0;
  // Pauses run 5, 10, 20, 40, 80 and then 100 ms. Since the wait is checked before each sleep,
  // giving up takes 5+10+20+40+80+9×100 = 1055 ms of sleep, followed by one last try.
  for (DWORD pause = 5;; pause = std::min<DWORD>(pause * 2, 100)) {
    if (OpenClipboard(nullptr)) return true;
    if (waited >= patience) return false;
    Sleep(pause);
    waited += pause;
  }
}

bool clipAvailable(std::uint32_t format) { return IsClipboardFormatAvailable(format) != FALSE; }

std::string clipBytes(std::uint32_t format, std::size_t limit) {
  HANDLE data = GetClipboardData(format);
  if (!data) return {};
  const SIZE_T size = GlobalSize(data);
  // GlobalSize may exceed the bytes the owner wrote, so the copy includes any padding; an empty
  // block and an oversized one both come back empty.
  if (size == 0 || size > limit) return {};
  const globalLock lock(data);
  if (!lock) return {};
  try {
    return std::string(static_cast<const char*>(lock.data()), size);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

globalBlock newGlobal(std::string_view bytes) {
  globalBlock block(GlobalAlloc(GMEM_MOVEABLE, bytes.size()));
  if (!block) return {};
  {
    const globalLock lock(block.get());
    if (!lock) return {};  // the block is freed on the way out
    std::memcpy(lock.data(), bytes.data(), bytes.size());
  }
  return block;
}

bool setClipboard(std::span<const clipboardFormat> formats) {
  struct pending {
    UINT format;
    globalBlock block;
  };
  std::vector<pending> blocks;
  blocks.reserve(formats.size());
  bool took = true;
  for (const clipboardFormat& f : formats) {
    // Id 0 marks a format whose registration failed; it is skipped without lowering the result.
    if (f.id == 0) continue;
    globalBlock block = newGlobal(f.bytes);
    if (block) {
      blocks.push_back({f.id, std::move(block)});
    } else {
      // A block that could not be made only lowers the result; the other formats are still set.
      took = false;
    }
  }
  const clipboardOpen open;
  if (!open) return false;
  // If emptying fails, the blocks are still offered, but the result is false.
  if (!EmptyClipboard()) took = false;
  for (pending& p : blocks) {
    // An accepted block is the clipboard's from now on; a refused one is
    // still ours and is freed at once.
    if (SetClipboardData(p.format, p.block.get())) {
      p.block.release();
    } else {
      p.block.reset();
      took = false;
    }
  }
  return took;
}

}  // namespace host
