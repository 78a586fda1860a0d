// The open-file dialog that picks a file for the viewer, as the person at
// the PC answers it from the X side (xdotool). It may belong to this test
// program or to a running host.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>

#include "base/user_text.h"
#include "base/utf16.h"
#include "support/screen_windows.h"

namespace testing_support {

// The dialog, when one is open.
inline HWND pickFileDialog() {
  const std::u16string title = host::u16(host::pickFileTitleText);
  return FindWindowW(nullptr, reinterpret_cast<const wchar_t*>(title.c_str()));
}

// Clicks into the dialog's file-name box, which gives the dialog the
// keyboard: without a window manager X sends keys to the window under the
// pointer.
inline bool clickFileName(HWND dialog) {
  HWND box = GetDlgItem(dialog, 0x47c);                 // the file-name combo box
  if (box == nullptr) box = GetDlgItem(dialog, 0x480);  // or the plain edit box
  RECT r{};
  if (!GetWindowRect(box != nullptr ? box : dialog, &r)) return false;
  return xdotool(L"mousemove " + std::to_wstring((r.left + r.right) / 2) + L" " +
                 std::to_wstring((r.top + r.bottom) / 2) + L" click 1");
}

// Picks the file: first its folder, then its name, each followed by Return
// (the dialog's own completion takes over a whole path typed in one go).
inline bool answerPickFile(HWND dialog, const std::filesystem::path& file) {
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the dialog settles
  return clickFileName(dialog) && xdotool(L"type --delay 30 \"" + file.parent_path().wstring() + L"\"") &&
         xdotool(L"key Return") && xdotool(L"type --delay 30 \"" + file.filename().wstring() + L"\"") &&
         xdotool(L"key Return");
}

inline bool cancelPickFile(HWND dialog) {
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  return clickFileName(dialog) && xdotool(L"key Escape");
}

}  // namespace testing_support
