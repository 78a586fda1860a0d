// The relay's routing: hosts registered by ID, viewers asking for them, the
// request, answer and viewing messages between the two, and the checks that
// make the relay the trust boundary between viewers and hosts.
//
// Runs on the relay's one network thread (the server calls it from its
// connection handlers); it holds no lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "relay/id_bindings.h"
#include "relay/link.h"
#include "relay/registry.h"
#include "relay/relay_metrics.h"

namespace relay {

// What the routing allows; tools/relay/README.md gives the reasons for the
// defaults.
struct hubLimits {
  // How long an ID that is bound to no secret stays held for the address
  // of its last host once that host has left; zero holds nothing.
  std::chrono::seconds reserveFor{300};
  // First messages per source address: a burst of `helloBurst`, then one
  // more per `helloEvery`; zero `helloBurst` counts nothing.
  unsigned helloBurst = 60;
  std::chrono::milliseconds helloEvery{1000};
  // A host whose request was refused or withdrawn twice in a row is not
  // asked again for `askPause`, twice as long after each further one, up
  // to `askPauseMax`; an allowed request ends the run.
  std::chrono::milliseconds askPause{2000};
  std::chrono::milliseconds askPauseMax{60000};
  // New bindings of IDs to secrets per source address: a burst of
  // `bindBurst`, then one more per `bindEvery`. A host over it is admitted
  // unbound and bound at a later registration.
  unsigned bindBurst = 64;
  std::chrono::milliseconds bindEvery{60000};
};

class hub {
 public:
  using clock = std::chrono::steady_clock;

  // `log` gets one line per event; with `trace`, host messages that go to
  // no viewer are logged too (the control console's view of a host).
  // `now` is the clock the limits are measured with. `shared` keeps the
  // directory, the bindings and the limits of a cluster; none: this relay
  // keeps them in memory.
  explicit hub(std::function<void(std::string_view)> log = {}, bool trace = false, hubLimits limits = {},
               std::function<clock::time_point()> now = clock::now, std::unique_ptr<registry> shared = nullptr);
  ~hub();
  hub(const hub&) = delete;
  hub& operator=(const hub&) = delete;

  // A complete message from a connection (the first one is its hello).
  void received(link& from, bool binary, std::string data);
  // The connection has ended; the link is not used again.
  void gone(link& who);
  // The relay is stopping: from now on a first message is answered with a
  // close that says so, and a host is closed as soon as it has no viewer
  // attached or asking (at once for those idle now), so that it dials again
  // and finds another relay while the viewings open run to their end.
  void drain();

  // Where messages from `of` are forwarded now, if anywhere: a host's
  // attached viewer, an attached viewer's host.
  [[nodiscard]] link* partner(const link& of) const;
  // The host that registered last and is still online.
  [[nodiscard]] link* newestHost() const;
  [[nodiscard]] size_t hostsOnline() const { return hosts_.size(); }
  [[nodiscard]] size_t viewersAttached() const;
  [[nodiscard]] size_t requestsPending() const;
  // Where sessions and forwarded bytes are counted from now on.
  void countInto(relayMetrics& metrics) { metrics_ = &metrics; }
  // The IDs bound to their hosts' secrets, when this relay keeps them (the
  // server opens their file); none in a cluster.
  [[nodiscard]] idBindings* bindings() { return bindings_; }
  // The node holding `id` asks this one to check its host: one that does
  // not answer is dropped, and an ID this node no longer holds is let go.
  void checkHost(const std::string& id);
  // The IDs of the hosts online here.
  [[nodiscard]] std::vector<std::string> hostIds() const;
  // A host of this node whose ID the directory gives to another node now:
  // it is closed, as a second registration would be refused.
  void lostHost(const std::string& id);

 private:
  enum class role { unknown, host, viewer };
  struct peerInfo {
    role who = role::unknown;
    std::string id;            // the host's own ID, or the ID a viewer asked for
    bool closing = false;      // the relay is closing it: what it sends is dropped
    bool asking = false;       // its first message waits for the registry's answer
    std::uint64_t serial = 0;  // tells a later connection at the same link address apart
  };
  struct hostEntry {
    link* host = nullptr;
    link* viewer = nullptr;          // attached: the host's user allowed it
    link* pending = nullptr;         // asked, waiting for the answer
    std::int64_t rid = 0;            // request number of `pending`
    std::string qual;                // the host's last quality message, for a new viewer
    int inVain = 0;                  // requests refused or withdrawn in a row
    clock::time_point lastInVain{};  // when the last of them ended
  };

  void hello(link& from, bool binary, const std::string& data);
  [[nodiscard]] bool allowedHello(link& from, rateLimit::verdict v);
  void addHost(link& host, const registry::hostClaim& claim, const registry::claimAnswer& answer);
  void refuseHost(link& host, const std::string& id, std::string_view why);
  void addViewer(link& viewer, const std::string& id);
  void viewerFound(link& viewer, const std::string& id, const registry::hostWhere& where);
  // The peer's record if `from` is still the connection that asked, with
  // the serial it had then.
  [[nodiscard]] peerInfo* stillThere(link* from, std::uint64_t serial);
  void fromHost(link& host, hostEntry& entry, bool binary, std::string data);
  void fromViewer(link& viewer, const peerInfo& info, bool binary, std::string data);
  void askedInVain(hostEntry& entry);
  [[nodiscard]] clock::time_point askAgainAt(const hostEntry& entry) const;
  void retire(link& peer, std::uint16_t code, std::string_view reason);
  void closeIfIdle(const hostEntry& entry);
  void say(const std::string& line) const;

  std::function<void(std::string_view)> log_;
  bool trace_;
  hubLimits limits_;
  std::function<clock::time_point()> now_;
  std::unique_ptr<registry> registry_;
  idBindings* bindings_ = nullptr;
  std::uint64_t nextSerial_ = 1;
  std::unordered_map<const link*, peerInfo> peers_;
  std::map<std::string, hostEntry> hosts_;
  std::vector<link*> hostOrder_;  // oldest first
  std::int64_t nextRid_ = 1;
  relayMetrics uncounted_;
  relayMetrics* metrics_ = &uncounted_;
  bool draining_ = false;
};

}  // namespace relay
