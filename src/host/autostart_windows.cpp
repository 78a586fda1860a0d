/*
 * Starts the program at logon through a value under the current user's Run registry key, finds the
 * program's own executable path, and restarts the program with administrator rights. The relaunch
 * goes through the shell's runas verb and passes on the current arguments, read back from the
 * command line. The autostart command quotes the path and adds the -tray flag.
 */
#include "host/autostart_windows.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>
#include <vector>

#include "host/registry_windows.h"
#include "host/ui_toolkit_windows.h"
#include "host/windows_args.h"

namespace host {
namespace {

std::string narrow(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // n counts the terminating NUL, so 1 means an empty string and 0 means the conversion failed.
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// The program's arguments without the program name.
std::vector<std::string> programArguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return args;
  // Index 0 is the program itself and is skipped.
  for (int i = 1; i < count; ++i) args.push_back(narrow(argv[i]));
  LocalFree(argv);
  return args;
}

}  // namespace

std::optional<std::wstring> programPath() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (buffer.size() <= 32768) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    // A result equal to the buffer size means the path was cut short, so the buffer doubles from
    // MAX_PATH (260, 520, 1040 and so on) while its size stays within 32768.
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::nullopt;
}

std::wstring autostartCommand(const std::wstring& path) {
  // The quotes keep a path with spaces in it as one argument.
  return L"\"" + path + L"\" -tray";
}

bool autostartEnabled() {
  regKey key = regKey::open(HKEY_CURRENT_USER, runKeyPath, KEY_READ);
  if (!key) return false;
  // Only the value's presence is checked, not whether it still names this program.
  return RegQueryValueExW(key.get(), autostartValueName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void setAutostart(bool on) {
  regKey key = regKey::create(HKEY_CURRENT_USER, runKeyPath, KEY_WRITE);
  if (!key) return;
  if (!on) {
    RegDeleteValueW(key.get(), autostartValueName);
    return;
  }
  std::optional<std::wstring> path = programPath();
  if (!path) return;
  std::wstring data = autostartCommand(*path);
  // REG_SZ data is counted with its terminating NUL.
  auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  RegSetValueExW(key.get(), autostartValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
}

bool relaunchElevated() {
  std::optional<std::wstring> path = programPath();
  if (!path) return false;
  std::wstring parameters = widen(relaunchParameters(programArguments()));
  HINSTANCE result = ShellExecuteW(nullptr, L"runas", path->c_str(), parameters.c_str(), nullptr, SW_SHOW);
  // ShellExecuteW returns a value above 32 on success; a failure, such as a declined elevation
  // prompt, gives 32 or less.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

bool isAdmin() {
  return IsUserAnAdmin() != FALSE;
}

}  // namespace host
