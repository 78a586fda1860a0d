/*
 * Clipboard tools for the Wine tests. putRaw, rawBytes and rawFormats each open the clipboard
 * without a window, retrying, then close it. clipboardHolder and clipboardListener each run a
 * message loop on a thread of their own. Their constructors spin until that thread is ready, and
 * their destructors post WM_QUIT to its thread id and join it. The listener's window procedure
 * starts one thread per WM_CLIPBOARDUPDATE and counts changes and running tasks in atomics, which
 * waitChange and settle poll.
 */
#include "clip_harness.h"

#include <psapi.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace cliptest {

void putRaw(const std::map<UINT, std::string>& formats) {
  // Up to 50 tries 10 ms apart (about half a second) while another thread or process holds the
  // clipboard.
  for (int attempt = 0; attempt < 50 && !OpenClipboard(nullptr); ++attempt) Sleep(10);
  EmptyClipboard();
  for (const auto& [format, bytes] : formats) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    // On success the clipboard owns the block; on failure it is freed here.
    if (!SetClipboardData(format, block)) GlobalFree(block);
  }
  CloseClipboard();
}

std::string rawBytes(UINT format) {
  for (int attempt = 0; attempt < 50 && !OpenClipboard(nullptr); ++attempt) Sleep(10);
  std::string out;
  if (HANDLE data = GetClipboardData(format)) {
    if (const void* p = GlobalLock(data)) {
      // GlobalSize can exceed the size that was allocated, so trailing bytes may follow the data.
      out.assign(static_cast<const char*>(p), GlobalSize(data));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return out;
}

std::vector<UINT> rawFormats() {
  for (int attempt = 0; attempt < 50 && !OpenClipboard(nullptr); ++attempt) Sleep(10);
  std::vector<UINT> formats;
  // Passing 0 starts the listing, and a return of 0 ends it.
  for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f)) formats.push_back(f);
  CloseClipboard();
  return formats;
}

UINT registered(const wchar_t* name) { return RegisterClipboardFormatW(name); }

clipboardHolder::clipboardHolder() {
  thread_ = std::thread([this] {
    // Set before holding_, which the constructor waits on, so the destructor's PostThreadMessageW
    // always has the id.
    threadId_ = GetCurrentThreadId();
    // With a window of its own, as a real program holds it.
    HWND window = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // Up to 100 tries 10 ms apart, about one second.
    for (int attempt = 0; attempt < 100 && !OpenClipboard(window); ++attempt) Sleep(10);
    holding_ = true;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    CloseClipboard();
    DestroyWindow(window);
  });
  while (!holding_) Sleep(1);
}

clipboardHolder::~clipboardHolder() {
  // WM_QUIT makes GetMessageW return 0, ending the loop, which then closes the clipboard.
  PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  thread_.join();
}

clipboardListener::clipboardListener(std::function<void()> handler) : handler_(std::move(handler)) {
  // ready_ is set only after threadId_ and the listener registration, so notifications after
  // construction reach the window and the destructor can post to the thread.
  thread_ = std::thread([this] { loop(); });
  while (!ready_) Sleep(1);
}

clipboardListener::~clipboardListener() {
  PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  thread_.join();
  // The message thread has already been joined, so no new task can be added while these are
  // joined.
  std::lock_guard lock(tasksMu_);
  for (std::thread& t : tasks_) t.join();
}

void clipboardListener::loop() {
  threadId_ = GetCurrentThreadId();
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VelmoraClipListener";
  RegisterClassW(&wc);
  HWND hwnd =
      CreateWindowExW(0, wc.lpszClassName, L"listener", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  // Messages that arrive before this line find a null self and go to DefWindowProcW.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  AddClipboardFormatListener(hwnd);
  ready_ = true;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  RemoveClipboardFormatListener(hwnd);
  DestroyWindow(hwnd);
}

LRESULT CALLBACK clipboardListener::proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<clipboardListener*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && message == WM_CLIPBOARDUPDATE) {
    // running_ rises before changes_, so a waiter that sees the new count also sees the task
    // running; idle() stays false until the handler returns.
    ++self->running_;
    ++self->changes_;
    std::lock_guard lock(self->tasksMu_);
    self->tasks_.emplace_back([self] {
      self->handler_();
      --self->running_;
    });
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool clipboardListener::idle() { return running_.load() == 0; }

bool clipboardListener::waitChange(int seen, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    // Needs both a notification past seen and every handler finished.
    if (changes_.load() > seen && idle()) return true;
    Sleep(10);
  }
  return false;
}

void clipboardListener::settle(std::chrono::milliseconds quiet) {
  int seen = changes_.load();
  auto calmSince = std::chrono::steady_clock::now();
  // After ten seconds it returns even if activity never stopped.
  const auto end = calmSince + 10s;
  while (std::chrono::steady_clock::now() < end) {
    Sleep(20);
    // Any new notification or running task restarts the quiet timer. Example: with quiet at 700 ms
    // and a handler ending at 300 ms, it returns at about 1000 ms.
    if (changes_.load() != seen || !idle()) {
      seen = changes_.load();
      calmSince = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - calmSince >= quiet) {
      return;
    }
  }
}

std::uint64_t privateBytes() {
  // Wine fills the working set from the system's resident size; a block
  // that was written to stays in it until it is freed.
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  // The working set size in bytes; zero-initialised counters give 0 if the call fails.
  return counters.WorkingSetSize;
}

}  // namespace cliptest
