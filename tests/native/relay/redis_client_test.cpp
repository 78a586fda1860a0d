// The relay's Redis client against a real redis-server: replies of every
// kind, scripts, authentication, a Redis killed, frozen and restarted under
// it, subscriptions, and the URLs an operator writes.
#include <utility>  // Boost 1.74 needs std::exchange declared first

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <openssl/sha.h>

#include <array>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "redis_process.h"
#include "relay/redis_client.h"
#include "support/eventually.h"

namespace {

using namespace std::chrono_literals;
using relay::redisClient;
using relay::redisResult;
using testing_support::eventually;
using replyKind = relay::redisReply::kind;

// A result as one line: "+OK", "-ERR ...", 7, "text", nil, [a b], or
// (why) when there is no reply.
std::string shown(const relay::redisReply& r) {
  switch (r.type) {
    case replyKind::nil: return "nil";
    case replyKind::integer: return std::to_string(r.integer);
    case replyKind::text: return "\"" + r.text + "\"";
    case replyKind::status: return "+" + r.text;
    case replyKind::error: return "-" + r.text;
    case replyKind::array: {
      std::string out = "[";
      for (std::size_t i = 0; i < r.items.size(); ++i) out += (i ? " " : "") + shown(r.items[i]);
      return out + "]";
    }
  }
  return "?";
}
std::string shown(const redisResult& result) {
  if (const std::string* why = std::get_if<std::string>(&result)) return "(" + *why + ")";
  return shown(std::get<relay::redisReply>(result));
}

// An event loop on a thread of its own, as the relay runs one. Clients live
// and are called only there.
class redisLoop {
 public:
  redisLoop() : work_(io_.get_executor()), thread_([this] { io_.run(); }) {}
  ~redisLoop() {
    work_.reset();
    io_.stop();
    thread_.join();
  }
  redisLoop(const redisLoop&) = delete;
  redisLoop& operator=(const redisLoop&) = delete;

  boost::asio::any_io_executor executor() { return io_.get_executor(); }

