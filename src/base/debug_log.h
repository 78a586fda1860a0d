// The optional debug log (-debug): velmora.log in the working folder, lines
// of local date and time and a text. Without an open log, lines are dropped.
#pragma once

#include <filesystem>
#include <string_view>

namespace host {

// Creates or empties the file and sends later lines there; false if it
// cannot be opened.
[[nodiscard]] bool openDebugLog(const std::filesystem::path& file);

// "YYYY/MM/DD HH:MM:SS text"; any thread.
void debugLog(std::string_view text);

}  // namespace host
