// The host's per-user configuration folder: "velmora" inside the roaming
// application-data folder. Holds id.txt and the activity log.
#pragma once

#include <filesystem>
#include <optional>

namespace host {

// Creates the folder if missing (failure ignored); none when the
// application-data folder is unknown.
[[nodiscard]] std::optional<std::filesystem::path> configDir();

}  // namespace host
