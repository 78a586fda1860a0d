/*
 * Native-build forms of the os.h calls, each a thin wrapper over one POSIX or Linux call; the
 * random and write loops retry on EINTR and continue after short transfers until the whole buffer
 * is done.
 */
#include <fcntl.h>
#include <malloc.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/os.h"

namespace host::os {

std::optional<std::filesystem::path> appDataDir() {
  const char* dir = std::getenv("AppData");
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  return std::filesystem::path(dir);
}

std::optional<std::filesystem::path> programPath() {
  std::error_code ec;
  // /proc/self/exe is a symbolic link to the running program; any error reading it yields none.
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return self;
}

std::tm localTime(std::time_t t) {
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

bool secureRandom(std::span<std::byte> out) {
  size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked, hence the loop.
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool writePrivateFile(const std::filesystem::path& file, std::string_view data, bool append) {
  // Mode 0600 applies only when the file is created; an existing file keeps its permissions.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
  if (fd < 0) return false;
  bool ok = true;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // A failed close also counts as failure.
  if (::close(fd) != 0) ok = false;
  return ok;
}

void releaseFreeMemory() { malloc_trim(0); }

}  // namespace host::os
