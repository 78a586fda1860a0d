// The approval popup: its look and place, and that only the person at this
// PC answers it: keys and clicks from the local keyboard and mouse (played
// here from the X side with xdotool, as Wine sees a real keyboard), never
// posted or injected input, a held key, or input in its first moments.
#include <windows.h>
#include <imm.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <memory>
#include <string>
#include <thread>

#include "input/injected_input.h"
#include "session/admission.h"
#include "ui/ui_shell_windows.h"
#include "ui/window_messages.h"
#include "ui_harness.h"

namespace uitest {
namespace {

using namespace std::chrono_literals;

std::atomic<std::uint64_t> lastTicket{1000};

// What became of one question, as its reply reports it.
struct replies {
  std::mutex mu;
  std::condition_variable cv;
  bool opened = false;
  std::optional<bool> answer;
};

// A question for the shell, recording its replies.
host::approvalQuestion questionFor(const std::string& ip, const std::shared_ptr<replies>& to,
                                   std::uint64_t ticket = ++lastTicket) {
  return {ticket, ip, std::chrono::steady_clock::now() + host::approvalTimeout, [to](host::approvalReply reply) {
            std::lock_guard lock(to->mu);
            if (reply == host::approvalReply::opened) {
              to->opened = true;
            } else if (!to->answer) {
              to->answer = reply == host::approvalReply::allowed;
            }
            to->cv.notify_all();
          }};
}

// One question asked the way the session asks it. By default the test
// goes on once the popup takes input, its first moments over.
struct asking {
  std::shared_ptr<replies> got = std::make_shared<replies>();
  std::uint64_t ticket = ++lastTicket;
  HWND popup = nullptr;
  std::chrono::steady_clock::time_point found;

