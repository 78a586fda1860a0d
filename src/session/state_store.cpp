/*
 * Keeps the window's shared record under one mutex and stamps transient items with deadlines from
 * the injected clock; expired items are filtered out only when a snapshot is taken.
 */
#include "session/state_store.h"

namespace host {

using namespace std::chrono_literals;

uiNotice stateStore::setState(connState state, std::string peer) {
  std::lock_guard lock(mu_);
  // Re-entering viewing is never a no-op: it restarts the since clock and tells the user interface
  // again.
  if (state == state_ && peer == peer_ && state != connState::viewing) return uiNotice::none;
  state_ = state;
  peer_ = std::move(peer);
  // Any change of state clears the status line, even before its six seconds are over.
  status_.clear();
  if (state == connState::viewing) since_ = now_();
  return uiNotice::stateChanged;
}

uiNotice stateStore::setStatus(std::string text) {
  std::lock_guard lock(mu_);
  status_ = std::move(text);
  statusUntil_ = now_() + 6s;
  return uiNotice::refresh;
}

uiNotice stateStore::markCopied() {
  std::lock_guard lock(mu_);
  copiedUntil_ = now_() + 1500ms;
  return uiNotice::refresh;
}

uiNotice stateStore::addActivity(std::string entry) {
  std::lock_guard lock(mu_);
  activity_.push_back(std::move(entry));
  // Keeps only the newest activityKept entries: with 31 entries, the oldest one is erased.
  if (activity_.size() > activityKept) activity_.erase(activity_.begin(), activity_.end() - activityKept);
  return uiNotice::refresh;
}

void stateStore::setQuality(std::string text) {
  std::lock_guard lock(mu_);
  quality_ = std::move(text);
}

void stateStore::setFPS(int fps) {
  std::lock_guard lock(mu_);
  fps_ = fps;
}

stateView stateStore::snapshot() {
  std::lock_guard lock(mu_);
  auto now = now_();
  stateView view;
  view.state = state_;
  view.peer = peer_;
  view.since = since_;
  // An expired status stays stored but is reported as empty.
  if (now < statusUntil_) view.status = status_;
  view.activity = activity_;
  view.copied = now < copiedUntil_;
  view.quality = quality_;
  view.fps = fps_;
  return view;
}

connState stateStore::currentState() {
  std::lock_guard lock(mu_);
  return state_;
}

}  // namespace host
