// The approval popup: its look and place, and that only the person at this
// PC answers it: keys and clicks from the local keyboard and mouse (played
// here from the X side with xdotool, as Wine sees a real keyboard), never
// posted or injected input, a held key, or input in its first moments.
#include <windows.h>
#include <imm.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "input/injected_input.h"
#include "ui/ui_shell_windows.h"
#include "ui/window_messages.h"
#include "ui_harness.h"

namespace uitest {
namespace {

using namespace std::chrono_literals;

// One question asked the way the session asks it. By default the test
// goes on once the popup takes input, its first moments over.
struct asking {
  std::future<bool> answer;
  HWND popup = nullptr;
  std::chrono::steady_clock::time_point found;

  explicit asking(const std::string& ip, HWND previous = nullptr, bool waitForInput = true) {
    answer = std::async(std::launch::async, [ip] { return shell().askApproval(ip); });
    waitFor(
        [&] {
          HWND seen = findPopup();
          if (seen && seen != previous && IsWindowVisible(seen)) popup = seen;
          return popup != nullptr;
        },
        5s);
    found = std::chrono::steady_clock::now();
    if (!waitForInput) return;
    // Its first paint has reached the screen once the allow button shows.
    if (popup) waitFor([&] { return clientPixel(popup, 200, 267) == rgbOf(22, 163, 74); });
    // Keys typed from now on reach it.
    if (popup) waitFor([&] { return GetForegroundWindow() == popup; });
    std::this_thread::sleep_until(found + shell().popupGuard + 100ms);
  }
  bool answered(std::chrono::milliseconds within = 3s) {
    return answer.wait_for(within) == std::future_status::ready;
  }
};

POINT allowButton(HWND popup) {
  return clientPoint(popup, 276, 267);
}

// A click of the local mouse, played from the X side.
bool localClick(POINT at) {
  return xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
}

// A key typed by any program through SendInput (the on-screen keyboard,
// a script), with no extra information.
void sendInputKey(WORD vk) {
  INPUT keys[2] = {};
  for (INPUT& key : keys) {
    key.type = INPUT_KEYBOARD;
    key.ki.wVk = vk;
  }
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, keys, sizeof(INPUT));
}

// The popup's guard against early input, changed for one test.
class guardFor {
 public:
  explicit guardFor(std::chrono::nanoseconds guard) : old_(shell().popupGuard) { shell().popupGuard = guard; }
  ~guardFor() { shell().popupGuard = old_; }
  guardFor(const guardFor&) = delete;
  guardFor& operator=(const guardFor&) = delete;

