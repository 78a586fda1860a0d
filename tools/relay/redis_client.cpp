#include "relay/redis_client.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <hiredis/async.h>
#include <hiredis/hiredis.h>
#include <openssl/sha.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace relay {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

redisReply fromLibrary(const ::redisReply& r) {
  redisReply out;
  switch (r.type) {
    case REDIS_REPLY_STRING:
      out.type = redisReply::kind::text;
      out.text.assign(r.str, r.len);
      break;
    case REDIS_REPLY_STATUS:
      out.type = redisReply::kind::status;
      out.text.assign(r.str, r.len);
      break;
    case REDIS_REPLY_ERROR:
      out.type = redisReply::kind::error;
      out.text.assign(r.str, r.len);
      break;
    case REDIS_REPLY_INTEGER:
      out.type = redisReply::kind::integer;
      out.integer = r.integer;
      break;
    case REDIS_REPLY_ARRAY:
      out.type = redisReply::kind::array;
      out.items.reserve(r.elements);
      for (std::size_t i = 0; i < r.elements; ++i) out.items.push_back(fromLibrary(*r.element[i]));
      break;
    case REDIS_REPLY_NIL: break;
    default:
      out.type = redisReply::kind::error;
      out.text = "a reply of unknown type " + std::to_string(r.type);
      break;
  }
  return out;
}

bool isText(const ::redisReply* r) { return r && r->type == REDIS_REPLY_STRING; }

std::string sha1Hex(const std::string& text) {
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

std::string millis(std::chrono::milliseconds d) { return std::to_string(d.count()) + " ms"; }

// hiredis writes with write(2): a write to a socket whose server has gone
// raises SIGPIPE, which would end the relay. The relay has no use for the
// signal (Asio's sockets never raise it), so it is ignored process-wide.
void ignoreBrokenPipes() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

// One connection to Redis: hiredis's context and the Asio descriptor its
// socket is waited on with. hiredis says through its hooks when it wants to
// read or write; a wait is started for each, and its completion hands the
// socket back to hiredis. The socket stays hiredis's: it closes it when it
// frees the context, after the cleanup hook has released it from Asio.
//
// Whoever calls into hiredis holds a shared pointer to the connection, so
// that the hooks run during the call find it alive.
class redisClient::connection : public std::enable_shared_from_this<connection> {
 public:
  connection(redisClient& owner, ::redisAsyncContext* context, std::string where)
      : owner(&owner), context(context), socket(owner.ex_), where(std::move(where)) {}

  static void addRead(void* data) noexcept {
    auto* c = static_cast<connection*>(data);
    c->wantRead = true;
    c->waitRead();
  }
  static void delRead(void* data) noexcept { static_cast<connection*>(data)->wantRead = false; }
  static void addWrite(void* data) noexcept {
    auto* c = static_cast<connection*>(data);
    c->wantWrite = true;
    c->waitWrite();
  }
  static void delWrite(void* data) noexcept { static_cast<connection*>(data)->wantWrite = false; }

  // hiredis is freeing the context: every waiting command has had its
  // null reply. Its socket is released from Asio, which cancels the waits.
  static void cleanup(void* data) noexcept {
    auto* c = static_cast<connection*>(data);
    std::string why = c->closingWhy;
    if (why.empty()) why = c->context && c->context->err ? c->context->errstr : "closed";
    c->context = nullptr;
    c->wantRead = c->wantWrite = false;
    c->socket.release();
    if (redisClient* owner = std::exchange(c->owner, nullptr)) owner->gone(*c, why);
  }

  // A command's reply; null when the context is being freed.
  static void replied(::redisAsyncContext* context, void* reply, void* id) noexcept {
    auto* c = static_cast<connection*>(context->data);
    if (!c->unanswered.empty()) c->unanswered.pop_front();
    if (!c->owner) return;
    const auto number = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(id));
    if (!reply) {
      c->closing = true;
      c->owner->finish(number, std::string(c->stopping ? redisStopped : redisConnectionLost));
      return;
    }
    c->owner->finish(number, fromLibrary(*static_cast<::redisReply*>(reply)));
  }

  // Everything a subscription brings: the confirmation, then each message
  // as ["message", CHANNEL, PAYLOAD].
  static void messaged(::redisAsyncContext* context, void* reply, void*) noexcept {
    auto* c = static_cast<connection*>(context->data);
    const auto* r = static_cast<const ::redisReply*>(reply);
    if (!c->owner || !r || r->type != REDIS_REPLY_ARRAY || r->elements != 3) return;
    if (!isText(r->element[0]) || std::string_view(r->element[0]->str, r->element[0]->len) != "message") return;
    if (!isText(r->element[1]) || !isText(r->element[2])) return;
    c->owner->published(std::string(r->element[1]->str, r->element[1]->len),
                        std::string(r->element[2]->str, r->element[2]->len));
  }

  void waitRead() {
    if (waitingRead || !context) return;
    waitingRead = true;
    socket.async_wait(net::posix::stream_descriptor::wait_read,
                      [self = shared_from_this()](const boost::system::error_code& ec) {
                        self->waitingRead = false;
                        if (ec == net::error::operation_aborted || !self->context || !self->wantRead) return;
                        redisAsyncHandleRead(self->context);
                        if (self->context && self->wantRead) self->waitRead();
                      });
  }

  void waitWrite() {
    if (waitingWrite || !context) return;
    waitingWrite = true;
    socket.async_wait(net::posix::stream_descriptor::wait_write,
                      [self = shared_from_this()](const boost::system::error_code& ec) {
                        self->waitingWrite = false;
                        if (ec == net::error::operation_aborted || !self->context || !self->wantWrite) return;
                        redisAsyncHandleWrite(self->context);
                        if (self->context && self->wantWrite) self->waitWrite();
                      });
  }

  redisClient* owner;            // null once the context is gone
  ::redisAsyncContext* context;  // null once hiredis has freed it
  net::posix::stream_descriptor socket;
  std::string where;  // for the log: "127.0.0.1:6379", "unix:/run/redis.sock"
  bool wantRead = false, wantWrite = false, waitingRead = false, waitingWrite = false;
  bool closing = false;     // being freed: takes no command, is not freed twice
  bool stopping = false;    // freed by stop(): its commands fail with redisStopped
  std::string closingWhy;   // why the client closed it, when it did
  bool greetedAll = false;  // AUTH, SELECT and PING answered: the client is up
  std::size_t greetingsLeft = 0;
  // When each command still without its reply was sent, timed out or not:
  // hiredis answers in order, so the first is the one Redis owes longest.
  std::deque<clock::time_point> unanswered;
};

