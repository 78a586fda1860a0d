// Start with Windows (a value under the current user's Run key) and the
// restart with administrator rights. User-interface thread.
#pragma once

#include <string>

namespace host {

inline constexpr wchar_t runKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t autostartValueName[] = L"VelmoraHost";

[[nodiscard]] bool autostartEnabled();
void setAutostart(bool on);
// True when Windows accepted the request to start the elevated instance.
[[nodiscard]] bool relaunchElevated();
[[nodiscard]] bool isAdmin();

// The Run value's data: the quoted program path and " -tray".
[[nodiscard]] std::wstring autostartCommand(const std::wstring& path);

}  // namespace host
