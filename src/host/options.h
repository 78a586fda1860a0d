// The command line: -server, -tray, -level, -debug, each with one or two
// dashes; a value after "=" or as the next argument (switches take only
// "=true"/"=false"); parsing stops at the first argument that is not an
// option, after "--", or at an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct options {
  std::string server;
  bool tray = false;
  std::int64_t level = 1;
  bool debug = false;
};

struct parsedOptions {
  options values;
  // Set when the program must end now: 2 for a bad command line (errors
  // holds the message and the option list), 0 for -h/-help (help holds the
  // option list).
  std::optional<int> exitStatus;
  std::string errors;
  std::string help;
};

// args without the program's own name; program names it in the option list.
[[nodiscard]] parsedOptions parseOptions(const std::vector<std::string>& args, std::string_view program);

// "Usage of <program>:" and one entry per option.
[[nodiscard]] std::string optionList(std::string_view program);

}  // namespace host
