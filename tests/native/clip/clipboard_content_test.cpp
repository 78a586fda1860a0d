// Reading the clipboard into text, files or an image, and writing them back,
// over the in-memory clipboard.
#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <vector>

#include "clip/clipboard_content.h"
#include "clipfmt/dropfiles.h"
#include "clipfmt/image.h"
#include "images.h"
#include "support/test_clipboard.h"

namespace host {
namespace {

using testing_support::testClipboard;

using cliptest::kPNG;
// This is the extra format setClipboardFiles writes beside the drop list, as checked in
// SetClipboardFiles below.
constexpr std::uint32_t kDropEffect = 0xC101;

// clipfmt::PNGToDIB takes bytes, so the string's chars are viewed as uint8_t in place without a
// copy.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

using cliptest::dropFiles;
using cliptest::utf16;

// readClipboard takes the first usable kind in the order text, files, image. A block that exists
// but cannot be used falls through to the next kind instead of ending the read.
TEST(ReadClipboard, TakesTextThenFilesThenTheImage) {
  const std::string png = cliptest::makePNG(3, 2);
  const std::string dib = cliptest::makeDIB(3, 2);
  const std::string files = dropFiles({"C:\\a.txt", "C:\\b"});
  struct row {
    const char* name;
    std::map<std::uint32_t, std::string> formats;
    std::string text;
    std::vector<std::string> files;
    std::string png;
  };
  // Worked example for the size row: 0x200002 bytes is two bytes over 2 MiB, so the text is
  // skipped and the PNG is returned. An oversized PNG block, by contrast, yields no image at all,
  // not the DIB behind it.
  const std::vector<row> rows = {
      {"text and files", {{cfUnicodeText, utf16("hi") + utf16("\0")}, {cfHDROP, files}}, "hi", {}, ""},
      {"files and image", {{cfHDROP, files}, {kPNG, png}}, "", {"C:\\a.txt", "C:\\b"}, ""},
      {"CR LF becomes LF", {{cfUnicodeText, utf16("a\r\nb\rc\n")}}, "a\nb\rc\n", {}, ""},
      {"text ends at its first NUL", {{cfUnicodeText, utf16(std::string("ab\0cd", 5))}}, "ab", {}, ""},
      {"empty text falls through",
       {{cfUnicodeText, utf16(std::string("\0", 1))}, {cfHDROP, files}},
       "",
       {"C:\\a.txt", "C:\\b"},
       ""},
      {"one byte of text falls through", {{cfUnicodeText, "a"}, {kPNG, png}}, "", {}, png},
      {"text block over 2 MiB falls through", {{cfUnicodeText, std::string(0x200002, 'a')}, {kPNG, png}}, "", {}, png},
      {"unusable file list falls through", {{cfHDROP, "short"}, {kPNG, png}}, "", {}, png},
      {"PNG before DIB, cut after its end chunk", {{kPNG, png + std::string(100, '\0')}, {cfDIB, dib}}, "", {}, png},
      {"PNG block over 16 MiB hides the DIB", {{kPNG, png + std::string(0x1000000, '\0')}, {cfDIB, dib}}, "", {}, ""},
      {"DIB converted", {{cfDIB, dib}}, "", {}, png},
      {"compressed DIB gives nothing",
       {{cfDIB,
         [&] {
           // Offset 16 of a BITMAPINFOHEADER is biCompression. Setting it to 1 marks the bitmap
           // compressed, which the reader refuses rather than converting.
           std::string d = dib;
           d[16] = 1;
           return d;
         }()}},
       "",
       {},
       ""},
      {"nothing usable", {{99, "x"}}, "", {}, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    testClipboard clipboard;
    clipboard.put(r.formats);
    const clipboardContent got = readClipboard(clipboard);
    EXPECT_EQ(got.text, r.text);
    EXPECT_EQ(got.files, r.files);
    EXPECT_EQ(got.png, r.png);
  }
}

// Each mark row is added beside text, a file list and a PNG in turn. Content is read only with no
// mark, or with a four-byte value of 1 in the last two mark formats. A zero value, or a value of
// any other length, blocks the read just as the first two marks do by their presence alone.
TEST(ReadClipboard, ContentMarkedPrivateIsNotRead) {
  // Password managers put one of these marks beside what they copy.
  const std::string files = dropFiles({"C:\\secret.kdbx"});
  const std::string dword0("\0\0\0\0", 4);
  const std::string dword1("\1\0\0\0", 4);
  struct row {
    const char* name;
    std::map<std::uint32_t, std::string> marks;
    bool read;
  };
  const std::vector<row> rows = {
      {"no mark", {}, true},
      {"excluded from monitoring", {{0xC102, ""}}, false},
      {"ignored by viewers", {{0xC103, "x"}}, false},
      {"kept out of the history", {{0xC104, dword0}}, false},
      {"history allowed", {{0xC104, dword1}}, true},
      {"history mark unreadable", {{0xC104, "\0"}}, false},
      {"kept from the cloud", {{0xC105, dword0}}, false},
      {"cloud allowed", {{0xC105, dword1}}, true},
      {"cloud mark unreadable", {{0xC105, "\0\0"}}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    for (const auto& content : std::vector<std::map<std::uint32_t, std::string>>{
             {{cfUnicodeText, utf16("hunter2")}}, {{cfHDROP, files}}, {{kPNG, cliptest::makePNG(3, 2)}}}) {
      auto formats = content;
      formats.insert(r.marks.begin(), r.marks.end());
      testClipboard clipboard;
      clipboard.put(formats);
      const clipboardContent got = readClipboard(clipboard);
      const bool anything = !got.text.empty() || !got.files.empty() || !got.png.empty();
      EXPECT_EQ(anything, r.read);
    }
  }
}

TEST(ReadClipboard, WithoutTheRegisteredPNGFormatTheDIBIsRead) {
  testClipboard clipboard(0, 0);
  clipboard.put({{kPNG, "not looked at"}, {cfDIB, cliptest::makeDIB(3, 2)}});
  EXPECT_EQ(readClipboard(clipboard).png, cliptest::makePNG(3, 2));
}

TEST(ReadClipboard, DropsAnImageWhosePNGExceeds16MiB) {
  // Noise hardly compresses: 2400 x 2400 pixels give a PNG above 16 MiB
  // from a DIB well within its 64 MiB limit.
  testClipboard clipboard;
  clipboard.put({{cfDIB, cliptest::makeDIB(2400, 2400, true)}});
  // This guard keeps the test meaningful: if the noise PNG were not over readImageLimit, an empty
  // result would prove nothing.
  ASSERT_GT(cliptest::makePNG(2400, 2400, true).size(), readImageLimit);
  EXPECT_EQ(readClipboard(clipboard).png, "");
}

// A clipboard that cannot be opened yields an empty result in every field, not a partial one.
TEST(ReadClipboard, BusyClipboardReadsAsNothing) {
  testClipboard clipboard;
  clipboard.put({{cfUnicodeText, utf16("hi")}});
  clipboard.busy(true);
  const clipboardContent got = readClipboard(clipboard);
  EXPECT_EQ(got.text, "");
  EXPECT_TRUE(got.files.empty());
  EXPECT_EQ(got.png, "");
}

// NULs are removed before line ends are converted. So "a\0b\r\0\nc" becomes "ab\r\nc": the CR and
// LF meet once the NUL between them goes and count as an existing CRLF. Each stored block ends in
// one UTF-16 NUL.
TEST(SetClipboardText, LineEndsBecomeCRLFOnceAndNULsGo) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"a\nb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"a\rb", "a\rb"},
      {"a\r\r\nb\n\n", "a\r\r\nb\r\n\r\n"},
      {std::string("a\0b\r\0\nc", 7), "ab\r\nc"},
      {"", ""},
  };
  for (const auto& [text, stored] : rows) {
    testClipboard clipboard;
    setClipboardText(clipboard, text);
    EXPECT_EQ(clipboard.content(),
              (std::map<std::uint32_t, std::string>{{cfUnicodeText, utf16(stored) + utf16(std::string("\0", 1))}}))
        << text;
  }
  // Beyond ASCII: UTF-16 with a surrogate pair, and the round trip.
  testClipboard clipboard;
  setClipboardText(clipboard, "접속 \xF0\x9F\x98\x80\n");
  EXPECT_EQ(clipboard.content()[cfUnicodeText],
            std::string("\x11\xc8\x8d\xc1\x20\x00\x3d\xd8\x00\xde\x0d\x00\x0a\x00\x00\x00", 16));
  // The read turns the stored CRLF back into LF, so the round trip returns the original text.
  EXPECT_EQ(readClipboard(clipboard).text, "접속 \xF0\x9F\x98\x80\n");
}

// When the clipboard is busy, setClipboardText returns false and the earlier content stays in
// place.
TEST(SetClipboardText, BusyClipboardLosesTheWriteAndSaysSo) {
  testClipboard clipboard;
  clipboard.put({{cfUnicodeText, utf16("old")}});
  clipboard.busy(true);
  EXPECT_FALSE(setClipboardText(clipboard, "new"));
  clipboard.busy(false);
  EXPECT_EQ(readClipboard(clipboard).text, "old");
  EXPECT_TRUE(setClipboardText(clipboard, "new"));
  EXPECT_EQ(readClipboard(clipboard).text, "new");
}

// The PNG is stored byte for byte, trailing bytes included, and the DIB is whatever PNGToDIB makes
// of it. The clipboard built with (0, 0) gets only the DIB.
TEST(SetClipboardImage, PutsTheDIBAndThePNGUnchanged) {
  const std::string png = cliptest::makePNG(5, 4) + "trailing";
  testClipboard clipboard;
  ASSERT_TRUE(setClipboardImage(clipboard, png));
  const auto content = clipboard.content();
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content.at(kPNG), png);
  const auto dib = clipfmt::PNGToDIB(bytesOf(png));
  EXPECT_EQ(content.at(cfDIB), std::string(dib.bytes().begin(), dib.bytes().end()));

