// Functions of DLLs outside Windows' KnownDLLs list (GDI+, dwmapi, ...)
// are bound by name at first use and only from the system directory, so a
// DLL of the same name planted beside the program is never loaded. A missing
// DLL or export yields a null pointer: callers probe and fall back.
#pragma once

#include <windows.h>

namespace host {

// The module from the system directory, loaded once per name and kept.
[[nodiscard]] HMODULE systemLibrary(const wchar_t* name);

// An export of a system DLL, or nullptr.
template <class F>
[[nodiscard]] F systemFunction(const wchar_t* dll, const char* name) {
  HMODULE module = systemLibrary(dll);
  if (!module) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace host
