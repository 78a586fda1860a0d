/*
 * Keeps the counters behind connectionCounts. enter checks the hard limit and each key's way-in
 * count. A place adds its share when built and takes it back when destroyed. leaveWayIn moves that
 * share from way-in to registered.
 */
#include "relay/connection_counts.h"

namespace relay {

std::shared_ptr<connectionCounts::place> connectionCounts::enter(std::vector<addressScope> scopes) {
  if (open_ >= limits_.inAll) return nullptr;
  for (const addressScope& s : scopes) {
    auto found = perKey_.find(s.key);
    if (found != perKey_.end() && found->second.wayIn >= limits_.unregisteredPerKey * s.factor) return nullptr;
  }
  // The place holds the counts by shared_ptr, so the counts must themselves be owned by one and
  // outlive every place.
  return std::make_shared<place>(shared_from_this(), std::move(scopes));
}

connectionCounts::place::place(std::shared_ptr<connectionCounts> owner, std::vector<addressScope> scopes)
    : owner_(std::move(owner)), scopes_(std::move(scopes)) {
  ++owner_->open_;
  for (const addressScope& s : scopes_) ++owner_->perKey_[s.key].wayIn;
}

connectionCounts::place::~place() { owner_->release(scopes_, registered_); }

bool connectionCounts::place::registerHost(bool returning) {
  if (registered_) return true;
  const connectionLimits& limits = owner_->limits_;
  // A stranger stops at generalLimit (3600 of the default 4000), while a returning host may go on
  // up to inAll.
  if (owner_->registered_ >= (returning ? limits.inAll : owner_->generalLimit())) return false;
  for (const addressScope& s : scopes_)
    if (owner_->perKey_[s.key].registered >= limits.registeredPerKey * s.factor) return false;
  leaveWayIn();
  return true;
}

void connectionCounts::place::attachViewer() {
  if (!registered_) leaveWayIn();
}

void connectionCounts::place::leaveWayIn() {
  registered_ = true;
  ++owner_->registered_;
  for (const addressScope& s : scopes_) {
    tally& t = owner_->perKey_[s.key];
    --t.wayIn;
    ++t.registered;
  }
}

void connectionCounts::release(const std::vector<addressScope>& scopes, bool registered) {
  --open_;
  if (registered) --registered_;
  for (const addressScope& s : scopes) {
    auto found = perKey_.find(s.key);
    // A key's entry is erased once both its counts reach zero, so the map holds only keys with
    // live connections.
    if (found == perKey_.end()) continue;
    tally& t = found->second;
    // Takes back the count that the place's share is in now, way-in or registered.
    --(registered ? t.registered : t.wayIn);
    if (t.wayIn == 0 && t.registered == 0) perKey_.erase(found);
  }
}

}  // namespace relay
