// Command lines for starting the program anew (the elevated relaunch):
// quoting by the rules that CommandLineToArgvW undoes. Platform-free; works
// on UTF-8 text, which the caller converts for ShellExecuteW.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

[[nodiscard]] std::string quoteWindowsArg(std::string_view arg);

// The arguments in order, each quoted, joined by single spaces, leaving out
// every argument that is exactly "-tray" (the relaunched host must show its
// window).
[[nodiscard]] std::string relaunchParameters(const std::vector<std::string>& args);

}  // namespace host
