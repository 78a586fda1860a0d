// A session's read task fed with sequences of relay and viewer messages,
// text and binary, and the local user's answers to connection requests.
// Oracle: viewer input reaches the desktop, and a viewer's ping is
// answered, only while the session lets a viewer on (whether it should is
// the admission machine's, fuzzed on its own in fuzz/admission); the
// threads a session starts stay few, however many messages come; every
// connection request gets exactly one answer.
//
// The harness plays the relay (it knows what it sent) and the window
// thread (it answers the question up), and waits after each step until the
// read task has handled everything.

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
#include <optional>
#include <utility>

#include "common/check.h"
#include "proto/msg.h"
#include "session/session.h"
#include "support/temp_dir.h"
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
  host::error send(host::messageKind kind, std::string_view data) override {
    std::lock_guard lock(mu_);
    if (closed_) return {"closed"};
    if (kind == host::messageKind::text) written_.emplace_back(data);
    cv_.notify_all();
    return {};
  }
  bool sending() const override { return false; }  // a write never waits here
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
  void balloon(const std::string&) override {}
  bool showApproval(host::approvalQuestion question) override {
    std::lock_guard lock(mu_);
    up_ = std::move(question);
    return true;
  }
  void withdrawApproval(std::uint64_t ticket) override {
    std::lock_guard lock(mu_);
    if (up_ && up_->ticket == ticket) up_.reset();
  }
  // Takes the question up, if any.
  std::optional<host::approvalQuestion> take() {
    std::lock_guard lock(mu_);
    return std::exchange(up_, std::nullopt);
  }

 private:
  std::mutex mu_;
  std::optional<host::approvalQuestion> up_;
};

std::size_t threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

const char* const kViewerKinds[] = {"mm",   "md", "mu",  "wh",   "hw", "kd", "ku",     "sas",
                                    "ping", "q",  "mon", "clip", "fs", "fe", "fpaste", "zz"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The activity log goes to a scratch folder, not the user's.
  static const testing_support::tempDir scratch("velmora-fuzz");
  for (const char* variable : {"AppData", "HOME", "XDG_CONFIG_HOME"}) setenv(variable, scratch.path().c_str(), 1);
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
  auto s = std::make_shared<host::session>(conn, desktop);
  std::thread reader([s] { s->readLoop(); });

  std::int64_t nextRid = 1;
  int steps = 0;

  while (in.remaining_bytes() > 0 && steps++ < 64) {
    const std::size_t inputsBefore = desk.input.calls().size();
    const std::size_t pongsBefore = conn->countWritten("\"pong\"");
    const bool attachedBefore = s->control.viewing;
    switch (in.ConsumeIntegralInRange(0, 6)) {
      case 0: {  // a connection request
        const std::int64_t rid = nextRid++;
        conn->push(host::messageKind::text,
                   R"({"type":"req","rid":)" + std::to_string(rid) + R"(,"ip":"10.0.0.)" + std::to_string(rid) + "\"}");
        break;
      }
      case 1: {  // the local user sees, or answers, the question up
        std::optional<host::approvalQuestion> up = ui.take();
        if (!up) break;
        const int what = in.ConsumeIntegralInRange(0, 2);
        if (what == 0) {
          up->reply(host::approvalReply::opened);
          ui.showApproval(std::move(*up));  // still up
          break;
        }
        const std::string rid = up->ip.substr(up->ip.rfind('.') + 1);
        up->reply(what == 1 ? host::approvalReply::allowed : host::approvalReply::refused);
        check(conn->waitWritten(R"({"rid":)" + rid + ","), "every answer is sent");
        break;
      }
      case 2: {  // the relay attaches or detaches the viewer
        const bool on = in.ConsumeBool();
        conn->push(host::messageKind::text, on ? R"({"type":"viewer","on":true})" : R"({"type":"viewer","on":false})");
        break;
      }
      case 3: {  // a viewer message of a known kind with fuzzed numbers
        const std::string t = kViewerKinds[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kViewerKinds) - 1)];
        conn->push(host::messageKind::text, R"({"t":")" + t + R"(","x":)" +
                                                std::to_string(in.ConsumeProbability<double>()) + R"(,"y":0.5,"b":)" +
                                                std::to_string(in.ConsumeIntegralInRange(-1, 3)) + R"(,"k":)" +
                                                std::to_string(in.ConsumeIntegral<std::uint8_t>()) +
                                                R"(,"d":120,"n":7,"i":1,"m":"auto","s":"x","id":1,"name":"a.txt"})");
        break;
      }
      case 4: {  // any text; relay messages in it change the model like the host would
        std::string text = in.ConsumeRandomLengthString(256);
        const std::optional<proto::msg> m = proto::DecodeMsg(text);
        if (m && proto::KindOf(*m) == proto::MsgKind::request) break;  // requests only through step 0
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
        conn->push(host::messageKind::text, R"({"type":"cancel"})");
        break;
    }
    conn->waitIdle();
    const bool mayAct = attachedBefore || s->control.viewing;
    if (!mayAct) {
      check(desk.input.calls().size() == inputsBefore,
            "no input reaches the desktop without an allowed, attached viewer");
      check(conn->countWritten("\"pong\"") == pongsBefore, "no viewer message is answered without an attached viewer");
    }
    // Refused approval tasks end on their own; what must not happen is a
    // pile of threads that stays.
    const auto settle = std::chrono::steady_clock::now() + 1s;
    while (threads() > baseThreads + 8 && std::chrono::steady_clock::now() < settle) std::this_thread::sleep_for(1ms);
    check(threads() <= baseThreads + 8, "the threads of a session stay few");
  }

  // Whatever is still asked is refused; then every request has had exactly
  // one answer, asked or refused as a newer one replaced it.
  if (std::optional<host::approvalQuestion> up = ui.take()) up->reply(host::approvalReply::refused);
  auto answers = [&](std::int64_t rid) { return conn->countWritten(R"({"rid":)" + std::to_string(rid) + ","); };
  for (std::int64_t rid = 1; rid < nextRid; ++rid) {
    check(conn->waitWritten(R"({"rid":)" + std::to_string(rid) + ","), "every request gets an answer");
    check(answers(rid) == 1, "every request gets exactly one answer");
  }

  s->endAdmission();
  conn->close();
  reader.join();
  s->waitAnswersWritten();
  desk.input.clear();
  return 0;
}
