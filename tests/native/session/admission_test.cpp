// The admission of connection requests as a table: each row feeds the
// machine a sequence of events, on a clock the row moves by hand, and
// lists the actions every event must give, in order.
#include "session/admission.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace host {
namespace {

using namespace std::chrono_literals;
using kind = admissionAction::kind;

// One input to the admission machine and the actions, written by text(), that it must give back in
// order.
struct event {
  enum class what { request, cancel, opened, allowed, refused, viewerOn, viewerOff, wait, tick, end } is;
  // A ticket is stored here as a signed number and cast back to unsigned before it is passed to
  // the machine.
  std::int64_t number = 0;  // rid of a request, ticket of a reply, seconds of a wait
  std::string ip;
  std::vector<std::string> expected;  // the actions, as text()
};

// A connection request carries a rid and an address; its reply is checked against expected.
event request(std::int64_t rid, std::string ip, std::vector<std::string> expected) {
  return {event::what::request, rid, std::move(ip), std::move(expected)};
}
// Shared by opened, allowed and refused: these replies carry only a ticket, with no address.
event reply(event::what is, std::uint64_t ticket, std::vector<std::string> expected) {
  return {is, static_cast<std::int64_t>(ticket), "", std::move(expected)};
}
// An opened report often gives nothing, for example when a newer question has replaced its ticket,
// hence the empty default.
event opened(std::uint64_t ticket, std::vector<std::string> expected = {}) {
  return reply(event::what::opened, ticket, std::move(expected));
}
event allowed(std::uint64_t ticket, std::vector<std::string> expected) {
  return reply(event::what::allowed, ticket, std::move(expected));
}
event refused(std::uint64_t ticket, std::vector<std::string> expected) {
  return reply(event::what::refused, ticket, std::move(expected));
}
// Builds events that take no number, such as cancel, tick, end and the viewer turning on or off.
event simple(event::what is, std::vector<std::string> expected) { return {is, 0, "", std::move(expected)}; }
// A wait only moves the clock and never calls the machine, so it expects no actions.
event wait(std::int64_t seconds) { return {event::what::wait, seconds, "", {}}; }

// Gives the word a state action prints; "?" is returned only for a value outside the enumerators.
const char* stateName(connState s) {
  switch (s) {
    case connState::offline: return "offline";
    case connState::waiting: return "waiting";
    case connState::asking: return "asking";
    case connState::viewing: return "viewing";
  }
  return "?";
}

// Renders an action as one line so a row can list whole sequences. For example show prints the
// ticket, the text and the deadline in seconds from start: after wait(3), a request shows "+33s",
// 30 s after the request.
std::string text(const admissionAction& a, std::chrono::steady_clock::time_point start) {
  switch (a.what) {
    case kind::show:
      return "show " + std::to_string(a.ticket) + " " + a.text + " +" +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(a.deadline - start).count()) + "s";
    case kind::withdraw: return "withdraw " + std::to_string(a.ticket);
    case kind::answer: return std::string(a.allowed ? "accept " : "deny ") + std::to_string(a.rid);
    case kind::state: return std::string("state ") + stateName(a.state) + (a.text.empty() ? "" : " " + a.text);
    case kind::log: return "log " + a.text;
    case kind::passedOver: return "run " + std::to_string(a.count) + " " + a.text;
    // One action kind serves both ends of a viewing; the allowed flag chooses on or off.
    case kind::viewing: return std::string(a.allowed ? "viewing on " : "viewing off ") + a.text;
  }
  return "?";
}

// A named sequence; the name goes into the failure trace so a broken row can be found.
struct row {
  const char* name;
  std::vector<event> events;
};

