// A user-interface bridge for tests: records the notices it was given and
// balloons, and lets the test answer approval requests. A test desktop's
// forSession attaches it to the desktop's host state.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "session/ui_bridge.h"

namespace testing_support {

// One call of the bridge's notices.
enum class uiCall { stateChanged, refresh, cancelApproval };

class testUI final : public host::uiBridge {
 public:
  void stateChanged() override;
  void refresh() override;
  void cancelApproval() override;
  void balloon(const std::string& text) override;
  bool askApproval(const std::string& ip) override;

  std::vector<uiCall> posts();
  std::vector<std::string> balloons();
  void clearPosts();
  // Forgets posts, balloons, requests asked and the automatic answer.
  void reset();

  // Every request is answered at once with this answer (none: wait for
  // answer(); a newer request then refuses one still open, as the popup does).
  void autoAnswer(std::optional<bool> answer);
  // The address of the oldest unanswered request, waiting up to the limit.
  std::optional<std::string> waitRequest(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Answers the oldest unanswered request.
  void answer(bool allowed);
  // Requests asked so far, in order.
  std::vector<std::string> asked();

 private:
  struct request {
    std::string ip;
    std::optional<bool> answer;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  void record(uiCall call);

  std::vector<uiCall> posts_;
  std::vector<std::string> balloons_;
  std::optional<bool> auto_;
  std::deque<request*> open_;
  std::vector<std::string> asked_;
};

// One bridge for the whole test process, for tests whose worker threads
// (approval tasks) may outlive the test body.
testUI& processUI();

}  // namespace testing_support
