// The real clipboard calls under Wine: what another program sees after our
// writes, what we read of its writes, and a clipboard that stays busy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "clip/clipboard_access_windows.h"
#include "clip/clipboard_calls_windows.h"
#include "clip/clipboard_content.h"
#include "clipfmt/dropfiles.h"
#include "clipfmt/image.h"
#include "clip_harness.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using cliptest::putRaw;
using cliptest::rawBytes;

// Encodes each UTF-16 unit as little-endian bytes and adds a two-byte terminator, which is how
// CF_UNICODETEXT lies on the clipboard. For example u"ab" gives a, 0, b, 0, 0, 0.
std::string wide(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return out + std::string(2, '\0');
}

std::string asString(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

using cliptest::bytesOf;

// A small opaque image as DIB and as PNG.
std::string testDIB() {
  // A 4 by 3 image at 32 bits per pixel: a 40-byte header plus 48 bytes of pixels, 88 bytes in
  // all.
  std::string dib(40 + 4 * 3 * 4, '\0');
  dib[0] = 40;
  dib[4] = 4;
  dib[8] = 3;
  dib[12] = 1;
  dib[14] = 32;
  for (std::size_t i = 40; i < dib.size(); ++i) dib[i] = static_cast<char>(i * 37);
  return dib;
}
std::string testPNG() { return asString(clipfmt::DIBToPNG(bytesOf(testDIB())).bytes()); }

class WindowsClipboard : public ::testing::Test {
 protected:
  void SetUp() override { clipboard.initClipboardFormats(); }
  windowsClipboard clipboard;
};

TEST_F(WindowsClipboard, RegistersTheTwoNamedFormats) {
  EXPECT_NE(clipboard.pngFormat(), 0u);
  EXPECT_NE(clipboard.dropEffectFormat(), 0u);
  // Each getter must match the id that registering the same name gives, so other programs find the
  // data.
  EXPECT_EQ(clipboard.pngFormat(), cliptest::registered(L"PNG"));
  EXPECT_EQ(clipboard.dropEffectFormat(), cliptest::registered(L"Preferred DropEffect"));
}

TEST_F(WindowsClipboard, TextGoesOutWithCRLFAndComesBackWithLF) {
  setClipboardText(clipboard, "a\nb\r\nc\rd 접속");
  // A bare LF becomes CRLF and an existing CRLF is not doubled. A lone CR is kept as it is, both
  // on the way out and on the way back.
  EXPECT_EQ(rawBytes(CF_UNICODETEXT), wide(u"a\r\nb\r\nc\rd 접속"));
  EXPECT_EQ(readClipboard(clipboard).text, "a\nb\nc\rd 접속");
}

// What another program sees of text kept out of the history and the cloud,
// and what we read of a program's own content so marked.
TEST_F(WindowsClipboard, ConsentMarksBothWays) {
  const UINT history = cliptest::registered(L"CanIncludeInClipboardHistory");
  const UINT cloud = cliptest::registered(L"CanUploadToCloudClipboard");
  const std::string no("\0\0\0\0", 4);
  ASSERT_TRUE(setClipboardText(clipboard, "hunter2", clipHistory::keptOut));
  EXPECT_EQ(rawBytes(CF_UNICODETEXT), wide(u"hunter2"));
  // Kept-out text carries four zero bytes under both marks. A plain write afterwards carries
  // neither mark; rawBytes gives "" for an absent format.
  EXPECT_EQ(rawBytes(history), no);
  EXPECT_EQ(rawBytes(cloud), no);
  ASSERT_TRUE(setClipboardText(clipboard, "123 456 789"));
  EXPECT_EQ(rawBytes(history), "");
  EXPECT_EQ(rawBytes(cloud), "");

  putRaw({{CF_UNICODETEXT, wide(u"secret")}, {cloud, no}});
  // A zero cloud mark from another program hides its text from us; a mark of 1 does not.
  EXPECT_EQ(readClipboard(clipboard).text, "");
  putRaw({{CF_UNICODETEXT, wide(u"shared")}, {cloud, std::string("\1\0\0\0", 4)}});
  EXPECT_EQ(readClipboard(clipboard).text, "shared");
}

TEST_F(WindowsClipboard, ReadsTextThenFilesThenTheImage) {
  const UINT png = clipboard.pngFormat();
  const std::string files = asString(clipfmt::BuildDropFiles(std::vector<std::string>{"C:\\x.txt"}));
  putRaw({{CF_UNICODETEXT, wide(u"both")}, {CF_HDROP, files}});
  // Text wins over files.
  EXPECT_EQ(readClipboard(clipboard).text, "both");

  putRaw({{CF_HDROP, files}, {png, testPNG()}});
  clipboardContent got = readClipboard(clipboard);
  EXPECT_EQ(got.files, std::vector<std::string>{"C:\\x.txt"});
  // Files win over the image, so png stays empty.
  EXPECT_EQ(got.png, "");

  putRaw({{png, testPNG() + std::string(64, '\0')}, {CF_DIB, "not a DIB at all, and never read"}});
  // The PNG format is read before CF_DIB, so the invalid DIB is never touched. The 64 padding
  // bytes are trimmed, leaving exactly the PNG.
  EXPECT_EQ(readClipboard(clipboard).png, testPNG());

  putRaw({{CF_DIB, testDIB()}});
  // With only CF_DIB present, the DIB is converted to PNG.
  EXPECT_EQ(readClipboard(clipboard).png, testPNG());

  // wide(u"") is just the terminator: empty text does not count, and reading falls through to the
  // image.
  putRaw({{CF_UNICODETEXT, wide(u"")}, {CF_DIB, testDIB()}});
  got = readClipboard(clipboard);
  EXPECT_EQ(got.text, "");
  EXPECT_EQ(got.png, testPNG());
}

TEST_F(WindowsClipboard, ImageGoesOutAsDIBAndPNG) {
  const std::string png = testPNG();
  ASSERT_TRUE(setClipboardImage(clipboard, png));
  const std::string dib = rawBytes(CF_DIB);
  ASSERT_GE(dib.size(), 40u + 4 * 3 * 4);
  EXPECT_EQ(dib.substr(0, 40 + 4 * 3 * 4), asString(clipfmt::PNGToDIB(bytesOf(png)).bytes()));
  EXPECT_EQ(rawBytes(clipboard.pngFormat()).substr(0, png.size()), png);
  EXPECT_EQ(readClipboard(clipboard).png, png);

  // Not a PNG: refused, and the clipboard keeps what it had.
  setClipboardText(clipboard, "keep");
  // A refused image leaves the clipboard untouched, so the earlier text is still read.
  EXPECT_FALSE(setClipboardImage(clipboard, "no picture here"));
  EXPECT_EQ(readClipboard(clipboard).text, "keep");
}

TEST_F(WindowsClipboard, FilesGoOutWithTheCopyEffect) {
  const std::vector<std::string> paths = {"C:\\in\\a.txt", "C:\\in\\보고서.pdf"};
  setClipboardFiles(clipboard, paths);
  EXPECT_EQ(clipfmt::ParseDropFiles(bytesOf(rawBytes(CF_HDROP))), paths);
  // 1 is DROPEFFECT_COPY, so a paste copies rather than moves.
  EXPECT_EQ(rawBytes(clipboard.dropEffectFormat()).substr(0, 4), std::string("\1\0\0\0", 4));
  EXPECT_EQ(readClipboard(clipboard).files, paths);
}

TEST_F(WindowsClipboard, NewGlobalCopiesTheBytes) {
  globalBlock block = newGlobal("abc");
  ASSERT_TRUE(block);
  // The block has exactly the bytes' length, with no terminator.
  EXPECT_EQ(GlobalSize(block.get()), 3u);
  const globalLock lock(block.get());
  ASSERT_TRUE(lock);
  EXPECT_EQ(std::string(static_cast<const char*>(lock.data()), 3), "abc");
  // A block of no bytes cannot be locked: left out.
  EXPECT_FALSE(newGlobal(""));
}

TEST_F(WindowsClipboard, BusyClipboardFailsTheWriteAfterWaitingAndLeaksNothing) {
  ASSERT_TRUE(setClipboardText(clipboard, "before"));
  // 48 MiB, large enough that a leaked block shows clearly in the process's private bytes.
  const std::string big(48u << 20, 'x');
  const clipboardFormat formats[] = {{CF_UNICODETEXT, big}};
  {
    // The holder keeps the clipboard open for the whole scope, so each open below must fail.
    cliptest::clipboardHolder holder;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readClipboard(clipboard).text, "");
    EXPECT_FALSE(setClipboardText(clipboard, "after"));
    // Each waited about a second for the holder to let go.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * 900ms);

    const std::uint64_t before = cliptest::privateBytes();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(clipboard.setClipboard(formats));
    const std::uint64_t after = cliptest::privateBytes();
    // Three failed writes must not leave a 48 MiB block behind, or the private bytes would grow by
    // at least that much.
    EXPECT_LT(after, before + (48u << 20)) << before << " -> " << after;
    // The measure does see a block that is not freed.
    HGLOBAL kept = GlobalAlloc(GMEM_MOVEABLE, 48u << 20);
    ASSERT_NE(kept, nullptr);
    // memset touches every page, so the memory is really committed and counted.
    std::memset(GlobalLock(kept), 1, 48u << 20);
    GlobalUnlock(kept);
    // The check for a kept block accepts 40 MiB of the 48, leaving room for noise in the measure.
    EXPECT_GE(cliptest::privateBytes(), after + (40u << 20));
    GlobalFree(kept);
  }
  // Once the holder lets go, the earlier text is intact.
  EXPECT_EQ(readClipboard(clipboard).text, "before");
}

}  // namespace
}  // namespace host