redisClient::redisClient(const net::any_io_executor& ex, options o, std::function<void(bool)> onState,
                         std::function<void(std::string_view)> log)
    : ex_(ex),
      options_(std::move(o)),
      onState_(std::move(onState)),
      log_(std::move(log)),
      redial_(ex),
      pause_(options_.reconnectMin),
      deadlines_(ex) {}

redisClient::~redisClient() { stop(); }

void redisClient::start() {
  if (started_ || stopped_) return;
  started_ = true;
  ignoreBrokenPipes();
  dial();
}

void redisClient::stop() {
  if (!stopped_) {
    stopped_ = true;
    up_ = false;
    redial_.cancel();
    deadlines_.cancel();
    deadlineArmed_ = false;
    if (resolver_) resolver_->cancel();
    candidates_.clear();
    if (std::shared_ptr<connection> c = current_) {
      c->stopping = true;
      drop(c, std::string(redisStopped));
    }
    // The connection's end failed what it carried; nothing else can wait.
    while (!waiting_.empty()) {
      waiting w = std::move(waiting_.begin()->second);
      waiting_.erase(waiting_.begin());
      fail(w, redisStopped);
    }
  }
  drain();
  subscriptions_.clear();
}

// ---- connecting ----------------------------------------------------------

void redisClient::dial() {
  if (stopped_ || current_) return;
  if (!options_.unixPath.empty()) {
    open(redisAsyncConnectUnix(options_.unixPath.c_str()), "unix:" + options_.unixPath);
    return;
  }
  boost::system::error_code ec;
  const net::ip::address literal = net::ip::make_address(options_.host, ec);
  const std::string port = std::to_string(options_.port);
  if (!ec) {
    const std::string address = literal.to_string();
    open(redisAsyncConnect(address.c_str(), options_.port),
         (literal.is_v6() ? "[" + address + "]" : address) + ":" + port);
    return;
  }
  // A name: its addresses are tried in turn, each round resolved afresh.
  // The log names the name alone, so that one reason is one line however
  // many addresses fail for it.
  if (!candidates_.empty()) {
    const std::string address = std::move(candidates_.front());
    candidates_.pop_front();
    open(redisAsyncConnect(address.c_str(), options_.port), options_.host + ":" + port);
    return;
  }
  if (!resolver_) resolver_.emplace(ex_);
  resolver_->async_resolve(
      options_.host, port,
      [weak = weak_from_this()](const boost::system::error_code& ec, const tcp::resolver::results_type& results) {
        auto self = weak.lock();
        if (!self || self->stopped_ || ec == net::error::operation_aborted) return;
        if (ec) {
          self->attemptFailed(self->options_.host + ":" + std::to_string(self->options_.port),
                              "cannot resolve the name: " + ec.message());
          return;
        }
        for (const auto& entry : results) {
          std::string address = entry.endpoint().address().to_string();
          if (std::find(self->candidates_.begin(), self->candidates_.end(), address) == self->candidates_.end())
            self->candidates_.push_back(std::move(address));
        }
        if (self->candidates_.empty()) {
          self->attemptFailed(self->options_.host + ":" + std::to_string(self->options_.port),
                              "the name has no address");
          return;
        }
        self->dial();
      });
}

