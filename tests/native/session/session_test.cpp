// A relay session through the real WebSocket client against the relay
// fixture: registration, keep-alive, limits, close, and the dispatch of
// relay and viewer messages with their state changes and activity lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <atomic>
#include <fstream>
#include <thread>
#include <nlohmann/json.hpp>
#include <optional>

#include "clip/clipboard_content.h"
#include "clipfmt/image.h"
#include "proto/msg.h"
#include "session_harness.h"
#include "clipfmt/dropfiles.h"
#include "support/attach_viewer.h"
#include "support/host_registration.h"
#include "support/temp_dir.h"
#include "support/test_desktop.h"

namespace {

using namespace session_tests;
using testing_support::relayFixture;
using testing_support::testUI;

using testing_support::testRegistration;
constexpr const char* firstQual = R"({"auto":true,"fps":20,"i":1,"n":7,"q":65,"type":"qual","w":1920})";

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    level_ = 1;
    ui_.reset();
  }

  // Starts a session and takes the registration and the first qual.
  void connect(const host::wsSettings& settings = sessionSettings()) {
    host::sessionDesktop desktop = desk_.forSession(&ui_, level_);
    session_.emplace(relay_.url(), settings, desktop);
    ASSERT_TRUE(relay_.accept());
    auto reg = relay_.next();
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->data, testRegistration);
    auto qual = relay_.next();
    ASSERT_TRUE(qual);
    EXPECT_EQ(qual->data, firstQual);
  }

  // Ends the session from the relay side and returns its error text.
  std::string end() {
    relay_.drop();
    auto err = session_->waitEnd();
    EXPECT_TRUE(err.has_value());
    return err ? err->message : "";
  }

  // Makes the viewer 10.0.0.9 attached (request approved, viewer on).
  void attachViewer() {
    ASSERT_TRUE(testing_support::attachViewer(relay_, ui_));
    ASSERT_TRUE(eventually([this] { return desk_.state.currentState() == host::connState::viewing; }));
  }

  // The next message that is not part of the screen stream a viewer gets
  // (frames, monitors, cursor, black-screen notes, quality reports).
  testing_support::awaited<testing_support::relayMessage> nextReply() {
    for (;;) {
      auto m = relay_.next();
      if (!m || !m->binary) {
        auto decoded = m ? proto::DecodeMsg(m->data) : std::nullopt;
        const std::string type = decoded ? decoded->Type : "";
        if (type != "mons" && type != "cur" && type != "info" && type != "qual") return m;
      }
    }
  }

  // Activity entries without their "HH:MM\t" prefix.
  std::vector<std::string> activity() {
    std::vector<std::string> out;
    for (const auto& line : desk_.state.snapshot().activity) out.push_back(line.substr(line.find('\t') + 1));
    return out;
  }

  bool logged(const std::string& text) {
    auto a = activity();
    return std::find(a.begin(), a.end(), text) != a.end();
  }

  testing_support::testDesktop desk_;  // what the capture loop streams and the window would show
  testUI& ui_ = testing_support::processUI();
  relayFixture relay_;
  std::optional<runningSession> session_;
  std::int64_t level_ = 1;  // the -level option of the next session
};

TEST_F(SessionTest, RegistersSendsQualityAndEndsCleanly) {
  connect();
  std::string request = relay_.handshakeRequest();
  for (const char* absent : {"User-Agent", "Sec-WebSocket-Protocol", "Sec-WebSocket-Extensions"})
    EXPECT_EQ(request.find(absent), std::string::npos) << request;
  EXPECT_EQ(desk_.state.currentState(), host::connState::waiting);
  EXPECT_EQ(desk_.state.snapshot().quality, "화질 2/7 (자동)");
  EXPECT_TRUE(eventually([this] { return logged("서버에 연결됨"); }));
  EXPECT_TRUE(eventually([this] { return desk_.current.get() != nullptr; }));
  EXPECT_FALSE(end().empty());
  EXPECT_EQ(desk_.current.get(), nullptr);
}

TEST_F(SessionTest, StartLevelIsClampedPerSession) {
  struct row {
    std::int64_t level;
    int index;
  };
  for (row r : {row{9, 6}, row{-3, 0}}) {
    level_ = r.level;
    session_.emplace(relay_.url(), sessionSettings(), desk_.forSession(&ui_, level_));
    ASSERT_TRUE(relay_.accept());
    (void)relay_.next();
    auto qual = proto::DecodeMsg(relay_.next()->data);
    ASSERT_TRUE(qual);
    EXPECT_EQ(qual->I, r.index);
    end();
    session_.reset();
  }
}

TEST_F(SessionTest, PongCarriesThePingPayload) {
  connect();
  for (std::string payload : {std::string("abc"), std::string(), std::string(125, 'p')}) {
    ASSERT_TRUE(relay_.ping(payload));
    EXPECT_EQ(relay_.nextPong(), payload);
  }
  end();
}

