/*
 * Backs clipboardAccess with the Windows clipboard. initClipboardFormats stores the registered
 * format ids in atomics that the const getters read. open wraps the retrying open in an object
 * that closes the clipboard when it is destroyed, and writes and the screen size go straight to
 * the system calls.
 */
#include "clip/clipboard_access_windows.h"

#include <windows.h>

#include "clip/clipboard_calls_windows.h"

namespace host {
namespace {

// Its clipboardOpen member opens the clipboard on construction, with retries, and closes it on
// destruction, so the clipboard is held for exactly the lifetime of each instance.
class openWindowsClipboard final : public openedClipboard {
 public:
  [[nodiscard]] bool isOpen() const { return static_cast<bool>(open_); }
  bool available(std::uint32_t format) override { return clipAvailable(format); }
  std::string bytes(std::uint32_t format, std::size_t limit) override { return clipBytes(format, limit); }

 private:
  clipboardOpen open_;
};

}  // namespace

void windowsClipboard::initClipboardFormats() {
  png_ = RegisterClipboardFormatW(L"PNG");
  dropEffect_ = RegisterClipboardFormatW(L"Preferred DropEffect");
  excludeFromMonitor_ = RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
  viewerIgnore_ = RegisterClipboardFormatW(L"Clipboard Viewer Ignore");
  historyConsent_ = RegisterClipboardFormatW(L"CanIncludeInClipboardHistory");
  cloudConsent_ = RegisterClipboardFormatW(L"CanUploadToCloudClipboard");
}

std::unique_ptr<openedClipboard> windowsClipboard::open() {
  auto opened = std::make_unique<openWindowsClipboard>();
  // The discarded object closes nothing, since its open_ is false; the caller gets null, meaning
  // the clipboard stayed busy.
  if (!opened->isOpen()) return nullptr;
  return opened;
}

bool windowsClipboard::setClipboard(std::span<const clipboardFormat> formats) { return host::setClipboard(formats); }

std::uint64_t windowsClipboard::screenPixels() {
  const int w = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  // Zero stands for a screen size that could not be read; imagePixelBudget then falls back to its
  // 4K minimum.
  if (w <= 0 || h <= 0) return 0;
  return static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
}

}  // namespace host