void redisClient::open(::redisAsyncContext* context, std::string where) {
  if (!context) {
    attemptFailed(where, "out of memory");
    return;
  }
  if (context->err) {
    std::string why = context->errstr;
    redisAsyncFree(context);
    attemptFailed(where, why);
    return;
  }
  auto c = std::make_shared<connection>(*this, context, std::move(where));
  boost::system::error_code ec;
  c->socket.assign(context->c.fd, ec);
  if (ec) {
    redisAsyncFree(context);
    attemptFailed(c->where, "cannot wait on its socket: " + ec.message());
    return;
  }
  // A Redis that vanished without closing (a machine gone, a cable pulled)
  // is noticed by the probes, after about half a minute.
  if (options_.unixPath.empty()) redisEnableKeepAlive(&context->c);
  context->data = c.get();
  context->ev.data = c.get();
  context->ev.addRead = &connection::addRead;
  context->ev.delRead = &connection::delRead;
  context->ev.addWrite = &connection::addWrite;
  context->ev.delWrite = &connection::delWrite;
  context->ev.cleanup = &connection::cleanup;
  current_ = c;
  greet(c);
}

// The greeting goes out at once, ahead of the connection's completion:
// hiredis holds it until the socket is writable.
void redisClient::greet(const std::shared_ptr<connection>& c) {
  std::vector<std::vector<std::string>> steps;
  if (!options_.password.empty()) {
    if (options_.user.empty()) {
      steps.push_back({"AUTH", options_.password});
    } else {
      steps.push_back({"AUTH", options_.user, options_.password});
    }
  }
  if (options_.database != 0) steps.push_back({"SELECT", std::to_string(options_.database)});
  steps.push_back({"PING"});
  c->greetingsLeft = steps.size();
  for (const std::vector<std::string>& step : steps) {
    waiting w;
    w.counted = false;
    w.done = [this, c](redisResult result) { greeted(c, result); };
    send(step, std::move(w));
  }
}

void redisClient::greeted(const std::shared_ptr<connection>& c, const redisResult& result) {
  if (c != current_ || c->greetedAll || c->closing) return;
  if (const std::string* why = std::get_if<std::string>(&result)) {
    drop(c, *why == redisTimedOut ? "no answer within " + millis(options_.commandTimeout) : *why);
    return;
  }
  const redisReply& reply = std::get<redisReply>(result);
  if (reply.type == redisReply::kind::error) {
    drop(c, "refused: " + reply.text);
    return;
  }
  if (--c->greetingsLeft > 0) return;
  c->greetedAll = true;
  up_ = true;
  pause_ = options_.reconnectMin;
  candidates_.clear();
  lastReason_.clear();
  say("connected to Redis at " + c->where);
  report(true);
  for (const auto& subscription : subscriptions_) sendSubscribe(*c, subscription.first);
}

