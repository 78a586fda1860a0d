// Clipboard synchronisation on the real clipboard under Wine, driven from
// the X side with xclip (Wine's clipboard follows the X CLIPBOARD selection)
// and from the viewer's side through clipSync, with a listener window that
// starts onChange on a task of its own for every change.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "clip/clip_sync.h"
#include "clip/clipboard_access_windows.h"
#include "clip/clipboard_content.h"
#include "clipfmt/dropfiles.h"
#include "clipfmt/image.h"
#include "clip_harness.h"
#include "support/fake_connection.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using testing_support::fakeConnection;

using cliptest::bytesOf;

// Builds a 32-bit DIB of w by h pixels and converts it to PNG with clipfmt::DIBToPNG. The first 40
// bytes form a BITMAPINFOHEADER: header size, width, height, one plane and 32 bits per pixel. Only
// the low byte of w and h is written, so each must stay below 128. With 16 by 9 that is 40 + 576 =
// 616 bytes.
std::string testPNG(int w, int h) {
  std::string dib(40 + std::size_t(w) * h * 4, '\0');
  dib[0] = 40;
  dib[4] = static_cast<char>(w);
  dib[8] = static_cast<char>(h);
  dib[12] = 1;
  dib[14] = 32;
  // Fills the pixels with a pattern that changes from byte to byte, so a conversion that drops or
  // moves bytes changes the result.
  for (std::size_t i = 40; i < dib.size(); ++i) dib[i] = static_cast<char>(i * 29);
  const auto png = clipfmt::DIBToPNG(bytesOf(dib));
  return std::string(png.bytes().begin(), png.bytes().end());
}

class ClipSyncUnderWine : public ::testing::Test {
 protected:
  // The named formats are registered before any test reads or writes the clipboard.
  ClipSyncUnderWine() { clipboard.initClipboardFormats(); }

  // Waits for the change notifications that follow a write to settle and
  // returns what was sent meanwhile.
  std::vector<testing_support::sentMessage> settle() {
    listener.settle();
    // sent() returns every message since the fixture was built, not only the new ones. Tests
    // either compare the total or call out.clear() first.
    return out.sent();
  }

  windowsClipboard clipboard;
  fakeConnection out;
  // Read by clipSync from the listener's task while the test thread sets it, hence atomic.
  std::atomic<bool> viewing{true};
  // Declared after out, clipboard and viewing, because members are built in declaration order and
  // sync holds references to all three.
  clipSync sync{out, clipboard, viewing};
  // Declared last, so it is built after sync and destroyed before it; every change on the
  // clipboard runs sync.onChange on a task of its own.
  cliptest::clipboardListener listener{[this] { sync.onChange(); }};
};

TEST_F(ClipSyncUnderWine, TextCopiedOnTheXSideIsSentOnceWithLF) {
  ASSERT_TRUE(cliptest::xclipIn("UTF8_STRING", "first line\nsecond line 접속\n"));
  // The first message comes from the listener's task, so it is waited for rather than read at
  // once.
  ASSERT_TRUE(out.waitCount(1, 5s));
  auto sent = settle();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(sent[0].data),
            (nlohmann::json{{"type", "clip"}, {"s", "first line\nsecond line 접속\n"}}));
  // The same text copied again sends nothing.
  const int seen = listener.changes();
  ASSERT_TRUE(cliptest::xclipIn("UTF8_STRING", "first line\nsecond line 접속\n"));
  EXPECT_TRUE(listener.waitChange(seen));
  // Still one message in total: the repeat added nothing.
  EXPECT_EQ(settle().size(), 1u);
}

TEST_F(ClipSyncUnderWine, NothingIsReadWithoutAViewer) {
  // Cleared before the write, so the onChange that follows finds no viewer.
  viewing = false;
  const int seen = listener.changes();
  ASSERT_TRUE(cliptest::xclipIn("UTF8_STRING", "not for the viewer"));
  EXPECT_TRUE(listener.waitChange(seen));
  EXPECT_TRUE(settle().empty());
}

TEST_F(ClipSyncUnderWine, ViewerTextReachesTheXSideAndIsNotEchoed) {
  // Lets earlier notifications die down, so the change counted below is the viewer's own write.
  settle();
  const int seen = listener.changes();
  sync.fromViewerText("from the viewer\r\nline two\nline three");
  EXPECT_TRUE(listener.waitChange(seen));
  EXPECT_TRUE(settle().empty());
  EXPECT_EQ(cliptest::xclipOut("UTF8_STRING"), "from the viewer\nline two\nline three");
  // Kept out of the history and the cloud, so not read back either.
  EXPECT_EQ(cliptest::rawBytes(cliptest::registered(L"CanIncludeInClipboardHistory")), std::string(4, '\0'));
  EXPECT_EQ(cliptest::rawBytes(cliptest::registered(L"CanUploadToCloudClipboard")), std::string(4, '\0'));
  EXPECT_EQ(readClipboard(clipboard).text, "");
}

TEST_F(ClipSyncUnderWine, ViewerImageLandsAsDIBAndPNGAndIsNotEchoed) {
  settle();
  const std::string png = testPNG(16, 9);
  const int seen = listener.changes();
  sync.fromViewerImage(png);
  EXPECT_TRUE(listener.waitChange(seen));
  EXPECT_TRUE(settle().empty());
  // The clipboard block can be larger than what was written, so only the prefix of the length of
  // the expected DIB is compared. The PNG is checked the same way on the next lines.
  const std::string dib = cliptest::rawBytes(CF_DIB);
  const auto expected = clipfmt::PNGToDIB(bytesOf(png));
  ASSERT_GE(dib.size(), expected.bytes().size());
  EXPECT_EQ(dib.substr(0, expected.bytes().size()), std::string(expected.bytes().begin(), expected.bytes().end()));
  EXPECT_EQ(cliptest::rawBytes(cliptest::registered(L"PNG")).substr(0, png.size()), png);
  EXPECT_EQ(cliptest::xclipOut("image/png"), png);
}

