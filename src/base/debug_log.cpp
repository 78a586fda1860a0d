/*
 * Holds one log file shared by all threads and guarded by logMu. openDebugLog swaps a new file in
 * and closes the previous one. debugLog builds the stamped line without the lock and writes it
 * under the lock.
 */
#include "base/debug_log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "base/os.h"

namespace host {
namespace {

std::mutex logMu;
std::FILE* logFile = nullptr;

}  // namespace

bool openDebugLog(const std::filesystem::path& file) {
  // "w+" empties an existing file.
  std::FILE* f = std::fopen(file.string().c_str(), "w+");
  if (f == nullptr) return false;
  std::lock_guard lock(logMu);
  if (logFile != nullptr) std::fclose(logFile);
  logFile = f;
  return true;
}

void debugLog(std::string_view text) {
  std::tm t = os::localTime(std::time(nullptr));
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  // Formatting happens before the lock is taken, so writers hold it only for the write.
  std::string line = stamp + std::string(text) + "\n";
  std::lock_guard lock(logMu);
  if (logFile == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), logFile);
  // Each line is flushed, so the file already holds every line written so far.
  std::fflush(logFile);
}

}  // namespace host