void redisClient::attemptFailed(const std::string& where, const std::string& why) {
  std::string reason = "cannot connect to Redis at " + where + ": " + why;
  if (reason != lastReason_) {
    lastReason_ = std::move(reason);
    say(lastReason_);
  }
  if (stopped_) return;
  if (candidates_.empty()) {
    redialLater();
    return;
  }
  // The name's next address at once; posted, since this may run inside
  // hiredis freeing the last attempt's context.
  net::post(ex_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->dial();
  });
}

// Runs in hiredis's cleanup hook: the context is being freed.
void redisClient::gone(connection& c, const std::string& why) {
  if (current_.get() != &c) return;
  current_.reset();  // whoever called into hiredis still holds it
  if (stopped_) return;
  if (!c.greetedAll) {
    attemptFailed(c.where, why);
    return;
  }
  up_ = false;
  lastReason_ = "lost the connection to Redis at " + c.where + ": " + why;
  say(lastReason_);
  report(false);
  redialLater();
}

void redisClient::drop(std::shared_ptr<connection> c, std::string why) {
  if (!c->context || c->closing) return;
  c->closing = true;
  c->closingWhy = std::move(why);
  // Inside one of its own callbacks hiredis frees the context as soon as
  // that callback returns; elsewhere, now.
  redisAsyncFree(c->context);
}

void redisClient::redialLater() {
  redial_.expires_after(pause_);
  pause_ = std::min(pause_ * 2, options_.reconnectMax);
  redial_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->dial();
  });
}

// ---- commands ------------------------------------------------------------

void redisClient::command(std::vector<std::string> args, std::function<void(redisResult)> done) {
  waiting w;
  w.done = [this, done = std::move(done)](redisResult result) {
    deliver([done, result = std::move(result)] {
      if (done) done(result);
    });
  };
  if (stopped_) {
    fail(w, redisStopped);
  } else if (!up_) {
    fail(w, redisNotConnected);
  } else {
    send(args, std::move(w));
  }
}

void redisClient::script(const std::string& source, std::vector<std::string> keys, std::vector<std::string> args,
                         std::function<void(redisResult)> done) {
  auto call = [&](std::string name, std::string script) {
    std::vector<std::string> words = {std::move(name), std::move(script), std::to_string(keys.size())};
    words.insert(words.end(), keys.begin(), keys.end());
    words.insert(words.end(), args.begin(), args.end());
    return words;
  };
  std::vector<std::string> bySha = call("EVALSHA", sha1Hex(source));
  std::vector<std::string> bySource = call("EVAL", source);
  command(std::move(bySha), [weak = weak_from_this(), bySource = std::move(bySource),
                             done = std::move(done)](redisResult result) mutable {
    const redisReply* error = replyOf(result, redisReply::kind::error);
    auto self = weak.lock();
    if (self && error && error->text.starts_with("NOSCRIPT")) {
      self->command(std::move(bySource), std::move(done));
      return;
    }
    if (done) done(std::move(result));
  });
}

void redisClient::subscribe(std::string channel, std::function<void(std::string)> onMessage) {
  auto [at, fresh] = subscriptions_.insert_or_assign(std::move(channel), std::move(onMessage));
  if (fresh && up_ && current_) sendSubscribe(*current_, at->first);
}

void redisClient::sendSubscribe(connection& c, const std::string& channel) {
  if (!c.context || c.closing) return;
  std::array<const char*, 2> argv = {"SUBSCRIBE", channel.data()};
  const std::array<std::size_t, 2> lengths = {9, channel.size()};
  if (redisAsyncCommandArgv(c.context, &connection::messaged, nullptr, 2, argv.data(), lengths.data()) != REDIS_OK)
    say("cannot subscribe to a Redis channel: the connection is closing");
}

