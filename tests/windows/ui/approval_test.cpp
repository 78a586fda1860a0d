#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "input/injected_input.h"
#include "ui/ui_shell_windows.h"
#include "session/window_messages.h"
#include "ui_harness.h"

namespace uitest {
namespace {

using namespace std::chrono_literals;

// One question asked the way the session asks it.
struct asking {
  std::future<bool> answer;
  HWND popup = nullptr;

  explicit asking(const std::string& ip, HWND previous = nullptr) {
    answer = std::async(std::launch::async, [ip] { return shell().askApproval(ip); });
    waitFor([&] {
      HWND found = findPopup();
      if (found && found != previous && IsWindowVisible(found)) popup = found;
      return popup != nullptr;
    });
    // Its first paint has reached the screen once the allow button shows.
    if (popup) waitFor([&] { return clientPixel(popup, 200, 267) == rgbOf(22, 163, 74); });
  }
  bool answered(std::chrono::milliseconds within = 3s) {
    return answer.wait_for(within) == std::future_status::ready;
  }
};

POINT allowButton(HWND popup) {
  return clientPoint(popup, 276, 267);
}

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

TEST(Approval, InputReplayedForAViewerIsIgnored) {
  asking q("10.0.0.66");
  ASSERT_NE(q.popup, nullptr);
  SetForegroundWindow(q.popup);
  pressKey('Y', host::injectedInputMarker);
  clickAt(allowButton(q.popup), host::injectedInputMarker);
  pressKey(VK_RETURN, host::injectedInputMarker);
  EXPECT_FALSE(q.answered(700ms)) << "the viewer answered the popup";
  EXPECT_EQ(findPopup(), q.popup);

  // The person at the PC still can.
  clickAt(allowButton(q.popup), 0);
  ASSERT_TRUE(q.answered());
  EXPECT_TRUE(q.answer.get());
}

TEST(Approval, EveryOtherWayOutRefuses) {
  struct Way { const char* name; std::function<void(HWND)> act; };
  const Way ways[] = {
      {"Enter", [](HWND p) { SetForegroundWindow(p); pressKey(VK_RETURN, 0); }},
      {"N", [](HWND p) { SetForegroundWindow(p); pressKey('N', 0); }},
      {"Esc", [](HWND p) { SetForegroundWindow(p); pressKey(VK_ESCAPE, 0); }},
      {"close box", [](HWND p) { PostMessageW(p, WM_CLOSE, 0, 0); }},
      {"refuse button", [](HWND p) { clickAt(clientPoint(p, 104, 267), 0); }},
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
  SetCursorPos(on.x, on.y);
  std::this_thread::sleep_for(50ms);
  mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
  std::this_thread::sleep_for(50ms);
  POINT off = clientPoint(q.popup, 190, 120);
  SetCursorPos(off.x, off.y);
  std::this_thread::sleep_for(50ms);
  mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
  EXPECT_FALSE(q.answered(500ms));
  PostMessageW(q.popup, WM_CLOSE, 0, 0);
  ASSERT_TRUE(q.answered());
  EXPECT_FALSE(q.answer.get());
}

TEST(Approval, ANewerRequestRefusesTheOlderAtOnce) {
  asking first("10.0.0.1");
  ASSERT_NE(first.popup, nullptr);
  asking second("10.0.0.2", first.popup);
  ASSERT_TRUE(first.answered(1s));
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
  EXPECT_EQ(clientPixel(q.popup, 31, 207), rgbOf(220, 38, 38));
  // Under Wine without a window manager, destroying the popup waits up to
  // 2 s for the window to be withdrawn before the answer goes out.
  ASSERT_TRUE(q.answered(12s));
  EXPECT_FALSE(q.answer.get());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 29s);
}

}  // namespace
}  // namespace uitest
