/*
 * Implements the test bridge. Notices and balloons are appended to lists under one mutex. An
 * approval question is either answered at once with the automatic answer, or stored as the one
 * question up, which test threads await through the condition variable. waitRequest reports that
 * question opened once, answer sends the final reply and clears it, and withdrawApproval clears it
 * only when its ticket matches. Replies are sent after the lock is released.
 */
#include "support/test_ui.h"

#include <utility>

#include "support/patience.h"

namespace testing_support {

void testUI::record(uiCall call) {
  std::lock_guard lock(mu_);
  posts_.push_back(call);
}

void testUI::stateChanged() { record(uiCall::stateChanged); }
void testUI::refresh() { record(uiCall::refresh); }

void testUI::balloon(const std::string& text) {
  std::lock_guard lock(mu_);
  balloons_.push_back(text);
}

bool testUI::showApproval(host::approvalQuestion question) {
  std::unique_lock lock(mu_);
  asked_.push_back(question.ip);
  if (auto_) {
    const bool allowed = *auto_;
    // Released first, because a reply that calls back into this bridge would otherwise deadlock on
    // the non-recursive mutex.
    lock.unlock();
    // Answered at once, as a person who saw it would.
    question.reply(host::approvalReply::opened);
    question.reply(allowed ? host::approvalReply::allowed : host::approvalReply::refused);
    return true;
  }
  // Replaces any question still up; opened_ resets so that waitRequest reports the new question
  // opened.
  up_ = std::move(question);
  opened_ = false;
  cv_.notify_all();
  return true;
}

void testUI::withdrawApproval(std::uint64_t ticket) {
  std::lock_guard lock(mu_);
  posts_.push_back(uiCall::withdrawApproval);
  // Only a matching ticket clears it, so withdrawing an older, replaced question leaves the newer
  // one up.
  if (up_ && up_->ticket == ticket) up_.reset();
  cv_.notify_all();
}

std::vector<uiCall> testUI::posts() {
  std::lock_guard lock(mu_);
  return posts_;
}

std::vector<std::string> testUI::balloons() {
  std::lock_guard lock(mu_);
  return balloons_;
}

void testUI::clearPosts() {
  std::lock_guard lock(mu_);
  posts_.clear();
}

void testUI::autoAnswer(std::optional<bool> answer) {
  std::lock_guard lock(mu_);
  auto_ = answer;
}

std::optional<std::string> testUI::waitRequest(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, patient(limit), [&] { return up_.has_value(); })) return std::nullopt;
  std::string ip = up_->ip;
  // exchange returns the old flag, so only the first wait on a question sends the opened reply.
  if (!std::exchange(opened_, true)) {
    // Copied while locked because up_ can change once the lock is released.
    auto reply = up_->reply;
    lock.unlock();
    reply(host::approvalReply::opened);
  }
  return ip;
}

void testUI::answer(bool allowed) {
  std::unique_lock lock(mu_);
  if (!up_) return;
  // The reply is taken and up_ is cleared before unlocking, so a second answer() finds nothing and
  // returns.
  auto reply = std::move(up_->reply);
  up_.reset();
  lock.unlock();
  reply(allowed ? host::approvalReply::allowed : host::approvalReply::refused);
}

std::optional<std::string> testUI::up() {
  std::lock_guard lock(mu_);
  if (!up_) return std::nullopt;
  return up_->ip;
}

void testUI::reset() {
  std::lock_guard lock(mu_);
  posts_.clear();
  balloons_.clear();
  asked_.clear();
  auto_.reset();
  up_.reset();
}

testUI& processUI() {
  // Never deleted, so it stays valid for worker threads still running when the process ends.
  static testUI* ui = new testUI;
  return *ui;
}

std::vector<std::string> testUI::asked() {
  std::lock_guard lock(mu_);
  return asked_;
}

}  // namespace testing_support
