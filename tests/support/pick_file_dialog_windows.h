// The open-file dialog that picks a file for the viewer, as the person at
// the PC answers it from the X side (xdotool). It may belong to this test
// program or to a running host.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <filesystem>
#include <string>
#include <thread>

#include "base/user_text.h"
#include "base/utf16.h"
#include "support/eventually.h"
#include "support/screen_windows.h"

namespace testing_support {

// The dialog, when one is open.
inline HWND pickFileDialog() {
  const std::u16string title = host::u16(host::pickFileTitleText);
  return FindWindowW(nullptr, reinterpret_cast<const wchar_t*>(title.c_str()));
}

// The edit box the file name is typed into: inside the file-name combo
// box (an extended one under Wine) or, in older dialogs, a plain edit box.
inline HWND fileNameEdit(HWND dialog) {
  HWND box = GetDlgItem(dialog, 0x47c);
  if (box == nullptr) return GetDlgItem(dialog, 0x480);
  if (HWND edit = reinterpret_cast<HWND>(SendMessageW(box, CBEM_GETEDITCONTROL, 0, 0))) return edit;
  if (HWND edit = FindWindowExW(box, nullptr, L"Edit", nullptr)) return edit;
  return box;
}

// The window that has the keyboard focus in the dialog's thread (also of
// another process's dialog).
inline HWND focusOf(HWND dialog) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

// Clicks into the file-name box, which gives the dialog the keyboard:
// without a window manager X sends keys to the window under the pointer.
// The dialog may still lay itself out after it shows, so the box is
// clicked once it is visible and has stayed where it is for ten looks in a
// row; true once it has the focus.
inline bool clickFileName(HWND dialog) {
  RECT r{};
  RECT before{-1, -1, -1, -1};
  int still = 0;
  const bool settled = eventually(
      [&] {
        HWND edit = fileNameEdit(dialog);
        const bool shown = edit && IsWindowVisible(edit) && GetWindowRect(edit, &r);
        still = shown && EqualRect(&r, &before) ? still + 1 : 0;
        before = r;
        return still >= 10;
      },
      std::chrono::seconds(10));
  if (!settled) return false;
  if (!xdotool(L"mousemove " + std::to_wstring((r.left + r.right) / 2) + L" " +
               std::to_wstring((r.top + r.bottom) / 2) + L" click 1"))
    return false;
  return eventually([&] { return focusOf(dialog) == fileNameEdit(dialog); }, std::chrono::seconds(5));
}

// The text of the file-name box (also of another process's dialog).
inline std::wstring fileNameText(HWND dialog) {
  wchar_t text[1024] = {};
  SendMessageW(fileNameEdit(dialog), WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
  return text;
}

// True when the box's text is not empty and selected from start to end.
inline bool wholeTextSelected(HWND dialog) {
  const DWORD selection = static_cast<DWORD>(SendMessageW(fileNameEdit(dialog), EM_GETSEL, 0, 0));
  const std::size_t length = fileNameText(dialog).size();
  return length > 0 && LOWORD(selection) == 0 && HIWORD(selection) == length;
}

// Picks the file: first its folder, then its name, each followed by Return
// (the dialog's own completion takes over a whole path typed in one go).
// Each step waits until the box shows what it should. Empty when all went
// well, otherwise the step that did not, with what the box showed.
inline std::string answerPickFile(HWND dialog, const std::filesystem::path& file) {
  auto shows = [&](const std::wstring& text) {
    return eventually([&] { return fileNameText(dialog) == text; }, std::chrono::seconds(3));
  };
  auto failed = [&](const char* step) {
    std::wstring seen = fileNameText(dialog);
    return std::string(step) + "; the box shows \"" + std::string(seen.begin(), seen.end()) + "\"";
  };
  if (!clickFileName(dialog)) return "no file-name box";
  const std::wstring folder = file.parent_path().wstring();
  if (!xdotool(L"type --delay 30 \"" + folder + L"\"") || !shows(folder)) return failed("typing the folder");
  // Return opens the folder and either empties the box or leaves the path
  // in it all selected, so that the name typed next replaces it; while the
  // completion list is open, the first Return only closes the list.
  bool opened = false;
  for (int i = 0; i < 3 && !opened; ++i)
    opened =
        xdotool(L"key Return") &&
        eventually([&] { return fileNameText(dialog).empty() || wholeTextSelected(dialog); }, std::chrono::seconds(2));
  if (!opened) return failed("opening the folder");
  const std::wstring name = file.filename().wstring();
  if (!xdotool(L"type --delay 30 \"" + name + L"\"") || !shows(name)) return failed("typing the name");
  if (!xdotool(L"key Return")) return "no xdotool";
  return {};
}

inline bool cancelPickFile(HWND dialog) { return clickFileName(dialog) && xdotool(L"key Escape"); }

}  // namespace testing_support
