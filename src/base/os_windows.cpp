#include <windows.h>
#include <malloc.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/os.h"

namespace host::os {

std::optional<std::filesystem::path> appDataDir() {
  const wchar_t* dir = _wgetenv(L"AppData");
  if (dir == nullptr || *dir == L'\0') return std::nullopt;
  return std::filesystem::path(dir);
}

std::optional<std::filesystem::path> programPath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::tm localTime(std::time_t t) {
  std::tm out{};
  localtime_s(&out, &t);
  return out;
}

bool secureRandom(std::span<std::byte> out) {
  return BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(out.size()),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

bool writePrivateFile(const std::filesystem::path& file, std::string_view data, bool append) {
  // Windows files have no permission bits; the per-user folder keeps them private.
  FILE* f = _wfopen(file.c_str(), append ? L"ab" : L"wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

void releaseFreeMemory() {
  // Only what the heaps hold free goes back. Emptying the working set
  // instead would also page out everything still in use, only for it to
  // fault back in at once.
  _heapmin();
  HANDLE heaps[64];
  DWORD count = GetProcessHeaps(64, heaps);
  for (DWORD i = 0; i < count && i < 64; ++i) HeapCompact(heaps[i], 0);
}

}  // namespace host::os