TEST_F(SessionTest, OnlyPingsKeepTheSessionAlive) {
  auto settings = fastSettings();
  settings.readTimeout = 300ms;
  connect(settings);
  // Pings every 100 ms keep it for well beyond the timeout.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(relay_.ping("k"));
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(session_->waitEnd(0ms));
  // Other messages do not move the deadline.
  for (int i = 0; i < 8 && !session_->waitEnd(0ms); ++i) {
    relay_.sendText(R"({"type":"nothing"})");
    std::this_thread::sleep_for(100ms);
  }
  auto err = session_->waitEnd(2s);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "read: i/o timeout");
  EXPECT_TRUE(relay_.waitEnded());
}

TEST_F(SessionTest, ReadLimitIsExactAndLargerMessagesCloseWith1009) {
  connect();
  ASSERT_TRUE(relay_.sendBinary(std::string(17825792, '\x07')));
  ASSERT_TRUE(relay_.ping("still"));
  EXPECT_EQ(relay_.nextPong(), "still");
  relay_.sendBinary(std::string(17825793, '\x07'));
  auto err = session_->waitEnd();
  ASSERT_TRUE(err);
  EXPECT_NE(err->message.find("1009"), std::string::npos) << err->message;
  EXPECT_TRUE(relay_.waitEnded());
  EXPECT_EQ(relay_.hostCloseCode(), 1009);
}

TEST_F(SessionTest, RelayCloseIsAnsweredWithTheSameCode) {
  connect();
  relay_.close(4001);
  EXPECT_EQ(relay_.hostCloseCode(), 4001);
  auto err = session_->waitEnd();
  ASSERT_TRUE(err);
  EXPECT_NE(err->message.find("4001"), std::string::npos) << err->message;
}

// The relay stops reading and the host's socket backs up behind a large write.
TEST_F(SessionTest, StalledWritesEndTheSession) {
  struct row {
    std::chrono::milliseconds writeTimeout, pongTimeout;
    bool ping;
    const char* error;
  };
  for (row r : {row{300ms, 30s, false, "write: i/o timeout"}, row{30s, 300ms, true, "pong: i/o timeout"}}) {
    SCOPED_TRACE(r.error);
    auto settings = sessionSettings();
    settings.writeTimeout = r.writeTimeout;
    settings.pongTimeout = r.pongTimeout;
    connect(settings);
    ASSERT_TRUE(eventually([this] { return desk_.current.get() != nullptr; }));
    auto s = desk_.current.get();
    relay_.pauseReading();
    ASSERT_FALSE(s->sendJSON({{"type", "last"}}));  // the last message the relay reads
    ASSERT_TRUE(relay_.next());
    std::string big(64 << 20, '\x01');
    std::thread writer([&] { EXPECT_EQ(s->send(host::messageKind::binary, big).message, r.error); });
    // A ping that comes while the write is stuck can only be answered after
    // it: keep pinging until one of them does (the first may come before
    // the socket has filled up).
    std::optional<host::error> err;
    for (int i = 0; i < 300 && !(err = session_->waitEnd(200ms)); ++i)
      if (r.ping) relay_.ping("stuck");
    writer.join();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, r.error);
    s.reset();
    session_.reset();
  }
}

TEST_F(SessionTest, ApprovedRequestThenViewingThenEnd) {
  connect();
  relay_.sendText(R"({"type":"req","rid":7,"ip":"10.0.0.9"})");
  ASSERT_EQ(ui_.waitRequest(), "10.0.0.9");
  auto view = desk_.state.snapshot();
  EXPECT_EQ(view.state, host::connState::asking);
  EXPECT_EQ(view.peer, "10.0.0.9");
  EXPECT_TRUE(logged("접속 요청 10.0.0.9"));
  ui_.answer(true);
  auto answer = relay_.next();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->data, R"({"rid":7,"type":"accept"})");
  ASSERT_TRUE(eventually([this] { return logged("접속 허용 10.0.0.9"); }));
  EXPECT_EQ(desk_.state.currentState(), host::connState::asking);  // until the viewer attaches

  relay_.sendText(R"({"type":"viewer","on":true})");
  ASSERT_TRUE(eventually([this] { return desk_.state.currentState() == host::connState::viewing; }));
  EXPECT_EQ(desk_.state.snapshot().peer, "10.0.0.9");
  EXPECT_EQ(ui_.balloons(), std::vector<std::string>{"원격 접속이 시작되었습니다."});
  EXPECT_TRUE(logged("접속 시작 10.0.0.9"));
  EXPECT_TRUE(desk_.current.get()->control.viewing);

  relay_.sendText(R"({"type":"viewer","on":false})");
  ASSERT_TRUE(eventually([this] { return desk_.state.currentState() == host::connState::waiting; }));
  EXPECT_TRUE(logged("접속 종료 10.0.0.9 (00:00)"));
  EXPECT_FALSE(desk_.current.get()->control.viewing);
  EXPECT_FALSE(desk_.current.get()->approved());
  end();
}