void redisClient::send(const std::vector<std::string>& args, waiting w) {
  connection* c = current_.get();
  if (args.empty()) {
    // Redis does not answer an empty command at all.
    fail(w, redisNoCommand);
    return;
  }
  if (!c || !c->context || c->closing) {
    fail(w, redisNotConnected);
    return;
  }
  std::vector<const char*> argv;
  std::vector<std::size_t> lengths;
  argv.reserve(args.size());
  lengths.reserve(args.size());
  for (const std::string& a : args) {
    argv.push_back(a.data());
    lengths.push_back(a.size());
  }
  const std::uint64_t id = nextId_++;
  if (redisAsyncCommandArgv(c->context, &connection::replied, reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)),
                            static_cast<int>(args.size()), argv.data(), lengths.data()) != REDIS_OK) {
    fail(w, redisConnectionLost);
    return;
  }
  w.sent = clock::now();
  w.deadline = w.sent + options_.commandTimeout;
  c->unanswered.push_back(w.sent);
  waiting_.emplace(id, std::move(w));
  armDeadline();
}

void redisClient::finish(std::uint64_t id, redisResult result) {
  auto at = waiting_.find(id);
  if (at == waiting_.end()) return;  // timed out already: its late reply goes nowhere
  waiting w = std::move(at->second);
  waiting_.erase(at);
  if (w.counted) {
    if (const redisReply* reply = std::get_if<redisReply>(&result)) {
      ++stats_.answered;
      if (reply->type == redisReply::kind::error) ++stats_.errors;
      stats_.lastRoundTrip = std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - w.sent);
      stats_.roundTripTotal += stats_.lastRoundTrip;
    } else {
      ++stats_.failed;
    }
  }
  w.done(std::move(result));
}

void redisClient::fail(waiting& w, std::string_view why) {
  if (w.counted) ++stats_.failed;
  w.done(std::string(why));
}

void redisClient::published(const std::string& channel, std::string message) {
  deliver([this, channel, message = std::move(message)] {
    auto at = subscriptions_.find(channel);
    if (at == subscriptions_.end() || !at->second) return;
    auto onMessage = at->second;  // it may subscribe again from inside
    onMessage(message);
  });
}

// ---- deadlines -----------------------------------------------------------

void redisClient::armDeadline() {
  if (stopped_) return;
  std::optional<clock::time_point> next;
  if (!waiting_.empty()) next = waiting_.begin()->second.deadline;
  if (current_ && !current_->unanswered.empty()) {
    const clock::time_point stalled = current_->unanswered.front() + options_.stalledAfter;
    if (!next || stalled < *next) next = stalled;
  }
  if (!next || (deadlineArmed_ && deadlineAt_ <= *next)) return;
  deadlineArmed_ = true;
  deadlineAt_ = *next;
  deadlines_.expires_at(*next);
  deadlines_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    if (ec == net::error::operation_aborted) return;  // stopped, or set for sooner
    auto self = weak.lock();
    if (!self || self->stopped_) return;
    self->deadlineArmed_ = false;
    self->expire();
  });
}

void redisClient::expire() {
  const clock::time_point now = clock::now();
  // In the order sent, which is the order of their deadlines.
  while (!waiting_.empty() && waiting_.begin()->second.deadline <= now) {
    waiting w = std::move(waiting_.begin()->second);
    waiting_.erase(waiting_.begin());
    fail(w, redisTimedOut);
  }
  if (std::shared_ptr<connection> c = current_;
      c && !c->unanswered.empty() && now - c->unanswered.front() >= options_.stalledAfter) {
    drop(c,
         "no answer for " + millis(std::chrono::duration_cast<std::chrono::milliseconds>(now - c->unanswered.front())));
  }
  armDeadline();
}

// ---- callbacks -----------------------------------------------------------

void redisClient::deliver(std::function<void()> call) {
  ready_.push_back(std::move(call));
  if (drainPosted_) return;
  drainPosted_ = true;
  net::post(ex_, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->drainPosted_ = false;
    self->drain();
  });
}

void redisClient::drain() {
  while (!ready_.empty()) {
    std::function<void()> call = std::move(ready_.front());
    ready_.pop_front();
    call();
  }
}

void redisClient::report(bool up) {
  if (up == reportedUp_) return;
  reportedUp_ = up;
  if (onState_) {
    deliver([this, up] {
      if (onState_) onState_(up);
    });
  }
}

void redisClient::say(const std::string& line) {
  if (log_) deliver([this, line] { log_(line); });
}

}  // namespace relay
