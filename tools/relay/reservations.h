// IDs held for the address of the host that last had them, for a while
// after it left: registration carries no secret, so the address is the one
// thing the relay can bind an ID to while its host is away (asleep, a
// network blip, a dropped connection).
//
// Runs on the relay's network thread, inside the hub.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace relay {

class reservations {
 public:
  using clock = std::chrono::steady_clock;

  explicit reservations(clock::duration keep) : keep_(keep) {}

  // The host of `id` left from `addressKey`: hold the ID for that address.
  void hold(const std::string& id, std::string addressKey, clock::time_point now);
  // Whether a registration of `id` from `addressKey` must be refused: the
  // ID is held for another address.
  [[nodiscard]] bool heldElsewhere(const std::string& id, std::string_view addressKey, clock::time_point now);
  // The ID is online again: nothing to hold.
  void release(const std::string& id) { held_.erase(id); }
  [[nodiscard]] size_t size() const { return held_.size(); }

 private:
  struct entry {
    std::string address;
    clock::time_point until;
  };
  void expire(clock::time_point now);

  clock::duration keep_;
  std::unordered_map<std::string, entry> held_;
  // (end of the hold, ID) in the order they were made, which is the order
  // they end in; an ID held again later has a stale pair here, skipped.
  std::deque<std::pair<clock::time_point, std::string>> order_;
};

}  // namespace relay