TEST_F(SessionTest, RefusedRequestReturnsToWaiting) {
  connect();
  relay_.sendText(R"({"type":"req","rid":8,"ip":"10.0.0.7"})");
  ASSERT_TRUE(ui_.waitRequest());
  ui_.answer(false);
  EXPECT_EQ(nextReply()->data, R"({"rid":8,"type":"deny"})");
  // The approval task logs the refusal before it returns to waiting.
  ASSERT_TRUE(eventually(
      [this] { return logged("접속 거절 10.0.0.7") && desk_.state.currentState() == host::connState::waiting; }));
  // Without an approval a viewer is never attached.
  relay_.sendText(R"({"type":"viewer","on":true})");
  relay_.sendText(R"({"type":"req","rid":9,"ip":"10.0.0.8"})");  // a marker: handled after the viewer message
  ASSERT_TRUE(ui_.waitRequest());
  EXPECT_EQ(desk_.state.currentState(), host::connState::asking);
  EXPECT_FALSE(logged("접속 시작 10.0.0.7"));
  ui_.answer(false);
  // The approval task has finished once it logged and returned to waiting.
  ASSERT_TRUE(eventually(
      [this] { return logged("접속 거절 10.0.0.8") && desk_.state.currentState() == host::connState::waiting; }));
  end();
}

TEST_F(SessionTest, CancelWhileAskingClosesThePopupAndDenies) {
  connect();
  relay_.sendText(R"({"type":"req","rid":7,"ip":"10.0.0.9"})");
  ASSERT_TRUE(ui_.waitRequest());
  ui_.clearPosts();
  relay_.sendText(R"({"type":"cancel","rid":99})");
  EXPECT_EQ(nextReply()->data, R"({"rid":7,"type":"deny"})");
  EXPECT_TRUE(logged("접속 요청 취소"));
  EXPECT_TRUE(logged("접속 거절 10.0.0.9"));
  EXPECT_EQ(desk_.state.currentState(), host::connState::waiting);
  auto posts = ui_.posts();
  EXPECT_NE(std::find(posts.begin(), posts.end(), testing_support::uiCall::withdrawApproval), posts.end());
  EXPECT_EQ(ui_.up(), std::nullopt) << "the popup stayed up";
  end();
}

// A session's end closes its open question: its popup does not stay up
// into the next session, where its answer would go nowhere.
TEST_F(SessionTest, TheEndOfASessionClosesItsOpenQuestion) {
  connect();
  relay_.sendText(R"({"type":"req","rid":1,"ip":"10.0.0.1"})");
  ASSERT_EQ(ui_.waitRequest(), "10.0.0.1");
  ui_.clearPosts();
  end();
  auto posts = ui_.posts();
  EXPECT_NE(std::find(posts.begin(), posts.end(), testing_support::uiCall::withdrawApproval), posts.end());
  EXPECT_EQ(ui_.up(), std::nullopt) << "the popup stayed up";
}

// A newer request replaces the open question at once: the older one is
// refused and the newer one asked, while the window shows the newer address.
TEST_F(SessionTest, ANewerRequestReplacesTheOpenQuestionAtOnce) {
  connect();
  relay_.sendText(R"({"type":"req","rid":1,"ip":"10.0.0.1"})");
  ASSERT_EQ(ui_.waitRequest(), "10.0.0.1");
  relay_.sendText(R"({"type":"req","rid":2,"ip":"10.0.0.2"})");
  EXPECT_EQ(nextReply()->data, R"({"rid":1,"type":"deny"})");
  EXPECT_EQ(ui_.up(), "10.0.0.2");
  EXPECT_TRUE(logged("접속 거절 10.0.0.1"));
  EXPECT_EQ(desk_.state.snapshot().peer, "10.0.0.2");
  ASSERT_EQ(ui_.waitRequest(), "10.0.0.2");
  EXPECT_TRUE(logged("접속 요청 10.0.0.2"));
  ui_.answer(true);
  EXPECT_EQ(nextReply()->data, R"({"rid":2,"type":"accept"})");
  end();
}

