/*
 * Drives the sending side of host::transfer through a harness whose fake connection records every
 * message. Each file appears on the wire as a JSON "fs" announce with id, name and size, then
 * binary chunks carrying a 5-byte header with the id, then a JSON "fe" end, or a "note" when
 * reading fails. Ids come from one counter inside the transfer, so the tests expect sends numbered
 * from 1 in call order. Statuses and activity recorded through the host hooks are checked
 * alongside the wire.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "transfer_harness.h"

namespace {

// Yields 0 when the message does not parse as a chunk; real ids start at 1, so a malformed chunk
// fails the id comparisons instead of passing.
std::uint32_t chunkID(const std::string& message) {
  auto parsed = proto::ParseChunk({reinterpret_cast<const std::uint8_t*>(message.data()), message.size()});
  return parsed ? parsed->id : 0;
}

class Send : public ::testing::Test {
 protected:
  // Writes into the harness's temporary home folder and returns the full path as text, the form
  // that sendOne and sendPaths take.
  std::string make(const std::string& name, const std::string& content) {
    fs::path path = h.home.path() / name;
    writeFile(path, content);
    return path.string();
  }
  transferHarness h;
};

TEST_F(Send, FilesAreAnnouncedStreamedInPiecesAndEnded) {
  // Chunk sizes are 5 bytes over their payload: 65536 bytes fit one 65541-byte chunk, while 65537
  // spill 1 byte into a 6-byte second chunk. An empty file yields no chunks and no progress lines.
  const struct {
    std::size_t size;
    std::vector<std::size_t> chunkSizes;
    std::vector<std::string> progress;
  } rows[] = {
      {0, {}, {}},
      {65536, {65541}, {"보내는 중: f.bin (99%)"}},
      {65537, {65541, 6}, {"보내는 중: f.bin (99%)", "보내는 중: f.bin (99%)"}},
      {131072, {65541, 65541}, {"보내는 중: f.bin (49%)", "보내는 중: f.bin (99%)"}},
  };
  // Not reset between rows: the same transfer keeps counting, so the rows go out as ids 1 to 4 in
  // table order.
  std::uint32_t id = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    // Clearing the recorders makes each row see only its own send; the file is rewritten under the
    // same name each time.
    h.out.clear();
    h.record.statuses.clear();
    h.record.activity.clear();
    const std::string content = pattern(row.size);
    const std::string path = make("f.bin", content);
    ASSERT_TRUE(h.xfer.sendOne(path));
    ++id;

    auto sent = h.out.sent();
    // Two more than the chunks, for the announce before them and the end after them.
    ASSERT_EQ(sent.size(), row.chunkSizes.size() + 2);
    EXPECT_EQ(json::parse(sent.front().data),
              (json{{"type", "fs"}, {"id", id}, {"name", "f.bin"}, {"size", row.size}}));
    EXPECT_EQ(json::parse(sent.back().data), (json{{"type", "fe"}, {"id", id}}));
    std::string received;
    for (std::size_t i = 0; i < row.chunkSizes.size(); ++i) {
      const auto& c = sent[i + 1];
      ASSERT_TRUE(c.binary);
      EXPECT_EQ(c.data.size(), row.chunkSizes[i]);
      EXPECT_EQ(chunkID(c.data), id);
      // Drops the 5-byte header so the joined payloads can be compared byte for byte with the
      // file.
      received += c.data.substr(5);
    }
    EXPECT_EQ(received, content);
    // None of the listed percentages reaches 100; the last status is the sent notice appended
    // here.
    std::vector<std::string> statuses = row.progress;
    statuses.push_back("보냄: f.bin");
    EXPECT_EQ(h.record.statuses, statuses);
    EXPECT_EQ(h.record.activity, std::vector<std::string>{"파일 보냄 f.bin"});
  }
}

// Two threads share one transfer. After the chunks are grouped by id, each of ids 1 and 2 must
// rebuild exactly the file its announce named, however the messages interleaved.
TEST_F(Send, ParallelSendsTakeTheirOwnIds) {
  const std::string a = make("a.bin", pattern(300000));
  const std::string b = make("b.bin", pattern(300001));
  std::thread first([&] { EXPECT_TRUE(h.xfer.sendOne(a)); });
  std::thread second([&] { EXPECT_TRUE(h.xfer.sendOne(b)); });
  first.join();
  second.join();

  // std::map keeps the ids sorted, so begin and rbegin give the smallest and the largest.
  std::map<std::uint32_t, std::string> nameOf;
  std::map<std::uint32_t, std::string> contentOf;
  for (const auto& m : h.out.sent()) {
    if (m.binary) {
      contentOf[chunkID(m.data)] += m.data.substr(5);
      continue;
    }
    json j = json::parse(m.data);
    if (j["type"] == "fs") nameOf[j["id"].get<std::uint32_t>()] = j["name"];
  }
  ASSERT_EQ(nameOf.size(), 2u);
  EXPECT_EQ(nameOf.begin()->first, 1u);
  EXPECT_EQ(nameOf.rbegin()->first, 2u);
  for (const auto& [id, name] : nameOf) EXPECT_EQ(contentOf[id], readFile(h.home.path() / name)) << name;
}

TEST_F(Send, FoldersAndMissingFilesAreSkipped) {
  fs::create_directories(h.home.path() / "folder");
  const std::string file = make("file.txt", "content");
  // The folder and the missing file come before the real file, yet that file still gets id 1, so
  // skipped entries use up no id.
  h.xfer.sendPaths({(h.home.path() / "folder").string(), (h.home.path() / "missing.txt").string(), file});
  auto texts = h.texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], (json{{"type", "fs"}, {"id", 1}, {"name", "file.txt"}, {"size", 7}}));
  EXPECT_EQ(h.binaries(), std::vector<std::string>{chunkOf(1, "content")});
}

TEST_F(Send, BrokenConnectionStopsTheBatchAfterTheFailedChunk) {
  const std::string big = make("big.bin", pattern(65536 * 3));
  const std::string next = make("next.bin", "never sent");
  // One binary message gets through and later ones fail, so the first 65536-byte chunk of the
  // three-chunk file is the last thing recorded.
  h.out.failBinaryAfter(1);
  h.xfer.sendPaths({big, next});
  auto sent = h.out.sent();
  ASSERT_EQ(sent.size(), 2u);  // the announce and the one chunk that got through
  EXPECT_EQ(json::parse(sent[0].data)["name"], "big.bin");
  EXPECT_TRUE(sent[1].binary);
  EXPECT_TRUE(h.record.activity.empty());
  // Sending is still refused after the failure, even for a file that was never tried.
  EXPECT_FALSE(h.xfer.sendOne(next));
}

// A file that cannot be read to its end is not ended as if complete: the
// viewer gets a note naming it instead of "fe", the status line says it
// failed, and the next file of the batch still goes.
TEST_F(Send, ReadErrorMidFileIsReportedAsFailed) {
  const std::string content = pattern(65536 * 3);
  const std::string path = make("flaky.bin", content);
  const std::string next = make("next.txt", "next");
  h.files.failReads("flaky.bin", 1);
  h.xfer.sendPaths({path, next});
  EXPECT_EQ(h.binaries(), (std::vector<std::string>{chunkOf(1, content.substr(0, 65536)), chunkOf(2, "next")}));
  // The note keeps the failed file's id 1, and next.txt is announced as id 2, so a failed file
  // still uses up its id.
  EXPECT_EQ(h.texts(), (std::vector<json>{
                           {{"type", "fs"}, {"id", 1}, {"name", "flaky.bin"}, {"size", content.size()}},
                           {{"type", "note"},
                            {"msg", std::string(host::cannotSendText) + "flaky.bin"},
                            {"code", "sendfailed"},
                            {"id", 1}},
                           {{"type", "fs"}, {"id", 2}, {"name", "next.txt"}, {"size", 4}},
                           {{"type", "fe"}, {"id", 2}},
                       }));
  EXPECT_NE(std::find(h.record.statuses.begin(), h.record.statuses.end(), "보내기 실패: flaky.bin"),
            h.record.statuses.end());
  EXPECT_EQ(h.record.activity, std::vector<std::string>{"파일 보냄 next.txt"});
}

// While a file is being picked or sent, the send-file button starts
// nothing and says why.
TEST_F(Send, TheButtonWhileASendRunsSaysSo) {
  // Holding the turn makes sendDialog see a send in progress; resetting the optional releases it.
  std::optional<host::sendTurn> running = h.xfer.takeSendTurn();
  ASSERT_TRUE(running);
  EXPECT_FALSE(h.xfer.sendDialog());
  EXPECT_EQ(h.dialogs.shown(), 0);
  EXPECT_EQ(h.record.statuses, std::vector<std::string>{"이미 파일 보내기가 진행 중입니다"});
  running.reset();
  h.record.statuses.clear();
  EXPECT_TRUE(h.xfer.sendDialog());  // cancelled
  EXPECT_EQ(h.dialogs.shown(), 1);
  EXPECT_TRUE(h.record.statuses.empty());
}

TEST_F(Send, DialogSendsThePickedFileOnlyWhileAViewerIsAttached) {
  const std::string path = make("picked.txt", "picked");
  // With no viewer attached, the dialog is not shown and the scripted answer stays queued for the
  // next call.
  h.record.viewing = false;
  h.dialogs.answer(path);
  h.xfer.sendDialog();
  EXPECT_EQ(h.dialogs.shown(), 0);
  EXPECT_EQ(h.record.statuses, std::vector<std::string>{"접속 중인 사용자가 없습니다"});
  EXPECT_TRUE(h.out.sent().empty());

  h.record.viewing = true;
  h.xfer.sendDialog();
  EXPECT_EQ(h.dialogs.shown(), 1);
  EXPECT_EQ(h.binaries(), std::vector<std::string>{chunkOf(1, "picked")});

  h.out.clear();
  h.record.statuses.clear();
  // The single scripted answer was used above, so this dialog returns nothing, sends nothing and
  // sets no status.
  h.xfer.sendDialog();  // cancelled
  EXPECT_EQ(h.dialogs.shown(), 2);
  EXPECT_TRUE(h.out.sent().empty());
  EXPECT_TRUE(h.record.statuses.empty());
}

}  // namespace
