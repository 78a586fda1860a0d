// Tiny system calls whose form differs between Windows (os_windows.cpp) and
// the native build (os_posix.cpp).
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace host::os {

// The per-user roaming application-data folder: the folder named by the
// AppData environment variable; none when it is unset or empty.
[[nodiscard]] std::optional<std::filesystem::path> appDataDir();

// The program file's own path, if the system tells it.
[[nodiscard]] std::optional<std::filesystem::path> programPath();

// Broken-down local time.
[[nodiscard]] std::tm localTime(std::time_t t);

// Fills the buffer from the system's cryptographically secure source.
[[nodiscard]] bool secureRandom(std::span<std::byte> out);

// Writes data to the file, created readable and writable by the owner only
// when missing; replaces the content or appends. One write call for the
// whole data where the system allows it.
[[nodiscard]] bool writePrivateFile(const std::filesystem::path& file, std::string_view data, bool append);

// Hands freed heap memory back to the operating system.
void releaseFreeMemory();

}  // namespace host::os
