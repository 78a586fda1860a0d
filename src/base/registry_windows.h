// Registry access for the interface: one RAII key and the DWORD reader used
// for the theme setting. User-interface thread.
#pragma once

#include <windows.h>

#include <optional>

namespace host {

class regKey {
 public:
  regKey() = default;
  explicit regKey(HKEY key) : key_(key) {}
  ~regKey() {
    if (key_) RegCloseKey(key_);
  }
  regKey(const regKey&) = delete;
  regKey& operator=(const regKey&) = delete;
  regKey(regKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  regKey& operator=(regKey&& other) noexcept {
    if (this != &other) {
      if (key_) RegCloseKey(key_);
      key_ = other.key_;
      other.key_ = nullptr;
    }
    return *this;
  }

  [[nodiscard]] static regKey open(HKEY root, const wchar_t* path, REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, access, &key) != ERROR_SUCCESS) return {};
    return regKey(key);
  }
  [[nodiscard]] static regKey create(HKEY root, const wchar_t* path, REGSAM access) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path, 0, nullptr, 0, access, nullptr, &key, nullptr) != ERROR_SUCCESS) return {};
    return regKey(key);
  }

  [[nodiscard]] HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }

 private:
  HKEY key_ = nullptr;
};

// A DWORD value read as four raw bytes; none when it cannot be read.
[[nodiscard]] inline std::optional<DWORD> readDword(HKEY root, const wchar_t* path, const wchar_t* name) {
  regKey key = regKey::open(root, path, KEY_READ);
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
