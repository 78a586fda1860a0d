// The classic input calls, the Ctrl+Alt+Del policy read and its two
// answers. Called on the session's read task.
#include "input/input_sink_windows.h"
#include "base/registry_windows.h"
#include "base/system_dll_windows.h"

#include <windows.h>

#include <string>

namespace host {

namespace {

using sendSASFunction = VOID(WINAPI*)(BOOL);

// Bound by name at first use, only from the system directory; null when
// missing.
sendSASFunction findSendSAS() {
  static const sendSASFunction found = systemFunction<sendSASFunction>(L"sas.dll", "SendSAS");
  return found;
}

class windowsInputSink : public inputSink {
 public:
  void setCursorPos(int32_t x, int32_t y) override { SetCursorPos(x, y); }

  void mouseEvent(uint32_t flags, uint32_t dx, uint32_t dy, uint32_t data, uintptr_t extra) override {
    mouse_event(flags, dx, dy, data, extra);
  }

  void keybdEvent(uint8_t vk, uint8_t scan, uint32_t flags, uintptr_t extra) override {
    keybd_event(vk, scan, flags, extra);
  }

  uint32_t mapVirtualKey(uint32_t code, uint32_t mapType) override { return MapVirtualKeyW(code, mapType); }

  dwordValue regDWORD(regRoot root, const wchar_t* path, const wchar_t* name) override {
    regKey key = openKey(root == regRoot::localMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, path, KEY_READ);
    if (!key) return {};
    DWORD value = 0;
    DWORD size = sizeof value;
    const LONG status = RegQueryValueExW(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    return {uint32_t(value), status == ERROR_SUCCESS};
  }

  bool sendSAS(bool asUser) override {
    sendSASFunction send = findSendSAS();
    if (!send) return false;
    send(asUser ? TRUE : FALSE);
    return true;
  }

  void openTaskManager() override {
    // The task manager of the system directory, never one found elsewhere
    // on the search path (the working folder comes first there).
    wchar_t dir[MAX_PATH];
    const UINT length = GetSystemDirectoryW(dir, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    const std::wstring file = std::wstring(dir, length) + L"\\taskmgr.exe";
    ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOW);
  }
};

}  // namespace

inputSink& windowsInput() {
  static windowsInputSink sink;
  return sink;
}

}  // namespace host
