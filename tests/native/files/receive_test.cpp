#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "transfer_harness.h"

namespace {

using Receive = transferHarness;

json saved(const std::string& name) { return {{"type", "saved"}, {"name", name}}; }
// The note for file `id` that could not be saved, for the reason given.
json saveFailed(std::uint32_t id, const std::string& reason) {
  return {{"type", "note"}, {"msg", std::string(host::cannotSaveText) + reason}, {"code", "savefailed"}, {"id", id}};
}

TEST(ReceiveTest, PlainFileIsSavedWithItsBytesAndConfirmed) {
  transferHarness h;
  const std::string content = pattern(200000);
  h.receive(7, "report.pdf", content, false, 65536);
  EXPECT_EQ(readFile(h.home.downloads() / "report.pdf"), content);
  EXPECT_EQ(h.texts(), std::vector<json>{saved("report.pdf")});
  EXPECT_EQ(h.record.statuses, (std::vector<std::string>{"받는 중: report.pdf", "저장됨: report.pdf"}));
  EXPECT_EQ(h.record.activity, std::vector<std::string>{"파일 받음 report.pdf"});
  // the download mark is asked for once the file is complete; the native
  // file system cannot keep it, which must not fail the transfer
  EXPECT_EQ(h.files.marked(), std::vector<std::string>{(h.home.downloads() / "report.pdf").string()});
}

TEST(ReceiveTest, ChunkEdges) {
  transferHarness h;
  h.announce(1, "a.bin");
  h.xfer.chunk(chunkOf(1, ""));            // 5 bytes: no content, ignored
  h.xfer.chunk(chunkOf(1, "A"));           // 6 bytes: one byte
  h.xfer.chunk(chunkOf(2, "unknown id"));  // ignored
  std::string wrongTag = chunkOf(1, "B");
  wrongTag[0] = 3;
  h.xfer.chunk(wrongTag);  // not a chunk
  h.xfer.chunk("\x02");    // too short
  h.xfer.end(2);           // unknown id: nothing
  h.xfer.end(1);
  EXPECT_EQ(readFile(h.home.downloads() / "a.bin"), "A");
  EXPECT_EQ(h.texts(), std::vector<json>{saved("a.bin")});
}

TEST(ReceiveTest, EmptyFileIsSaved) {
  transferHarness h;
  h.receive(1, "empty.txt", "");
  EXPECT_TRUE(fs::exists(h.home.downloads() / "empty.txt"));
  EXPECT_EQ(fs::file_size(h.home.downloads() / "empty.txt"), 0u);
  EXPECT_EQ(h.texts(), std::vector<json>{saved("empty.txt")});
}

TEST(ReceiveTest, NamesAreCleanedAndMadeUnique) {
  transferHarness h;
  fs::create_directories(h.home.downloads());
  writeFile(h.home.downloads() / "report.pdf", "older");
  for (std::uint32_t id = 1; id <= 3; ++id) h.receive(id, "report.pdf", "new");
  h.receive(4, "..\\..\\Windows\\evil.dll", "MZ");
  h.receive(5, "../../../evil.sh", "#!");
  h.receive(6, "con.txt", "device");
  EXPECT_EQ(h.texts(), (std::vector<json>{saved("report (1).pdf"), saved("report (2).pdf"), saved("report (3).pdf"),
                                          saved("evil.dll"), saved("evil.sh"), saved("_con.txt")}));
  EXPECT_EQ(h.downloaded(), (std::vector<std::string>{"_con.txt", "evil.dll", "evil.sh", "report (1).pdf",
                                                      "report (2).pdf", "report (3).pdf", "report.pdf"}));
  EXPECT_EQ(readFile(h.home.downloads() / "report.pdf"), "older");
  EXPECT_EQ(readFile(h.home.downloads() / "evil.dll"), "MZ");
  // nothing outside the download folder
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(h.home.path())) top.push_back(e.path().filename().string());
  EXPECT_EQ(top, std::vector<std::string>{"Downloads"});
}

TEST(ReceiveTest, UncreatableFileIsReportedAndItsChunksIgnored) {
  transferHarness h;
  writeFile(h.home.path() / "Downloads", "a file where the folder should be");
  h.receive(1, "a.txt", "content");
  auto texts = h.texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]["type"], "note");
  EXPECT_EQ(texts[0]["code"], "savefailed");
  EXPECT_EQ(texts[0]["id"], 1);
  const std::string note = texts[0]["msg"];
  EXPECT_TRUE(note.starts_with(host::cannotSaveText)) << note;
  EXPECT_GT(note.size(), host::cannotSaveText.size());
  EXPECT_TRUE(h.record.statuses.empty());
}

TEST(ReceiveTest, WithoutAHomeFolderFilesGoBelowTheWorkingFolder) {
  transferHarness h;
  unsetenv("USERPROFILE");
  const fs::path before = fs::current_path();
  fs::current_path(h.home.path());
  h.receive(1, "a.txt", "here");
  fs::current_path(before);
  EXPECT_EQ(readFile(h.home.downloads() / "a.txt"), "here");
}

