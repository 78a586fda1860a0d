/*
 * Answers the hub's registry calls from memory, calling each done callback before returning.
 * claimHost only checks a claim against the hello rate, the ID bindings and the reservations;
 * bindHost frees the ID's reservation and records a new binding; releaseHost may reserve an
 * unbound ID for the address key of its last host.
 */
#include "relay/local_registry.h"

#include "relay/hub.h"

namespace relay {

localRegistry::localRegistry(const hubLimits& limits, std::function<clock::time_point()> now)
    : now_(std::move(now)),
      reserved_(limits.reserveFor),
      hellos_(limits.helloBurst, limits.helloEvery),
      newBindings_(limits.bindBurst, limits.bindEvery) {}

void localRegistry::countHello(const std::string& addressKey, std::function<void(rateLimit::verdict)> done) {
  done(hellos_.take(addressKey, now_()));
}

void localRegistry::claimHost(const hostClaim& claim, std::function<void(claimAnswer)> done) {
  // A claim counts as a hello, in the same per-address bucket countHello uses; a refusal passes
  // the rate's verdict on.
  if (const rateLimit::verdict v = hellos_.take(claim.addressKey, now_()); v != rateLimit::verdict::allowed) {
    done({claimAnswer::outcome::tooFast, false, {}, v});
    return;
  }
  const idBindings::verdict bound = bindings_.check(claim.id, claim.secret);
  if (bound == idBindings::verdict::differs) {
    done({claimAnswer::outcome::refused, false, "is bound to another host's secret"});
    return;
  }
  // A reservation keeps out only unbound IDs: a matching secret gets its ID from any address.
  if (bound == idBindings::verdict::unbound && reserved_.heldElsewhere(claim.id, claim.addressKey, now_())) {
    done({claimAnswer::outcome::refused, false, "is reserved for the address of its last host"});
    return;
  }
  done({claimAnswer::outcome::claimed, bound == idBindings::verdict::matches, {}});
}

void localRegistry::bindHost(const hostClaim& claim, std::function<void(std::string note)> done) {
  reserved_.release(claim.id);
  // An empty secret, or an ID bound already to this secret or another, leaves the bindings as they
  // are, with an empty note.
  if (claim.secret.empty() || bindings_.check(claim.id, claim.secret) != idBindings::verdict::unbound) {
    done({});
    return;
  }
  // After this rate check, bind fails only when the table is full or the file could not take the
  // line; full() tells which.
  if (newBindings_.take(claim.addressKey, now_()) != rateLimit::verdict::allowed)
    done("too many new bindings from its address: left unbound for now");
  else if (bindings_.bind(claim.id, claim.secret)) done("bound to its secret");
  else
    done(bindings_.full() ? "no room for more bindings: left unbound"
                          : "the binding could not be stored: left unbound");
}

void localRegistry::releaseHost(const std::string& id, const std::string& addressKey, bool hold) {
  // A bound ID needs no hold: its secret keeps it for its host.
  if (hold && !bindings_.bound(id)) reserved_.hold(id, addressKey, now_());
}

void localRegistry::findHost(const std::string&, std::function<void(hostWhere)> done) {
  done({hostWhere::outcome::nowhere, {}});
}

}  // namespace relay