  explicit asking(const std::string& ip, bool waitForInput = true) {
    EXPECT_TRUE(shell().showApproval(questionFor(ip, got, ticket)));
    waitFor(
        [&] {
          std::lock_guard lock(got->mu);
          HWND seen = findPopup();
          if (got->opened && seen && IsWindowVisible(seen)) popup = seen;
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
    std::unique_lock lock(got->mu);
    return got->cv.wait_for(lock, within, [&] { return got->answer.has_value(); });
  }
  bool answer() {
    std::lock_guard lock(got->mu);
    return got->answer.value_or(false);
  }
};

// Waits until the window thread has handled every message posted to it
// before now.
void windowCaughtUp() {
  shell().refreshPosted.store(false);
  shell().refresh();
  waitFor([] { return !shell().refreshPosted.load(); }, 5s);
}

POINT allowButton(HWND popup) { return clientPoint(popup, 276, 267); }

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
  EXPECT_TRUE(q.answer());
  // The answer goes out first; the window follows.
  EXPECT_TRUE(waitFor([] { return findPopup() == nullptr; }));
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
  EXPECT_TRUE(q.answer());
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
  EXPECT_TRUE(q.answer());
}

TEST(Approval, InputInItsFirstMomentsAnswersNothing) {
  guardFor longer(6s);  // so the test's own delays cannot outlast it
  asking q("10.0.0.68", false);
  ASSERT_NE(q.popup, nullptr);
  POINT allow = allowButton(q.popup);
  ASSERT_TRUE(localClick(allow));  // a click meant for the window underneath
  ASSERT_TRUE(xdotool("key y"));
  ASSERT_LT(std::chrono::steady_clock::now() - q.found, 5s) << "too slow to test the first moments";
  EXPECT_FALSE(q.answered(300ms)) << "early input answered the popup";
  std::this_thread::sleep_until(q.found + 6s + 200ms);
  ASSERT_TRUE(localClick(allow));
  ASSERT_TRUE(q.answered());
  EXPECT_TRUE(q.answer());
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
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, probeInputMethod, nullptr, GetWindowThreadProcessId(q.popup, nullptr));
  ASSERT_NE(hook, nullptr);
  SendMessageW(q.popup, WM_NULL, 0, 0);
  UnhookWindowsHookEx(hook);
  EXPECT_FALSE(probedHasInputMethod);
  {
    // The main window keeps its own.
    HWND main = shell().mainHwnd.load();
    probed = main;
    probedHasInputMethod = false;
    HHOOK mainHook =
        SetWindowsHookExW(WH_CALLWNDPROC, probeInputMethod, nullptr, GetWindowThreadProcessId(main, nullptr));
    ASSERT_NE(mainHook, nullptr);
    SendMessageW(main, WM_NULL, 0, 0);
    UnhookWindowsHookEx(mainHook);
    EXPECT_TRUE(probedHasInputMethod) << "Wine gives windows an input context";
  }
  PostMessageW(q.popup, WM_CLOSE, 0, 0);
  ASSERT_TRUE(q.answered());
}

// Without a main window nothing can ever show the question: the asker
// hears so at once rather than waiting.
TEST(Approval, WithoutAMainWindowAQuestionCannotBeShown) {
  host::uiShell windowless(shell().state, shell().screen, shell().clipboard);
  windowless.ready.set();  // the interface ran, but its window could not be made
  auto got = std::make_shared<replies>();
  EXPECT_FALSE(windowless.showApproval(questionFor("10.0.0.70", got)));
}

TEST(Approval, EveryOtherWayOutRefuses) {
  struct Way {
    const char* name;
    std::function<void(HWND)> act;
  };
  const Way ways[] = {
      {"Enter", [](HWND) { xdotool("key Return"); }},
      {"N", [](HWND) { xdotool("key n"); }},
      {"Esc", [](HWND) { xdotool("key Escape"); }},
      {"close box", [](HWND p) { PostMessageW(p, WM_CLOSE, 0, 0); }},
      {"refuse button", [](HWND p) { localClick(clientPoint(p, 104, 267)); }},
  };
  for (const Way& way : ways) {
    asking q("10.0.0.7");
    ASSERT_NE(q.popup, nullptr) << way.name;
    way.act(q.popup);
    ASSERT_TRUE(q.answered()) << way.name;
    EXPECT_FALSE(q.answer()) << way.name;
    EXPECT_TRUE(waitFor([] { return findPopup() == nullptr; })) << way.name;
  }
}

// A withdrawn question goes down without a reply, whether its popup is up
// or the window has not got to it yet: no stale popup opens afterwards.
TEST(Approval, AWithdrawnQuestionGoesDownWhereverItIs) {
  asking shown("10.0.0.71");
  ASSERT_NE(shown.popup, nullptr);
  shell().withdrawApproval(shown.ticket);
  EXPECT_TRUE(waitFor([] { return findPopup() == nullptr; }));
  EXPECT_FALSE(shown.answered(200ms));

  // Put up and withdrawn before the window takes it.
  auto early = std::make_shared<replies>();
  const std::uint64_t ticket = ++lastTicket;
  EXPECT_TRUE(shell().showApproval(questionFor("10.0.0.72", early, ticket)));
  shell().withdrawApproval(ticket);
  windowCaughtUp();
  EXPECT_EQ(findPopup(), nullptr) << "a withdrawn question's popup opened";
  std::lock_guard lock(early->mu);
  EXPECT_FALSE(early->answer.has_value());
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
  EXPECT_FALSE(q.answer());
}

// A newer question takes over the popup at once, with a countdown of its
// own; the older one gets no reply (its asker settled it), and the first
// click on the newer one answers it.
TEST(Approval, ANewerQuestionTakesOverThePopupAtOnce) {
  asking first("10.0.0.1");
  ASSERT_NE(first.popup, nullptr);
  std::this_thread::sleep_for(6s);  // the countdown has moved on by a fifth
  asking second("10.0.0.2");
  ASSERT_NE(second.popup, nullptr);
  EXPECT_EQ(second.popup, first.popup) << "the popup was made anew";
  EXPECT_EQ(clientPixel(second.popup, 320, 207), rgbOf(37, 99, 235)) << "the countdown starts afresh";
  saveWindowShot(second.popup, "approval-replaced.bmp");
  EXPECT_FALSE(first.answered(200ms));
  ASSERT_TRUE(localClick(clientPoint(second.popup, 104, 267)));
  ASSERT_TRUE(second.answered());
  EXPECT_FALSE(second.answer());
  EXPECT_FALSE(first.answered(0ms));
  EXPECT_TRUE(waitFor([] { return findPopup() == nullptr; }));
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
  EXPECT_FALSE(q.answer());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 29s);
}

}  // namespace
}  // namespace uitest
