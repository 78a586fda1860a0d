#include "support/test_ui.h"

namespace testing_support {

void testUI::record(uiCall call) {
  std::lock_guard lock(mu_);
  posts_.push_back(call);
}

void testUI::stateChanged() { record(uiCall::stateChanged); }
void testUI::refresh() { record(uiCall::refresh); }
void testUI::cancelApproval() { record(uiCall::cancelApproval); }

void testUI::balloon(const std::string& text) {
  std::lock_guard lock(mu_);
  balloons_.push_back(text);
}

bool testUI::askApproval(const std::string& ip) {
  std::unique_lock lock(mu_);
  asked_.push_back(ip);
  if (auto_) return *auto_;
  // One question at a time, as on the desktop: a newer one refuses the
  // ones still open.
  for (request* older : open_) older->answer = false;
  open_.clear();
  request req{ip, std::nullopt};
  open_.push_back(&req);
  cv_.notify_all();
  cv_.wait(lock, [&] { return req.answer.has_value(); });
  return *req.answer;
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
  if (!cv_.wait_for(lock, limit, [&] { return !open_.empty(); })) return std::nullopt;
  return open_.front()->ip;
}

void testUI::answer(bool allowed) {
  std::lock_guard lock(mu_);
  if (open_.empty()) return;
  open_.front()->answer = allowed;
  open_.pop_front();
  cv_.notify_all();
}

void testUI::reset() {
  std::lock_guard lock(mu_);
  posts_.clear();
  balloons_.clear();
  asked_.clear();
  auto_.reset();
}

testUI& processUI() {
  static testUI* ui = new testUI;
  return *ui;
}

std::vector<std::string> testUI::asked() {
  std::lock_guard lock(mu_);
  return asked_;
}

}  // namespace testing_support
