// What the clipboard holds as a file list, read as a program that pastes
// would read it: the paths of CF_HDROP and the "Preferred DropEffect".
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct clipboardFiles {
  std::vector<std::filesystem::path> paths;
  std::optional<DWORD> effect;  // DROPEFFECT_COPY, DROPEFFECT_MOVE...
};

inline clipboardFiles readClipboardFiles() {
  clipboardFiles out;
  if (!OpenClipboard(nullptr)) return out;
  if (HANDLE drop = GetClipboardData(CF_HDROP)) {
    auto list = static_cast<HDROP>(drop);
    const UINT count = DragQueryFileW(list, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      std::wstring path(DragQueryFileW(list, i, nullptr, 0) + 1, L'\0');
      path.resize(DragQueryFileW(list, i, path.data(), UINT(path.size())));
      out.paths.emplace_back(path);
    }
  }
  if (HANDLE effect = GetClipboardData(RegisterClipboardFormatW(L"Preferred DropEffect"))) {
    if (auto* value = static_cast<const DWORD*>(GlobalLock(effect))) {
      out.effect = *value;
      GlobalUnlock(effect);
    }
  }
  CloseClipboard();
  return out;
}

}  // namespace testing_support