TEST(ReceiveTest, CloseAllDeletesPartialFilesAndKeepsCompletedOnes) {
  transferHarness h;
  h.receive(1, "done.txt", "complete");
  h.receive(2, "pasted.txt", "complete", true);
  h.announce(3, "half.txt");
  h.xfer.chunk(chunkOf(3, "first half"));
  h.announce(4, "half-paste.txt", true);
  h.xfer.chunk(chunkOf(4, "first half"));
  h.xfer.closeAll();
  EXPECT_EQ(h.downloaded(), (std::vector<std::string>{"done.txt", "pasted.txt"}));
  // the ids are forgotten and the paste batch with them
  h.xfer.chunk(chunkOf(3, "second half"));
  h.xfer.end(3);
  h.xfer.finishPaste();
  EXPECT_EQ(h.texts(), std::vector<json>{saved("done.txt")});
  EXPECT_TRUE(h.record.pastes.empty());
  EXPECT_EQ(h.downloaded(), (std::vector<std::string>{"done.txt", "pasted.txt"}));
}

TEST(ReceiveTest, CloseAllFromTheSessionTaskWhileChunksArrive) {
  transferHarness h;
  h.announce(1, "busy.bin");
  std::atomic<int> written{0};
  std::atomic<bool> stop{false};
  std::thread readTask([&] {
    const std::string c = chunkOf(1, pattern(4096));
    while (!stop) {
      h.xfer.chunk(c);
      ++written;
    }
  });
  while (written < 50) std::this_thread::yield();
  h.xfer.closeAll();
  stop = true;
  readTask.join();
  EXPECT_TRUE(h.downloaded().empty());
  EXPECT_TRUE(h.out.sent().empty());
}

TEST(ReceiveTest, PasteBatchEndsAsOneFileList) {
  transferHarness h;
  h.receive(1, "one.txt", "1", true);
  h.receive(2, "two.txt", "2", true);
  EXPECT_TRUE(h.texts().empty());  // no "saved" for paste files
  EXPECT_TRUE(h.record.pastes.empty());
  h.xfer.finishPaste();
  const std::vector<std::string> both = {(h.home.downloads() / "one.txt").string(),
                                         (h.home.downloads() / "two.txt").string()};
  EXPECT_EQ(h.record.pastes, std::vector<std::vector<std::string>>{both});
  EXPECT_EQ(h.texts(), (std::vector<json>{{{"type", "filesready"}}}));
  // the batch is over: another fpaste has nothing to put
  h.xfer.finishPaste();
  EXPECT_EQ(h.record.pastes.size(), 1u);
  EXPECT_EQ(h.texts().size(), 1u);
}

TEST(ReceiveTest, FinishPasteWithNothingCompletedSendsNothing) {
  transferHarness h;
  h.xfer.finishPaste();
  h.announce(1, "still-coming.txt", true);
  h.xfer.chunk(chunkOf(1, "part"));
  h.xfer.finishPaste();
  EXPECT_TRUE(h.out.sent().empty());
  EXPECT_TRUE(h.record.pastes.empty());
}

TEST(ReceiveTest, ReusedIdDropsTheOlderPartialFile) {
  transferHarness h;
  h.announce(1, "first.txt");
  h.xfer.chunk(chunkOf(1, "never finished"));
  h.announce(1, "second.txt");
  h.xfer.chunk(chunkOf(1, "finished"));
  h.xfer.end(1);
  EXPECT_EQ(h.downloaded(), std::vector<std::string>{"second.txt"});
  EXPECT_EQ(readFile(h.home.downloads() / "second.txt"), "finished");
  EXPECT_EQ(h.texts(), std::vector<json>{saved("second.txt")});
}

// The viewer reuses an id for a file that cannot be created: the older
// partial is dropped all the same, and what follows under that id (the new
// file's chunks and end) is ignored instead of completing the old file.
TEST(ReceiveTest, ReusedIdWhoseNewFileCannotBeCreatedStillDropsTheOlderPartial) {
  transferHarness h;
  h.files.failCreates("refused.txt");
  h.announce(1, "first.txt");
  h.xfer.chunk(chunkOf(1, "older part"));
  h.announce(1, "refused.txt");
  h.xfer.chunk(chunkOf(1, "newer content"));
  h.xfer.end(1);
  EXPECT_TRUE(h.downloaded().empty());
  EXPECT_EQ(h.texts(), (std::vector<json>{saveFailed(1, "Permission denied")}));
  EXPECT_TRUE(h.record.activity.empty());
}

TEST(ReceiveTest, FailedWriteDeletesThePartialFileAndTellsTheViewer) {
  transferHarness h;
  h.files.failWrites("full.bin");
  h.announce(1, "full.bin");
  h.announce(2, "fine.bin");
  h.xfer.chunk(chunkOf(1, "lost"));
  h.xfer.chunk(chunkOf(2, "kept"));
  h.xfer.chunk(chunkOf(1, "ignored"));  // the id is dropped: no second note
  h.xfer.end(1);
  h.xfer.end(2);
  EXPECT_EQ(h.downloaded(), std::vector<std::string>{"fine.bin"});
  EXPECT_EQ(h.texts(), (std::vector<json>{saveFailed(1, "No space left on device"), saved("fine.bin")}));
}

TEST(ReceiveTest, AbortDropsOnlyThatFile) {
  transferHarness h;
  h.announce(1, "a.txt");
  h.announce(2, "b.txt");
  h.xfer.abort(1);
  h.xfer.abort(9);
  h.xfer.end(1);
  h.xfer.end(2);
  EXPECT_EQ(h.downloaded(), std::vector<std::string>{"b.txt"});
  EXPECT_EQ(h.texts(), std::vector<json>{saved("b.txt")});
}

}  // namespace
