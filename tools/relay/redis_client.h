// The relay's connection to Redis: hiredis's asynchronous client driven by
// the relay's own Asio loop (its socket waited on with a stream
// descriptor), so that no Redis call ever blocks the loop and a slow or
// absent Redis holds nothing else back. It dials again after every loss,
// with a pause that doubles after each failed attempt; commands given while
// it is down fail at once.
//
// Runs on the relay's one network thread: every call, and every callback it
// makes, is on the thread that runs the executor given to the constructor.
// Made with std::make_shared. Callbacks, the log's included, never run
// inside a call to the client: they are posted, in order; only stop() runs
// what is still owed before it returns.
#pragma once

#include <utility>  // Boost 1.74's asio headers need std::exchange declared first

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "relay/redis_reply.h"

struct redisAsyncContext;  // hiredis's

namespace relay {

class redisClient : public std::enable_shared_from_this<redisClient> {
 public:
  using clock = std::chrono::steady_clock;

  struct options {
    std::string host = "127.0.0.1";  // an IP address, or a name resolved before each round of attempts
    std::uint16_t port = 6379;
    std::string unixPath;  // when set, the socket at this path instead of host and port
    std::string user;      // with a password: the ACL user to authenticate as
    std::string password;
    int database = 0;
    std::chrono::milliseconds reconnectMin{100}, reconnectMax{5000};
    // A command with no reply after this fails with redisTimedOut (its reply,
    // if it ever comes, is dropped); the greeting of a new connection (AUTH,
    // SELECT, PING) must be answered within it too.
    std::chrono::milliseconds commandTimeout{2000};
    // A connection that has had a command waiting this long with nothing
    // answered is taken as stalled: it is closed, the client reports itself
    // down and dials again. Until then late replies are dropped as they come,
    // but their commands still sit in the library's buffers.
    std::chrono::milliseconds stalledAfter{10000};
  };

  // "redis://[[USER]:PASSWORD@]HOST[:PORT][/DB]" (an IPv6 address in
  // brackets) or "unix:///PATH[?db=N][&password=P]"; the user and the
  // password %-encoded where needed. A message when malformed.
  [[nodiscard]] static std::variant<options, std::string> parseUrl(std::string_view url);

  // `onState` hears of each change between up (connected, authenticated,
  // database selected, answering) and down; `log` gets one line when the
  // connection is made or lost and when the reason it cannot be made
  // changes, never one per attempt or per command.
  redisClient(const boost::asio::any_io_executor& ex, options o, std::function<void(bool up)> onState = {},
              std::function<void(std::string_view)> log = {});
  ~redisClient();
  redisClient(const redisClient&) = delete;
  redisClient& operator=(const redisClient&) = delete;

  // Dials, and dials again after every loss; reports up once the greeting
  // (AUTH and SELECT when configured, then PING) has been answered.
  void start();
  // Closes for good. Every command still waiting fails with redisStopped,
  // and every callback owed runs, before this returns; no state change is
  // reported and no message delivered after it.
  void stop();
  [[nodiscard]] bool up() const { return up_; }

  // Sends a command (binary-safe arguments, the first the command's name);
  // `done` gets the reply or why there is none: redisNotConnected while
  // down, redisTimedOut, redisConnectionLost.
  void command(std::vector<std::string> args, std::function<void(redisResult)> done);
  // Runs a Lua script by its SHA1 (EVALSHA), sending the source (EVAL) when
  // Redis does not have it (NOSCRIPT: a restarted Redis has none).
  void script(const std::string& source, std::vector<std::string> keys, std::vector<std::string> args,
              std::function<void(redisResult)> done);
  // Messages published on `channel` go to `onMessage`, now and after every
  // reconnection (messages published while down are lost: Redis keeps none).
  // A subscribed connection takes no other commands: use a client of its own.
  void subscribe(std::string channel, std::function<void(std::string message)> onMessage);

  // For the relay's metrics. Commands answered (errors included), failed
  // without an answer, errors among the answers, and round trips.
  struct statistics {
    std::uint64_t answered = 0, failed = 0, errors = 0;
    std::chrono::microseconds lastRoundTrip{0};
    std::chrono::microseconds roundTripTotal{0};  // over the answered ones: the average's numerator
  };
  [[nodiscard]] statistics stats() const { return stats_; }

 private:
  class connection;
  struct waiting {
    std::function<void(redisResult)> done;  // the client's own code; it hands results on with deliver()
    clock::time_point sent, deadline;
    bool counted = true;  // in the statistics (the greeting is not)
  };

  void dial();
  void open(::redisAsyncContext* context, std::string where);
  void attemptFailed(const std::string& where, const std::string& why);
  void greet(const std::shared_ptr<connection>& c);
  void greeted(const std::shared_ptr<connection>& c, const redisResult& result);
  void gone(connection& c, const std::string& why);
  void drop(std::shared_ptr<connection> c, std::string why);
  void redialLater();
  void sendSubscribe(connection& c, const std::string& channel);

  // Sends on the current connection; on failure `w.done` gets the reason.
  void send(const std::vector<std::string>& args, waiting w);
  void finish(std::uint64_t id, redisResult result);
  void fail(waiting& w, std::string_view why);
  void published(const std::string& channel, std::string message);
  void armDeadline();
  void expire();

  void deliver(std::function<void()> call);
  void drain();
  void report(bool up);
  void say(const std::string& line);

  boost::asio::any_io_executor ex_;
  options options_;
  std::function<void(bool)> onState_;
  std::function<void(std::string_view)> log_;

  bool started_ = false, stopped_ = false, up_ = false, reportedUp_ = false;
  std::shared_ptr<connection> current_;  // connecting or up
  std::deque<std::string> candidates_;   // the host name's addresses not yet tried in this round
  std::optional<boost::asio::ip::tcp::resolver> resolver_;
  boost::asio::steady_timer redial_;
  std::chrono::milliseconds pause_;  // before the next round of attempts
  std::string lastReason_;           // the last failure logged, so each is logged once

  std::map<std::uint64_t, waiting> waiting_;  // by number: in the order sent, and so of deadline
  std::uint64_t nextId_ = 1;
  boost::asio::steady_timer deadlines_;
  bool deadlineArmed_ = false;
  clock::time_point deadlineAt_{};

  std::map<std::string, std::function<void(std::string)>> subscriptions_;
  std::deque<std::function<void()>> ready_;  // callbacks owed, run by drain()
  bool drainPosted_ = false;
  statistics stats_;
};

}  // namespace relay
