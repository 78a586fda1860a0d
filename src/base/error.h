// Outcome of an operation that can fail: an empty message means success.
#pragma once

#include <string>

namespace host {

struct [[nodiscard]] error {
  std::string message;

  // True when the operation failed.
  explicit operator bool() const { return !message.empty(); }
};

}  // namespace host
