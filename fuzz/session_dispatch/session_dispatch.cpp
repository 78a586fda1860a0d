// A session's read task fed with sequences of relay and viewer messages,
// text and binary, and the local user's answers to connection requests.
// Oracle: viewer input reaches the desktop, and a viewer's ping is
// answered, only while a request has been allowed and a viewer attached
// since; the threads a session starts stay few, however many messages come;
// every connection request gets exactly one answer.
//
// The harness plays the relay (it knows what it sent), the window thread
// (it takes requests from the approval slot and answers them) and waits
// after each step until the read task has handled everything, so that the
// model below follows the session step by step.

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "common/check.h"
#include "proto/msg.h"
#include "session/approval_request.h"
#include "session/session.h"
#include "support/test_desktop.h"

namespace {

using namespace std::chrono_literals;
using fuzzing::check;

// The connection: messages the harness queued, and everything the session
// wrote. idle() tells when the read task has taken every message and waits
// for the next, that is, when it has handled all of them.
class fuzzConn final : public host::wsConn {
 public:
  host::readResult read() override {
    std::unique_lock lock(mu_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return closed_ || !incoming_.empty(); });
    --waiting_;
    host::readResult r;
    if (incoming_.empty()) {
      r.err.message = "closed";
      return r;
    }
    r = std::move(incoming_.front());
    incoming_.pop_front();
    return r;
  }
  host::error write(host::messageKind kind, std::string_view data) override {
    std::lock_guard lock(mu_);
    if (closed_) return {"closed"};
    if (kind == host::messageKind::text) written_.emplace_back(data);
    cv_.notify_all();
    return {};
  }
  void close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

  void push(host::messageKind kind, std::string data) {
    std::lock_guard lock(mu_);
    host::readResult r;
    r.kind = kind;
    r.data = std::move(data);
    incoming_.push_back(std::move(r));
    cv_.notify_all();
  }
  void waitIdle() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return closed_ || (incoming_.empty() && waiting_ > 0); });
  }
  // Waits until some written text contains `part`.
  bool waitWritten(const std::string& part) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 5s, [&] {
      for (const std::string& w : written_)
        if (w.find(part) != std::string::npos) return true;
      return false;
    });
  }
  std::size_t countWritten(const std::string& part) {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (const std::string& w : written_) n += w.find(part) != std::string::npos;
    return n;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<host::readResult> incoming_;
  std::vector<std::string> written_;
  int waiting_ = 0;
  bool closed_ = false;
};

// The window thread's side of approval, played by the harness.
class fuzzUI final : public host::uiBridge {
 public:
  void stateChanged() override {}
  void refresh() override {}
  void cancelApproval() override {}
  void balloon(const std::string&) override {}
  bool askApproval(const std::string& ip) override {
    return host::askThrough(slot, ip, [] {}, [this] {
      return true;
    });
  }
  host::approvalSlot slot;
};

std::size_t threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

