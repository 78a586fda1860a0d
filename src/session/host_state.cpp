/*
 * Routes each change through the stateStore, then tells the attached interface whatever notice the
 * store returns. Activity lines go both to the store, stamped hour and minute, and to a log file,
 * stamped with full date and time, which is rotated once it passes its size limit.
 */
#include "session/host_state.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/config_dir.h"
#include "base/os.h"

namespace host {

void hostState::tell(uiNotice notice) {
  uiBridge* ui = ui_.load();
  if (!ui) return;
  switch (notice) {
    // The store asked for nothing, so the interface is left alone.
    case uiNotice::none: break;
    case uiNotice::stateChanged: ui->stateChanged(); break;
    case uiNotice::refresh: ui->refresh(); break;
  }
}

void hostState::setState(connState state, std::string peer) { tell(store_.setState(state, std::move(peer))); }
void hostState::setStatus(std::string text) { tell(store_.setStatus(std::move(text))); }
void hostState::setQuality(std::string text) { store_.setQuality(std::move(text)); }
void hostState::setFPS(int fps) { store_.setFPS(fps); }
void hostState::markCopied() { tell(store_.markCopied()); }
stateView hostState::snapshot() { return store_.snapshot(); }
connState hostState::currentState() { return store_.currentState(); }

void hostState::logEvent(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm t = os::localTime(now);
  char clock[8];
  // Eight bytes fit the five characters of HH:MM plus the terminator.
  std::snprintf(clock, sizeof clock, "%02d:%02d", t.tm_hour, t.tm_min);
  uiNotice notice = store_.addActivity(std::string(clock) + "\t" + std::string(text));

  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d  ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  appendActivityLog(std::string(stamp) + std::string(text) + "\n");
  tell(notice);
}

void appendActivityLog(std::string_view line) {
  static std::mutex fileMu;
  auto dir = configDir();
  if (!dir) return;
  auto file = *dir / "activity.log";
  std::lock_guard lock(fileMu);
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  // A failed size lookup, as for a missing file, skips the rotation.
  if (!ec && size > activityLogLimit) {
    auto old = *dir / "activity.log.old";
    // Errors from both steps land in ec and are ignored, so the append still runs.
    std::filesystem::remove(old, ec);
    std::filesystem::rename(file, old, ec);
  }
  (void)os::writePrivateFile(file, line, true);
}

}  // namespace host
