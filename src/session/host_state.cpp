#include "session/host_state.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/config_dir.h"
#include "base/os.h"
#include "session/window_messages.h"

namespace host {

using namespace std::chrono_literals;

unsigned stateStore::setState(int state, std::string peer) {
  std::lock_guard lock(mu_);
  if (state == state_ && peer == peer_ && state != stateViewing) return 0;
  state_ = state;
  peer_ = std::move(peer);
  status_.clear();
  if (state == stateViewing) since_ = now_();
  return msgState;
}

unsigned stateStore::setStatus(std::string text) {
  std::lock_guard lock(mu_);
  status_ = std::move(text);
  statusUntil_ = now_() + 6s;
  return msgRefresh;
}

unsigned stateStore::markCopied() {
  std::lock_guard lock(mu_);
  copiedUntil_ = now_() + 1500ms;
  return msgRefresh;
}

unsigned stateStore::addActivity(std::string entry) {
  std::lock_guard lock(mu_);
  activity_.push_back(std::move(entry));
  if (activity_.size() > activityKept) activity_.erase(activity_.begin(), activity_.end() - activityKept);
  return msgRefresh;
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
  if (now < statusUntil_) view.status = status_;
  view.activity = activity_;
  view.copied = now < copiedUntil_;
  view.quality = quality_;
  view.fps = fps_;
  return view;
}

int stateStore::currentState() {
  std::lock_guard lock(mu_);
  return state_;
}

stateStore& hostState() {
  // Never destroyed: approval and file tasks may still log while the process ends.
  static stateStore* store = new stateStore;
  return *store;
}

namespace {

std::atomic<uiBridge*> attached{nullptr};

}  // namespace

void attachUI(uiBridge* ui) { attached.store(ui); }
uiBridge* attachedUI() { return attached.load(); }

void postUI(unsigned message) {
  if (uiBridge* ui = attached.load()) ui->post(message);
}

namespace {

void postIf(unsigned message) {
  if (message != 0) postUI(message);
}

}  // namespace

void setState(int state, std::string peer) { postIf(hostState().setState(state, std::move(peer))); }
void setStatus(std::string text) { postIf(hostState().setStatus(std::move(text))); }
void setQuality(std::string text) { hostState().setQuality(std::move(text)); }
void setFPS(int fps) { hostState().setFPS(fps); }
void markCopied() { postIf(hostState().markCopied()); }
stateView snapshot() { return hostState().snapshot(); }
int currentState() { return hostState().currentState(); }

void logEvent(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm t = os::localTime(now);
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", t.tm_hour, t.tm_min);
  unsigned message = hostState().addActivity(std::string(clock) + "\t" + std::string(text));

  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d  ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  appendActivityLog(std::string(stamp) + std::string(text) + "\n");
  postIf(message);
}

void appendActivityLog(std::string_view line) {
  static std::mutex fileMu;
  auto dir = configDir();
  if (!dir) return;
  auto file = *dir / "activity.log";
  std::lock_guard lock(fileMu);
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  if (!ec && size > activityLogLimit) {
    auto old = *dir / "activity.log.old";
    std::filesystem::remove(old, ec);
    std::filesystem::rename(file, old, ec);
  }
  (void)os::writePrivateFile(file, line, true);
}

std::string fmtElapsed(std::chrono::nanoseconds d) {
  long long s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  char out[32];
  if (s < 3600) {
    std::snprintf(out, sizeof out, "%02lld:%02lld", s / 60, s % 60);
  } else {
    std::snprintf(out, sizeof out, "%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
  }
  return out;
}

}  // namespace host
