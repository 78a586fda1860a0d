#include "host/startup_windows.h"

#include <windows.h>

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
  auto setContext = user32 ? reinterpret_cast<setContextFn>(
                                 reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
                           : nullptr;
  // -4: per-monitor aware, version 2
  if (setContext != nullptr && setContext(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) return;
  SetProcessDPIAware();
}

}  // namespace host
