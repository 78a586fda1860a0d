/*
 * Keeps this node's part of a cluster directory in Redis through two redisClient instances sharing
 * one state object: `commands` runs the scripts and heartbeats, and `probes` only holds the
 * subscription to this node's probe channel. Every callback holds a weak pointer to the state and
 * does nothing once it is gone or `stopped` is set. start() must follow construction: it installs
 * the hooks and begins the heartbeat, the renewals and the subscription. Answers of the wrong
 * shape are logged once per run through unusable(). Callers then get an "unavailable" outcome,
 * except hello counting, which falls back to a local limit.
 */
#include "relay/redis_registry.h"

#include "relay/hub.h"
#include "relay/id_bindings.h"
#include "relay/json_scan.h"
#include "relay/options.h"
#include "relay/redis_client.h"
#include "relay/redis_scripts.h"

namespace relay {

using namespace aliases;

namespace {

// The decimal count of milliseconds, as PX and the scripts take it: 2000ms gives "2000".
std::string millis(std::chrono::milliseconds d) { return std::to_string(d.count()); }

// The reply of a script, or why there is none usable.
const redisReply* replyOf(const redisResult& result, std::string& problem) {
  // A string alternative is the client's reason for having no reply at all.
  if (const std::string* error = std::get_if<std::string>(&result)) {
    problem = *error;
    return nullptr;
  }
  // The returned pointer points into `result`, so it is valid only while `result` lives; an error
  // reply's text becomes `problem`.
  const redisReply& reply = std::get<redisReply>(result);
  if (reply.type == redisReply::kind::error) {
    problem = reply.text;
    return nullptr;
  }
  return &reply;
}

}  // namespace

// Owned by a shared_ptr made in the registry's constructor, which weak_from_this() needs; pending
// callbacks keep only weak references to it.
struct redisRegistry::state : std::enable_shared_from_this<redisRegistry::state> {
  state(const net::any_io_executor& ex, std::string pre, std::string n, const hubLimits& limits,
        std::function<void(std::string_view)> l, clusterTimes t)
      : log(std::move(l)),
        prefix(std::move(pre)),
        node(std::move(n)),
        times(t),
        reserveFor(std::chrono::duration_cast<std::chrono::milliseconds>(limits.reserveFor)),
        helloBurst(limits.helloBurst),
        helloEvery(limits.helloEvery),
        bindBurst(limits.bindBurst),
        bindEvery(limits.bindEvery),
        localHellos(limits.helloBurst, limits.helloEvery),
        heartbeat(ex),
        renewal(ex),
        countHelloScript(redisScripts::countHello()),
        claimHostScript(redisScripts::claimHost()),
        bindHostScript(redisScripts::bindHost()) {}

  std::function<void(std::string_view)> log;
  // Two clients because a subscribed connection takes no other commands.
  std::shared_ptr<redisClient> commands, probes;
  std::string prefix, node;
  clusterTimes times;
  std::chrono::milliseconds reserveFor;
  unsigned helloBurst;
  std::chrono::milliseconds helloEvery;
  unsigned bindBurst;
  std::chrono::milliseconds bindEvery;
  // Built from the same burst and period that the count script is given.
  rateLimit localHellos;  // while Redis cannot count them
  net::steady_timer heartbeat, renewal;
  hooks report;
  bool stopped = false;
  // start() sets this false, so the first connection made is logged and triggers a renewal.
  bool reachable = true;  // as last logged
  // Set by unusable(); cleared by usable(), which a good answer or Redis coming back calls.
  bool complained = false;
  std::string countHelloScript, claimHostScript, bindHostScript;

  void say(const std::string& line) const {
    if (log) log(line);
  }

  // One line per run of unusable answers, not one per message.
  void unusable(const std::string& what) {
    // Redis away altogether is said once by redisState.
    if (complained || !commands->up()) return;
    complained = true;
    say("Redis gave no usable answer (" + what + "); what needs the directory is refused until it does");
  }
  void usable() { complained = false; }

  // Passes no keys, only `args`, whose first element is the prefix. While stopped, or once the
  // state is gone, `done` is never called.
  void run(const std::string& source, std::vector<std::string> args, std::function<void(redisResult)> done) {
    std::weak_ptr<state> me = weak_from_this();
    commands->script(source, {}, std::move(args), [me, done = std::move(done)](redisResult result) {
      auto self = me.lock();
      if (!self || self->stopped) return;
      done(std::move(result));
    });
  }

  // The node key is written only while up, and its reply is ignored; the timer is rearmed either
  // way. A cancelled wait (nonzero `ec`) ends the chain.
  void beat() {
    if (stopped) return;
    if (commands->up())
      commands->command({"SET", prefix + "node:" + node, "1", "PX", millis(times.nodeExpiry)}, [](redisResult) {});
    heartbeat.expires_after(times.heartbeat);
    heartbeat.async_wait([me = weak_from_this()](const beast::error_code& ec) {
      if (auto self = me.lock(); self && !ec) self->beat();
    });
  }

