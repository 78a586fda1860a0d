#include "session/admission.h"

#include <utility>

#include "base/user_text.h"

namespace host {

namespace {

using kind = admissionAction::kind;

admissionAction actionOf(kind what, std::string text = {}) {
  admissionAction a;
  a.what = what;
  a.text = std::move(text);
  return a;
}

admissionAction line(std::string text) { return actionOf(kind::log, std::move(text)); }

admissionAction stateOf(connState state, std::string peer) {
  admissionAction a = actionOf(kind::state, std::move(peer));
  a.state = state;
  return a;
}

admissionAction answerOf(std::int64_t rid, bool allowed) {
  admissionAction a = actionOf(kind::answer);
  a.rid = rid;
  a.allowed = allowed;
  return a;
}

admissionAction withdrawOf(std::uint64_t ticket) {
  admissionAction a = actionOf(kind::withdraw);
  a.ticket = ticket;
  return a;
}

admissionAction viewingOf(bool on, std::string ip) {
  admissionAction a = actionOf(kind::viewing, std::move(ip));
  a.allowed = on;
  return a;
}

}  // namespace

admission::admission(clockFn now) : now_(std::move(now)) { since_ = now_(); }

std::optional<std::uint64_t> admission::questionUp() const {
  if (!up_) return std::nullopt;
  return up_->ticket;
}

void admission::reportRun(admissionActions& out) {
  if (passedOver_ == 0) return;
  admissionAction run = actionOf(kind::passedOver, std::move(passedOverIP_));
  run.count = passedOver_;
  out.push_back(std::move(run));
  passedOver_ = 0;
  passedOverIP_.clear();
}

void admission::seeRequest(admissionActions& out, question& q) {
  if (q.seen) return;
  q.seen = true;
  // The run of requests refused unseen ends as this one is seen.
  reportRun(out);
  out.push_back(line(std::string(requestText) + q.ip));
}

void admission::refuseUp(admissionActions& out, bool moveState) {
  question q = std::move(*up_);
  up_.reset();
  out.push_back(answerOf(q.rid, false));
  if (q.seen) {
    out.push_back(line(std::string(refusedText) + q.ip));
  } else {
    ++passedOver_;
    passedOverIP_ = q.ip;
  }
  if (!viewing_ && allowed_ <= q.ticket) allowed_ = 0;
  if (moveState && q.ticket == tickets_ && !viewing_) out.push_back(stateOf(connState::waiting, ""));
}

admissionActions admission::request(std::int64_t rid, const std::string& ip) {
  admissionActions out;
  if (ended_) return out;
  if (up_) refuseUp(out, false);
  const std::uint64_t ticket = ++tickets_;
  withdrawn_ = false;
  if (!viewing_) {
    // The user allowed the request they saw, not this one.
    allowed_ = 0;
    out.push_back(stateOf(connState::asking, ip));
  }
  // Its line waits until its question opens: a burst's requests replaced
  // before the window got to them make one line between them.
  up_ = question{ticket, rid, ip, now_() + approvalTimeout, false};
  admissionAction show = actionOf(kind::show, ip);
  show.ticket = ticket;
  show.deadline = up_->deadline;
  out.push_back(std::move(show));
  return out;
}

admissionActions admission::cancel() {
  admissionActions out;
  if (ended_) return out;
  // The relay keeps one request open per host, the last it sent: that one
  // is withdrawn, whether still up or allowed but not yet used.
  withdrawn_ = true;
  if (!viewing_) allowed_ = 0;
  out.push_back(line(std::string(requestCancelledText)));
  if (up_) {
    out.push_back(withdrawOf(up_->ticket));
    refuseUp(out, false);
    reportRun(out);  // nothing is left waiting
  }
  if (!viewing_) out.push_back(stateOf(connState::waiting, ""));
  return out;
}

admissionActions admission::opened(std::uint64_t ticket) {
  admissionActions out;
  if (ended_ || !up_ || up_->ticket != ticket) return out;
  seeRequest(out, *up_);
  return out;
}

admissionActions admission::answered(std::uint64_t ticket, bool allowed) {
  admissionActions out;
  // An answer to a question already taken down was settled when it went.
  if (ended_ || !up_ || up_->ticket != ticket) return out;
  seeRequest(out, *up_);
  if (!allowed) {
    refuseUp(out, true);
    return out;
  }
  question q = std::move(*up_);
  up_.reset();
  allowed_ = q.ticket;
  allowedIP_ = q.ip;
  out.push_back(answerOf(q.rid, true));
  out.push_back(line(std::string(allowedText) + q.ip));
  return out;
}

admissionActions admission::viewer(bool on) {
  admissionActions out;
  if (ended_) return out;
  if (on) {
    if (allowed_ == 0 || allowed_ != tickets_ || withdrawn_) return out;
    viewing_ = true;
    viewerIP_ = allowedIP_;
    since_ = now_();
    out.push_back(viewingOf(true, viewerIP_));
    out.push_back(stateOf(connState::viewing, viewerIP_));
    out.push_back(line(std::string(viewingStartText) + viewerIP_));
    return out;
  }
  viewing_ = false;
  allowed_ = 0;
  out.push_back(viewingOf(false, viewerIP_));
  out.push_back(line(std::string(viewingEndText) + viewerIP_ + " (" + fmtElapsed(now_() - since_) + ")"));
  out.push_back(stateOf(connState::waiting, ""));
  return out;
}

admissionActions admission::tick() {
  admissionActions out;
  if (ended_ || !up_ || now_() < up_->deadline) return out;
  // The window answers at the deadline itself; this covers an answer lost
  // on the way.
  out.push_back(withdrawOf(up_->ticket));
  refuseUp(out, true);
  reportRun(out);
  return out;
}

admissionActions admission::end() {
  admissionActions out;
  if (ended_) return out;
  ended_ = true;
  if (up_) {
    out.push_back(withdrawOf(up_->ticket));
    if (!up_->seen) {
      ++passedOver_;
      passedOverIP_ = up_->ip;
    }
    up_.reset();
  }
  reportRun(out);
  return out;
}

}  // namespace host
