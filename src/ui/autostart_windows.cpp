/*
 * Reads and writes the current user's Run value that starts the program with Windows, and restarts
 * the program elevated through the shell's runas verb. setAutostart stores the quoted program path
 * followed by -tray, and autostartEnabled only checks that the value exists, not what it holds.
 */
#include "ui/autostart_windows.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <filesystem>
#include <optional>

#include "base/os.h"
#include "base/registry_windows.h"
#include "base/command_line_windows.h"
#include "ui/ui_toolkit_windows.h"
#include "base/windows_args.h"
#include "base/utf16_windows.h"

namespace host {
std::wstring autostartCommand(const std::wstring& path) { return L"\"" + path + L"\" -tray"; }

bool autostartEnabled() {
  regKey key = openKey(HKEY_CURRENT_USER, runKeyPath, KEY_READ);
  if (!key) return false;
  // Null type, data and size pointers make this a pure existence test of the value.
  return RegQueryValueExW(key.get(), autostartValueName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void setAutostart(bool on) {
  regKey key = createKey(HKEY_CURRENT_USER, runKeyPath, KEY_WRITE);
  if (!key) return;
  if (!on) {
    RegDeleteValueW(key.get(), autostartValueName);
    return;
  }
  // With no known program path nothing is written, so any earlier value stays as it was.
  std::optional<std::filesystem::path> path = os::programPath();
  if (!path) return;
  std::wstring data = autostartCommand(path->wstring());
  // REG_SZ data is counted with its terminating NUL.
  auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  RegSetValueExW(key.get(), autostartValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
}

bool relaunchElevated() {
  std::optional<std::filesystem::path> path = os::programPath();
  if (!path) return false;
  std::wstring parameters = widen(relaunchParameters(commandLineArgs()));
  HINSTANCE result = ShellExecuteW(nullptr, L"runas", path->c_str(), parameters.c_str(), nullptr, SW_SHOW);
  // ShellExecuteW reports success with a value above 32; anything lower is an error code.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

bool isAdmin() { return IsUserAnAdmin() != FALSE; }

}  // namespace host
