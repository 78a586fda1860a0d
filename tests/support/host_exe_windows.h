// Where the build puts VelmoraHost.exe, seen from a Windows test executable
// at build/windows/tests/windows/<area>/<name>.exe.
#pragma once

#include <windows.h>

#include <filesystem>

namespace testing_support {

inline std::filesystem::path builtHostExe() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path().parent_path().parent_path().parent_path() / L"VelmoraHost.exe";
}

}  // namespace testing_support
