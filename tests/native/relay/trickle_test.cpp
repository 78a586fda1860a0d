// A message costs the relay only the bytes of it that have arrived: a frame
// header that announces the largest message, then a byte now and then,
// must not make the relay set aside what was announced. Measured as the
// relay process's resident memory, which is what such connections would
// exhaust.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "proto/limits.h"
#include "relay/link.h"
#include "relay_client.h"
#include "relay_process.h"
#include "support/raw_relay.h"

namespace {

using namespace std::chrono_literals;
using relay_test::client;
using relay_test::relayProcess;
namespace closeCode = relay::closeCode;

// A registered host and how far it has written its one long message.
struct trickler {
  std::string id;
  client host;
  std::unique_ptr<client> viewer;  // its own viewer, allowed by itself
  std::size_t sent = 0;
};

bool attachOwnViewer(trickler& t, std::uint16_t port) {
  t.viewer = std::make_unique<client>();
  if (!t.viewer->connect(port) || !t.viewer->hello("viewer", t.id)) return false;
  auto request = t.host.next();
  if (!request) return false;
  const std::string rid = request->data.substr(request->data.find("\"rid\":") + 6);
  return t.host.text(R"({"type":"accept","rid":)" + rid.substr(0, rid.find_first_not_of("0123456789")) + "}") &&
         t.viewer->next() && t.viewer->next() && t.host.next();  // waiting, accepted, viewer on
}

// Every message goes through the relay's one thread, in order: once a
// viewer's question has been answered, what the tricklers sent before it
// has been read.
void roundTrip(std::uint16_t port) {
  client probe;
  ASSERT_TRUE(probe.connect(port) && probe.hello("viewer", "999999999"));
  ASSERT_EQ(probe.closeCode(), closeCode::kNoHost);
}

TEST(RelayMemory, ATrickledLongMessageCostsOnlyWhatArrived) {
  relayProcess relay({"--hellos-per-address", "0"});
  ASSERT_NE(relay.port(), 0) << relay.output();
  // Hosts with no viewer, and hosts with a viewer of their own: a stranger
  // can be both ends.
  constexpr int alone = 4, paired = 4;
  std::vector<std::unique_ptr<trickler>> peers;
  for (int i = 0; i < alone + paired; ++i) {
    auto t = std::make_unique<trickler>();
    t->id = std::to_string(100000000 + i);
    ASSERT_TRUE(t->host.connect(relay.port()) && t->host.hello("host", t->id));
    if (i >= alone) {
      ASSERT_TRUE(attachOwnViewer(*t, relay.port())) << t->id;
    }
    peers.push_back(std::move(t));
  }
  roundTrip(relay.port());

  // One binary message of the largest size a host may send, as the masked
  // frame a client writes.
  std::string content(proto::kMessageLimit, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
  content[0] = '\x01';
  testing_support::frameSpec frame{testing_support::opcode::binary, content};
  frame.masked = true;
  const std::string wire = testing_support::encodeFrame(frame);
  const std::size_t header = wire.size() - content.size();

  const std::size_t before = relay.residentBytes();
  ASSERT_GT(before, 0u);
  auto send = [&](trickler& t, std::size_t bytes) {
    ASSERT_TRUE(t.host.raw(std::string_view(wire).substr(t.sent, bytes))) << t.id;
    t.sent += bytes;
  };
  for (auto& t : peers) send(*t, header + 1000);
  for (int round = 0; round < 16; ++round)
    for (auto& t : peers) send(*t, 1);
  roundTrip(relay.port());
  const std::size_t grown = relay.residentBytes() - before;
  // What arrived is about a kilobyte a connection, a read takes at most
  // 64 KiB at a time; each header announced 17 MiB.
  EXPECT_LT(grown, peers.size() * 2 * 1024 * 1024)
      << "the relay grew by " << grown / 1024 << " KiB for " << peers.size() << " connections";

  // The rest of each message: a lone host's is dropped, and the host goes
  // on; a paired host's reaches its viewer whole.
  for (auto& t : peers) send(*t, wire.size() - t->sent);
  for (int i = 0; i < alone; ++i) {
    trickler& t = *peers[i];
    ASSERT_TRUE(attachOwnViewer(t, relay.port())) << t.id << " is still registered and answers";
    ASSERT_TRUE(t.host.binary("\x01small"));
    auto got = t.viewer->next();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->data, "\x01small") << "the long message was dropped, not delivered late";
  }
  for (int i = alone; i < alone + paired; ++i) {
    auto got = peers[i]->viewer->next(30s);
    ASSERT_TRUE(got) << peers[i]->id;
    EXPECT_TRUE(got->binary);
    EXPECT_TRUE(got->data == content) << peers[i]->id << ": " << got->data.size() << " bytes";
  }
}

}  // namespace
