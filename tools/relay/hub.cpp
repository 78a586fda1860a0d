#include "relay/hub.h"

#include <algorithm>

#include "proto/json_encode.h"
#include "proto/names.h"
#include "proto/outgoing.h"
#include "relay/address_key.h"
#include "relay/json_scan.h"
#include "relay/local_registry.h"

namespace relay {
namespace {

namespace names = proto::names;
using proto::EncodeJSON;

// A host's quality message is tens of bytes; the relay keeps the last one
// for the next viewer only up to this size.
constexpr std::size_t qualKept = 1024;

}  // namespace

hub::hub(std::function<void(std::string_view)> log, bool trace, hubLimits limits,
         std::function<clock::time_point()> now, std::unique_ptr<registry> shared)
    : log_(std::move(log)), trace_(trace), limits_(limits), now_(std::move(now)), registry_(std::move(shared)) {
  if (!registry_) {
    auto local = std::make_unique<localRegistry>(limits_, now_);
    bindings_ = &local->bindings();
    registry_ = std::move(local);
  }
}

hub::~hub() = default;

// The relay closes the peer; whatever it sends meanwhile is dropped.
void hub::retire(link& peer, std::uint16_t code, std::string_view reason) {
  peers_[&peer].closing = true;
  peer.close(code, reason);
}

void hub::drain() {
  draining_ = true;
  for (const auto& [id, entry] : hosts_) closeIfIdle(entry);
}

void hub::closeIfIdle(const hostEntry& entry) {
  if (draining_ && !entry.viewer && !entry.pending) retire(*entry.host, closeCode::kRestart, "service restart");
}

void hub::say(const std::string& line) const {
  if (log_) log_(line);
}

void hub::received(link& from, bool binary, std::string data) {
  auto [found, added] = peers_.try_emplace(&from);
  peerInfo& info = found->second;
  if (added) info.serial = nextSerial_++;
  if (info.closing || info.asking) return;
  switch (info.who) {
    case role::unknown: hello(from, binary, data); return;
    case role::host: {
      auto entry = hosts_.find(info.id);
      if (entry != hosts_.end() && entry->second.host == &from) {
        fromHost(from, entry->second, binary, std::move(data));
        closeIfIdle(entry->second);  // it refused its request, or ended its viewing
      }
      return;
    }
    case role::viewer: fromViewer(from, info, binary, std::move(data)); return;
  }
}

hub::peerInfo* hub::stillThere(link* from, std::uint64_t serial) {
  auto found = peers_.find(from);
  if (found == peers_.end() || found->second.serial != serial || found->second.closing) return nullptr;
  return &found->second;
}

// The first message says who connects: {"role":"host"|"viewer","id":"123456789"},
// a host's with its "secret" too.
// Each costs its source address: a scanner must not try IDs (or raise
// popups) at the rate its line allows.
void hub::hello(link& from, bool binary, const std::string& data) {
  if (draining_) {
    retire(from, closeCode::kRestart, "service restart");
    return;
  }
  peerInfo& info = peers_[&from];
  info.asking = true;
  jsonScan scan = binary ? jsonScan{} : scanJson(data);
  const bool wellFormed = scan.object && scan.role && scan.id && isHostId(*scan.id) &&
                          (*scan.role == names::kRoleHost || *scan.role == names::kRoleViewer) &&
                          (!scan.secret || isHostSecret(*scan.secret));
  if (wellFormed && *scan.role == names::kRoleHost) {
    // the registration counts its first message itself: one question, not two
    registry::hostClaim claim{*scan.id, scan.secret.value_or(""), addressKey(from.address())};
    registry_->claimHost(claim, [this, at = &from, serial = info.serial, claim](registry::claimAnswer answer) {
      peerInfo* still = stillThere(at, serial);
      if (!still) {
        // gone while the registry answered: what it claimed is free again
        if (answer.result == registry::claimAnswer::outcome::claimed && !hosts_.contains(claim.id))
          registry_->releaseHost(claim.id, claim.addressKey, false);
        return;
      }
      still->asking = false;
      addHost(*at, claim, answer);
    });
    return;
  }
  registry_->countHello(addressKey(from.address()), [this, at = &from, serial = info.serial, wellFormed,
                                                     id = scan.id.value_or("")](rateLimit::verdict v) {
    peerInfo* still = stillThere(at, serial);
    if (!still) return;
    still->asking = false;
    if (!allowedHello(*at, v)) return;
    if (!wellFormed) {
      say("bad first message from " + at->address());
      retire(*at, closeCode::kBadHello, "bad hello");
      return;
    }
    addViewer(*at, id);
  });
}

// Whether a first message is within its address's rate; one over it is refused.
bool hub::allowedHello(link& from, rateLimit::verdict v) {
  if (v == rateLimit::verdict::allowed) return true;
  // one line per run of refusals, not one per flooding hello
  if (v == rateLimit::verdict::refused)
    say("too many first messages from " + from.address() + "; refusing them for a while");
  retire(from, closeCode::kTooMany, "too many");
  return false;
}

// A second registration of an ID that is online is refused, never taken
// over: otherwise anyone who learns an ID could take the host's place and
// receive the requests (and the people) meant for it. The incumbent is
// asked to prove it is alive, so a host whose old connection died unseen
// gets its ID back at its next attempt.
//
// An ID is bound to the secret of the first host that registers it with
// one: from then on only that secret gets it, from any address (a new
// lease, a VPN). An ID bound to nothing stays held for the address of its
// last host for a while after it left, so that whoever keeps registering a
// known ID does not get it the moment its host drops.
//
// Every refusal reads the same to the one refused, so that registering is
// no way to learn which IDs exist.
void hub::addHost(link& host, const registry::hostClaim& claim, const registry::claimAnswer& answer) {
  const std::string& id = claim.id;
  using outcome = registry::claimAnswer::outcome;
  switch (answer.result) {
    case outcome::tooFast: (void)allowedHello(host, answer.hello); return;
    case outcome::refused: refuseHost(host, id, answer.why); return;
    case outcome::onlineElsewhere: refuseHost(host, id, "is already online at node " + answer.why); return;
    case outcome::unavailable:
      say("host ID " + id + " from " + host.address() + ": the directory is unavailable; refused");
      retire(host, closeCode::kUnavailable, "directory unavailable");
      return;
    case outcome::claimed: break;
  }
  if (auto existing = hosts_.find(id); existing != hosts_.end()) {
    refuseHost(host, id, "is already online");
    existing->second.host->probe();
    return;
  }
  if (!host.admitHost(answer.returning)) {
    say("no room for another host from " + host.address() + "; refused ID " + id);
    registry_->releaseHost(id, claim.addressKey, false);
    retire(host, closeCode::kTooMany, "too many hosts");
    return;
  }
  peerInfo& info = peers_[&host];
  info.who = role::host;
  info.id = id;
  hosts_[id].host = &host;
  hostOrder_.push_back(&host);
  registry::hostClaim admitted = claim;
  admitted.returning = answer.returning;
  registry_->bindHost(admitted, [this, id, address = host.address()](const std::string& note) {
    say("host registered: ID " + id + " from " + address + (note.empty() ? "" : " (" + note + ")"));
  });
}

void hub::refuseHost(link& host, const std::string& id, std::string_view why) {
  say("host ID " + id + " " + std::string(why) + "; refused " + host.address());
  retire(host, closeCode::kIdOnline, "ID not available");
}

void hub::addViewer(link& viewer, const std::string& id) {
  auto found = hosts_.find(id);
  if (found == hosts_.end()) {
    peerInfo& info = peers_[&viewer];
    info.asking = true;
    registry_->findHost(id, [this, at = &viewer, serial = info.serial, id](const registry::hostWhere& where) {
      if (peerInfo* still = stillThere(at, serial)) {
        still->asking = false;
        viewerFound(*at, id, where);
      }
    });
    return;
  }
  hostEntry& entry = found->second;
  if (entry.viewer || entry.pending) {
    say("viewer " + viewer.address() + " asked for " + id + ": busy");
    retire(viewer, closeCode::kBusy, "host busy");
    return;
  }
  if (now_() < askAgainAt(entry)) {
    say("viewer " + viewer.address() + " asked for " + id +
        ": its last requests were refused or withdrawn; not asked yet");
    retire(viewer, closeCode::kTooMany, "too many requests");
    return;
  }
  peerInfo& info = peers_[&viewer];
  info.who = role::viewer;
  info.id = id;
  entry.pending = &viewer;
  entry.rid = nextRid_++;
  say("viewer " + viewer.address() + " asks for " + id + " (request " + std::to_string(entry.rid) + ")");
  entry.host->sendText(EncodeJSON(proto::Request(entry.rid, viewer.address())));
  viewer.sendText(EncodeJSON(proto::RelayWaiting()));
}

// A host that is not here: on another node of the cluster, the viewer is
// sent there (its page opens the node's own path on the balancer), so that
// the picture crosses one node only.
void hub::viewerFound(link& viewer, const std::string& id, const registry::hostWhere& where) {
  using outcome = registry::hostWhere::outcome;
  if (hosts_.contains(id)) {  // registered here while the registry answered
    addViewer(viewer, id);
    return;
  }
  switch (where.result) {
    case outcome::elsewhere:
      say("viewer " + viewer.address() + " asked for " + id + ": sent to node " + where.node);
      viewer.sendText(EncodeJSON(proto::RelayMoved("/node/" + where.node + "/ws")));
      retire(viewer, closeCode::kElsewhere, "host on another node");
      return;
    case outcome::unavailable:
      say("viewer " + viewer.address() + " asked for " + id + ": the directory is unavailable");
      retire(viewer, closeCode::kUnavailable, "directory unavailable");
      return;
    case outcome::nowhere:
    case outcome::here: break;
  }
  say("viewer " + viewer.address() + " asked for " + id + ": not online");
  retire(viewer, closeCode::kNoHost, "no such host");
}

void hub::fromHost(link& host, hostEntry& entry, bool binary, std::string data) {
  if (binary) {
    if (entry.viewer) {
      metrics_->bytesToViewers += data.size();
      entry.viewer->sendBinary(std::move(data));
    } else if (trace_) {
      say("<- binary tag " + std::to_string(data.empty() ? 0 : static_cast<unsigned char>(data[0])) + ", " +
          std::to_string(data.size()) + " bytes");
    }
    return;
  }
  jsonScan scan = scanJson(data);
  if (!scan.object) {
    say("host " + host.address() + " sent a text that is not a JSON object");
    retire(host, closeCode::kNotJson, "not a JSON object");
    return;
  }
  const std::string type = scan.type.value_or("");
  if (type == names::kAccept || type == names::kDeny) {
    if (!entry.pending || !scan.rid || *scan.rid != entry.rid) {
      if (trace_) say("<- " + data);
      return;
    }
    link* viewer = entry.pending;
    entry.pending = nullptr;
    if (type == names::kDeny) {
      askedInVain(entry);
      say("request " + std::to_string(entry.rid) + " refused");
      retire(*viewer, closeCode::kDenied, "denied");
      return;
    }
    entry.inVain = 0;
    ++metrics_->sessionsBegun;
    say("request " + std::to_string(entry.rid) + " allowed");
    entry.viewer = viewer;
    viewer->admitViewer();
    viewer->sendText(EncodeJSON(proto::RelayAccepted()));
    if (!entry.qual.empty()) viewer->sendText(entry.qual);
    host.sendText(EncodeJSON(proto::ViewerPresence(true)));
    return;
  }
  if (type == names::kKick) {
    if (trace_) say("<- " + data);
    if (!entry.viewer) return;
    say("host " + peers_[&host].id + " ended the viewing");
    retire(*entry.viewer, closeCode::kKicked, "ended by the host");
    entry.viewer = nullptr;
    host.sendText(EncodeJSON(proto::ViewerPresence(false)));
    return;
  }
  if (type == names::kRelay) return;  // the relay's own messages to viewers come only from the relay
  // A longer one still goes to the viewer attached, but is not held while
  // the host waits (the one before it no longer tells the host's level).
  if (type == names::kQual) entry.qual = data.size() <= qualKept ? data : std::string();
  if (entry.viewer) {
    metrics_->bytesToViewers += data.size();
    entry.viewer->sendText(std::move(data));
  } else if (trace_) {
    // clipboard text is not written to the log
    say(type == names::kClip ? "<- clip (" + std::to_string(data.size()) + " bytes)" : "<- " + data);
  }
}

void hub::fromViewer(link& viewer, const peerInfo& info, bool binary, std::string data) {
  auto found = hosts_.find(info.id);
  if (found == hosts_.end() || found->second.viewer != &viewer) return;  // not allowed (yet)
  link* host = found->second.host;
  if (binary) {
    metrics_->bytesToHosts += data.size();
    host->sendBinary(std::move(data));
    return;
  }
  jsonScan scan = scanJson(data);
  if (!scan.object) {
    say("viewer " + viewer.address() + " sent a text that is not a JSON object");
    retire(viewer, closeCode::kNotJson, "not a JSON object");
    return;
  }
  // A host reads any message with a "type" member as the relay's own
  // command (a request, a cancel, a viewer attaching): no viewer may send one.
  if (scan.typeKeyAnyCase) {
    say("dropped a message with a type member from viewer " + viewer.address());
    return;
  }
  metrics_->bytesToHosts += data.size();
  host->sendText(std::move(data));
}

void hub::gone(link& who) {
  auto found = peers_.find(&who);
  if (found == peers_.end()) return;
  peerInfo info = found->second;
  peers_.erase(found);
  auto entry = hosts_.find(info.id);
  if (entry == hosts_.end()) return;
  hostEntry& e = entry->second;
  if (info.who == role::host && e.host == &who) {
    for (link* viewer : {e.pending, e.viewer}) {
      if (!viewer) continue;
      retire(*viewer, closeCode::kHostGone, "host gone");
    }
    hostOrder_.erase(std::remove(hostOrder_.begin(), hostOrder_.end(), &who), hostOrder_.end());
    hosts_.erase(entry);
    registry_->releaseHost(info.id, addressKey(who.address()), true);
    say("host " + info.id + " gone");
    return;
  }
  if (info.who != role::viewer) return;
  if (e.pending == &who) {
    e.pending = nullptr;
    askedInVain(e);
    say("request " + std::to_string(e.rid) + " withdrawn");
    e.host->sendText(EncodeJSON(proto::Cancel()));
  } else if (e.viewer == &who) {
    e.viewer = nullptr;
    say("viewer left " + info.id);
    e.host->sendText(EncodeJSON(proto::ViewerPresence(false)));
  }
  closeIfIdle(e);
}

// Connect, ask, leave, repeat: each round would raise a popup with a beep
// on the PC. The first request in vain costs nothing (a helper refused by
// mistake asks again at once); from the second in a row on, the host is
// left alone for a while that doubles each time.
void hub::askedInVain(hostEntry& entry) {
  const clock::time_point now = now_();
  if (entry.inVain > 0 && now >= askAgainAt(entry) + limits_.askPauseMax) entry.inVain = 0;  // long quiet: a new run
  ++entry.inVain;
  entry.lastInVain = now;
}

hub::clock::time_point hub::askAgainAt(const hostEntry& entry) const {
  std::chrono::milliseconds pause{0};
  if (entry.inVain >= 2) {
    pause = limits_.askPause;
    for (int i = 2; i < entry.inVain && pause < limits_.askPauseMax; ++i) pause *= 2;
  }
  return entry.lastInVain + std::min(pause, limits_.askPauseMax);
}

link* hub::partner(const link& of) const {
  auto found = peers_.find(&of);
  if (found == peers_.end()) return nullptr;
  auto entry = hosts_.find(found->second.id);
  if (entry == hosts_.end()) return nullptr;
  const hostEntry& e = entry->second;
  if (found->second.who == role::host) return e.host == &of ? e.viewer : nullptr;
  if (found->second.who == role::viewer) return e.viewer == &of ? e.host : nullptr;
  return nullptr;
}

void hub::checkHost(const std::string& id) {
  auto found = hosts_.find(id);
  if (found != hosts_.end()) found->second.host->probe();
  else registry_->releaseHost(id, {}, false);
}

std::vector<std::string> hub::hostIds() const {
  std::vector<std::string> ids;
  ids.reserve(hosts_.size());
  for (const auto& [id, entry] : hosts_) ids.push_back(id);
  return ids;
}

void hub::lostHost(const std::string& id) {
  auto found = hosts_.find(id);
  if (found == hosts_.end()) return;
  say("host ID " + id + " is held by another node now; closing its connection here");
  retire(*found->second.host, closeCode::kIdOnline, "ID not available");
}

size_t hub::viewersAttached() const {
  return std::count_if(hosts_.begin(), hosts_.end(), [](const auto& h) { return h.second.viewer != nullptr; });
}

size_t hub::requestsPending() const {
  return std::count_if(hosts_.begin(), hosts_.end(), [](const auto& h) { return h.second.pending != nullptr; });
}

link* hub::newestHost() const { return hostOrder_.empty() ? nullptr : hostOrder_.back(); }

}  // namespace relay
