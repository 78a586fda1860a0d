// A desktop for tests: a framebuffer covering the virtual screen that the
// test paints, a scripted monitor list and cursor, and a recorder of input
// calls. `testDesktop` holds both and hands them to the code under test the
// way main hands down the Windows ones. The screen side is locked, so a
// capture loop may run on another thread while the test paints.
#pragma once

#include "files/local_files.h"
#include "input/input_sink.h"
#include "session/host_state.h"
#include "session/session.h"
#include "stream/screen_source.h"
#include "support/test_file_dialogs.h"
#include "support/test_clipboard.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

using host::cursorState;
using host::dwordValue;
using host::inputSink;
using host::rect;
using host::regRoot;
using host::screenCopy;
using host::screenSource;

// BGRX value of an RGB colour.
constexpr uint32_t bgrx(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16; }

class testScreen : public screenSource {
 public:
  // The virtual screen is the bounding box of the monitors.
  explicit testScreen(std::vector<rect> monitors = {{0, 0, 1920, 1080}}) { setMonitors(std::move(monitors)); }

  // The new layout comes painted in one colour, in the same step, so that
  // a capture cycle never sees it half made.
  void setMonitors(std::vector<rect> monitors, uint32_t colour = 0) {
    std::lock_guard lock(mu_);
    monitors_ = std::move(monitors);
    virtual_ = monitors_.empty() ? rect{} : monitors_[0];
    for (const rect& m : monitors_) {
      virtual_.x0 = std::min(virtual_.x0, m.x0);
      virtual_.y0 = std::min(virtual_.y0, m.y0);
      virtual_.x1 = std::max(virtual_.x1, m.x1);
      virtual_.y1 = std::max(virtual_.y1, m.y1);
    }
    pixels_.assign(size_t(virtual_.w()) * size_t(virtual_.h()), colour);
  }

  // Paints the rectangle (virtual-screen coordinates, clipped) in one colour.
  void fill(const rect& r, uint32_t colour) {
    std::lock_guard lock(mu_);
    for (int y = std::max(r.y0, virtual_.y0); y < std::min(r.y1, virtual_.y1); ++y)
      for (int x = std::max(r.x0, virtual_.x0); x < std::min(r.x1, virtual_.x1); ++x) at(x, y) = colour;
  }

  // Paints each pixel with f(x, y).
  template <class F>
  void paint(F f) {
    std::lock_guard lock(mu_);
    for (int y = virtual_.y0; y < virtual_.y1; ++y)
      for (int x = virtual_.x0; x < virtual_.x1; ++x) at(x, y) = f(x, y);
  }

  void setCursor(cursorState c) {
    std::lock_guard lock(mu_);
    cursor_ = c;
  }
  // The handle loadCursor gives for a system cursor id.
  static uintptr_t handleOf(int id) { return 0x10000 + uintptr_t(id); }
  void showCursor(int id) { setCursor({true, 1, handleOf(id)}); }

  int opens() const {
    std::lock_guard lock(mu_);
    return opens_;
  }
  rect lastOpened() const {
    std::lock_guard lock(mu_);
    return lastOpened_;
  }
  // Screen copies open now (grabbers not yet closed).
  int live() const {
    std::lock_guard lock(mu_);
    return live_;
  }

  std::unique_ptr<screenCopy> open(const rect& r) override {
    std::lock_guard lock(mu_);
    ++opens_;
    lastOpened_ = r;
    return std::make_unique<copy>(*this, r);
  }
  std::vector<rect> monitorRects() override {
    std::lock_guard lock(mu_);
    return monitors_;
  }
  // Makes metric(index) answer `value` whatever the monitors say.
  void overrideMetric(int index, int value) {
    std::lock_guard lock(mu_);
    metricOverride_[index] = value;
  }

  int metric(int index) override {
    std::lock_guard lock(mu_);
    if (auto found = metricOverride_.find(index); found != metricOverride_.end()) return found->second;
    rect primary{};
    for (const rect& m : monitors_)
      if (m.x0 == 0 && m.y0 == 0) primary = m;
    switch (index) {
      case 0: return primary.w();
      case 1: return primary.h();
      case 76: return virtual_.x0;
      case 77: return virtual_.y0;
      case 78: return virtual_.w();
      case 79: return virtual_.h();
      default: return 0;
    }
  }
  cursorState cursor() override {
    std::lock_guard lock(mu_);
    return cursor_;
  }
  uintptr_t loadCursor(int id) override { return handleOf(id); }

