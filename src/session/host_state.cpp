#include "session/host_state.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/config_dir.h"
#include "base/os.h"

namespace host {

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

namespace {

// Tells the attached interface, if any, what the change asks of it.
void postIf(uiNotice notice) {
  uiBridge* ui = attached.load();
  if (!ui) return;
  switch (notice) {
    case uiNotice::none: break;
    case uiNotice::stateChanged: ui->stateChanged(); break;
    case uiNotice::refresh: ui->refresh(); break;
  }
}

}  // namespace

void setState(connState state, std::string peer) { postIf(hostState().setState(state, std::move(peer))); }
void setStatus(std::string text) { postIf(hostState().setStatus(std::move(text))); }
void setQuality(std::string text) { hostState().setQuality(std::move(text)); }
void setFPS(int fps) { hostState().setFPS(fps); }
void markCopied() { postIf(hostState().markCopied()); }
stateView snapshot() { return hostState().snapshot(); }
connState currentState() { return hostState().currentState(); }

void logEvent(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm t = os::localTime(now);
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", t.tm_hour, t.tm_min);
  uiNotice notice = hostState().addActivity(std::string(clock) + "\t" + std::string(text));

  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d  ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  appendActivityLog(std::string(stamp) + std::string(text) + "\n");
  postIf(notice);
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

}  // namespace host
