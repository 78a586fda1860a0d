// What remote input needs of the desktop: the classic input calls, the key
// mapping, one registry read and the two ways to answer Ctrl+Alt+Del. The
// Windows implementation makes the real calls; tests record them. Called on
// the session's read task only.
#pragma once

#include <cstdint>

namespace host {

enum class regRoot { localMachine, currentUser };

struct dwordValue {
  uint32_t value = 0;
  bool ok = false;  // the value was read
};

struct inputSink {
  virtual ~inputSink() = default;
  virtual void setCursorPos(int32_t x, int32_t y) = 0;
  virtual void mouseEvent(uint32_t flags, uint32_t dx, uint32_t dy, uint32_t data, uintptr_t extra) = 0;
  virtual void keybdEvent(uint8_t vk, uint8_t scan, uint32_t flags, uintptr_t extra) = 0;
  virtual uint32_t mapVirtualKey(uint32_t code, uint32_t mapType) = 0;
  // A DWORD registry value, read as 4 raw bytes whatever its type.
  virtual dwordValue regDWORD(regRoot root, const wchar_t* path, const wchar_t* name) = 0;
  // Calls SendSAS(asUser); false when the function cannot be found.
  virtual bool sendSAS(bool asUser) = 0;
  // Opens "taskmgr.exe" with the verb "open"; the outcome is not reported.
  virtual void openTaskManager() = 0;
};

}  // namespace host
