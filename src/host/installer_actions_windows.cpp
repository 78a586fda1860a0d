// The installer's own steps, as a DLL that the MSI carries (VelmoraSetup.dll,
// packaging/velmora-host.wxs): what Windows Installer cannot do from its
// tables alone. Each export runs on a thread of msiexec's custom action
// server, one call at a time, and reports through the installer's session.
//
//   PrepareServerFile  immediate, after the folders are known: checks the
//                      SERVER property, or keeps the server.txt already
//                      there, and hands WriteServerFile what to write.
//   WriteServerFile    deferred, after the files: writes server.txt.
//   CloseRunningHost   immediate, before files are replaced or removed:
//                      asks a host running from the install folder to quit
//                      (its tray menu's quit command) and remembers how it
//                      ran, so that the package can start it again.
#include <windows.h>
// windows.h first: msi.h needs its types
#include <msi.h>
#include <msiquery.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/unique_handle.h"
#include "base/utf16_windows.h"
#include "base/user_text.h"
#include "host/startup.h"
#include "text/utf16.h"
#include "ui/tray_windows.h"

namespace {

struct msiHandleTraits {
  using handle = MSIHANDLE;
  static MSIHANDLE none() { return 0; }
  static void close(MSIHANDLE h) { MsiCloseHandle(h); }
};
using msiHandle = host::uniqueHandle<msiHandleTraits>;

struct processTraits {
  using handle = HANDLE;
  static HANDLE none() { return nullptr; }
  static void close(HANDLE h) { CloseHandle(h); }
};
using processHandle = host::uniqueHandle<processTraits>;

// How long a host gets to quit after its quit command before it is ended.
constexpr DWORD quitGraceMs = 10000;

std::string narrow(const std::wstring& w) { return text::ToUTF8(std::u16string(w.begin(), w.end())); }

std::wstring property(MSIHANDLE session, const wchar_t* name) {
  wchar_t none[1] = L"";
  DWORD size = 0;
  if (MsiGetPropertyW(session, name, none, &size) != ERROR_MORE_DATA) return L"";
  std::wstring value(size + 1, L'\0');
  size += 1;
  if (MsiGetPropertyW(session, name, value.data(), &size) != ERROR_SUCCESS) return L"";
  value.resize(size);
  return value;
}

// An error the installer shows (or logs, when silent) before it rolls back.
void reportError(MSIHANDLE session, const std::string& text) {
  msiHandle record(MsiCreateRecord(1));
  MsiRecordSetStringW(record.get(), 0, L"[1]");
  MsiRecordSetStringW(record.get(), 1, host::widen(text).c_str());
  MsiProcessMessage(session, INSTALLMESSAGE(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), record.get());
}

// A line in the installer's log.
void logLine(MSIHANDLE session, const std::wstring& text) {
  msiHandle record(MsiCreateRecord(1));
  MsiRecordSetStringW(record.get(), 0, L"[1]");
  MsiRecordSetStringW(record.get(), 1, text.c_str());
  MsiProcessMessage(session, INSTALLMESSAGE_INFO, record.get());
}

std::optional<std::string> readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool sameFolder(std::wstring a, std::wstring b) {
  auto norm = [](std::wstring& s) {
    while (!s.empty() && (s.back() == L'\\' || s.back() == L'/')) s.pop_back();
    for (auto& c : s) c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
  };
  norm(a);
  norm(b);
  return a == b;
}

struct runningHost {
  HWND window;
  DWORD pid;
};

// The main windows of hosts in this desktop whose program file lies in dir.
std::vector<runningHost> hostsRunningFrom(const std::wstring& dir) {
  std::vector<runningHost> found;
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, L"VelmoraWnd", nullptr)) != nullptr) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    processHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) continue;
    wchar_t path[MAX_PATH * 4];
    DWORD size = static_cast<DWORD>(std::size(path));
    if (!QueryFullProcessImageNameW(process.get(), 0, path, &size)) continue;
    if (sameFolder(std::filesystem::path(std::wstring(path, size)).parent_path().wstring(), dir))
      found.push_back({window, pid});
  }
  return found;
}

}  // namespace

extern "C" {

// SERVER given: refused with a message unless the host can dial it. Not
// given: an existing server.txt (an upgrade, or one written by hand) is
// kept, since the old version's removal deletes the file.
__declspec(dllexport) UINT __stdcall PrepareServerFile(MSIHANDLE session) {
  std::wstring dir = property(session, L"INSTALLDIR");
  std::string value = narrow(property(session, L"SERVER"));
  if (!value.empty()) {
    if (!host::serverAddressUsable(value)) {
      reportError(session, host::badServerValueText(value));
      return ERROR_INSTALL_FAILURE;
    }
  } else if (auto kept = readFile(std::filesystem::path(dir) / L"server.txt")) {
    value = *kept;
    logLine(session, L"server.txt kept");
  }
  if (value.empty()) return ERROR_SUCCESS;
  // The deferred step sees only this text: the folder, a line feed, the content.
  std::wstring data = dir + L"\n" + host::widen(value);
  return MsiSetPropertyW(session, L"WriteServerFile", data.c_str());
}

__declspec(dllexport) UINT __stdcall WriteServerFile(MSIHANDLE session) {
  std::wstring data = property(session, L"CustomActionData");
  size_t split = data.find(L'\n');
  if (split == std::wstring::npos) return ERROR_SUCCESS;
  std::filesystem::path file = std::filesystem::path(data.substr(0, split)) / L"server.txt";
  std::string content = narrow(data.substr(split + 1));
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) {
    reportError(session, "server.txt: " + narrow(file.wstring()));
    return ERROR_INSTALL_FAILURE;
  }
  return ERROR_SUCCESS;
}

// A running host keeps its program file open; it is asked to quit as its
// user would (the tray menu's quit command) and ended if it has not quit
// within the grace time. VELMORA_RESTART tells the package how to start it
// again: "window" when its window was showing, "tray" otherwise.
__declspec(dllexport) UINT __stdcall CloseRunningHost(MSIHANDLE session) {
  std::wstring dir = property(session, L"INSTALLDIR");
  if (dir.empty()) return ERROR_SUCCESS;
  bool shown = false;
  bool any = false;
  for (const runningHost& host : hostsRunningFrom(dir)) {
    processHandle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, host.pid));
    if (!process) continue;
    any = true;
    shown = shown || IsWindowVisible(host.window);
    PostMessageW(host.window, WM_COMMAND, host::cmdQuit, 0);
    if (WaitForSingleObject(process.get(), quitGraceMs) != WAIT_OBJECT_0) {
      logLine(session, L"the host did not quit in time: ended");
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), quitGraceMs);
    } else {
      logLine(session, L"the host quit");
    }
  }
  if (!any) return ERROR_SUCCESS;
  return MsiSetPropertyW(session, L"VELMORA_RESTART", shown ? L"window" : L"tray");
}

}  // extern "C"