 private:
  class copy : public screenCopy {
   public:
    copy(testScreen& s, const rect& r) : screen_(s), r_(r), pixels_(size_t(r.w()) * size_t(r.h()) * 4) {
      ++screen_.live_;  // under the screen's lock, taken by open
    }
    ~copy() override {
      std::lock_guard lock(screen_.mu_);
      --screen_.live_;
    }
    uint8_t* pixels() override { return pixels_.data(); }
    void blit() override {
      std::lock_guard lock(screen_.mu_);
      const rect& v = screen_.virtual_;
      for (int y = r_.y0; y < r_.y1; ++y)
        for (int x = r_.x0; x < r_.x1; ++x) {
          const bool inside = x >= v.x0 && x < v.x1 && y >= v.y0 && y < v.y1;
          const uint32_t p = inside ? screen_.at(x, y) : 0;
          std::memcpy(&pixels_[(size_t(y - r_.y0) * size_t(r_.w()) + size_t(x - r_.x0)) * 4], &p, 4);
        }
    }

   private:
    testScreen& screen_;
    rect r_;
    std::vector<uint8_t> pixels_;
  };

  uint32_t& at(int x, int y) {
    return pixels_[size_t(y - virtual_.y0) * size_t(virtual_.w()) + size_t(x - virtual_.x0)];
  }

  mutable std::mutex mu_;
  std::vector<rect> monitors_;
  rect virtual_;
  std::vector<uint32_t> pixels_;
  std::map<int, int> metricOverride_;
  cursorState cursor_{true, 1, handleOf(32512)};
  int opens_ = 0;
  int live_ = 0;
  rect lastOpened_;
};

// Records every input call as one line of text. Locked: the session's read
// task replays while the test reads.
class testInput : public inputSink {
 public:
  std::map<std::wstring, dwordValue> registry;  // "path\\name" to value; set before use
  bool sasAvailable = true;

  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }

  void setCursorPos(int32_t x, int32_t y) override { add("pos %d %d", x, y); }
  void mouseEvent(uint32_t flags, uint32_t dx, uint32_t dy, uint32_t data, uintptr_t extra) override {
    add("mouse 0x%x %u %u %d %zu", flags, dx, dy, int32_t(data), size_t(extra));
  }
  void keybdEvent(uint8_t vk, uint8_t scan, uint32_t flags, uintptr_t extra) override {
    add("key %u 0x%x 0x%x %zu", vk, scan, flags, size_t(extra));
  }
  // A layout where every key maps to scan code 0x40 + its low byte.
  uint32_t mapVirtualKey(uint32_t code, uint32_t) override { return 0x40 + (code & 0xFF); }
  dwordValue regDWORD(regRoot root, const wchar_t* path, const wchar_t* name) override {
    if (root != regRoot::localMachine) return {};
    auto found = registry.find(std::wstring(path) + L"\\" + name);
    return found == registry.end() ? dwordValue{} : found->second;
  }
  bool sendSAS(bool asUser) override {
    if (!sasAvailable) return false;
    add("sas %d", int(asUser));
    return true;
  }
  void openTaskManager() override { add("%s", "taskmgr"); }

 private:
  template <class... A>
  void add(const char* format, A... args) {
    char line[96];
    std::snprintf(line, sizeof line, format, args...);
    std::lock_guard lock(mu_);
    calls_.emplace_back(line);
  }

  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

// A test screen, an input recorder, a clipboard, a frame counter, the host
// state and the current session.
class testDesktop {
 public:
  explicit testDesktop(std::vector<rect> monitors = {{0, 0, 1920, 1080}}) : screen(std::move(monitors)) {}
  testDesktop(const testDesktop&) = delete;
  testDesktop& operator=(const testDesktop&) = delete;

  // What a session gets from main, made of this desktop and `ui`; as main
  // does, the state tells `ui` of its changes.
  [[nodiscard]] host::sessionDesktop forSession(host::uiBridge* ui, std::int64_t startLevel = 1) {
    state.attachUI(ui);
    host::sessionDesktop d;
    d.state = &state;
    d.ui = ui;
    d.screen = &screen;
    d.input = &input;
    d.files = &host::localFiles();
    d.dialogs = &dialogs;
    d.clipboard = &clipboard;
    d.framesSent = &framesSent;
    d.startLevel = startLevel;
    d.current = &current;
    return d;
  }

  testScreen screen;
  testInput input;
  testFileDialogs dialogs;
  testClipboard clipboard;
  std::atomic<std::uint64_t> framesSent{0};
  host::hostState state;         // what the window would show, and the activity log
  host::currentSession current;  // what main's window actions would ask
};

// One desktop for the whole test process, for tests whose worker threads
// (a session's read task) may outlive the test body.
inline testDesktop& processDesktop() {
  static testDesktop* desktop = new testDesktop;
  return *desktop;
}

}  // namespace testing_support
