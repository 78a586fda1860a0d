// The admission machine fed fuzzed sequences of events (requests, the
// relay's cancel, what the window reports of any question, past or
// present, viewer on and off, time passing, the session's end) and checked
// against its rules from the outside, on the actions alone:
// - at most one question is up, always the newest request's; a question
//   goes down only by its answer, a withdrawal or the session's end;
// - every request is answered to the relay at most once, and exactly once
//   unless the session ended while its question was up;
// - an accept answers only a yes to the question up;
// - the viewer is let on only right after the accept of the newest
//   request, with no request, cancel or viewer off since;
// - every request is accounted for in the activity lines once: a line of
//   its own or a place in one run of requests refused unseen;
// - nothing follows the session's end.

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/check.h"
#include "session/admission.h"

namespace {

using fuzzing::check;
using kind = host::admissionAction::kind;

std::string addressOf(std::int64_t rid) {
  return "10.0." + std::to_string(rid / 256) + "." + std::to_string(rid % 256);
}

struct referee {
  std::optional<std::uint64_t> up;             // ticket of the question up
  std::map<std::int64_t, int> answers;         // per rid
  std::map<std::string, int> accounted;        // per address: own line or place in a run
  std::int64_t requests = 0;                   // rid = ticket = the request's number
  std::optional<std::int64_t> acceptedNewest;  // the newest request was accepted, nothing since
  bool viewing = false;
  bool ended = false;

  enum class cause { request, cancel, allowed, other, viewerOn, end };

  void take(cause why, std::uint64_t ticket, const host::admissionActions& actions) {
    if (ended) check(actions.empty(), "nothing follows the session's end");
    for (const host::admissionAction& a : actions) {
      switch (a.what) {
        case kind::show:
          check(why == cause::request, "a question goes up only for a request");
          check(!up.has_value(), "one question at a time: the one up went first");
          check(a.ticket == static_cast<std::uint64_t>(requests), "the question is the newest request's");
          up = a.ticket;
          break;
        case kind::withdraw:
          check(up.has_value() && *up == a.ticket, "only the question up is taken down");
          check(why != cause::allowed, "a yes takes nothing down");
          break;
        case kind::answer:
          check(++answers[a.rid] == 1, "one answer per request");
          check(a.rid >= 1 && a.rid <= requests, "an answer to a request that came");
          if (a.allowed) {
            check(why == cause::allowed && up && *up == ticket && a.rid == static_cast<std::int64_t>(ticket),
                  "an accept answers a yes to the question up");
            check(a.rid == requests, "an accept is for the newest request");
            acceptedNewest = a.rid;
          }
          if (up && static_cast<std::int64_t>(*up) == a.rid) up.reset();
          break;
        case kind::log:
          if (a.text.rfind("접속 요청 ", 0) == 0 && a.text != "접속 요청 취소")
            ++accounted[a.text.substr(std::string("접속 요청 ").size())];
          break;
        case kind::passedOver:
          // The run's newest is named; the others are only counted.
          check(a.count >= 1, "a run holds at least one request");
          ++accounted[a.text];
          accounted["(run)"] += static_cast<int>(a.count) - 1;
          break;
        case kind::viewing:
          if (a.allowed) {
            check(why == cause::viewerOn, "the viewer comes on only with the relay's viewer on");
            check(acceptedNewest && *acceptedNewest == requests, "only right after the accept of the newest request");
            viewing = true;
          } else {
            viewing = false;
          }
          break;
        case kind::state: break;
      }
    }
    if (why == cause::end) {
      check(!up || std::any_of(actions.begin(), actions.end(),
                               [&](const host::admissionAction& a) { return a.what == kind::withdraw; }),
            "the session's end takes the question down");
      up.reset();
      ended = true;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1000);
  host::admission machine([&now] { return now; });
  referee ref;
  using cause = referee::cause;
  int steps = 0;
  while (in.remaining_bytes() > 0 && steps++ < 256) {
    switch (in.ConsumeIntegralInRange(0, 8)) {
      case 0: {
        const std::int64_t rid = ++ref.requests;
        ref.acceptedNewest.reset();
        ref.take(cause::request, 0, machine.request(rid, addressOf(rid)));
        break;
      }
      case 1:
        ref.acceptedNewest.reset();
        ref.take(cause::cancel, 0, machine.cancel());
        break;
      case 2:
      case 3: {
        // What the window reports of any question, the one up or an old one.
        const std::uint64_t ticket = in.ConsumeIntegralInRange<std::uint64_t>(0, ref.requests + 1);
        const int what = in.ConsumeIntegralInRange(0, 2);
        if (what == 0) {
          ref.take(cause::other, ticket, machine.opened(ticket));
        } else {
          ref.take(what == 1 ? cause::allowed : cause::other, ticket, machine.answered(ticket, what == 1));
        }
        break;
      }
      case 4: ref.take(cause::viewerOn, 0, machine.viewer(true)); break;
      case 5:
        ref.acceptedNewest.reset();
        ref.take(cause::other, 0, machine.viewer(false));
        break;
      case 6: now += std::chrono::milliseconds(in.ConsumeIntegralInRange(0, 40000)); break;
      case 7: ref.take(cause::other, 0, machine.tick()); break;
      case 8:
        if (in.ConsumeIntegralInRange(0, 7) != 0) break;
        ref.take(cause::end, 0, machine.end());
        // Whatever comes after the end changes nothing.
        ref.take(cause::other, 0, machine.request(ref.requests + 1, addressOf(ref.requests + 1)));
        ref.take(cause::other, 0, machine.cancel());
        ref.take(cause::other, 0, machine.answered(static_cast<std::uint64_t>(ref.requests), true));
        ref.take(cause::other, 0, machine.viewer(true));
        ref.take(cause::other, 0, machine.tick());
        break;
    }
    if (ref.ended) break;
    check(machine.questionUp() == ref.up, "the machine's question up is the one shown");
    check(!machine.viewing() || ref.viewing, "viewing only once let on");
  }
  if (!ref.ended) ref.take(cause::end, 0, machine.end());

  // Every request answered once, but the one whose question the end took down.
  int unanswered = 0;
  for (std::int64_t rid = 1; rid <= ref.requests; ++rid) {
    const int n = ref.answers.count(rid) ? ref.answers.at(rid) : 0;
    check(n <= 1, "one answer per request");
    unanswered += n == 0;
  }
  check(unanswered <= 1, "every request is answered, but the one up at the end");
  // Every request accounted for once in the activity lines.
  int accounted = 0;
  for (const auto& [address, n] : ref.accounted) {
    if (address != "(run)") check(n == 1, "a request has its own line or a place in a run, once");
    accounted += n;
  }
  check(accounted == ref.requests, "every request is accounted for in the activity lines");
  return 0;
}