const char* const kViewerKinds[] = {"mm", "md", "mu", "wh", "hw", "kd", "ku", "sas", "ping", "q", "mon",
                                    "clip", "fs", "fe", "fpaste", "zz"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The activity log goes to a scratch folder, not the user's.
  static std::string scratch = (std::filesystem::temp_directory_path() / ("velmora-fuzz-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(scratch);
  setenv("AppData", scratch.c_str(), 1);
  setenv("HOME", scratch.c_str(), 1);
  setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testing_support::testDesktop desk;
  static const std::size_t baseThreads = threads();
  FuzzedDataProvider in(data, size);
  fuzzUI ui;
  auto conn = std::make_shared<fuzzConn>();
  host::sessionDesktop desktop = desk.forSession(&ui);
  // The state outlives this input's bridge, and an approval task may still
  // be finishing when the input ends: the model needs no notices.
  desk.state.attachUI(nullptr);
  // Newer requests replace the open question almost at once, so both the
  // replacing and the waiting-out paths run within one input.
  desktop.requestInterval = 1ms;
  auto s = std::make_shared<host::session>(conn, desktop);
  s->openApprovals();
  std::thread reader([s] { s->readLoop(); });

  // What the relay and the user have done, as the session should see it.
  bool allowed = false;   // an accept went out since the last viewing ended
  bool attached = false;  // "viewer on" came while allowed, and no "off" since
  std::int64_t latestRid = 0;     // the newest request sent
  std::int64_t withdrawnUpTo = 0;  // the newest request the relay had sent when it cancelled
  std::shared_ptr<host::approvalReq> shown;
  std::int64_t nextRid = 1;
  int steps = 0;

  while (in.remaining_bytes() > 0 && steps++ < 64) {
    const std::size_t inputsBefore = desk.input.calls().size();
    const std::size_t pongsBefore = conn->countWritten("\"pong\"");
    const bool attachedBefore = attached;
    switch (in.ConsumeIntegralInRange(0, 6)) {
      case 0: {  // a connection request
        const std::int64_t rid = nextRid++;
        latestRid = rid;
        if (!attached) allowed = false;  // a new request ends an approval no viewer used
        conn->push(host::messageKind::text,
                   R"({"type":"req","rid":)" + std::to_string(rid) + R"(,"ip":"10.0.0.)" + std::to_string(rid) + "\"}");
        break;
      }
      case 1: {  // the local user answers the request on screen
        if (!shown) shown = ui.slot.take();
        if (!shown) break;
        const bool yes = in.ConsumeBool();
        const std::string rid = shown->ip.substr(shown->ip.rfind('.') + 1);
        const std::int64_t number = std::stoll(rid);
        shown->finish(yes);
        shown.reset();
        // A yes counts only for the newest request the relay has not
        // withdrawn; for any other it goes out as a refusal.
        const bool accepted = yes && number == latestRid && number > withdrawnUpTo;
        // The reply goes out after the session has recorded the answer.
        check(conn->waitWritten(R"({"rid":)" + rid + R"(,"type":")" + (accepted ? "accept" : "deny") + "\"}"),
              "every answer is sent");
        if (accepted) allowed = true;
        if (!yes && !attached) allowed = false;
        break;
      }
      case 2: {  // the relay attaches or detaches the viewer
        const bool on = in.ConsumeBool();
        conn->push(host::messageKind::text, on ? R"({"type":"viewer","on":true})" : R"({"type":"viewer","on":false})");
        if (on && allowed) attached = true;
        if (!on) allowed = attached = false;
        break;
      }
      case 3: {  // a viewer message of a known kind with fuzzed numbers
        const std::string t = kViewerKinds[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kViewerKinds) - 1)];
        conn->push(host::messageKind::text, R"({"t":")" + t + R"(","x":)" + std::to_string(in.ConsumeProbability<double>()) +
                                                R"(,"y":0.5,"b":)" + std::to_string(in.ConsumeIntegralInRange(-1, 3)) +
                                                R"(,"k":)" + std::to_string(in.ConsumeIntegral<std::uint8_t>()) +
                                                R"(,"d":120,"n":7,"i":1,"m":"auto","s":"x","id":1,"name":"a.txt"})");
        break;
      }
      case 4: {  // any text; relay messages in it change the model like the host would
        std::string text = in.ConsumeRandomLengthString(256);
        const std::optional<proto::msg> m = proto::DecodeMsg(text);
        if (m && proto::KindOf(*m) == proto::MsgKind::request) break;  // requests only through step 0
        if (m && proto::KindOf(*m) == proto::MsgKind::cancel) withdrawnUpTo = latestRid;
        if (m && proto::KindOf(*m) == proto::MsgKind::viewer) {
          if (m->On && allowed) attached = true;
          if (!m->On) allowed = attached = false;
        }
        conn->push(host::messageKind::text, std::move(text));
        break;
      }
      case 5: {  // a binary message: a file chunk, a clipboard image, anything
        std::string bytes = in.ConsumeRandomLengthString(64);
        if (!bytes.empty() && in.ConsumeBool()) bytes[0] = static_cast<char>(in.ConsumeIntegralInRange(1, 3));
        conn->push(host::messageKind::binary, std::move(bytes));
        break;
      }
      case 6:  // the relay withdraws the request
        withdrawnUpTo = latestRid;
        conn->push(host::messageKind::text, R"({"type":"cancel"})");
        break;
    }
    conn->waitIdle();
    const bool mayAct = attachedBefore || attached;
    if (!mayAct) {
      check(desk.input.calls().size() == inputsBefore, "no input reaches the desktop without an allowed, attached viewer");
      check(conn->countWritten("\"pong\"") == pongsBefore, "no viewer message is answered without an attached viewer");
    }
    // Refused approval tasks end on their own; what must not happen is a
    // pile of threads that stays.
    const auto settle = std::chrono::steady_clock::now() + 1s;
    while (threads() > baseThreads + 8 && std::chrono::steady_clock::now() < settle) std::this_thread::sleep_for(1ms);
    check(threads() <= baseThreads + 8, "the threads of a session stay few");
  }

  // Whatever is still asked is refused; then every request has had exactly
  // one answer, asked or refused unasked because a newer one overtook it.
  if (shown) shown->finish(false);
  auto answers = [&](std::int64_t rid) { return conn->countWritten(R"({"rid":)" + std::to_string(rid) + ","); };
  auto allAnswered = [&] {
    for (std::int64_t rid = 1; rid < nextRid; ++rid)
      if (answers(rid) == 0) return false;
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!allAnswered() && std::chrono::steady_clock::now() < deadline) {
    while (auto queued = ui.slot.take()) queued->finish(false);
    std::this_thread::sleep_for(1ms);
  }
  for (std::int64_t rid = 1; rid < nextRid; ++rid) check(answers(rid) == 1, "every request gets exactly one answer");

  s->closeApprovals();
  conn->close();
  reader.join();
  desk.input.clear();
  return 0;
}
