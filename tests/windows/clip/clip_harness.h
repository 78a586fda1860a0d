// Tools for the clipboard tests under Wine: the clipboard as another
// program sees it (raw formats), a program that holds the clipboard, and a
// listener window that runs a handler on a task of its own for each
// clipboard change, as the main window does.
#pragma once

#include <windows.h>

#include "support/x_clipboard_windows.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace cliptest {

using testing_support::unixTemp;
using testing_support::windowsPath;
using testing_support::xclipIn;
using testing_support::xclipOut;

using namespace std::chrono_literals;

// A byte string as the span the clipboard conversions take.
inline std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Replaces the clipboard's content with these blocks, as another program.
void putRaw(const std::map<UINT, std::string>& formats);
// The block under the format as another program reads it; empty when none.
std::string rawBytes(UINT format);
// The clipboard's formats, in the order it lists them.
std::vector<UINT> rawFormats();
// A registered format's identifier.
UINT registered(const wchar_t* name);

// Holds the clipboard open with a window of its own, on a thread of its own,
// until destroyed.
class clipboardHolder {
 public:
  clipboardHolder();
  ~clipboardHolder();
  clipboardHolder(const clipboardHolder&) = delete;
  clipboardHolder& operator=(const clipboardHolder&) = delete;

 private:
  std::thread thread_;
  std::atomic<DWORD> threadId_{0};
  std::atomic<bool> holding_{false};
};

// A window registered as clipboard listener on a thread of its own; each
// WM_CLIPBOARDUPDATE starts the handler on a new task.
class clipboardListener {
 public:
  explicit clipboardListener(std::function<void()> handler);
  ~clipboardListener();  // waits for every task started
  clipboardListener(const clipboardListener&) = delete;
  clipboardListener& operator=(const clipboardListener&) = delete;

  // Notifications seen so far.
  int changes() const { return changes_.load(); }
  // Waits until more than `seen` notifications have come and every task has
  // finished; false at the limit.
  bool waitChange(int seen, std::chrono::milliseconds limit = 5s);
  // Waits until no notification came and no task ran for `quiet`.
  void settle(std::chrono::milliseconds quiet = 700ms);

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void loop();
  bool idle();

  std::function<void()> handler_;
  std::thread thread_;
  std::atomic<DWORD> threadId_{0};
  std::atomic<bool> ready_{false};
  std::atomic<int> changes_{0};
  std::atomic<int> running_{0};
  std::mutex tasksMu_;
  std::vector<std::thread> tasks_;
};

// Memory of the process in use now (its working set).
std::uint64_t privateBytes();

}  // namespace cliptest
