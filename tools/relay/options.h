// The relay's command line: what the program was asked to do, or why the
// line cannot be taken. Parsing only; the program acts on the result.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "relay/server.h"

namespace relay {

struct commandLine {
  serverOptions server;
  bool console = false;  // commands on standard input
  std::string control;   // commands from this FIFO
};

// The options after the program's name; a message for the user if one is
// unknown, lacks its value or has a value out of its range.
[[nodiscard]] std::variant<commandLine, std::string> parseCommandLine(const std::vector<std::string>& args);

// A node's name: 1 to 32 of a-z, 0-9 and '-', as it appears in the
// balancer's routes (/node/NAME/), the configuration and the directory.
[[nodiscard]] bool isNodeName(std::string_view text);

// The usage text, one option group a line.
[[nodiscard]] std::string usageText();

// What the operator should hear at start about options that leave the
// relay open to other sites; empty when nothing. Over plain HTTP beyond
// loopback, the relay knows its own page only by the Host header, which a
// site can make its own (DNS rebinding): then only --origin keeps other
// sites' pages from opening WebSockets.
[[nodiscard]] std::string exposureWarning(const serverOptions& options);

}  // namespace relay
