#include <windows.h>
#include <malloc.h>
#include <bcrypt.h>
#include <sddl.h>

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

namespace {

// A security descriptor that lets the current user, and no one else, at
// the file (nothing inherited from the folder); freed with LocalFree.
PSECURITY_DESCRIPTOR ownerOnly() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  LPWSTR sid = nullptr;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid);
  CloseHandle(token);
  if (sid == nullptr) return nullptr;
  const std::wstring sddl = std::wstring(L"D:P(A;;FA;;;") + sid + L")";
  LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return nullptr;
  return descriptor;
}

}  // namespace

bool writePrivateFile(const std::filesystem::path& file, std::string_view data, bool append) {
  // A new file gets a protected access list of the user alone; without
  // one (the system would not make it), what the per-user folder hands down.
  PSECURITY_DESCRIPTOR descriptor = ownerOnly();
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  HANDLE f = CreateFileW(file.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, descriptor ? &attributes : nullptr,
                         append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (descriptor) LocalFree(descriptor);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = data.size() <= MAXDWORD && WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
            written == data.size();
  if (!CloseHandle(f)) ok = false;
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
