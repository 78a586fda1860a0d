/*
 * Converts the process's UTF-16 command line into UTF-8 strings. The Windows API splits the
 * arguments, and each one goes through utf8.
 */
#include "base/command_line_windows.h"

#include <windows.h>
#include <shellapi.h>

namespace host {

std::string utf8(const wchar_t* text) {
  // The first call passes no buffer and only measures. With length -1, the count includes the
  // terminating NUL, so 1 means an empty text and 0 means failure.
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
  // Index 0 is the program name, so it is skipped.
  for (int i = 1; i < count; ++i) out.push_back(utf8(argv[i]));
  LocalFree(argv);
  return out;
}

}  // namespace host
