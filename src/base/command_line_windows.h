// The program's own command line on Windows, as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace host {

// The program's arguments as UTF-8, without the program's own name.
[[nodiscard]] std::vector<std::string> commandLineArgs();

// UTF-16 from Windows to UTF-8.
[[nodiscard]] std::string utf8(const wchar_t* text);

}  // namespace host