TEST_F(SessionTest, CancelWithdrawsTheNewestRequest) {
  connect();
  relay_.sendText(R"({"type":"req","rid":1,"ip":"10.0.0.1"})");
  ASSERT_EQ(ui_.waitRequest(), "10.0.0.1");
  relay_.sendText(R"({"type":"req","rid":2,"ip":"10.0.0.2"})");
  relay_.sendText(R"({"type":"cancel"})");
  // The older one went when the newer came; the relay withdrew the newer.
  EXPECT_EQ(nextReply()->data, R"({"rid":1,"type":"deny"})");
  EXPECT_EQ(nextReply()->data, R"({"rid":2,"type":"deny"})");
  // The next question is a new request, never the withdrawn one.
  relay_.sendText(R"({"type":"req","rid":3,"ip":"10.0.0.3"})");
  ASSERT_EQ(ui_.waitRequest(), "10.0.0.3");
  EXPECT_EQ(ui_.asked(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
  ui_.answer(false);
  EXPECT_EQ(nextReply()->data, R"({"rid":3,"type":"deny"})");
  EXPECT_TRUE(logged("접속 거절 10.0.0.3"));
  end();
}

TEST_F(SessionTest, AWithdrawnRequestCannotBeAllowed) {
  connect();
  // Allowed just as the cancel arrived (the click beat the popup's closing),
  // or allowed before the relay's cancel crossed the accept: either way no
  // viewer may attach on it.
  for (const bool clickAfterCancel : {true, false}) {
    SCOPED_TRACE(clickAfterCancel ? "allowed after the cancel" : "allowed before the cancel");
    relay_.sendText(R"({"type":"req","rid":1,"ip":"10.0.0.1"})");
    ASSERT_EQ(ui_.waitRequest(), "10.0.0.1");
    if (clickAfterCancel) {
      relay_.sendText(R"({"type":"cancel"})");
      ASSERT_TRUE(eventually([this] { return desk_.state.currentState() == host::connState::waiting; }));
      ui_.answer(true);
      EXPECT_EQ(nextReply()->data, R"({"rid":1,"type":"deny"})");
    } else {
      ui_.answer(true);
      EXPECT_EQ(nextReply()->data, R"({"rid":1,"type":"accept"})");
      relay_.sendText(R"({"type":"cancel"})");
    }
    relay_.sendText(R"({"type":"viewer","on":true})");
    relay_.sendText(R"({"type":"req","rid":9,"ip":"10.0.0.9"})");  // a marker: handled after the viewer message
    ASSERT_EQ(ui_.waitRequest(), "10.0.0.9");
    EXPECT_FALSE(logged("접속 시작 10.0.0.1"));
    EXPECT_FALSE(desk_.current.get()->control.viewing);
    ui_.answer(false);
    EXPECT_EQ(nextReply()->data, R"({"rid":9,"type":"deny"})");
    ASSERT_TRUE(eventually([this] { return desk_.state.currentState() == host::connState::waiting; }));
  }
  end();
}

TEST_F(SessionTest, OneSendDialogOrSendTaskAtATime) {
  tempAppData home;
  const auto offered = home.path() / "offered.txt";
  const auto picked = home.path() / "picked.txt";
  std::ofstream(offered) << "offered";
  std::ofstream(picked) << "picked";
  connect();
  attachViewer();
  // Files copied here are offered; the viewer may ask for them.
  desk_.clipboard.put({{host::cfHDROP, [&] {
                          const std::vector<std::string> paths{offered.string()};
                          auto block = clipfmt::BuildDropFiles(paths);
                          return std::string(block.begin(), block.end());
                        }()}});
  desk_.current.clipboardChanged();
  ASSERT_NE(nextReply()->data.find(R"("type":"files")"), std::string::npos);

  const int before = desk_.dialogs.shown();
  desk_.dialogs.hold(true);
  const std::shared_ptr<void> released(nullptr, [&](void*) { desk_.dialogs.hold(false); });  // also on failure
  desk_.dialogs.answer(picked.string());
  for (int i = 0; i < 30; ++i) {
    relay_.sendText(R"({"t":"get"})");
    relay_.sendText(R"({"t":"getfiles"})");
  }
  relay_.sendText(R"({"t":"ping","n":1})");  // handled after the burst
  EXPECT_EQ(nextReply()->data, R"({"n":1,"type":"pong"})");
  ASSERT_TRUE(eventually([&] { return desk_.dialogs.shown() == before + 1; }));
  desk_.dialogs.hold(false);
  // The one dialog's file, and nothing of the requests made meanwhile.
  auto announced = [&](const std::string& name) {
    auto m = nextReply();
    return m && nlohmann::json::parse(m->data).value("name", "") == name;
  };
  EXPECT_TRUE(announced("picked.txt"));
  EXPECT_EQ(nextReply()->data, R"({"id":1,"type":"fe"})");
  // Once it has ended the next request is served. The turn is given back
  // just after the end goes out: taking it (and letting go at once) shows it
  // is free.
  ASSERT_TRUE(eventually([&] { return desk_.current.get()->xfer.takeSendTurn().has_value(); }));
  relay_.sendText(R"({"t":"getfiles"})");
  EXPECT_TRUE(announced("offered.txt"));
  EXPECT_EQ(nextReply()->data, R"({"id":2,"type":"fe"})");
  EXPECT_EQ(desk_.dialogs.shown(), before + 1);
  end();
}

TEST_F(SessionTest, CancelDuringViewingKeepsTheViewer) {
  connect();
  attachViewer();
  relay_.sendText(R"({"type":"cancel"})");
  ASSERT_TRUE(eventually([this] { return logged("접속 요청 취소"); }));
  EXPECT_EQ(desk_.state.currentState(), host::connState::viewing);
  end();
}

TEST_F(SessionTest, RequestDuringViewingKeepsStateAndTheViewersAddress) {
  connect();
  attachViewer();
  ui_.autoAnswer(std::nullopt);
  relay_.sendText(R"({"type":"req","rid":2,"ip":"10.0.0.20"})");
  ASSERT_EQ(ui_.waitRequest(), "10.0.0.20");
  EXPECT_EQ(desk_.state.currentState(), host::connState::viewing);
  ui_.answer(false);
  EXPECT_EQ(nextReply()->data, R"({"rid":2,"type":"deny"})");
  ASSERT_TRUE(eventually([this] { return logged("접속 거절 10.0.0.20"); }));
  EXPECT_EQ(desk_.state.currentState(), host::connState::viewing);
  relay_.sendText(R"({"type":"viewer","on":false})");
  // The viewing that ended is the allowed viewer's, not the refused requester's.
  ASSERT_TRUE(eventually([this] { return logged("접속 종료 10.0.0.9 (00:00)"); }));
  EXPECT_FALSE(logged("접속 종료 10.0.0.20 (00:00)"));
  // The viewing has ended: a new viewer needs a new approval.
  relay_.sendText(R"({"type":"viewer","on":true})");
  relay_.sendText(R"({"type":"req","rid":3,"ip":"10.0.0.21"})");
  ASSERT_EQ(ui_.waitRequest(), "10.0.0.21");
  EXPECT_EQ(desk_.state.currentState(), host::connState::asking);
  ui_.answer(false);
  ASSERT_TRUE(eventually(
      [this] { return logged("접속 거절 10.0.0.21") && desk_.state.currentState() == host::connState::waiting; }));
  end();
}

TEST_F(SessionTest, ViewerMessagesCountOnlyWhileViewing) {
  connect();
  relay_.sendText(R"({"t":"ping","n":5})");
  relay_.sendText(R"({"type":"req","rid":1,"ip":"x"})");  // handled after the ping
  ui_.autoAnswer(true);
  auto first = relay_.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->data, R"({"rid":1,"type":"accept"})");  // no pong before it
  relay_.sendText(R"({"type":"viewer","on":true})");
  relay_.sendText(R"({"t":"ping","n":123})");
  EXPECT_EQ(nextReply()->data, R"({"n":123,"type":"pong"})");
  relay_.sendText(R"({"t":"ping"})");
  EXPECT_EQ(nextReply()->data, R"({"n":0,"type":"pong"})");
  // Relay message only, when both keys are present; "Type" counts as "type".
  relay_.sendText(R"({"type":"nothing","t":"ping","n":1})");
  relay_.sendText(R"({"Type":"nothing","t":"ping","n":2})");
  relay_.sendText(R"({"type":"","t":"ping","n":3})");
  EXPECT_EQ(nextReply()->data, R"({"n":3,"type":"pong"})");
  end();
}

TEST_F(SessionTest, QualityAndMonitorChoices) {
  connect();
  attachViewer();
  auto s = desk_.current.get();
  // The capture loop applies each choice and announces the level it leads to.
  auto nextQual = [&]() -> std::optional<nlohmann::json> {
    while (auto m = relay_.next()) {
      if (m->binary) continue;
      auto j = nlohmann::json::parse(m->data);
      if (j["type"] == "qual") return j;
    }
    return std::nullopt;
  };
  struct row {
    const char* message;
    int index;
    bool automatic;
  };
  for (row r : {row{R"({"t":"q","i":99})", 6, false}, row{R"({"t":"q","i":-5})", 0, false},
                row{R"({"t":"q","m":"auto"})", 0, true}, row{R"({"t":"q","i":3,"m":"Auto"})", 3, false},
                row{R"({"t":"q"})", 0, false}}) {
    SCOPED_TRACE(r.message);
    relay_.sendText(r.message);
    auto qual = nextQual();
    ASSERT_TRUE(qual);
    EXPECT_EQ((*qual)["i"], r.index);
    EXPECT_EQ((*qual)["auto"], r.automatic);
  }
  // A fraction is no level: the message is dropped, nothing changes and
  // nothing is announced.
  relay_.sendText(R"({"t":"q","i":1.5})");
  relay_.sendText(R"({"t":"ping","n":1})");  // handled after it
  bool ponged = false;
  while (auto m = relay_.next(500ms)) {
    if (m->binary) continue;
    auto j = nlohmann::json::parse(m->data);
    EXPECT_NE(j["type"], "qual") << m->data;
    ponged = ponged || j["type"] == "pong";
  }
  EXPECT_TRUE(ponged);
  struct monRow {
    const char* message;
    int mon;
  };
  for (monRow r : {monRow{R"({"t":"mon","i":4294967295})", -1}, monRow{R"({"t":"mon","i":1})", 1},
                   monRow{R"({"t":"mon","i":"2"})", 1}, monRow{R"({"t":"mon","i":4294967296})", 0}}) {
    SCOPED_TRACE(r.message);
    relay_.sendText(r.message);
    relay_.sendText(R"({"t":"ping","n":1})");
    EXPECT_EQ(nextReply()->data, R"({"n":1,"type":"pong"})");
    EXPECT_EQ(s->control.mon.load(), r.mon);
  }
  end();
}

TEST_F(SessionTest, MalformedMessagesAreDroppedWithoutEndingTheSession) {
  connect();
  attachViewer();
  for (const char* bad : {"not json", "[1,2]", "\"text\"", R"({"type":"viewer","on":"false"})",
                          R"({"t":"ping","n":"5"})", R"({"t":"ping","n":1e2})", "{", ""}) {
    relay_.sendText(bad);
  }
  relay_.sendBinary(std::string(1, '\x02'));
  relay_.sendBinary(std::string("\x09junk"));
  relay_.sendText(R"({"t":"ping","n":9,"n":10})");
  EXPECT_EQ(nextReply()->data, R"({"n":10,"type":"pong"})");
  EXPECT_EQ(desk_.state.currentState(), host::connState::viewing);
  // A later "on" wins.
  relay_.sendText(R"({"type":"viewer","on":true,"on":false})");
  ASSERT_TRUE(eventually([this] { return desk_.state.currentState() == host::connState::waiting; }));
  end();
}

// An approval belongs to the request the user saw. Once a newer request
// has come (refused, or still on screen), the relay's viewer on is ignored;
// only the accept of the newest request lets its viewer attach.
TEST_F(SessionTest, AnApprovalEndsWithTheNextRequest) {
  connect();
  auto req = [](int rid, const std::string& ip) {
    return R"({"type":"req","rid":)" + std::to_string(rid) + R"(,"ip":")" + ip + R"("})";
  };
  auto reply = [](int rid, const char* type) {
    return R"({"rid":)" + std::to_string(rid) + R"(,"type":")" + type + R"("})";
  };
  auto allow = [&](int rid, const std::string& ip) {
    relay_.sendText(req(rid, ip));
    ASSERT_EQ(ui_.waitRequest(), ip);
    ui_.answer(true);
    EXPECT_EQ(nextReply()->data, reply(rid, "accept"));
  };
  // The relay's viewer on, then a request whose address shows once the
  // viewer message before it has been handled.
  auto viewerOnIgnored = [&](int markerRid, const std::string& allowedIP) {
    relay_.sendText(R"({"type":"viewer","on":true})");
    relay_.sendText(req(markerRid, "10.66.0.99"));
    ASSERT_TRUE(eventually([this] { return desk_.state.snapshot().peer == "10.66.0.99"; }));
    EXPECT_FALSE(desk_.current.get()->control.viewing);
    EXPECT_FALSE(logged("접속 시작 " + allowedIP));
  };

  {
    SCOPED_TRACE("a later request refused");
    allow(1, "10.66.1.1");
    relay_.sendText(req(2, "10.66.1.2"));
    ASSERT_EQ(ui_.waitRequest(), "10.66.1.2");
    ui_.answer(false);
    EXPECT_EQ(nextReply()->data, reply(2, "deny"));
    ASSERT_TRUE(eventually([this] { return desk_.state.currentState() == host::connState::waiting; }));
    viewerOnIgnored(3, "10.66.1.1");
    ASSERT_EQ(ui_.waitRequest(), "10.66.0.99");
    ui_.answer(false);
    EXPECT_EQ(nextReply()->data, reply(3, "deny"));
  }
  {
    SCOPED_TRACE("a newer request still on screen");
    allow(4, "10.66.2.1");
    relay_.sendText(req(5, "10.66.2.2"));
    ASSERT_EQ(ui_.waitRequest(), "10.66.2.2");
    viewerOnIgnored(6, "10.66.2.1");
    EXPECT_EQ(nextReply()->data, reply(5, "deny"));
    ASSERT_EQ(ui_.waitRequest(), "10.66.0.99");
    ui_.answer(false);
    EXPECT_EQ(nextReply()->data, reply(6, "deny"));
  }
  {
    SCOPED_TRACE("the newest of two requests allowed");
    relay_.sendText(req(7, "10.66.3.1"));
    ASSERT_EQ(ui_.waitRequest(), "10.66.3.1");
    relay_.sendText(req(8, "10.66.3.2"));
    EXPECT_EQ(nextReply()->data, reply(7, "deny"));
    ASSERT_EQ(ui_.waitRequest(), "10.66.3.2");
    ui_.answer(true);
    EXPECT_EQ(nextReply()->data, reply(8, "accept"));
    relay_.sendText(R"({"type":"viewer","on":true})");
    ASSERT_TRUE(eventually([this] { return desk_.state.currentState() == host::connState::viewing; }));
    EXPECT_EQ(desk_.state.snapshot().peer, "10.66.3.2");
    EXPECT_TRUE(logged("접속 시작 10.66.3.2"));
    relay_.sendText(R"({"type":"viewer","on":false})");
    EXPECT_TRUE(eventually([this] { return logged("접속 종료 10.66.3.2 (00:00)"); }));
  }
  end();
}

TEST_F(SessionTest, RefusingAnOlderRequestLeavesTheNewerOnesState) {
  connect();
  relay_.sendText(R"({"type":"req","rid":1,"ip":"10.0.0.1"})");
  ASSERT_EQ(ui_.waitRequest(), "10.0.0.1");
  relay_.sendText(R"({"type":"req","rid":2,"ip":"10.0.0.2"})");
  // The older one is refused as the newer one comes, and the state is the newer one's.
  EXPECT_EQ(nextReply()->data, R"({"rid":1,"type":"deny"})");
  EXPECT_TRUE(logged("접속 거절 10.0.0.1"));
  EXPECT_EQ(desk_.state.currentState(), host::connState::asking);
  EXPECT_EQ(desk_.state.snapshot().peer, "10.0.0.2");
  ASSERT_EQ(ui_.waitRequest(), "10.0.0.2");
  EXPECT_TRUE(logged("접속 요청 10.0.0.2"));
  ui_.answer(true);
  EXPECT_EQ(nextReply()->data, R"({"rid":2,"type":"accept"})");
  EXPECT_TRUE(logged("접속 허용 10.0.0.2"));
  EXPECT_EQ(desk_.state.currentState(), host::connState::asking);  // until the viewer attaches
  relay_.sendText(R"({"type":"viewer","on":true})");
  ASSERT_TRUE(eventually([this] { return desk_.state.currentState() == host::connState::viewing; }));
  EXPECT_EQ(desk_.state.snapshot().peer, "10.0.0.2");
  end();
}

// Requests replaced before their question was seen are refused without a
// line each, and logged as one line between them, just before the request
// whose question opens next; only requests whose question was seen get
// lines of their own.
TEST_F(SessionTest, RequestsRefusedUnseenMakeOneActivityLine) {
  connect();
  relay_.sendText(R"({"type":"req","rid":1,"ip":"10.77.0.1"})");
  ASSERT_EQ(ui_.waitRequest(), "10.77.0.1");
  // The window is slow from here on: it opens nothing until the test looks.
  for (int rid = 2; rid <= 5; ++rid)
    relay_.sendText(R"({"type":"req","rid":)" + std::to_string(rid) + R"(,"ip":"10.77.0.)" + std::to_string(rid) +
                    R"("})");
  for (int rid = 1; rid <= 4; ++rid)
    EXPECT_EQ(nextReply()->data, R"({"rid":)" + std::to_string(rid) + R"(,"type":"deny"})");
  ASSERT_EQ(ui_.waitRequest(), "10.77.0.5");
  EXPECT_TRUE(logged("접속 요청 10.77.0.1"));
  EXPECT_TRUE(logged("접속 거절 10.77.0.1"));
  const auto a = activity();
  const auto run = std::find(a.begin(), a.end(), "접속 요청 3건 자동 거절 (마지막 10.77.0.4)");
  ASSERT_NE(run, a.end());
  EXPECT_EQ(std::next(run), std::find(a.begin(), a.end(), "접속 요청 10.77.0.5"));
  for (int n = 2; n <= 4; ++n) {
    EXPECT_FALSE(logged("접속 요청 10.77.0." + std::to_string(n)));
    EXPECT_FALSE(logged("접속 거절 10.77.0." + std::to_string(n)));
  }
  ui_.answer(false);
  EXPECT_EQ(nextReply()->data, R"({"rid":5,"type":"deny"})");
  end();
}

