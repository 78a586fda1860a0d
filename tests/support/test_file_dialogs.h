// File dialogs for tests: each pickFile takes the next scripted answer
// (empty: the user cancelled) and counts the dialogs shown. A held dialog
// stays open until released, as one the user leaves on screen.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "files/file_dialogs.h"

namespace testing_support {

class testFileDialogs final : public host::fileDialogs {
 public:
  std::string pickFile() override {
    std::unique_lock lock(mu_);
    ++shown_;
    cv_.wait(lock, [this] { return !held_; });
    if (answers_.empty()) return {};
    std::string path = std::move(answers_.front());
    answers_.pop_front();
    return path;
  }

  void answer(std::string path) {
    std::lock_guard lock(mu_);
    answers_.push_back(std::move(path));
  }
  void hold(bool on) {
    {
      std::lock_guard lock(mu_);
      held_ = on;
    }
    cv_.notify_all();
  }
  int shown() {
    std::lock_guard lock(mu_);
    return shown_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  std::deque<std::string> answers_;
  int shown_ = 0;
};

}  // namespace testing_support
