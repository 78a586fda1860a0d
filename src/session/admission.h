// Whether a connection request may become a viewing, decided in one place.
// The machine is fed the events of one session (a request or the relay's
// withdrawal of it, what became of the question on screen, the viewer
// coming and going, the clock's tick, the session's end) and answers each
// with the actions that follow from it, in the order they are to be carried
// out. It asks nobody and waits for nobody: the question goes to the window
// as a `show` action, and the person's answer comes back later as an event.
//
// The rules:
// - One question is up at a time, always about the newest request: a newer
//   request replaces it at once, and the one replaced is refused.
// - A yes counts only for the question still up; the relay's withdrawal,
//   a newer request or the session's end take the question down first.
// - The relay's viewer on is honoured only right after the yes to the
//   newest request, which the relay has not withdrawn; that requester is
//   the viewer. A new request, a refusal or the relay's withdrawal end an
//   approval no viewer has used yet; the viewer's leaving ends it too.
// - Every request is answered to the relay once, unless the session ends
//   while it is up.
// - A request gets activity lines of its own once the person could have
//   seen it: when its question opens (or is answered). Requests replaced
//   or withdrawn before that are refused without a line each; a run of them
//   makes one line, when the next question opens or when none is left
//   waiting.
//
// Platform-free; no threads or locks of its own. The session feeds it under
// its admission lock, from the read task, the window thread's answers and
// its own end; the clock is handed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/conn_state.h"

namespace host {

// How long the local user has to answer.
inline constexpr std::chrono::seconds approvalTimeout{30};

struct admissionAction {
  enum class kind {
    show,        // ask about `ticket` (address `text`, until `deadline`), replacing any question up
    withdraw,    // take the question `ticket` down without asking for its answer
    answer,      // reply to the relay for `rid`: accept when `allowed`, else deny
    state,       // the connection state becomes `state`, with `text` as the peer
    log,         // one activity line, `text`
    passedOver,  // a run of `count` requests refused unseen, the newest from `text`
    viewing,     // the viewer is attached (`allowed`) or gone; `text` is its address
  };
  kind what = kind::log;
  std::uint64_t ticket = 0;
  std::int64_t rid = 0;
  bool allowed = false;
  connState state = connState::waiting;
  std::string text;
  std::uint64_t count = 0;
  std::chrono::steady_clock::time_point deadline{};

  friend bool operator==(const admissionAction&, const admissionAction&) = default;
};

using admissionActions = std::vector<admissionAction>;

class admission {
 public:
  using clockFn = std::function<std::chrono::steady_clock::time_point()>;
  explicit admission(clockFn now = &std::chrono::steady_clock::now);

  // The relay forwards a request; `ip` is already cleaned for showing.
  admissionActions request(std::int64_t rid, const std::string& ip);
  // The relay withdrew its newest request.
  admissionActions cancel();
  // The window shows the question `ticket`.
  admissionActions opened(std::uint64_t ticket);
  // The person answered the question `ticket` (or it ran out: refused).
  admissionActions answered(std::uint64_t ticket, bool allowed);
  // The relay's viewer on or off.
  admissionActions viewer(bool on);
  // Time passes: a question whose answer never came is refused after its deadline.
  admissionActions tick();
  // The session ends: the question up is taken down; nothing follows.
  admissionActions end();

  [[nodiscard]] bool viewing() const { return viewing_; }
  // An allowed request no viewer has used yet, or the viewing it led to.
  [[nodiscard]] bool approved() const { return allowed_ != 0; }
  // The question up, if any.
  [[nodiscard]] std::optional<std::uint64_t> questionUp() const;

 private:
  struct question {
    std::uint64_t ticket = 0;
    std::int64_t rid = 0;
    std::string ip;
    std::chrono::steady_clock::time_point deadline{};
    bool seen = false;  // its question opened: its request has lines of its own
  };

  // Refuses the question up; moves the state only when it was the newest
  // request's and nothing newer replaces it.
  void refuseUp(admissionActions& out, bool moveState);
  void reportRun(admissionActions& out);
  // The question is seen: its request gets its line, after the run before it.
  void seeRequest(admissionActions& out, question& q);

  clockFn now_;
  std::optional<question> up_;
  std::uint64_t tickets_ = 0;  // requests so far; the newest one's ticket
  bool withdrawn_ = false;     // the relay withdrew the newest request
  std::uint64_t allowed_ = 0;  // ticket of the allowed request, 0 when none
  std::string allowedIP_;
  bool viewing_ = false;
  std::string viewerIP_;
  std::chrono::steady_clock::time_point since_{};
  std::uint64_t passedOver_ = 0;  // refused unseen, not reported yet
  std::string passedOverIP_;      // the newest of them
  bool ended_ = false;
};

}  // namespace host