  // Runs `f` on the loop and returns what it returned.
  template <class F>
  auto run(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    boost::asio::post(io_, [&task] { task(); });
    return result.get();
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

// What one command got: every call of its callback.
struct outcome {
  void add(redisResult r) {
    std::lock_guard lock(mu);
    results.push_back(std::move(r));
  }
  std::size_t calls() const {
    std::lock_guard lock(mu);
    return results.size();
  }
  std::string first() const {
    std::lock_guard lock(mu);
    return results.empty() ? "(no callback yet)" : shown(results.front());
  }
  mutable std::mutex mu;
  std::vector<redisResult> results;
};

// A client started on the loop, and what it told: states, log lines and
// messages.
class watchedClient {
 public:
  watchedClient(redisLoop& loop, redisClient::options o) : loop_(loop) {
    loop_.run([&] {
      client_ = std::make_shared<redisClient>(
          loop_.executor(), o,
          [this](bool up) {
            std::lock_guard lock(mu_);
            states_.push_back(up);
          },
          [this](std::string_view line) {
            std::lock_guard lock(mu_);
            log_.emplace_back(line);
          });
      client_->start();
    });
  }
  ~watchedClient() {
    loop_.run([&] {
      client_->stop();
      client_.reset();
    });
  }
  watchedClient(const watchedClient&) = delete;
  watchedClient& operator=(const watchedClient&) = delete;

  std::shared_ptr<outcome> send(std::vector<std::string> args) {
    auto result = std::make_shared<outcome>();
    loop_.run([&] { client_->command(std::move(args), [result](redisResult r) { result->add(std::move(r)); }); });
    return result;
  }
  std::shared_ptr<outcome> script(const std::string& source, std::vector<std::string> keys,
                                  std::vector<std::string> args) {
    auto result = std::make_shared<outcome>();
    loop_.run([&] {
      client_->script(source, std::move(keys), std::move(args), [result](redisResult r) { result->add(std::move(r)); });
    });
    return result;
  }
  // Waits for a result; "(no callback yet)" when none came.
  static std::string awaited(const std::shared_ptr<outcome>& result) {
    eventually([&] { return result->calls() > 0; }, 20s);
    return result->first();
  }
  std::string call(std::vector<std::string> args) { return awaited(send(std::move(args))); }

  void subscribe(const std::string& channel) {
    loop_.run([&] {
      client_->subscribe(channel, [this](std::string message) {
        std::lock_guard lock(mu_);
        messages_.push_back(std::move(message));
      });
    });
  }

  bool up() {
    return loop_.run([&] { return client_->up(); });
  }
  redisClient::statistics stats() {
    return loop_.run([&] { return client_->stats(); });
  }
  std::vector<bool> states() const {
    std::lock_guard lock(mu_);
    return states_;
  }
  std::vector<std::string> messages() const {
    std::lock_guard lock(mu_);
    return messages_;
  }
  // The log lines that contain `part`.
  std::size_t logLines(std::string_view part) const {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (const std::string& line : log_) n += line.find(part) != std::string::npos;
    return n;
  }
  std::string log() const {
    std::lock_guard lock(mu_);
    std::string all;
    for (const std::string& line : log_) all += line + "\n";
    return all;
  }
  std::shared_ptr<redisClient>& client() { return client_; }

 private:
  redisLoop& loop_;
  std::shared_ptr<redisClient> client_;
  mutable std::mutex mu_;
  std::vector<bool> states_;
  std::vector<std::string> log_, messages_;
};

redisClient::options quickOptions(const relay_test::redisProcess& redis) {
  redisClient::options o;
  o.port = redis.port();
  o.reconnectMin = 10ms;
  o.reconnectMax = 100ms;
  o.commandTimeout = 60s;
  o.stalledAfter = 120s;
  return o;
}

std::string sha1Of(const std::string& text) {
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  std::string hex;
  for (unsigned char b : digest) {
    constexpr char digits[] = "0123456789abcdef";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

TEST(RedisClient, RepliesOfEachKindWithBinarySafeArguments) {
  relay_test::redisProcess redis;
  ASSERT_EQ(redis.error(), "");
  redisLoop loop;
  watchedClient client(loop, quickOptions(redis));
  ASSERT_TRUE(eventually([&] { return client.up(); }, 20s)) << client.log();

  struct row {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<row> rows = {
      {{"SET", "k", "v"}, "+OK"},
      {{"GET", "k"}, "\"v\""},
      {{"GET", "missing"}, "nil"},
      {{"INCRBY", "n", "41"}, "41"},
      {{"RPUSH", "l", "a", "b"}, "2"},
      {{"LRANGE", "l", "0", "-1"}, "[\"a\" \"b\"]"},
      {{"EVAL", "return {1, {'x', false}, 'y'}", "0"}, "[1 [\"x\" nil] \"y\"]"},
      {{"LPUSH", "k", "x"}, "-WRONGTYPE Operation against a key holding the wrong kind of value"},
      {{"SET", "empty", ""}, "+OK"},
      {{"GET", "empty"}, "\"\""},
      {{}, "(no command)"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.args.empty() ? "(nothing)" : r.args.front());
    EXPECT_EQ(client.call(r.args), r.expected);
  }

  // Every byte value, in a key and in a value: nothing is cut at a zero
  // byte or a line end.
  const std::string key("bin\0\r\n key", 10);
  std::string value;
  for (int b = 0; b < 256; ++b) value += static_cast<char>(b);
  EXPECT_EQ(client.call({"SET", key, value}), "+OK");
  auto got = client.send({"GET", key});
  ASSERT_EQ(watchedClient::awaited(got).substr(0, 1), "\"");
  EXPECT_EQ(std::get<relay::redisReply>(got->results.front()).text, value);
  EXPECT_EQ(redis.call({"STRLEN", key}), "256");

  const redisClient::statistics stats = client.stats();
  EXPECT_EQ(stats.answered, rows.size() - 1 + 2);
  EXPECT_EQ(stats.errors, 1u);
  EXPECT_EQ(stats.failed, 1u);  // the empty command
  EXPECT_GT(stats.roundTripTotal.count(), 0);
}

TEST(RedisClient, ConnectsOverItsSocketAndByName) {
  relay_test::redisProcess redis;
  ASSERT_EQ(redis.error(), "");
  redisLoop loop;
  redisClient::options bySocket = quickOptions(redis);
  bySocket.unixPath = redis.unixPath();
  // "localhost" may name ::1 first, where this Redis does not listen: the
  // next address is tried at once.
  redisClient::options byName = quickOptions(redis);
  byName.host = "localhost";
  for (const redisClient::options& o : {bySocket, byName}) {
    SCOPED_TRACE(o.unixPath.empty() ? o.host : o.unixPath);
    watchedClient client(loop, o);
    EXPECT_TRUE(eventually([&] { return client.up(); }, 20s)) << client.log();
    EXPECT_EQ(client.call({"PING"}), "+PONG");
  }
}

TEST(RedisClient, AScriptIsRunByItsDigestAndSentWhenRedisHasItNot) {
  relay_test::redisProcess redis;
  ASSERT_EQ(redis.error(), "");
  redisLoop loop;
  watchedClient client(loop, quickOptions(redis));
  ASSERT_TRUE(eventually([&] { return client.up(); }, 20s)) << client.log();

  const std::string source = "return ARGV[1] .. redis.call('GET', KEYS[1])";
  const std::string digest = sha1Of(source);
  auto run = [&] { return watchedClient::awaited(client.script(source, {"who"}, {"hello "})); };
  ASSERT_EQ(client.call({"SET", "who", "world"}), "+OK");

  // Unknown at first, then sent, then run by its digest alone.
  EXPECT_EQ(redis.call({"SCRIPT", "EXISTS", digest}), "0");
  EXPECT_EQ(run(), "\"hello world\"");
  EXPECT_EQ(redis.call({"SCRIPT", "EXISTS", digest}), "1");
  redis.call({"CONFIG", "RESETSTAT"});
  EXPECT_EQ(run(), "\"hello world\"");
  std::string used = redis.call({"INFO", "commandstats"});
  EXPECT_NE(used.find("cmdstat_evalsha:"), std::string::npos) << used;
  EXPECT_EQ(used.find("cmdstat_eval:"), std::string::npos) << used;

  // Flushed, as by a restart: NOSCRIPT, and the source goes again.
  redis.call({"SCRIPT", "FLUSH"});
  redis.call({"CONFIG", "RESETSTAT"});
  EXPECT_EQ(run(), "\"hello world\"");
  used = redis.call({"INFO", "commandstats"});
  EXPECT_NE(used.find("cmdstat_eval:"), std::string::npos) << used;
  EXPECT_EQ(redis.call({"SCRIPT", "EXISTS", digest}), "1");

  // A script's own error is its answer, given once.
  auto failing = client.script("return redis.call('NOSUCHCOMMAND')", {}, {});
  EXPECT_EQ(watchedClient::awaited(failing).substr(0, 4), "-ERR");
  EXPECT_EQ(client.call({"PING"}), "+PONG");  // anything owed to the script came before this
  EXPECT_EQ(failing->calls(), 1u);
}

TEST(RedisClient, AuthenticatesAndSelectsItsDatabaseOrStaysDown) {
  const std::string password = "s3cret: with spaces";
  relay_test::redisProcess redis(password);
  ASSERT_EQ(redis.error(), "");
  redisLoop loop;

  redisClient::options right = quickOptions(redis);
  right.password = password;
  right.database = 2;
  watchedClient client(loop, right);
  ASSERT_TRUE(eventually([&] { return client.up(); }, 20s)) << client.log();
  EXPECT_EQ(client.call({"SET", "where", "in 2"}), "+OK");
  EXPECT_EQ(client.call({"GET", "where"}), "\"in 2\"");
  EXPECT_EQ(redis.call({"GET", "where"}), "(nil)");  // database 0

  struct row {
    std::string name, password, refusal;
  };
  const std::vector<row> rows = {{"wrong password", "guess", "WRONGPASS"}, {"no password", "", "NOAUTH"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    redisClient::options o = quickOptions(redis);
    o.password = r.password;
    // Several attempts (each refused with an error reply), and a single
    // line in the log for them.
    auto attempts = [&] {
      constexpr std::string_view counter = "total_error_replies:";
      const std::string stats = redis.call({"INFO", "stats"});
      const auto at = stats.find(counter);
      return at == std::string::npos ? 0 : std::stoi(stats.substr(at + counter.size()));
    };
    const int first = attempts();
    watchedClient refused(loop, o);
    EXPECT_TRUE(eventually([&] { return attempts() >= first + 5; }, 20s));
    EXPECT_EQ(refused.logLines(r.refusal), 1u) << refused.log();
    EXPECT_FALSE(refused.up());
    EXPECT_TRUE(refused.states().empty());
    EXPECT_EQ(refused.call({"PING"}), "(not connected)");
  }
}

TEST(RedisClient, ARedisKilledFailsWhatWaitedOnceAndIsDialledAgain) {
  relay_test::redisProcess redis;
  ASSERT_EQ(redis.error(), "");
  redisLoop loop;
  watchedClient client(loop, quickOptions(redis));
  ASSERT_TRUE(eventually([&] { return client.up(); }, 20s)) << client.log();

  redis.freeze();  // so that the command is still waiting when Redis dies
  auto waiting = client.send({"SET", "k", "v"});
  redis.kill();
  EXPECT_EQ(watchedClient::awaited(waiting), "(connection lost)");
  EXPECT_TRUE(eventually([&] { return client.states() == std::vector<bool>{true, false}; }));

  // While down: refused at once, and never inside the call itself.
  const bool calledInside = loop.run([&] {
    auto result = std::make_shared<outcome>();
    client.client()->command({"PING"}, [result](redisResult r) { result->add(std::move(r)); });
    return result->calls() > 0;
  });
  EXPECT_FALSE(calledInside);
  EXPECT_EQ(client.call({"PING"}), "(not connected)");

  ASSERT_EQ(redis.start(), "");
  EXPECT_TRUE(eventually([&] { return client.states() == std::vector<bool>{true, false, true}; }, 20s)) << client.log();
  EXPECT_EQ(client.call({"PING"}), "+PONG");
  EXPECT_EQ(waiting->calls(), 1u);
  EXPECT_EQ(client.logLines("lost the connection"), 1u) << client.log();
}

TEST(RedisClient, ASlowRedisTimesCommandsOutAndHoldsNothingElseBack) {
  relay_test::redisProcess redis;
  ASSERT_EQ(redis.error(), "");
  redisLoop loop;
  watchedClient patient(loop, quickOptions(redis));
  redisClient::options quick = quickOptions(redis);
  quick.commandTimeout = 100ms;
  quick.stalledAfter = 300ms;
  watchedClient hasty(loop, quick);
  ASSERT_TRUE(eventually([&] { return patient.up() && hasty.up(); }, 20s)) << patient.log() << hasty.log();

  redis.freeze();
  auto slow = patient.send({"INCR", "n"});
  auto late = hasty.send({"INCR", "n"});
  EXPECT_EQ(watchedClient::awaited(late), "(timed out)");
  // The loop runs on: a timer fires while the other command still waits.
  std::future<void> fired = loop.run([&] {
    auto timer = std::make_shared<boost::asio::steady_timer>(loop.executor(), 1ms);
    auto done = std::make_shared<std::promise<void>>();
    timer->async_wait([timer, done](const boost::system::error_code&) { done->set_value(); });
    return done->get_future();
  });
  EXPECT_EQ(fired.wait_for(testing_support::patient(10s)), std::future_status::ready);
  EXPECT_EQ(slow->calls(), 0u);
  // Nothing answered for stalledAfter: the hasty client takes Redis as down.
  EXPECT_TRUE(eventually([&] { return hasty.states() == std::vector<bool>{true, false}; }, 20s)) << hasty.log();
  EXPECT_TRUE(patient.up());

  redis.thaw();
  EXPECT_EQ(watchedClient::awaited(slow).find_first_not_of("0123456789"), std::string::npos) << slow->first();
  EXPECT_TRUE(eventually([&] { return hasty.states() == std::vector<bool>{true, false, true}; }, 20s)) << hasty.log();
  EXPECT_EQ(hasty.call({"PING"}), "+PONG");
  EXPECT_EQ(late->calls(), 1u);  // its late reply, if any came, went nowhere
  EXPECT_EQ(hasty.stats().failed, 1u);
}

TEST(RedisClient, StopFailsWhatWaitsBeforeItReturns) {
  relay_test::redisProcess redis;
  ASSERT_EQ(redis.error(), "");
  redisLoop loop;
  watchedClient client(loop, quickOptions(redis));
  ASSERT_TRUE(eventually([&] { return client.up(); }, 20s)) << client.log();

  redis.freeze();
  auto waiting = client.send({"PING"});
  const std::size_t callsWhenStopped = loop.run([&] {
    client.client()->stop();
    return waiting->calls();
  });
  redis.thaw();
  EXPECT_EQ(callsWhenStopped, 1u);
  EXPECT_EQ(waiting->first(), "(stopped)");
  EXPECT_EQ(client.call({"PING"}), "(stopped)");
  EXPECT_EQ(client.states(), std::vector<bool>{true});  // stopping is no change to report
}

TEST(RedisClient, ASubscriptionHearsMessagesAgainAfterARestart) {
  relay_test::redisProcess redis;
  ASSERT_EQ(redis.error(), "");
  redisLoop loop;
  watchedClient subscriber(loop, quickOptions(redis));
  subscriber.subscribe("news");
  auto subscribed = [&] { return redis.call({"PUBSUB", "NUMSUB", "news"}) == "news 1"; };
  ASSERT_TRUE(eventually(subscribed, 20s)) << subscriber.log();

  const std::string first("first\0\r\nmessage", 15);
  EXPECT_EQ(redis.call({"PUBLISH", "news", first}), "1");
  EXPECT_EQ(redis.call({"PUBLISH", "other", "not for it"}), "0");
  EXPECT_TRUE(eventually([&] { return subscriber.messages() == std::vector<std::string>{first}; }));

  redis.kill();
  ASSERT_EQ(redis.start(), "");
  ASSERT_TRUE(eventually(subscribed, 20s)) << subscriber.log();
  EXPECT_EQ(redis.call({"PUBLISH", "news", "second"}), "1");
  EXPECT_TRUE(eventually([&] { return subscriber.messages() == std::vector<std::string>{first, "second"}; }));
}

TEST(RedisClientUrl, AcceptedAndRefused) {
  struct accepted {
    std::string url, host;
    std::uint16_t port;
    std::string unixPath, user, password;
    int database;
  };
  const std::vector<accepted> good = {
      {"redis://127.0.0.1", "127.0.0.1", 6379, "", "", "", 0},
      {"redis://10.0.0.5:6380/2", "10.0.0.5", 6380, "", "", "", 2},
      {"redis://:s3cret@redis.internal:7000/15", "redis.internal", 7000, "", "", "s3cret", 15},
      {"redis://relay:p%40ss%3Aw%2Fd@localhost/", "localhost", 6379, "", "relay", "p@ss:w/d", 0},
      {"redis://[::1]:6379", "::1", 6379, "", "", "", 0},
      {"redis://[fd00::5]/1", "fd00::5", 6379, "", "", "", 1},
      {"unix:///run/redis/redis.sock", "127.0.0.1", 6379, "/run/redis/redis.sock", "", "", 0},
      {"unix:///tmp/r.sock?db=3&password=x%26y", "127.0.0.1", 6379, "/tmp/r.sock", "", "x&y", 3},
  };
  for (const accepted& a : good) {
    SCOPED_TRACE(a.url);
    auto parsed = redisClient::parseUrl(a.url);
    ASSERT_TRUE(std::holds_alternative<redisClient::options>(parsed)) << std::get<std::string>(parsed);
    const redisClient::options& o = std::get<redisClient::options>(parsed);
    EXPECT_EQ(o.host, a.host);
    EXPECT_EQ(o.port, a.port);
    EXPECT_EQ(o.unixPath, a.unixPath);
    EXPECT_EQ(o.user, a.user);
    EXPECT_EQ(o.password, a.password);
    EXPECT_EQ(o.database, a.database);
  }

  const std::vector<std::string> bad = {
      "",
      "127.0.0.1:6379",
      "http://127.0.0.1",
      "rediss://127.0.0.1",
      "redis://",
      "redis://:6379",
      "redis://host:",
      "redis://host:0",
      "redis://host:65536",
      "redis://host:63a",
      "redis://host/x",
      "redis://host/-1",
      "redis://host/99999999999",
      "redis://host?db=1",
      "redis://a host",
      "redis://user@host",
      "redis://:@host",
      "redis://:%zz@host",
      "redis://:%4@host",
      "redis://::1:6379",
      "redis://[::1",
      "redis://[::1]x",
      "redis://[relay.example]:6379",
      "unix://",
      "unix://relative/path",
      "unix:///",
      "unix:///p?db=x",
      "unix:///p?db",
      "unix:///p?colour=red",
      "unix:///p?user=u",
  };
  for (const std::string& url : bad) {
    SCOPED_TRACE(url);
    auto parsed = redisClient::parseUrl(url);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_FALSE(std::get<std::string>(parsed).empty());
  }
  // A refusal never repeats the URL, which may hold a password.
  auto secret = redisClient::parseUrl("redis://:hunter2@host:99999");
  ASSERT_TRUE(std::holds_alternative<std::string>(secret));
  EXPECT_EQ(std::get<std::string>(secret).find("hunter2"), std::string::npos);
}

}  // namespace
