/*
 * Returns the "velmora" folder under the application-data folder. The path is returned even when
 * it could not be created.
 */
#include "base/config_dir.h"

#include <system_error>

#include "base/os.h"

namespace host {

std::optional<std::filesystem::path> configDir() {
  auto base = os::appDataDir();
  if (!base) return std::nullopt;
  auto dir = *base / "velmora";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace host
