// VelmoraHost.exe as the Windows tests start it: where the build puts it,
// and one running instance.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/screen_windows.h"
#include "ui/approval_input.h"

namespace testing_support {

// The event texts of the host's activity log in this prefix's
// configuration folder (each line is the date, the time, two spaces and
// the text).
inline std::vector<std::string> hostActivityLog() {
  std::vector<std::string> texts;
  std::ifstream in(std::filesystem::path(_wgetenv(L"APPDATA")) / L"velmora" / L"activity.log");
  for (std::string line; std::getline(in, line);) texts.push_back(line.size() > 21 ? line.substr(21) : line);
  return texts;
}

// Seen from a Windows test executable at build/windows/tests/windows/<area>/<name>.exe.
inline std::filesystem::path builtHostExe() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path().parent_path().parent_path().parent_path() / L"VelmoraHost.exe";
}

// The built host started with the arguments. At the end it is asked to
// quit through its window (the tray menu's quit command), and ended if it
// has not within 10 seconds.
class hostProcess {
 public:
  explicit hostProcess(const std::wstring& arguments) {
    std::wstring command = L"\"" + builtHostExe().wstring() + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &info_);
  }
  ~hostProcess() {
    if (!started_) return;
    if (HWND hwnd = window()) PostMessageW(hwnd, WM_COMMAND, 104, 0);
    if (WaitForSingleObject(info_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(info_.hProcess, 1);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  hostProcess(const hostProcess&) = delete;
  hostProcess& operator=(const hostProcess&) = delete;

  [[nodiscard]] bool started() const { return started_; }
  // The host's main window and approval popup, when they exist.
  [[nodiscard]] HWND window() const { return findOwn(L"VelmoraWnd"); }
  [[nodiscard]] HWND popup() const { return findOwn(L"VelmoraApprove"); }
  // The approval popup once the person at the PC can answer it from the X
  // side: shown, past its first moments (which take no input), activated
  // by a click on a spot that is no button, and in front, so that the next
  // key reaches it. Null when it did not come.
  [[nodiscard]] HWND answerablePopup(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    using namespace std::chrono_literals;
    HWND shown = nullptr;
    if (!eventually([&] { return (shown = popup()) != nullptr && IsWindowVisible(shown); }, limit)) return nullptr;
    std::this_thread::sleep_for(host::popupInputGuard + 100ms);
    POINT neutral{190, 100};
    ClientToScreen(shown, &neutral);
    if (!xdotool(L"mousemove " + std::to_wstring(neutral.x) + L" " + std::to_wstring(neutral.y) + L" click 1"))
      return nullptr;
    if (!eventually([&] { return GetForegroundWindow() == shown; }, limit)) return nullptr;
    return shown;
  }
  // The exit status, once the process ended within the limit.
  std::optional<DWORD> waitExit(DWORD ms) {
    if (WaitForSingleObject(info_.hProcess, ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  HWND findOwn(const wchar_t* className) const {
    HWND found = nullptr;
    while ((found = FindWindowExW(nullptr, found, className, nullptr)) != nullptr) {
      DWORD pid = 0;
      GetWindowThreadProcessId(found, &pid);
      if (pid == info_.dwProcessId) return found;
    }
    return nullptr;
  }

  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

}  // namespace testing_support