TEST_F(SessionTest, RequestAddressesAreCutAndCleanedBeforeTheyAreShownOrLogged) {
  connect();
  relay_.sendText(
      nlohmann::json{{"type", "req"}, {"rid", 1}, {"ip", "10.0.0.9\n2024-01-01 00:00:00  접속 허용 1.2.3.4"}}.dump());
  const std::string shown = "10.0.0.9\uFFFD2024-01-01 00:00:00  접속 허용 1.2.3.4";
  ASSERT_EQ(ui_.waitRequest(), shown);
  EXPECT_EQ(desk_.state.snapshot().peer, shown);
  EXPECT_TRUE(logged("접속 요청 " + shown));
  ui_.answer(false);
  EXPECT_EQ(nextReply()->data, R"({"rid":1,"type":"deny"})");
  ASSERT_TRUE(eventually([&] { return logged("접속 거절 " + shown); }));

  relay_.sendText(nlohmann::json{{"type", "req"}, {"rid", 2}, {"ip", std::string(4 << 20, '7')}}.dump());
  const std::string cut = std::string(host::addressLimit - 1, '7') + "\u2026";
  ASSERT_EQ(ui_.waitRequest(), cut);
  EXPECT_EQ(desk_.state.snapshot().peer, cut);
  for (const std::string& line : desk_.state.snapshot().activity) {
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_LT(line.size(), 300u);
  }
  ui_.answer(false);
  EXPECT_EQ(nextReply()->data, R"({"rid":2,"type":"deny"})");
  end();
}

