#include "base/system_dll_windows.h"

namespace host {

HMODULE systemLibrary(const wchar_t* name) {
  // LoadLibraryExW counts references; loading again for the same name just
  // returns the module already mapped, and nothing here ever unloads it.
  return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace host