  // expires_after cancels any wait already pending, so only the latest scheduling renews.
  void renewSoon(std::chrono::milliseconds after) {
    renewal.expires_after(after);
    renewal.async_wait([me = weak_from_this()](const beast::error_code& ec) {
      if (auto self = me.lock(); self && !ec) self->renew();
    });
  }

  // Renews the hold of every host's ID here, a batch a script.
  void renew() {
    if (stopped) return;
    // Rescheduled before the early returns, so a renewal stays pending even while Redis is down.
    renewSoon(times.renewEvery);
    if (!commands->up() || !report.hostIds) return;
    // For 1200 IDs this sends three scripts with 500, 500 and 200 IDs, each after prefix, node and
    // the ID expiry.
    constexpr std::size_t batch = 500;
    std::vector<std::string> ids = report.hostIds();
    for (std::size_t from = 0; from < ids.size(); from += batch) {
      std::vector<std::string> args{prefix, node, millis(times.idExpiry)};
      for (std::size_t i = from; i < std::min(ids.size(), from + batch); ++i) args.push_back(ids[i]);
      run(redisScripts::renewHosts, std::move(args), [me = weak_from_this()](redisResult result) {
        // This lock cannot fail: run()'s wrapper holds a strong reference while it calls this
        // callback.
        auto self = me.lock();
        std::string problem;
        const redisReply* reply = replyOf(result, problem);
        if (!reply || reply->type != redisReply::kind::array) {
          self->unusable(reply ? "renewing the hosts' IDs: not a list" : problem);
          return;
        }
        // Each listed item that is a valid host ID is reported as lost; any other item is skipped.
        for (const redisReply& id : reply->items)
          if (id.type == redisReply::kind::text && isHostId(id.text) && self->report.lostHost)
            self->report.lostHost(id.text);
      });
    }
  }