// Threads of this process.
int threadCount() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// The most threads seen while the sampler lived, counting itself.
class threadPeak {
 public:
  threadPeak()
      : thread_([this] {
          while (!done_) {
            peak_ = std::max(peak_.load(), threadCount());
            std::this_thread::sleep_for(1ms);
          }
        }) {}
  ~threadPeak() { stop(); }
  int stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<int> peak_{0};
  std::thread thread_;
};

// A burst of requests costs no thread and no activity line per request,
// and leaves the real one that comes after it answerable.
TEST_F(SessionTest, ABurstOfRequestsCostsNoThreadsAndLeavesTheRealOneAnswerable) {
  connect();
  constexpr int burst = 10000;
  const std::size_t linesBefore = activity().size();
  threadPeak sampler;
  std::this_thread::sleep_for(20ms);
  const int before = threadCount();
  for (int rid = 1; rid <= burst; ++rid)
    ASSERT_TRUE(relay_.sendText(R"({"type":"req","rid":)" + std::to_string(rid) + R"(,"ip":"10.9.9.9"})"));
  relay_.sendText(R"({"type":"req","rid":99999,"ip":"10.0.0.5"})");
  // Every request of the burst is refused, as the next one replaces it.
  std::vector<int> answers(burst + 1, 0);
  for (int answered = 0; answered < burst;) {
    auto reply = nextReply();
    ASSERT_TRUE(reply) << answered << " of the burst answered";
    auto m = nlohmann::json::parse(reply->data);
    ASSERT_EQ(m["type"], "deny") << reply->data;
    if (++answers.at(m["rid"].get<int>()) == 1) ++answered;
  }
  EXPECT_EQ(std::count(answers.begin() + 1, answers.end(), 1), burst);
  EXPECT_LE(sampler.stop() - before, 0) << "threads during the burst";
  ASSERT_EQ(ui_.waitRequest(), "10.0.0.5");
  ui_.answer(true);
  EXPECT_EQ(nextReply()->data, R"({"rid":99999,"type":"accept"})");
  // Nothing of the burst was seen: it makes one line.
  EXPECT_TRUE(logged("접속 요청 10000건 자동 거절 (마지막 10.9.9.9)"));
  EXPECT_LE(activity().size() - linesBefore, 6u);
  end();
}