// The table is built once, on the first call, and returned by reference on every later call.
const std::vector<row>& rows() {
  using w = event::what;
  static const std::vector<row> table = {
      {"allowed, then the viewing and its end",
       {request(7, "10.0.0.9", {"state asking 10.0.0.9", "show 1 10.0.0.9 +30s"}),
        opened(1, {"log 접속 요청 10.0.0.9"}), allowed(1, {"accept 7", "log 접속 허용 10.0.0.9"}),
        simple(w::viewerOn, {"viewing on 10.0.0.9", "state viewing 10.0.0.9", "log 접속 시작 10.0.0.9"}), wait(65),
        simple(w::viewerOff, {"viewing off 10.0.0.9", "log 접속 종료 10.0.0.9 (01:05)", "state waiting"}),
        // The viewing has ended: a new viewer needs a new approval.
        simple(w::viewerOn, {})}},
      {"refused: back to waiting, and no viewer",
       {request(8, "10.0.0.7", {"state asking 10.0.0.7", "show 1 10.0.0.7 +30s"}),
        refused(1, {"log 접속 요청 10.0.0.7", "deny 8", "log 접속 거절 10.0.0.7", "state waiting"}),
        simple(w::viewerOn, {}), allowed(1, {})}},
      {"a viewer on before any yes is ignored", {simple(w::viewerOn, {})}},
      {"a newer request replaces the question at once; a late yes to the old one is nothing",
       {request(1, "10.0.0.1", {"state asking 10.0.0.1", "show 1 10.0.0.1 +30s"}),
        opened(1, {"log 접속 요청 10.0.0.1"}), wait(3),
        request(2, "10.0.0.2", {"deny 1", "log 접속 거절 10.0.0.1", "state asking 10.0.0.2", "show 2 10.0.0.2 +33s"}),
        allowed(1, {}), simple(w::viewerOn, {}), opened(2, {"log 접속 요청 10.0.0.2"}),
        allowed(2, {"accept 2", "log 접속 허용 10.0.0.2"}),
        simple(w::viewerOn, {"viewing on 10.0.0.2", "state viewing 10.0.0.2", "log 접속 시작 10.0.0.2"})}},
      {"requests replaced before their question opened make one line when the next one opens",
       {request(1, "10.0.0.1", {"state asking 10.0.0.1", "show 1 10.0.0.1 +30s"}),
        opened(1, {"log 접속 요청 10.0.0.1"}),
        request(2, "10.0.0.2", {"deny 1", "log 접속 거절 10.0.0.1", "state asking 10.0.0.2", "show 2 10.0.0.2 +30s"}),
        request(3, "10.0.0.3", {"deny 2", "state asking 10.0.0.3", "show 3 10.0.0.3 +30s"}),
        request(4, "10.0.0.4", {"deny 3", "state asking 10.0.0.4", "show 4 10.0.0.4 +30s"}), opened(3, {}),
        opened(4, {"run 2 10.0.0.3", "log 접속 요청 10.0.0.4"}), opened(4, {}),
        refused(4, {"deny 4", "log 접속 거절 10.0.0.4", "state waiting"})}},
      {"an answer before the opened report still counts as seen",
       {request(1, "10.0.0.1", {"state asking 10.0.0.1", "show 1 10.0.0.1 +30s"}),
        request(2, "10.0.0.2", {"deny 1", "state asking 10.0.0.2", "show 2 10.0.0.2 +30s"}),
        allowed(2, {"run 1 10.0.0.1", "log 접속 요청 10.0.0.2", "accept 2", "log 접속 허용 10.0.0.2"})}},
      {"the relay's cancel takes the question down and refuses it",
       {request(7, "10.0.0.9", {"state asking 10.0.0.9", "show 1 10.0.0.9 +30s"}),
        opened(1, {"log 접속 요청 10.0.0.9"}),
        simple(w::cancel, {"log 접속 요청 취소", "withdraw 1", "deny 7", "log 접속 거절 10.0.0.9", "state waiting"}),
        allowed(1, {}), simple(w::cancel, {"log 접속 요청 취소", "state waiting"})}},
      {"a cancel before the question opened ends the run of unseen ones",
       {request(1, "10.0.0.1", {"state asking 10.0.0.1", "show 1 10.0.0.1 +30s"}),
        request(2, "10.0.0.2", {"deny 1", "state asking 10.0.0.2", "show 2 10.0.0.2 +30s"}),
        simple(w::cancel, {"log 접속 요청 취소", "withdraw 2", "deny 2", "run 2 10.0.0.2", "state waiting"}),
        opened(2, {})}},
      {"an approval not yet used ends with the relay's cancel",
       {request(1, "10.0.0.1", {"state asking 10.0.0.1", "show 1 10.0.0.1 +30s"}),
        allowed(1, {"log 접속 요청 10.0.0.1", "accept 1", "log 접속 허용 10.0.0.1"}),
        simple(w::cancel, {"log 접속 요청 취소", "state waiting"}), simple(w::viewerOn, {})}},
      {"an approval not yet used ends with the next request, even one refused",
       {request(1, "10.0.0.1", {"state asking 10.0.0.1", "show 1 10.0.0.1 +30s"}),
        allowed(1, {"log 접속 요청 10.0.0.1", "accept 1", "log 접속 허용 10.0.0.1"}),
        request(2, "10.0.0.2", {"state asking 10.0.0.2", "show 2 10.0.0.2 +30s"}), simple(w::viewerOn, {}),
        refused(2, {"log 접속 요청 10.0.0.2", "deny 2", "log 접속 거절 10.0.0.2", "state waiting"}),
        simple(w::viewerOn, {})}},
      {"a request while viewing leaves the state and the viewer's address",
       {request(1, "10.0.0.9", {"state asking 10.0.0.9", "show 1 10.0.0.9 +30s"}),
        allowed(1, {"log 접속 요청 10.0.0.9", "accept 1", "log 접속 허용 10.0.0.9"}),
        simple(w::viewerOn, {"viewing on 10.0.0.9", "state viewing 10.0.0.9", "log 접속 시작 10.0.0.9"}),
        request(2, "10.0.0.20", {"show 2 10.0.0.20 +30s"}), opened(2, {"log 접속 요청 10.0.0.20"}),
        refused(2, {"deny 2", "log 접속 거절 10.0.0.20"}), simple(w::cancel, {"log 접속 요청 취소"}),
        simple(w::viewerOff, {"viewing off 10.0.0.9", "log 접속 종료 10.0.0.9 (00:00)", "state waiting"})}},
      {"a question nobody answered is refused at its deadline",
       {request(1, "10.0.0.1", {"state asking 10.0.0.1", "show 1 10.0.0.1 +30s"}),
        opened(1, {"log 접속 요청 10.0.0.1"}), wait(29), simple(w::tick, {}), wait(1),
        simple(w::tick, {"withdraw 1", "deny 1", "log 접속 거절 10.0.0.1", "state waiting"}), simple(w::tick, {})}},
      {"the session's end takes the question down, and nothing follows",
       {request(1, "10.0.0.1", {"state asking 10.0.0.1", "show 1 10.0.0.1 +30s"}),
        opened(1, {"log 접속 요청 10.0.0.1"}), simple(w::end, {"withdraw 1"}), allowed(1, {}),
        request(2, "10.0.0.2", {}), simple(w::cancel, {}), simple(w::end, {})}},
      {"the session's end reports the run of unseen ones",
       {request(1, "10.0.0.1", {"state asking 10.0.0.1", "show 1 10.0.0.1 +30s"}),
        request(2, "10.0.0.2", {"deny 1", "state asking 10.0.0.2", "show 2 10.0.0.2 +30s"}),
        simple(w::end, {"withdraw 2", "run 2 10.0.0.2"})}},
  };
  return table;
}