 private:
  std::chrono::nanoseconds old_;
};

TEST(Approval, PopupPlacementLookAndYesOnY) {
  asking q("10.20.30.40");
  ASSERT_NE(q.popup, nullptr);
  wchar_t title[32] = {};
  GetWindowTextW(q.popup, title, 32);
  EXPECT_EQ(std::wstring(title), L"접속 요청");
  EXPECT_EQ(GetWindowLongW(q.popup, GWL_EXSTYLE) & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW),
            WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
  RECT client, outer;
  GetClientRect(q.popup, &client);
  GetWindowRect(q.popup, &outer);
  EXPECT_EQ(client.right, 380);
  EXPECT_EQ(client.bottom, 300);
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_EQ(outer.left, (sw - (outer.right - outer.left)) / 2);
  EXPECT_EQ(outer.top, (sh - (outer.bottom - outer.top)) / 3);

  EXPECT_TRUE(waitFor([&] { return clientPixel(q.popup, 175, 50) == rgbOf(245, 158, 11); })) << "badge";
  EXPECT_EQ(clientPixel(q.popup, 40, 207), rgbOf(37, 99, 235)) << "countdown bar, accent while time is left";
  EXPECT_EQ(clientPixel(q.popup, 200, 267), rgbOf(22, 163, 74)) << "allow button face";
  EXPECT_EQ(clientPixel(q.popup, 30, 267), rgbOf(238, 240, 244)) << "refuse button face";
  saveWindowShot(q.popup, "approval.bmp");

  EXPECT_FALSE(q.answered(300ms));
  ASSERT_TRUE(xdotool("key y"));
  ASSERT_TRUE(q.answered());
  EXPECT_TRUE(q.answer.get());
  EXPECT_EQ(findPopup(), nullptr);
}

TEST(Approval, PostedOrInjectedInputAnswersNothing) {
  asking q("10.0.0.66");
  ASSERT_NE(q.popup, nullptr);
  SetForegroundWindow(q.popup);
  struct way {
    const char* name;
    std::function<void()> act;
  };
  POINT allow = allowButton(q.popup);
  const way ways[] = {
      {"WM_KEYDOWN Y posted to the popup", [&] { PostMessageW(q.popup, WM_KEYDOWN, 'Y', 0x00150001); }},
      {"WM_KEYDOWN Enter posted to the popup", [&] { PostMessageW(q.popup, WM_KEYDOWN, VK_RETURN, 0x001C0001); }},
      {"a click posted to the popup",
       [&] {
         PostMessageW(q.popup, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(276, 267));
         PostMessageW(q.popup, WM_LBUTTONUP, 0, MAKELPARAM(276, 267));
       }},
      {"SendInput Y with no extra information", [] { sendInputKey('Y'); }},
      {"SendInput Esc with no extra information", [] { sendInputKey(VK_ESCAPE); }},
      {"a click injected with no extra information", [&] { clickAt(allow, 0); }},
      {"Y replayed for a viewer", [] { pressKey('Y', host::injectedInputMarker); }},
      {"a click replayed for a viewer", [&] { clickAt(allow, host::injectedInputMarker); }},
  };
  for (const way& w : ways) {
    w.act();
    EXPECT_FALSE(q.answered(500ms)) << w.name << " answered the popup";
  }
  EXPECT_EQ(findPopup(), q.popup);

  // The person at the PC still can.
  ASSERT_TRUE(localClick(allow));
  ASSERT_TRUE(q.answered());
  EXPECT_TRUE(q.answer.get());
}

TEST(Approval, AKeyHeldFromBeforeDoesNotAnswer) {
  ASSERT_TRUE(xdotool("keydown y"));  // pressed before the question comes up
  asking q("10.0.0.67");
  ASSERT_NE(q.popup, nullptr);
  ASSERT_TRUE(xdotool("keydown y"));  // the held key repeats
  ASSERT_TRUE(xdotool("keydown y"));
  EXPECT_FALSE(q.answered(500ms)) << "a held key answered the popup";
  ASSERT_TRUE(xdotool("keyup y"));
  EXPECT_FALSE(q.answered(300ms));
  ASSERT_TRUE(xdotool("key y"));  // pressed afresh, it allows
  ASSERT_TRUE(q.answered());
  EXPECT_TRUE(q.answer.get());
}

TEST(Approval, InputInItsFirstMomentsAnswersNothing) {
  guardFor longer(6s);  // so the test's own delays cannot outlast it
  asking q("10.0.0.68", nullptr, false);
  ASSERT_NE(q.popup, nullptr);
  POINT allow = allowButton(q.popup);
  ASSERT_TRUE(localClick(allow));  // a click meant for the window underneath
  ASSERT_TRUE(xdotool("key y"));
  ASSERT_LT(std::chrono::steady_clock::now() - q.found, 5s) << "too slow to test the first moments";
  EXPECT_FALSE(q.answered(300ms)) << "early input answered the popup";
  std::this_thread::sleep_until(q.found + 6s + 200ms);
  ASSERT_TRUE(localClick(allow));
  ASSERT_TRUE(q.answered());
  EXPECT_TRUE(q.answer.get());
}

// Runs on the popup's own thread (a call-window hook sees the message sent
// to it there): whether an input method takes the popup's keys.
HWND probed = nullptr;
bool probedHasInputMethod = true;
LRESULT CALLBACK probeInputMethod(int code, WPARAM wParam, LPARAM lParam) {
  const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && call->hwnd == probed && call->message == WM_NULL) {
    HIMC context = ImmGetContext(probed);
    probedHasInputMethod = context != nullptr;
    if (context) ImmReleaseContext(probed, context);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Y and N must work with the Korean IME in Hangul mode, which would keep
// every letter for itself: the popup has no input context.
TEST(Approval, ThePopupKeepsNoInputMethod) {
  asking q("10.0.0.69");
  ASSERT_NE(q.popup, nullptr);
  probed = q.popup;
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, probeInputMethod, nullptr,
                                 GetWindowThreadProcessId(q.popup, nullptr));
  ASSERT_NE(hook, nullptr);
  SendMessageW(q.popup, WM_NULL, 0, 0);
  UnhookWindowsHookEx(hook);
  EXPECT_FALSE(probedHasInputMethod);
  {
    // The main window keeps its own.
    HWND main = shell().mainHwnd.load();
    probed = main;
    probedHasInputMethod = false;
    HHOOK mainHook = SetWindowsHookExW(WH_CALLWNDPROC, probeInputMethod, nullptr,
                                       GetWindowThreadProcessId(main, nullptr));
    ASSERT_NE(mainHook, nullptr);
    SendMessageW(main, WM_NULL, 0, 0);
    UnhookWindowsHookEx(mainHook);
    EXPECT_TRUE(probedHasInputMethod) << "Wine gives windows an input context";
  }
  PostMessageW(q.popup, WM_CLOSE, 0, 0);
  ASSERT_TRUE(q.answered());
}

// Without a main window nothing can ever show the question: it is refused
// at once rather than left waiting.
TEST(Approval, WithoutAMainWindowARequestIsRefusedAtOnce) {
  host::uiShell windowless(shell().state, shell().screen, shell().clipboard);
  windowless.ready.set();  // the interface ran, but its window could not be made
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> result = answer->get_future();
  std::thread([&windowless, answer] { answer->set_value(windowless.askApproval("10.0.0.70")); }).detach();
  ASSERT_EQ(result.wait_for(3s), std::future_status::ready) << "the request was left waiting";
  EXPECT_FALSE(result.get());
}

TEST(Approval, EveryOtherWayOutRefuses) {
  struct Way { const char* name; std::function<void(HWND)> act; };
  const Way ways[] = {
      {"Enter", [](HWND) { xdotool("key Return"); }},
      {"N", [](HWND) { xdotool("key n"); }},
      {"Esc", [](HWND) { xdotool("key Escape"); }},
      {"close box", [](HWND p) { PostMessageW(p, WM_CLOSE, 0, 0); }},
      {"refuse button", [](HWND p) { localClick(clientPoint(p, 104, 267)); }},
      {"relay cancel", [](HWND) { PostMessageW(shell().mainHwnd.load(), host::msgCancelApproval, 0, 0); }},
  };
  for (const Way& way : ways) {
    asking q("10.0.0.7");
    ASSERT_NE(q.popup, nullptr) << way.name;
    way.act(q.popup);
    ASSERT_TRUE(q.answered()) << way.name;
    EXPECT_FALSE(q.answer.get()) << way.name;
    EXPECT_TRUE(waitFor([] { return findPopup() == nullptr; })) << way.name;
  }
}

TEST(Approval, PressOnAllowDragOffAndReleaseDoesNotAllow) {
  asking q("10.0.0.8");
  ASSERT_NE(q.popup, nullptr);
  POINT on = allowButton(q.popup);
  POINT off = clientPoint(q.popup, 190, 120);
  ASSERT_TRUE(xdotool("mousemove " + std::to_string(on.x) + " " + std::to_string(on.y) + " mousedown 1"));
  ASSERT_TRUE(xdotool("mousemove " + std::to_string(off.x) + " " + std::to_string(off.y) + " mouseup 1"));
  EXPECT_FALSE(q.answered(500ms));
  PostMessageW(q.popup, WM_CLOSE, 0, 0);
  ASSERT_TRUE(q.answered());
  EXPECT_FALSE(q.answer.get());
}

TEST(Approval, ANewerRequestRefusesTheOlderAtOnce) {
  asking first("10.0.0.1");
  ASSERT_NE(first.popup, nullptr);
  asking second("10.0.0.2", first.popup);
  ASSERT_TRUE(first.answered(10s)) << "the older one waits for no answer";  // its own timeout is 30 s
  EXPECT_FALSE(first.answer.get());
  ASSERT_NE(second.popup, nullptr);
  EXPECT_FALSE(second.answered(200ms));
  PostMessageW(second.popup, WM_CLOSE, 0, 0);
  ASSERT_TRUE(second.answered());
  EXPECT_FALSE(second.answer.get());
}

TEST(Approval, UnansweredRequestIsRefusedAfterThirtySeconds) {
  auto start = std::chrono::steady_clock::now();
  asking q("10.0.0.9");
  ASSERT_NE(q.popup, nullptr);
  // Near the end the bar turns to the danger colour.
  std::this_thread::sleep_for(24s - (std::chrono::steady_clock::now() - start));
  EXPECT_TRUE(waitFor([&] { return clientPixel(q.popup, 31, 207) == rgbOf(220, 38, 38); }, 4s));
  // Under Wine without a window manager, destroying the popup waits up to
  // 2 s for the window to be withdrawn before the answer goes out.
  ASSERT_TRUE(q.answered(12s));
  EXPECT_FALSE(q.answer.get());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 29s);
}

}  // namespace
}  // namespace uitest
