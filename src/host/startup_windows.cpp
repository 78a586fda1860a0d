#include "host/startup_windows.h"

#include <windows.h>
#include <shellapi.h>

namespace host {

bool singleInstance() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\VelmoraHostSingleton");
    if (mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS) return true;  // kept open for the process's life
    if (mutex != nullptr) CloseHandle(mutex);
    Sleep(300);
  }
  return false;
}

void initDPI() {
  using setContextFn = BOOL(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto setContext =
      user32 ? reinterpret_cast<setContextFn>(
                   reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
             : nullptr;
  // -4: per-monitor aware, version 2
  if (setContext != nullptr && setContext(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) return;
  SetProcessDPIAware();
}

std::string utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

std::vector<std::string> commandLineArgs() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  if (argv == nullptr) return out;
  for (int i = 1; i < count; ++i) out.push_back(utf8(argv[i]));
  LocalFree(argv);
  return out;
}

}  // namespace host
