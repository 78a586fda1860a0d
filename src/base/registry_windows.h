// Registry access: the owner of a key and the DWORD reader used for the
// theme setting. User-interface thread.
#pragma once

#include <windows.h>

#include <optional>

#include "base/unique_handle.h"

namespace host {

struct regKeyTraits {
  using handle = HKEY;
  static HKEY none() { return nullptr; }
  static void close(HKEY key) { RegCloseKey(key); }
};
using regKey = uniqueHandle<regKeyTraits>;

// A key opened (openKey) or opened and created if missing (createKey);
// empty when that fails.
[[nodiscard]] inline regKey openKey(HKEY root, const wchar_t* path, REGSAM access) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, access, &key) != ERROR_SUCCESS) return {};
  return regKey(key);
}
[[nodiscard]] inline regKey createKey(HKEY root, const wchar_t* path, REGSAM access) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path, 0, nullptr, 0, access, nullptr, &key, nullptr) != ERROR_SUCCESS) return {};
  return regKey(key);
}

// A DWORD value read as four raw bytes; none when it cannot be read.
[[nodiscard]] inline std::optional<DWORD> readDword(HKEY root, const wchar_t* path, const wchar_t* name) {
  regKey key = openKey(root, path, KEY_READ);
  if (!key) return std::nullopt;
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegQueryValueExW(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      size != sizeof value) {
    return std::nullopt;
  }
  return value;
}

}  // namespace host
