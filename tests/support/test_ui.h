// A user-interface bridge for tests: records the notices it was given and
// balloons, and lets the test answer the questions put to the user. A test
// desktop's forSession attaches it to the desktop's host state.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "session/ui_bridge.h"

namespace testing_support {

// One call of the bridge's notices.
enum class uiCall { stateChanged, refresh, withdrawApproval };

class testUI final : public host::uiBridge {
 public:
  void stateChanged() override;
  void refresh() override;
  void balloon(const std::string& text) override;
  bool showApproval(host::approvalQuestion question) override;
  void withdrawApproval(std::uint64_t ticket) override;

  std::vector<uiCall> posts();
  std::vector<std::string> balloons();
  void clearPosts();
  // Forgets posts, balloons, questions asked and the automatic answer.
  void reset();

  // Every question is answered at once with this answer (none: wait for
  // answer(); a newer question replaces one still up, as the popup does).
  void autoAnswer(std::optional<bool> answer);
  // The address of the question up, waiting up to the limit; the question
  // then counts as seen (its popup opened).
  std::optional<std::string> waitRequest(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Answers the question up, if any.
  void answer(bool allowed);
  // Questions asked so far, in order.
  std::vector<std::string> asked();
  // The address of the question up now, if any.
  std::optional<std::string> up();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  void record(uiCall call);

  std::vector<uiCall> posts_;
  std::vector<std::string> balloons_;
  std::optional<bool> auto_;
  std::optional<host::approvalQuestion> up_;
  bool opened_ = false;  // the question up was reported seen
  std::vector<std::string> asked_;
};

// One bridge for the whole test process, for tests whose worker threads
// may outlive the test body.
testUI& processUI();

}  // namespace testing_support
