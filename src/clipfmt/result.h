#pragma once
// Outcome of a conversion: the converted bytes or the reason it failed.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace clipfmt {

class [[nodiscard]] Result {
 public:
  static Result Ok(std::vector<std::uint8_t> bytes) {
    Result r;
    r.bytes_ = std::move(bytes);
    return r;
  }
  static Result Fail(std::string error) {
    Result r;
    // an empty reason would read as success
    r.error_ = error.empty() ? std::string("?") : std::move(error);
    return r;
  }

  [[nodiscard]] bool ok() const { return error_.empty(); }
  // Empty when the conversion failed.
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  [[nodiscard]] std::vector<std::uint8_t> take() { return std::move(bytes_); }
  // Empty when the conversion succeeded.
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  Result() = default;
  std::vector<std::uint8_t> bytes_;
  std::string error_;
};

}  // namespace clipfmt