TEST_F(ClipSyncUnderWine, ImageCopiedOnTheXSideIsSentAsTag3) {
  const std::string png = testPNG(20, 10);
  ASSERT_TRUE(cliptest::xclipIn("image/png", png));
  ASSERT_TRUE(out.waitCount(1, 5s));
  auto sent = settle();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].binary);
  // An image goes out as one binary message: byte 3, then the PNG bytes unchanged.
  EXPECT_EQ(sent[0].data, "\x03" + png);
}

TEST_F(ClipSyncUnderWine, BrokenViewerImageGivesTheNoteAndLeavesTheClipboard) {
  sync.fromViewerText("stays");
  settle();
  // Drops the earlier output, so only the notes from the broken images are counted.
  out.clear();
  std::string broken = testPNG(16, 9);
  // Cutting 30 bytes off the end leaves the header readable but the image incomplete.
  broken.resize(broken.size() - 30);
  sync.fromViewerImage(broken);
  sync.fromViewerImage(std::string("\x89PNG\r\n", 6));  // not even a header
  auto sent = settle();
  // One note for each failed image; neither failure touches the text already there.
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& m : sent) {
    EXPECT_EQ(nlohmann::json::parse(m.data),
              (nlohmann::json{{"type", "note"}, {"msg", "이미지를 클립보드에 올리지 못했습니다"}}));
  }
  EXPECT_EQ(cliptest::xclipOut("UTF8_STRING"), "stays");
  EXPECT_EQ(cliptest::rawBytes(CF_DIB), "");
}

TEST_F(ClipSyncUnderWine, FilesFromTheXSideOfferOnlyTheFiles) {
  const std::string dir = cliptest::unixTemp("files");
  CreateDirectoryW(cliptest::windowsPath(dir).c_str(), nullptr);
  CreateDirectoryW(cliptest::windowsPath(dir + "/folder").c_str(), nullptr);
  std::ofstream(cliptest::windowsPath(dir + "/one.txt"), std::ios::binary) << "12345";
  std::ofstream(cliptest::windowsPath(dir + "/two.bin"), std::ios::binary) << std::string(300, 'z');
  // The list mixes two files and a directory, separated by CRLF as text/uri-list requires.
  const std::string uris = "file://" + dir + "/one.txt\r\nfile://" + dir + "/folder\r\nfile://" + dir + "/two.bin\r\n";
  ASSERT_TRUE(cliptest::xclipIn("text/uri-list", uris));
  ASSERT_TRUE(out.waitCount(1, 5s));
  auto sent = settle();
  ASSERT_EQ(sent.size(), 1u);
  // The message to the viewer lists only regular files, each with its size: the directory is left
  // out.
  EXPECT_EQ(nlohmann::json::parse(sent[0].data),
            nlohmann::json::parse(R"({"type":"files","list":[{"n":"one.txt","s":5},{"n":"two.bin","s":300}]})"));
  const std::vector<std::string> offered = sync.offeredFiles();
  // The offered list keeps all three entries, the directory included, in their original order.
  ASSERT_EQ(offered.size(), 3u);
  EXPECT_EQ(
      offered[1], "Z:" + [&] {
        std::string p = dir + "/folder";
        for (char& c : p)
          if (c == '/') c = '\\';
        return p;
      }());

  // Files go first, because RemoveDirectoryW needs the directory to be empty.
  DeleteFileW(cliptest::windowsPath(dir + "/one.txt").c_str());
  DeleteFileW(cliptest::windowsPath(dir + "/two.bin").c_str());
  RemoveDirectoryW(cliptest::windowsPath(dir + "/folder").c_str());
  RemoveDirectoryW(cliptest::windowsPath(dir).c_str());
}

TEST_F(ClipSyncUnderWine, TextAndFilesTogetherGiveTheTextOnly) {
  settle();
  out.clear();
  const auto files = clipfmt::BuildDropFiles(std::vector<std::string>{"C:\\windows\\win.ini"});
  std::string text;
  // Spreads each byte into a UTF-16LE unit with a zero high byte, terminator included: 5
  // characters become 10 bytes.
  for (char c : std::string("both\0", 5)) text += {c, '\0'};
  cliptest::putRaw({{CF_HDROP, std::string(files.begin(), files.end())}, {CF_UNICODETEXT, text}});
  ASSERT_TRUE(out.waitCount(1, 5s));
  auto sent = settle();
  ASSERT_EQ(sent.size(), 1u);
  // With both text and files on the clipboard, only the text is sent.
  EXPECT_EQ(nlohmann::json::parse(sent[0].data), (nlohmann::json{{"type", "clip"}, {"s", "both"}}));
}

TEST_F(ClipSyncUnderWine, ViewerFilesAreNotEchoed) {
  settle();
  out.clear();
  const int seen = listener.changes();
  sync.fromViewerFiles({"C:\\windows\\win.ini", "C:\\windows\\system.ini"});
  EXPECT_TRUE(listener.waitChange(seen));
  EXPECT_TRUE(settle().empty());
  // The files reached the clipboard, yet nothing was sent back.
  EXPECT_EQ(readClipboard(clipboard).files,
            (std::vector<std::string>{"C:\\windows\\win.ini", "C:\\windows\\system.ini"}));
}

}  // namespace
}  // namespace host