TEST(Admission, Table) {
  for (const row& r : rows()) {
    SCOPED_TRACE(r.name);
    const auto start = std::chrono::steady_clock::time_point{} + 1000h;
    auto now = start;
    // The machine reads the time only through this lambda, which holds now by reference, so a wait
    // event moves its clock directly. In the deadline row, after wait(29) a tick gives nothing,
    // after wait(1) the 30 s deadline has passed and the tick withdraws and denies, and a further
    // tick gives nothing.
    admission machine([&now] { return now; });
    int step = 0;
    for (const event& e : r.events) {
      // Steps are counted from 1 so a failure names the event within its row.
      SCOPED_TRACE("event " + std::to_string(++step));
      admissionActions got;
      using w = event::what;
      // Only the ticket events use this value; for a request the signed number is passed as the
      // rid.
      const auto ticket = static_cast<std::uint64_t>(e.number);
      switch (e.is) {
        case w::request: got = machine.request(e.number, e.ip); break;
        case w::cancel: got = machine.cancel(); break;
        case w::opened: got = machine.opened(ticket); break;
        case w::allowed: got = machine.answered(ticket, true); break;
        case w::refused: got = machine.answered(ticket, false); break;
        case w::viewerOn: got = machine.viewer(true); break;
        case w::viewerOff: got = machine.viewer(false); break;
        // got stays empty here, which matches the empty expectation that wait() builds.
        case w::wait: now += std::chrono::seconds(e.number); break;
        case w::tick: got = machine.tick(); break;
        case w::end: got = machine.end(); break;
      }
      // Each action is written relative to the row's start, so show deadlines compare as whole
      // seconds.
      std::vector<std::string> texts;
      for (const admissionAction& a : got) texts.push_back(text(a, start));
      // Comparing whole vectors checks the actions, their order, and that no extra action was
      // given.
      EXPECT_EQ(texts, e.expected);
    }
  }
}

}  // namespace
}  // namespace host
