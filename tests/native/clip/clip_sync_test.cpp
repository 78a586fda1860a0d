// Two-way clipboard synchronisation over the in-memory clipboard and a
// recording sender.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "clip/clip_sync.h"
#include "clip/clipboard_content.h"
#include "clip/signature.h"
#include "clipfmt/dropfiles.h"
#include "images.h"
#include "support/fake_connection.h"
#include "support/temp_dir.h"
#include "support/test_clipboard.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using testing_support::fakeConnection;
using testing_support::sentMessage;
using testing_support::testClipboard;

using cliptest::dropFiles;
using cliptest::kPNG;

// Text as Windows holds it on the clipboard: UTF-16 with its terminator.
std::string wide(std::string_view text) { return cliptest::utf16(text) + std::string(2, '\0'); }

struct syncFixture : ::testing::Test {
  fakeConnection out;
  testClipboard clipboard;
  std::atomic<bool> viewing{true};
  clipSync sync{out, clipboard, viewing};

  // The local user copies something; Windows reports the change.
  void copy(std::map<std::uint32_t, std::string> formats) {
    clipboard.put(std::move(formats));
    sync.onChange();
  }
  void copyText(std::string_view text) { copy({{cfUnicodeText, wide(text)}}); }
  // Clipboard text messages sent so far.
  std::vector<std::string> textsSent() {
    std::vector<std::string> texts;
    for (const sentMessage& m : out.sent()) {
      EXPECT_FALSE(m.binary);
      auto j = nlohmann::json::parse(m.data);
      EXPECT_EQ(j["type"], "clip");
      texts.push_back(j["s"]);
    }
    return texts;
  }
};

TEST_F(syncFixture, LocalTextIsSentOnceWithLFLineEnds) {
  copyText("one\r\ntwo");
  copyText("one\r\ntwo");
  copyText("three");
  copyText("one\r\ntwo");
  EXPECT_EQ(textsSent(), (std::vector<std::string>{"one\ntwo", "three", "one\ntwo"}));
  EXPECT_EQ(out.sent()[0].data, R"({"s":"one\ntwo","type":"clip"})");
}

TEST_F(syncFixture, NothingIsReadWhileNoViewerIsAttached) {
  viewing = false;
  copyText("secret");
  EXPECT_EQ(clipboard.opens(), 0);
  EXPECT_TRUE(out.sent().empty());
  // lastSig kept its value: the same text is sent once a viewer is there.
  viewing = true;
  sync.onChange();
  EXPECT_EQ(textsSent(), (std::vector<std::string>{"secret"}));
}

TEST_F(syncFixture, TextLimitIsOneMebibyteFromEitherSide) {
  // Counted in UTF-8 bytes. Hangul takes three bytes but one UTF-16 unit, so
  // the clipboard block stays well within its own 2 MiB limit.
  std::string limit;
  for (std::size_t i = 0; i < clipTextLimit / 3; ++i) limit += "가";
  limit += std::string(clipTextLimit - limit.size(), 'x');
  ASSERT_EQ(limit.size(), clipTextLimit);
  setClipboardText(clipboard, limit + "y");
  sync.onChange();
  EXPECT_TRUE(out.sent().empty());
  setClipboardText(clipboard, limit);
  sync.onChange();
  EXPECT_EQ(textsSent(), (std::vector<std::string>{limit}));

  const int writes = clipboard.writes();
  sync.fromViewerText(limit + "z");
  EXPECT_EQ(clipboard.writes(), writes);
  sync.fromViewerText(std::string(clipTextLimit, 'z'));
  EXPECT_EQ(clipboard.writes(), writes + 1);
  // UTF-16 and its terminator: two bytes more than the 2 MiB a read takes,
  // so our own write is not even read back.
  EXPECT_EQ(clipboard.content().at(cfUnicodeText).size(), 2 * clipTextLimit + 2);
  sync.onChange();
  EXPECT_EQ(out.sent().size(), 1u);
}