TEST_F(SessionTest, ABurstOfViewerEndsCostsAtMostOneThread) {
  connect();
  threadPeak sampler;
  std::this_thread::sleep_for(20ms);
  const int before = threadCount();
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(relay_.sendText(R"({"type":"viewer","on":false})"));
  relay_.sendText(R"({"type":"req","rid":1,"ip":"10.0.0.1"})");  // handled after every end
  ASSERT_TRUE(ui_.waitRequest());
  int peak = sampler.stop();
  EXPECT_LE(peak - before, 2) << "the memory hand-back and the approval thread";
  ui_.answer(false);
  end();
}

}  // namespace

namespace {

// Clipboard content crossing a session while a viewer is attached: the
// viewer's text and image (binary tag 3) reach the desktop's clipboard, a
// local change announced to the current session reaches the relay, and
// the session is current only while it lasts.
TEST_F(SessionTest, ClipboardCrossesBothWaysOnlyWhileViewing) {
  ASSERT_FALSE(desk_.current.get());
  connect();
  // The session becomes current just after the registration and the first qual.
  ASSERT_TRUE(eventually([this] { return desk_.current.get() != nullptr; }));
  desk_.clipboard.put({{host::cfUnicodeText, std::string("l\0o\0c\0a\0l\0\0\0", 12)}});
  desk_.current.clipboardChanged();
  EXPECT_EQ(desk_.clipboard.opens(), 0);  // no viewer yet: not even read

  attachViewer();
  relay_.sendText(R"({"t":"clip","s":"from\r\nviewer"})");
  // As CR LF, kept out of the clipboard history (so not read back either).
  const std::string fromViewer("f\0r\0o\0m\0\r\0\n\0v\0i\0e\0w\0e\0r\0\0\0", 26);
  ASSERT_TRUE(eventually([&] {
    const auto content = desk_.clipboard.content();
    return content.count(host::cfUnicodeText) == 1 && content.at(host::cfUnicodeText) == fromViewer;
  }));
  EXPECT_EQ(host::readClipboard(desk_.clipboard).text, "");

  std::string dib(40 + 4 * 2 * 2, '\x7f');
  const std::uint8_t header[16] = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0};
  std::copy(std::begin(header), std::end(header), dib.begin());
  std::fill(dib.begin() + 16, dib.begin() + 40, '\0');
  const auto png = clipfmt::DIBToPNG({reinterpret_cast<const std::uint8_t*>(dib.data()), dib.size()});
  ASSERT_TRUE(png.ok());
  relay_.sendBinary("\x03" + std::string(png.bytes().begin(), png.bytes().end()));
  ASSERT_TRUE(eventually([&] { return desk_.clipboard.content().count(host::cfDIB) == 1; }));
  relay_.sendBinary("\x03not a picture");
  EXPECT_EQ(nextReply()->data, R"({"msg":"이미지를 클립보드에 올리지 못했습니다","type":"note"})");

  desk_.clipboard.put({{host::cfUnicodeText, std::string("l\0o\0c\0a\0l\0\0\0", 12)}});
  desk_.current.clipboardChanged();
  EXPECT_EQ(nextReply()->data, R"({"s":"local","type":"clip"})");
  end();
  EXPECT_FALSE(desk_.current.get());
}

}  // namespace