  testClipboard unregistered(0, 0);
  ASSERT_TRUE(setClipboardImage(unregistered, png));
  EXPECT_EQ(unregistered.content().size(), 1u);
  EXPECT_EQ(unregistered.content().count(cfDIB), 1u);
}

// writes() stays 0, so a bad PNG is refused before the clipboard is opened for writing.
TEST(SetClipboardImage, RefusedImagesLeaveTheClipboardAlone) {
  const std::map<std::uint32_t, std::string> before = {{cfUnicodeText, utf16("keep")}};
  std::string damaged = cliptest::makePNG(40, 40, true);
  damaged.resize(damaged.size() / 2);
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"not a PNG", "hello"},
      {"cut short", damaged},
      {"declares 16384 x 16384", cliptest::pngDeclaring(16384, 16384)},
  };
  for (const auto& [name, png] : rows) {
    testClipboard clipboard;
    clipboard.put(before);
    EXPECT_FALSE(setClipboardImage(clipboard, png)) << name;
    EXPECT_EQ(clipboard.content(), before) << name;
    EXPECT_EQ(clipboard.writes(), 0) << name;
  }
}

// The budget is the larger of 3840 x 2160 and the screen's pixel count. At a 1920 x 1080 screen
// that is 8,294,400, so 9000 x 9000 = 81,000,000 gets the error shown. 200 x 200 = 40,000 passes
// that check and fails later.
TEST(SetClipboardImage, PixelBudgetFollowsTheScreen) {
  EXPECT_EQ(imagePixelBudget(0), 3840u * 2160u);
  EXPECT_EQ(imagePixelBudget(1920 * 1080), 3840u * 2160u);
  EXPECT_EQ(imagePixelBudget(7680u * 4320u), 7680u * 4320u);
  // Within the budget of a large screen, the same declared size reaches the
  // pixels (and fails there, the data being too short).
  EXPECT_EQ(clipfmt::PNGToDIB(bytesOf(cliptest::pngDeclaring(9000, 9000)), imagePixelBudget(1920 * 1080)).error(),
            "이미지 크기가 올바르지 않습니다");
  EXPECT_NE(clipfmt::PNGToDIB(bytesOf(cliptest::pngDeclaring(200, 200)), imagePixelBudget(1920 * 1080)).error(),
            "이미지 크기가 올바르지 않습니다");
}

// The file list round-trips through readClipboard, non-ASCII folder name included. The clipboard
// built with (0, 0) receives only the drop list.
TEST(SetClipboardFiles, PutsTheDropListAndTheCopyEffect) {
  const std::vector<std::string> paths = {"C:\\a.txt", "D:\\폴더\\b"};
  testClipboard clipboard;
  setClipboardFiles(clipboard, paths);
  EXPECT_EQ(clipboard.content(), (std::map<std::uint32_t, std::string>{{cfHDROP, dropFiles(paths)},
                                                                       {kDropEffect, std::string("\1\0\0\0", 4)}}));
  EXPECT_EQ(readClipboard(clipboard).files, paths);

  testClipboard unregistered(0, 0);
  setClipboardFiles(unregistered, paths);
  EXPECT_EQ(unregistered.content().size(), 1u);
}

}  // namespace
}  // namespace host
