// VelmoraHost.exe with its window, tray and approval popup, against the
// relay fixture: the person at the PC answers from the X side (xdotool).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/host_process_windows.h"
#include "support/screen_windows.h"
#include "session/session.h"
#include "support/relay_fixture.h"
#include "ui/ui_theme.h"

namespace {

using namespace std::chrono_literals;
using testing_support::eventually;
using testing_support::hostProcess;
using testing_support::relayFixture;
using testing_support::xdotool;

// Starting the program under Wine takes a while.
template <class Pred>
bool waitFor(Pred pred) {
  return eventually(pred, 10s);
}

// For what follows a burst of thousands of requests: on a loaded machine
// Wine may take far longer to work through it and paint.
template <class Pred>
bool waitLong(Pred pred) {
  return eventually(pred, 90s);
}

// The host after its registration and first quality message.
struct connectedHost {
  relayFixture relay;
  std::optional<hostProcess> host;

  explicit connectedHost(const std::wstring& extra = L"") {
    const std::string url = relay.url();
    host.emplace(L"-server " + std::wstring(url.begin(), url.end()) + extra);
    EXPECT_TRUE(host->started());
    EXPECT_TRUE(relay.accept(20s));
    EXPECT_TRUE(relay.next());  // registration
    EXPECT_TRUE(relay.next());  // qual
  }
  HWND ask(int rid, const std::string& ip) {
    relay.sendText(R"({"type":"req","rid":)" + std::to_string(rid) + R"(,"ip":")" + ip + R"("})");
    return host->answerablePopup();
  }
  std::string answer(std::chrono::milliseconds limit = 8s) {
    auto m = relay.next(limit);
    return m ? m->data : "";
  }
  // The next accept or deny, skipping the stream a viewer gets meanwhile.
  std::string decision(std::chrono::milliseconds limit = 8s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      auto m =
          relay.next(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
      if (!m) break;
      if (!m->binary && m->data.find("\"rid\"") != std::string::npos) return m->data;
    }
    return "";
  }
};

// First: Wine ends its notification area once the last program using it
// has gone, so later hosts may find none.
TEST(HostWindow, TrayStartKeepsTheWindowHiddenAndQuitEndsTheProgram) {
  // The shell's notification area must be there to take the icon; without
  // it the window shows at once (another case).
  ASSERT_TRUE(waitFor([] { return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; }));
  connectedHost c(L" -tray");
  ASSERT_TRUE(waitFor([&] { return c.host->window() != nullptr; }));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(IsWindowVisible(c.host->window()));
  PostMessageW(c.host->window(), WM_COMMAND, 104, 0);
  EXPECT_EQ(c.host->waitExit(10000), 0u);
}

TEST(HostWindow, LocalYAllowsEnterAndNRefuse) {
  connectedHost c;
  ASSERT_TRUE(waitFor([&] { return c.host->window() && IsWindowVisible(c.host->window()); }));

  ASSERT_NE(c.ask(42, "10.9.8.7"), nullptr);
  xdotool(L"key y");
  EXPECT_EQ(c.answer(), R"({"rid":42,"type":"accept"})");
  EXPECT_TRUE(waitFor([&] { return c.host->popup() == nullptr; }));

  struct Way {
    int rid;
    const wchar_t* keys;
  };
  for (Way way : {Way{43, L"key Return"}, Way{44, L"key n"}, Way{45, L"key Escape"}}) {
    ASSERT_NE(c.ask(way.rid, "10.9.8.7"), nullptr) << way.rid;
    xdotool(way.keys);
    EXPECT_EQ(c.answer(), R"({"rid":)" + std::to_string(way.rid) + R"(,"type":"deny"})");
  }
}

TEST(HostWindow, NewerRequestRefusesTheOlderAndCancelClosesThePopup) {
  connectedHost c;
  HWND first = c.ask(7, "10.0.0.1");
  ASSERT_NE(first, nullptr);
  c.relay.sendText(R"({"type":"req","rid":8,"ip":"10.0.0.2"})");
  EXPECT_EQ(c.answer(), R"({"rid":7,"type":"deny"})");
  EXPECT_EQ(c.host->popup(), first) << "the newer request takes over the popup on screen";
  c.relay.sendText(R"({"type":"cancel"})");
  EXPECT_EQ(c.answer(), R"({"rid":8,"type":"deny"})");
  EXPECT_TRUE(waitFor([&] { return c.host->popup() == nullptr; }));
}

// While a viewer is attached its keys and clicks are replayed on this
// desktop; a second request's popup must not take them as the answer.
TEST(HostWindow, AttachedViewerCannotAnswerTheNextRequest) {
  connectedHost c;
  ASSERT_NE(c.ask(1, "10.0.0.5"), nullptr);
  xdotool(L"key y");
  ASSERT_EQ(c.decision(), R"({"rid":1,"type":"accept"})");
  c.relay.sendText(R"({"type":"viewer","on":true})");
  ASSERT_TRUE(c.relay.nextBinary(10s));  // the stream began: the host took "viewer on"

  HWND popup = c.ask(2, "10.0.0.6");
  ASSERT_NE(popup, nullptr);
  // The viewer presses Y, then clicks the allow button.
  c.relay.sendText(R"({"t":"kd","k":89})");
  c.relay.sendText(R"({"t":"ku","k":89})");
  POINT allow{276, 267};
  ClientToScreen(popup, &allow);
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  std::string at = R"("x":)" + std::to_string((allow.x + 0.5) / w) + R"(,"y":)" + std::to_string((allow.y + 0.5) / h);
  c.relay.sendText(R"({"t":"md","b":0,)" + at + "}");
  c.relay.sendText(R"({"t":"mu","b":0,)" + at + "}");
  EXPECT_EQ(c.decision(3s), "") << "the viewer answered the popup";
  // The replayed input did reach this desktop: the pointer went to the button.
  POINT cursor{};
  GetCursorPos(&cursor);
  EXPECT_LE(std::abs(cursor.x - allow.x) + std::abs(cursor.y - allow.y), 2);
  EXPECT_EQ(c.host->popup(), popup);

  // The person at the PC refuses.
  ASSERT_EQ(c.host->answerablePopup(), popup);
  xdotool(L"key n");
  EXPECT_EQ(c.decision(), R"({"rid":2,"type":"deny"})");
}

// A relay that sends 2,000 requests at once, from changing addresses, and
// then the one the person at the PC means to allow. The burst is refused
// without a popup, a repaint or an activity line per request, so nothing of
// it is left in the window's queue once the real request's popup is up.
// That is what is checked, rather than a time: Windows paints only when a
// thread's queue holds no posted message or input, so the popup's allow
// button showing its colour means the queue ran dry after the popup came;
// then one hardware click on it must allow. (A window still working through
// the burst paints nothing and takes no click for over a minute.)
TEST(HostWindow, ABurstOfRequestsLeavesTheNextPopupAnswering) {
  connectedHost c;
  ASSERT_TRUE(waitFor([&] { return c.host->window() && IsWindowVisible(c.host->window()); }));
  const std::size_t linesBefore = testing_support::hostActivityLog().size();

  constexpr int burst = 2000;
  for (int rid = 1; rid <= burst; ++rid)
    ASSERT_TRUE(c.relay.sendText(R"({"type":"req","rid":)" + std::to_string(rid) + R"(,"ip":"10.9.)" +
                                 std::to_string(rid / 256) + "." + std::to_string(rid % 256) + R"("})"));
  c.relay.sendText(R"({"type":"req","rid":5000,"ip":"10.0.0.5"})");
  // Every request of the burst is refused: those overtaken before they
  // were shown, and the one on screen once the real one replaces it.
  std::set<int> refused;
  while (refused.size() < burst) {
    auto m = c.relay.next(60s);
    ASSERT_TRUE(m) << refused.size() << " of the burst refused";
    if (m->binary) continue;
    const auto at = m->data.find(R"("rid":)");
    if (at == std::string::npos) continue;
    const int rid = std::stoi(m->data.substr(at + 6));
    ASSERT_NE(rid, 5000) << m->data;
    EXPECT_NE(m->data.find(R"("type":"deny")"), std::string::npos) << m->data;
    refused.insert(rid);
  }

