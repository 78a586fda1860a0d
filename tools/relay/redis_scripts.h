// The Lua scripts the nodes of a cluster run in Redis: each decision about
// an ID is one script, so that two nodes deciding at once see one order.
// Every key starts with the prefix given as the first argument:
//   PREFIX dir:ID      the node holding the ID's host; expires unless renewed
//   PREFIX node:NAME   present while the node is alive (a short expiry, renewed)
//   PREFIX bind:ID     the digest of the secret the ID is bound to
//   PREFIX res:ID      the address key an unbound ID is held for
//   PREFIX hello:KEY, PREFIX binds:KEY
//                      an address key's allowance of first messages and of new
//                      bindings: "FULL|R", FULL the time in milliseconds at
//                      which it is whole again, R 1 when its last one was refused
// and the channel PREFIX probe:NAME carries IDs the node is asked to check.
// A value of another form is reported as an error reply naming its key.
#pragma once

#include <string>

namespace relay::redisScripts {

// The cell-rate allowance shared by the two rate scripts.
inline std::string rateFunction() {
  return "local function take(key, burst, every)\n"
         "  if burst == 0 then return 0 end\n"
         "  local t = redis.call('TIME')\n"
         "  local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)\n"
         "  local full, refused = now, false\n"
         "  local v = redis.call('GET', key)\n"
         "  if v then\n"
         "    local f, r = string.match(v, '^(%d+)|([01])$')\n"
         "    if not f then return nil end\n"
         "    full = math.max(tonumber(f), now)\n"
         "    refused = r == '1'\n"
         "  end\n"
         "  if full - now > every * (burst - 1) then\n"
         "    redis.call('SET', key, string.format('%d|1', full), 'PX', full - now + 1)\n"
         "    if refused then return 2 end\n"
         "    return 1\n"
         "  end\n"
         "  full = full + every\n"
         "  redis.call('SET', key, string.format('%d|0', full), 'PX', full - now + 1)\n"
         "  return 0\n"
         "end\n";
}

// ARGV: prefix, address key, burst, every (ms). 0 allowed, 1 refused, 2 refused again.
inline std::string countHello() {
  return rateFunction() +
         "local r = take(ARGV[1] .. 'hello:' .. ARGV[2], tonumber(ARGV[3]), tonumber(ARGV[4]))\n"
         "if not r then return redis.error_reply('malformed ' .. ARGV[1] .. 'hello:' .. ARGV[2]) end\n"
         "return r\n";
}

// ARGV: prefix, ID, secret digest ('' for none), address key, node, directory
// expiry (ms), first messages' burst and every (ms). {'claimed', '1' returning |
// '0'}, {'refused', why}, {'elsewhere', node}, {'tooFast', '1' | '2'}.
inline std::string claimHost() {
  return rateFunction() +
         "local p, id, digest, addr, node, ttl = ARGV[1], ARGV[2], ARGV[3], ARGV[4], ARGV[5], ARGV[6]\n"
         "local r = take(p .. 'hello:' .. addr, tonumber(ARGV[7]), tonumber(ARGV[8]))\n"
         "if not r then return redis.error_reply('malformed ' .. p .. 'hello:' .. addr) end\n"
         "if r ~= 0 then return {'tooFast', tostring(r)} end\n"
         "local bound = redis.call('GET', p .. 'bind:' .. id)\n"
         "if bound then\n"
         "  if #bound ~= 64 or not string.match(bound, '^[0-9a-f]+$') then\n"
         "    return redis.error_reply('malformed ' .. p .. 'bind:' .. id)\n"
         "  end\n"
         "  if bound ~= digest then return {'refused', 'is bound to another host\\'s secret'} end\n"
         "end\n"
         "local holder = redis.call('GET', p .. 'dir:' .. id)\n"
         "if holder and holder ~= node then\n"
         "  if not string.match(holder, '^[a-z0-9-]+$') then\n"
         "    return redis.error_reply('malformed ' .. p .. 'dir:' .. id)\n"
         "  end\n"
         "  if redis.call('EXISTS', p .. 'node:' .. holder) == 1 then\n"
         "    redis.call('PUBLISH', p .. 'probe:' .. holder, id)\n"
         "    return {'elsewhere', holder}\n"
         "  end\n"
         "end\n"
         "if not bound then\n"
         "  local held = redis.call('GET', p .. 'res:' .. id)\n"
         "  if held and held ~= addr then return {'refused', 'is reserved for the address of its last host'} end\n"
         "end\n"
         "redis.call('SET', p .. 'dir:' .. id, node, 'PX', ttl)\n"
         "redis.call('DEL', p .. 'res:' .. id)\n"
         "if bound then return {'claimed', '1'} end\n"
         "return {'claimed', '0'}\n";
}

// ARGV: prefix, ID, secret digest ('' for none), address key, burst, every (ms).
// What became of the binding, for the log ('' when nothing).
inline std::string bindHost() {
  return rateFunction() +
         "local p, id, digest, addr = ARGV[1], ARGV[2], ARGV[3], ARGV[4]\n"
         "if digest == '' or redis.call('EXISTS', p .. 'bind:' .. id) == 1 then return '' end\n"
         "local r = take(p .. 'binds:' .. addr, tonumber(ARGV[5]), tonumber(ARGV[6]))\n"
         "if not r then return redis.error_reply('malformed ' .. p .. 'binds:' .. addr) end\n"
         "if r ~= 0 then return 'too many new bindings from its address: left unbound for now' end\n"
         "redis.call('SET', p .. 'bind:' .. id, digest)\n"
         "return 'bound to its secret'\n";
}

// ARGV: prefix, ID, node, address key ('' for no hold), hold for (ms).
// Frees the ID if this node holds it, and holds an unbound one for the address.
inline constexpr const char* releaseHost =
    "local p, id, node, addr, keep = ARGV[1], ARGV[2], ARGV[3], ARGV[4], tonumber(ARGV[5])\n"
    "if redis.call('GET', p .. 'dir:' .. id) ~= node then return 0 end\n"
    "redis.call('DEL', p .. 'dir:' .. id)\n"
    "if addr ~= '' and keep > 0 and redis.call('EXISTS', p .. 'bind:' .. id) == 0 then\n"
    "  redis.call('SET', p .. 'res:' .. id, addr, 'PX', keep)\n"
    "end\n"
    "return 1\n";

// ARGV: prefix, ID. The node holding the ID's host if it is alive, else nil.
inline constexpr const char* findHost =
    "local p, id = ARGV[1], ARGV[2]\n"
    "local holder = redis.call('GET', p .. 'dir:' .. id)\n"
    "if not holder then return false end\n"
    "if not string.match(holder, '^[a-z0-9-]+$') then\n"
    "  return redis.error_reply('malformed ' .. p .. 'dir:' .. id)\n"
    "end\n"
    "if redis.call('EXISTS', p .. 'node:' .. holder) == 1 then return holder end\n"
    "return false\n";

// ARGV: prefix, node, directory expiry (ms), then IDs of the node's hosts.
// Renews the node's hold of each, takes back those a dead node holds or
// nobody does; returns the IDs another live node holds now.
inline constexpr const char* renewHosts =
    "local p, node, ttl = ARGV[1], ARGV[2], ARGV[3]\n"
    "local lost = {}\n"
    "for i = 4, #ARGV do\n"
    "  local key = p .. 'dir:' .. ARGV[i]\n"
    "  local holder = redis.call('GET', key)\n"
    "  if holder and holder ~= node and redis.call('EXISTS', p .. 'node:' .. holder) == 1 then\n"
    "    lost[#lost + 1] = ARGV[i]\n"
    "  else\n"
    "    redis.call('SET', key, node, 'PX', ttl)\n"
    "  end\n"
    "end\n"
    "return lost\n";

}  // namespace relay::redisScripts