  // Acts only on changes from `reachable`. On coming up, it writes the node key at once and starts
  // a renewal with no delay, so the hosts held here reappear in the directory.
  void redisState(bool up) {
    if (up == reachable) return;
    reachable = up;
    if (!up) {
      say("Redis cannot be reached: hosts and viewers that need the directory are refused; sessions go on");
      return;
    }
    const std::size_t hosts = report.hostIds ? report.hostIds().size() : 0;
    say("Redis answers: node " + node + " is in the cluster" +
        (hosts > 0 ? "; putting its " + std::to_string(hosts) + " hosts back into the directory" : std::string()));
    usable();
    commands->command({"SET", prefix + "node:" + node, "1", "PX", millis(times.nodeExpiry)}, [](redisResult) {});
    renewSoon(std::chrono::milliseconds(0));
  }
};

// Only `commands` reports state and logs; `probes` stays silent. The state lambda also ignores
// changes after stopping.
redisRegistry::redisRegistry(const net::any_io_executor& ex, const redisClient::options& redis, std::string prefix,
                             std::string node, const hubLimits& limits, std::function<void(std::string_view)> log,
                             clusterTimes times)
    : state_(std::make_shared<state>(ex, std::move(prefix), std::move(node), limits, std::move(log), times)) {
  std::weak_ptr<state> me = state_;
  state_->commands = std::make_shared<redisClient>(
      ex, redis,
      [me](bool up) {
        if (auto self = me.lock(); self && !self->stopped) self->redisState(up);
      },
      state_->log);
  state_->probes = std::make_shared<redisClient>(ex, redis);
}

// `stopped` is set first, so the callbacks that stop() still runs return without touching hooks or
// logging.
redisRegistry::~redisRegistry() {
  state_->stopped = true;
  state_->heartbeat.cancel();
  state_->renewal.cancel();
  state_->commands->stop();
  state_->probes->stop();
}

redisClient::statistics redisRegistry::redisStats() const { return state_->commands->stats(); }

// Renewal is also scheduled at the normal period, though the first connection restarts it at zero.
void redisRegistry::start(hooks h) {
  state& s = *state_;
  s.report = std::move(h);
  s.commands->start();
  s.probes->start();
  s.reachable = false;  // until the first connection is made
  s.beat();
  s.renewSoon(s.times.renewEvery);
  std::weak_ptr<state> me = state_;
  s.probes->subscribe(s.prefix + "probe:" + s.node, [me](std::string id) {
    auto self = me.lock();
    // Probe messages that are not valid host IDs are ignored.
    if (!self || self->stopped || !isHostId(id) || !self->report.checkHost) return;
    self->report.checkHost(id);
  });
}

bool redisRegistry::up() const { return state_->commands->up(); }

void redisRegistry::countHello(const std::string& addressKey, std::function<void(rateLimit::verdict)> done) {
  state& s = *state_;
  // While down, the verdict comes from the local limit, and `done` runs before this returns.
  if (!s.commands->up()) {
    done(s.localHellos.take(addressKey, rateLimit::clock::now()));
    return;
  }
  s.run(s.countHelloScript, {s.prefix, addressKey, std::to_string(s.helloBurst), millis(s.helloEvery)},
        [me = std::weak_ptr<state>(state_), addressKey, done = std::move(done)](redisResult result) {
          auto self = me.lock();
          std::string problem;
          const redisReply* reply = replyOf(result, problem);
          // Only 0, 1 and 2 are accepted; they are cast directly to a verdict.
          if (!reply || reply->type != redisReply::kind::integer || reply->integer < 0 || reply->integer > 2) {
            // counted here instead: a node keeps its own limit whatever Redis says
            self->unusable(reply ? "counting first messages: not a number" : problem);
            done(self->localHellos.take(addressKey, rateLimit::clock::now()));
            return;
          }
          done(static_cast<rateLimit::verdict>(reply->integer));
        });
}

void redisRegistry::claimHost(const hostClaim& claim, std::function<void(claimAnswer)> done) {
  state& s = *state_;
  // With no secret, the script gets an empty digest argument.
  const std::string digest = claim.secret.empty() ? std::string() : secretDigestHex(claim.secret);
  s.run(s.claimHostScript,
        {s.prefix, claim.id, digest, claim.addressKey, s.node, millis(s.times.idExpiry), std::to_string(s.helloBurst),
         millis(s.helloEvery)},
        [me = std::weak_ptr<state>(state_), done = std::move(done)](redisResult result) {
          auto self = me.lock();
          std::string problem;
          const redisReply* reply = replyOf(result, problem);
          const bool shaped = reply && reply->type == redisReply::kind::array && reply->items.size() == 2 &&
                              reply->items[0].type == redisReply::kind::text &&
                              reply->items[1].type == redisReply::kind::text;
          const std::string what = shaped ? reply->items[0].text : std::string();
          const std::string detail = shaped ? reply->items[1].text : std::string();
          using outcome = claimAnswer::outcome;
          // A detail of "1" maps to refused and "2" to refusedAgain; any other detail falls
          // through to unavailable.
          if (what == "tooFast" && (detail == "1" || detail == "2")) {
            self->usable();
            done({outcome::tooFast,
                  false,
                  {},
                  detail == "1" ? rateLimit::verdict::refused : rateLimit::verdict::refusedAgain});
          } else if (what == "claimed") {
            self->usable();
            // A detail of "1" sets the answer's boolean field; any other value clears it.
            done({outcome::claimed, detail == "1", {}});
          } else if (what == "refused") {
            self->usable();
            done({outcome::refused, false, detail});
          } else if (what == "elsewhere" && isNodeName(detail)) {
            self->usable();
            done({outcome::onlineElsewhere, false, detail});
          } else {
            // `shaped || reply` is true whenever there was a reply, so `problem` is logged only
            // when there was none.
            self->unusable(shaped || reply ? "claiming an ID: an answer of another form" : problem);
            done({outcome::unavailable, false, {}});
          }
        });
}

void redisRegistry::bindHost(const hostClaim& claim, std::function<void(std::string note)> done) {
  state& s = *state_;
  // `done` runs synchronously with an empty note, and no script is sent.
  if (claim.secret.empty() || claim.returning) {  // nothing to bind: no round trip
    done({});
    return;
  }
  const std::string digest = secretDigestHex(claim.secret);
  s.run(s.bindHostScript,
        {s.prefix, claim.id, digest, claim.addressKey, std::to_string(s.bindBurst), millis(s.bindEvery)},
        [me = std::weak_ptr<state>(state_), done = std::move(done)](redisResult result) {
          auto self = me.lock();
          std::string problem;
          const redisReply* reply = replyOf(result, problem);
          // Any text reply is passed on verbatim as the note.
          if (reply && reply->type == redisReply::kind::text) {
            done(reply->text);
            return;
          }
          self->unusable(reply ? "binding an ID: an answer of another form" : problem);
          done("the binding could not be stored: left unbound");
        });
}

void redisRegistry::releaseHost(const std::string& id, const std::string& addressKey, bool hold) {
  state& s = *state_;
  // Lost while Redis is away: the entry expires, or the next check of the ID lets it go.
  if (!s.commands->up()) return;
  // The address key is sent only when `hold` is set, along with the reservation time in
  // milliseconds.
  s.run(redisScripts::releaseHost, {s.prefix, id, s.node, hold ? addressKey : std::string(), millis(s.reserveFor)},
        [](redisResult) {});
}

void redisRegistry::findHost(const std::string& id, std::function<void(hostWhere)> done) {
  state& s = *state_;
  s.run(redisScripts::findHost, {s.prefix, id},
        [me = std::weak_ptr<state>(state_), done = std::move(done)](redisResult result) {
          auto self = me.lock();
          std::string problem;
          const redisReply* reply = replyOf(result, problem);
          using outcome = hostWhere::outcome;
          // Nil means no node holds the ID; a valid node name equal to ours means here.
          if (reply && reply->type == redisReply::kind::nil) {
            self->usable();
            done({outcome::nowhere, {}});
          } else if (reply && reply->type == redisReply::kind::text && isNodeName(reply->text)) {
            self->usable();
            done({reply->text == self->node ? outcome::here : outcome::elsewhere, reply->text});
          } else {
            self->unusable(reply ? "finding a host: an answer of another form" : problem);
            done({outcome::unavailable, {}});
          }
        });
}

}  // namespace relay