  HWND popup = c.host->answerablePopup();
  ASSERT_NE(popup, nullptr);
  POINT inButton{206, 256};  // inside "허용 (Y)", away from its corners and caption
  ClientToScreen(popup, &inButton);
  constexpr host::color green = host::successGreen;
  constexpr std::uint32_t painted = (green.r << 16) | (green.g << 8) | green.b;
  EXPECT_TRUE(waitFor([&] { return testing_support::screenPixel(inButton.x, inButton.y) == painted; }))
      << std::hex << testing_support::screenPixel(inButton.x, inButton.y);
  POINT allow{276, 267};
  ClientToScreen(popup, &allow);
  ASSERT_TRUE(xdotool(L"mousemove " + std::to_wstring(allow.x) + L" " + std::to_wstring(allow.y) + L" click 1"));
  EXPECT_EQ(c.decision(), R"({"rid":5000,"type":"accept"})");
  EXPECT_TRUE(waitFor([&] { return c.host->popup() == nullptr; }));

  // The activity log accounts for every request of the burst: the few whose
  // question the window had shown before the next came by their own lines,
  // the rest by one line per run of requests refused unseen.
  // The allowing is logged just after the answer has gone out.
  std::vector<std::string> texts;
  EXPECT_TRUE(waitFor([&] {
    texts = testing_support::hostActivityLog();
    for (std::size_t i = linesBefore; i < texts.size(); ++i)
      if (texts[i].find("접속 허용 10.0.0.5") != std::string::npos) return true;
    return false;
  }));
  ASSERT_GE(texts.size(), linesBefore);
  std::string added;
  int shown = 0, runs = 0, passedOver = 0;
  std::size_t aboutRequests = 0;  // the connection's own line may come after linesBefore was taken
  for (std::size_t i = linesBefore; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    added += t + "\n";
    if (t.starts_with("접속 ")) ++aboutRequests;
    if (t.starts_with("접속 요청 10.9.")) ++shown;
    if (t.starts_with("접속 요청 ") && t.find("건 자동 거절 (마지막 ") != std::string::npos) {
      ++runs;
      passedOver += std::stoi(t.substr(std::string("접속 요청 ").size()));
    }
  }
  const bool allowedLogged = added.find("접속 허용 10.0.0.5") != std::string::npos;
  added = added.substr(0, 3000);
  EXPECT_EQ(shown + passedOver, burst) << added;
  EXPECT_LE(runs, shown + 1) << added;
  // The shown ones' request and refusal, the runs, the real request and its allowing.
  EXPECT_LE(aboutRequests, static_cast<std::size_t>(2 * shown + runs + 2)) << added;
  EXPECT_TRUE(allowedLogged) << added;
}

