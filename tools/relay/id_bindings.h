// Host IDs bound to the secret of the host that first registered them with
// one: only a registration carrying that secret gets the ID afterwards,
// from any address. Only a digest of each secret is kept, in memory and,
// given a file, one line per binding appended to it ("ID HEX-DIGEST"), so
// that a restart forgets none.
//
// Runs on the relay's network thread, inside the hub.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace relay {

// The digest of a secret as the relay keeps it, in lowercase hexadecimal
// (64 digits): what the file and a cluster's directory hold.
[[nodiscard]] std::string secretDigestHex(std::string_view secret);

class idBindings {
 public:
  enum class verdict {
    unbound,  // no secret is bound to the ID yet
    matches,  // the secret is the one bound to it
    differs,  // another secret, or none, for a bound ID
  };

  // At most `capacity` bindings are kept; past it, IDs are left unbound.
  explicit idBindings(std::size_t capacity = 1'000'000) : capacity_(capacity) {}

  // Reads the bindings kept in `file` and appends new ones to it; a missing
  // file is an empty one. Lines the relay did not write are skipped and
  // counted in `skipped`. An error text when the file cannot be read.
  [[nodiscard]] std::string open(const std::filesystem::path& file, std::size_t* skipped = nullptr);

  [[nodiscard]] verdict check(const std::string& id, std::string_view secret) const;
  [[nodiscard]] bool bound(const std::string& id) const { return bound_.contains(id); }
  // Binds an unbound ID to the secret; false when the ID is bound already,
  // there is no room, or the file could not take it (then it is not bound).
  bool bind(const std::string& id, std::string_view secret);
  [[nodiscard]] std::size_t size() const { return bound_.size(); }
  [[nodiscard]] bool full() const { return bound_.size() >= capacity_; }

 private:
  friend std::string secretDigestHex(std::string_view secret);
  using digest = std::array<unsigned char, 32>;
  [[nodiscard]] static digest digestOf(std::string_view secret);
  [[nodiscard]] static std::string hexOf(const digest& d);
  [[nodiscard]] bool append(std::string_view text) const;

  std::size_t capacity_;
  std::filesystem::path file_;
  std::unordered_map<std::string, digest> bound_;
};

// A secret as hosts send it: 32 to 128 characters of letters, digits, '-'
// and '_' (hosts send 64 hexadecimal digits).
[[nodiscard]] bool isHostSecret(std::string_view secret);

}  // namespace relay
