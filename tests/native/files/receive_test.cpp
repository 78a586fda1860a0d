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
  EXPECT_EQ(h.files.marked(), std::vector<std::string>{(h.home.downloads() / "report.pdf").string()});
  EXPECT_EQ(h.files.shown(), std::vector<std::string>{(h.home.downloads() / "report.pdf").string()});
}

// The mark goes on as the file is made, so a file whose session dies before
// its end never stays unmarked; it is shown only once complete.
TEST(ReceiveTest, FileIsMarkedWhenCreatedAndShownWhenComplete) {
  transferHarness h;
  const std::string path = (h.home.downloads() / "setup.exe").string();
  h.announce(1, "setup.exe", false, 4);
  EXPECT_EQ(h.files.marked(), std::vector<std::string>{path});
  h.xfer.chunk(chunkOf(1, "MZ"));
  EXPECT_TRUE(h.files.shown().empty());
  h.xfer.chunk(chunkOf(1, "!!"));
  EXPECT_TRUE(h.files.shown().empty());
  h.xfer.end(1);
  EXPECT_EQ(h.files.shown(), std::vector<std::string>{path});
  EXPECT_EQ(h.files.marked().size(), 1u);
}

// A file that cannot carry its mark, or cannot be shown, is not kept.
TEST(ReceiveTest, FileThatCannotBeMarkedOrShownIsRefused) {
  transferHarness h;
  h.files.failMarks("unmarked.exe");
  h.files.failShows("hidden.exe");
  h.receive(1, "unmarked.exe", "MZ");
  h.receive(2, "hidden.exe", "MZ");
  h.receive(3, "fine.exe", "MZ");
  EXPECT_EQ(h.texts(),
            (std::vector<json>{saveFailed(1, "The filename, directory name, or volume label syntax is incorrect."),
                               saveFailed(2, "Access is denied."), saved("fine.exe")}));
  EXPECT_EQ(h.downloaded(), std::vector<std::string>{"fine.exe"});
  EXPECT_EQ(h.record.activity, std::vector<std::string>{"파일 받음 fine.exe"});
  EXPECT_EQ(h.files.creations(), 3);
}

// Each file is held to the size it was announced with; a shorter one is
// complete at its end.
TEST(ReceiveTest, FileLongerThanAnnouncedIsDropped) {
  transferHarness h;
  h.announce(1, "exact.bin", false, 6);
  h.xfer.chunk(chunkOf(1, "abc"));
  h.xfer.chunk(chunkOf(1, "def"));
  h.xfer.end(1);
  h.announce(2, "longer.bin", false, 6);
  h.xfer.chunk(chunkOf(2, "abc"));
  h.xfer.chunk(chunkOf(2, "defg"));
  h.xfer.chunk(chunkOf(2, "h"));  // the id is dropped: no second note
  h.xfer.end(2);
  h.announce(3, "shorter.bin", false, 6);
  h.xfer.chunk(chunkOf(3, "abc"));
  h.xfer.end(3);
  h.announce(4, "empty.bin", false, 0);
  h.xfer.chunk(chunkOf(4, "x"));
  EXPECT_EQ(h.texts(),
            (std::vector<json>{saved("exact.bin"), saveFailed(2, std::string(host::longerThanAnnouncedText)),
                               saved("shorter.bin"), saveFailed(4, std::string(host::longerThanAnnouncedText))}));
  EXPECT_EQ(h.downloaded(), (std::vector<std::string>{"exact.bin", "shorter.bin"}));
  EXPECT_EQ(readFile(h.home.downloads() / "exact.bin"), "abcdef");
}

TEST(ReceiveTest, OpenFilesAreBounded) {
  transferHarness h({.openFiles = 2});
  h.announce(1, "a.txt");
  h.announce(2, "b.txt");
  h.announce(1, "a2.txt");  // replaces file 1: still two open
  h.announce(3, "c.txt");
  h.xfer.chunk(chunkOf(3, "ignored"));
  h.xfer.end(3);
  h.xfer.end(2);
  h.announce(4, "d.txt");  // room again
  h.xfer.end(4);
  EXPECT_EQ(h.texts(),
            (std::vector<json>{saveFailed(3, std::string(host::tooManyFilesText)), saved("b.txt"), saved("d.txt")}));
  EXPECT_EQ(h.downloaded(), (std::vector<std::string>{"a2.txt", "b.txt", "d.txt"}));
}

// What one viewer may have the host write counts announced sizes, so the
// refusal comes before the bytes; the next viewer starts afresh.
TEST(ReceiveTest, BytesOfOneViewerAreBounded) {
  transferHarness h({.viewingBytes = 100});
  h.announce(1, "big.bin", false, 60);
  h.announce(2, "over.bin", false, 41);  // 60 + 41 > 100 while the first is open
  h.announce(3, "fits.bin", false, 40);
  h.xfer.chunk(chunkOf(1, pattern(10)));
  h.xfer.abort(1);  // 10 bytes were written and stay counted
  h.announce(4, "after.bin", false, 51);
  h.announce(5, "last.bin", false, 50);
  h.announce(6, "negative.bin", false, -1);
  EXPECT_EQ(h.texts(), (std::vector<json>{saveFailed(2, std::string(host::viewingBytesText)),
                                          saveFailed(4, std::string(host::viewingBytesText)),
                                          saveFailed(6, std::string(host::badSizeText))}));
  h.xfer.closeAll();
  h.out.clear();
  h.receive(7, "next-viewer.bin", pattern(100));
  EXPECT_EQ(h.texts(), std::vector<json>{saved("next-viewer.bin")});
}

// Free space, less what the open files will still write, less the floor,
// must hold the announced file.
TEST(ReceiveTest, FreeSpaceKeepsAFloor) {
  const std::int64_t floor = std::int64_t{1} << 30;
  transferHarness h;
  h.files.setFreeSpace(floor + 100);
  h.announce(1, "first.bin", false, 60);
  h.xfer.chunk(chunkOf(1, pattern(20)));
  h.files.setFreeSpace(floor + 80);  // the 20 bytes written
  h.announce(2, "too-big.bin", false, 41);
  h.announce(3, "fits.bin", false, 40);
  h.files.setFreeSpace(floor - 1);
  h.announce(4, "empty.bin", false, 0);
  EXPECT_EQ(h.texts(), (std::vector<json>{saveFailed(2, std::string(host::lowDiskText)),
                                          saveFailed(4, std::string(host::lowDiskText))}));
  EXPECT_EQ(h.downloaded(), (std::vector<std::string>{"first.bin", "fits.bin"}));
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
  h.files.setFreeSpace(std::int64_t{1} << 40);
  h.announce(1, "busy.bin", false, std::int64_t{1} << 34);  // more than the writer gets to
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