// The same burst from one address, all at once, with the real request only
// after a pause in which nothing is read but what comes: the popup then
// shows the real request, and the first click of the person at the PC on
// "거절 (N)" answers it (it used to be lost on a popup made anew while the
// burst's last one was still going away), and nothing of the burst is
// logged after the real request.
TEST(HostWindow, AfterABurstFromOneAddressTheFirstClickAnswers) {
  connectedHost c;
  ASSERT_TRUE(waitFor([&] { return c.host->window() && IsWindowVisible(c.host->window()); }));
  // The pointer away from where the popup comes up: a button under it is
  // drawn in its hover colour, and an earlier test's click left it there.
  ASSERT_TRUE(xdotool(L"mousemove 0 0"));
  const std::size_t linesBefore = testing_support::hostActivityLog().size();
  constexpr int burst = 2000;
  for (int rid = 1; rid <= burst; ++rid)
    ASSERT_TRUE(c.relay.sendText(R"({"type":"req","rid":)" + std::to_string(rid) + R"(,"ip":"10.9.9.9"})"));
  // The relay reads what comes for a while, as a relay under such a burst
  // would, and only then forwards the real request.
  const auto until = std::chrono::steady_clock::now() + 8s;
  while (std::chrono::steady_clock::now() < until) (void)c.relay.next(100ms);
  c.relay.sendText(R"({"type":"req","rid":5000,"ip":"10.0.0.50"})");
  // The real request is up once it is logged, and its popup painted.
  ASSERT_TRUE(waitLong([&] {
    const std::vector<std::string> lines = testing_support::hostActivityLog();
    return std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(std::min(linesBefore, lines.size())), lines.end(),
                       [](const std::string& l) { return l.find("접속 요청 10.0.0.50") != std::string::npos; });
  }));
  ASSERT_TRUE(waitLong([&] {
    const HWND up = c.host->popup();
    POINT inButton{206, 256};
    if (!up || !ClientToScreen(up, &inButton)) return false;
    constexpr host::color green = host::successGreen;
    return testing_support::screenPixel(inButton.x, inButton.y) == ((green.r << 16) | (green.g << 8) | green.b);
  }));
  HWND popup = c.host->answerablePopup();
  ASSERT_NE(popup, nullptr);
  POINT refuse{104, 267};
  ClientToScreen(popup, &refuse);
  ASSERT_TRUE(xdotool(L"mousemove " + std::to_wstring(refuse.x) + L" " + std::to_wstring(refuse.y) + L" click 1"));
  std::string decided;
  while (!(decided = c.decision()).empty() && decided.find(R"("rid":5000)") == std::string::npos) {}
  EXPECT_EQ(decided, R"({"rid":5000,"type":"deny"})") << "the first click did not answer";
  EXPECT_TRUE(waitFor([&] { return c.host->popup() == nullptr; }));
  std::vector<std::string> texts;
  EXPECT_TRUE(waitFor([&] {
    texts = testing_support::hostActivityLog();
    return !texts.empty() && texts.back().find("접속 거절 10.0.0.50") != std::string::npos;
  }));
  bool real = false;
  for (std::size_t i = linesBefore; i < texts.size(); ++i) {
    if (texts[i].find("접속 요청 10.0.0.50") != std::string::npos) real = true;
    if (real) {
      EXPECT_EQ(texts[i].find("10.9.9.9"), std::string::npos) << texts[i];
    }
  }
  EXPECT_TRUE(real);
}

}  // namespace