// A clipboard another program holds for a while still gets the viewer's
// text or files; one held for good loses them without harm.
TEST_F(syncFixture, ViewerContentWaitsOutABusyClipboard) {
  struct row {
    const char* name;
    std::function<void()> receive;
  };
  const std::vector<row> rows = {
      {"text", [&] { sync.fromViewerText("from the viewer"); }},
      {"files", [&] { sync.fromViewerFiles({"C:\\in\\a.txt"}); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    clipboard.put({});
    clipboard.refuseWrites(2);
    r.receive();
    EXPECT_FALSE(clipboard.content().empty()) << "given up while the clipboard was still to be had";
    clipboard.put({});
    clipboard.refuseWrites(100);
    r.receive();
    EXPECT_TRUE(clipboard.content().empty());
    clipboard.refuseWrites(0);
  }
}

TEST_F(syncFixture, ViewerContentIsNotEchoed) {
  const std::string png = cliptest::makePNG(6, 3);
  struct row {
    const char* name;
    std::function<void()> receive;
  };
  const std::vector<row> rows = {
      {"text with CR LF", [&] { sync.fromViewerText("a\r\nb"); }},
      {"text with LF and a lone CR", [&] { sync.fromViewerText("a\nb\rc"); }},
      {"text with a NUL", [&] { sync.fromViewerText(std::string("a\0b", 3)); }},
      {"image", [&] { sync.fromViewerImage(png); }},
      {"image with bytes after its end", [&] { sync.fromViewerImage(png + "xyz"); }},
      {"files",
       [&] {
         sync.fromViewerFiles({"C:\\in\\a.txt", "C:\\in\\b.txt"});
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const int writes = clipboard.writes();
    r.receive();
    EXPECT_EQ(clipboard.writes(), writes + 1);
    sync.onChange();  // the notification of our own write
    EXPECT_TRUE(out.sent().empty());
  }
  EXPECT_EQ(readClipboard(clipboard).files, (std::vector<std::string>{"C:\\in\\a.txt", "C:\\in\\b.txt"}));
  EXPECT_EQ(clipboard.content().at(0xC101), std::string("\1\0\0\0", 4));
}

// A password the supporter pastes for the user must not stay in the PC's
// clipboard history or follow the user's account to the cloud; the host's
// own texts (the ID) may.
TEST_F(syncFixture, ViewerTextIsKeptOutOfTheHistoryAndTheCloud) {
  const std::string no("\0\0\0\0", 4);
  sync.fromViewerText("hunter2");
  EXPECT_EQ(clipboard.content(),
            (std::map<std::uint32_t, std::string>{{cfUnicodeText, wide("hunter2")}, {0xC104, no}, {0xC105, no}}));
  ASSERT_TRUE(setClipboardText(clipboard, "123 456 789"));
  EXPECT_EQ(clipboard.content(), (std::map<std::uint32_t, std::string>{{cfUnicodeText, wide("123 456 789")}}));
}

TEST_F(syncFixture, LocalContentEqualToTheViewersIsNotSentBack) {
  sync.fromViewerText("same");
  copyText("same");
  EXPECT_TRUE(out.sent().empty());
  copyText("other");
  EXPECT_EQ(textsSent(), (std::vector<std::string>{"other"}));
}

TEST_F(syncFixture, LocalImageGoesAsTag3AndThePNG) {
  copy({{cfDIB, cliptest::makeDIB(4, 4)}});
  copy({{kPNG, cliptest::makePNG(4, 4)}, {cfDIB, "ignored"}});  // same picture again
  ASSERT_EQ(out.sent().size(), 1u);
  EXPECT_TRUE(out.sent()[0].binary);
  EXPECT_EQ(out.sent()[0].data, "\x03" + cliptest::makePNG(4, 4));
}

TEST_F(syncFixture, UnusableViewerImageGivesTheNoteAndLeavesTheClipboard) {
  copyText("keep");
  out.clear();
  const auto before = clipboard.content();
  for (const std::string& png : {std::string("not a png"), cliptest::pngDeclaring(16384, 16384)}) {
    sync.fromViewerImage(png);
    EXPECT_EQ(clipboard.content(), before);
  }
  ASSERT_EQ(out.sent().size(), 2u);
  for (const sentMessage& m : out.sent()) {
    EXPECT_EQ(m.data, R"({"msg":"이미지를 클립보드에 올리지 못했습니다","type":"note"})");
  }
  // Too large to take: ignored without a note.
  out.clear();
  sync.fromViewerImage(std::string(clipImageLimit + 1, 'x'));
  EXPECT_EQ(clipboard.content(), before);
  EXPECT_TRUE(out.sent().empty());
}

class tempFolder {
 public:
  std::string file(const std::string& name, std::size_t size) const {
    return dir_.write(name, std::string(size, 'x')).string();
  }
  std::string folder(const std::string& name) const {
    fs::create_directory(dir_ / name);
    return (dir_ / name).string();
  }
  std::string link(const std::string& name, const std::string& target) const {
    fs::create_symlink(target, dir_ / name);
    return (dir_ / name).string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  testing_support::tempDir dir_{"velmora-clip"};
};

TEST(DescribeFiles, ListsFilesSkippingFoldersAndVanishedPaths) {
  tempFolder dir;
  const std::vector<std::string> paths = {
      dir.file("a.txt", 5),
      dir.folder("sub"),
      dir.path("gone.bin"),
      dir.file("보고서.pdf", 0),
      dir.link("to-a", dir.path("a.txt")),
      dir.link("to-sub", dir.path("sub")),
      dir.link("dangling", dir.path("nowhere")),
  };
  const nlohmann::json expected = nlohmann::json::parse(R"([
    {"n":"a.txt","s":5},{"n":"보고서.pdf","s":0},{"n":"to-a","s":5}])");
  const std::vector<proto::OfferedFile> list = describeFiles(paths);
  ASSERT_EQ(list.size(), 3u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].name, expected[i]["n"]);
    EXPECT_EQ(list[i].size, expected[i]["s"]);
  }
}

TEST_F(syncFixture, FileListsOfferTheFilesAndRememberTheWholeList) {
  tempFolder dir;
  const std::vector<std::string> list = {dir.file("one.txt", 3), dir.folder("folder"), dir.file("two.bin", 1000)};
  copy({{cfHDROP, dropFiles(list)}});
  ASSERT_EQ(out.sent().size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(out.sent()[0].data),
            nlohmann::json::parse(R"({"type":"files","list":[{"n":"one.txt","s":3},{"n":"two.bin","s":1000}]})"));
  EXPECT_EQ(sync.offeredFiles(), list);
  // The same list again sends nothing.
  copy({{cfHDROP, dropFiles(list)}});
  EXPECT_EQ(out.sent().size(), 1u);
}

TEST_F(syncFixture, AListWithoutFilesSendsNothingButStillCounts) {
  tempFolder dir;
  copyText("before");
  const std::vector<std::string> onlyFolder = {dir.folder("folder"), dir.path("vanished")};
  copy({{cfHDROP, dropFiles(onlyFolder)}});
  EXPECT_EQ(sync.offeredFiles(), onlyFolder);
  EXPECT_EQ(out.sent().size(), 1u);
  // lastSig moved on to the list: the earlier text counts as new again.
  copyText("before");
  EXPECT_EQ(textsSent(), (std::vector<std::string>{"before", "before"}));
}

TEST_F(syncFixture, SendErrorsAreIgnored) {
  out.fail(true);
  copyText("lost");
  out.fail(false);
  copyText("lost");  // it did cross as far as this side can tell
  EXPECT_TRUE(out.sent().empty());
}

TEST(NormalizeNL, RemovesOnlyCRBeforeLF) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", ""},           {"a\r\nb", "a\nb"},   {"a\rb", "a\rb"},   {"a\nb", "a\nb"},
      {"\r\r\n", "\r\n"}, {"\r\n\r\n", "\n\n"}, {"end\r", "end\r"}, {"\n\r", "\n\r"},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(normalizeNL(in), want) << in;
}

}  // namespace
}  // namespace host
