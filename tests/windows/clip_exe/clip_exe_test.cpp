// VelmoraHost.exe keeps its clipboard and the viewer's in step, against the
// relay fixture: the local user copies on the X side (Wine's clipboard
// follows the X selection), the viewer's side is the relay.
#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "clipfmt/image.h"
#include "support/eventually.h"
#include "support/host_process_windows.h"
#include "support/relay_fixture.h"
#include "support/screen_windows.h"
#include "support/x_clipboard_windows.h"

namespace {

using namespace std::chrono_literals;
using testing_support::eventually;
using testing_support::hostProcess;
using testing_support::relayFixture;
using testing_support::xclipIn;
using testing_support::xclipOut;
using testing_support::xdotool;

// The next clipboard message to the viewer within the limit, skipping the
// screen stream: its text, or "image" and the PNG for an image; empty when
// none came.
std::string nextClip(relayFixture& relay, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left <= 0ms) return "";
    auto m = relay.next(left);
    if (!m) return "";
    if (m->binary) {
      if (!m->data.empty() && m->data[0] == 3) return "image" + m->data.substr(1);
      continue;
    }
    const auto j = nlohmann::json::parse(m->data, nullptr, false);
    if (j.is_object() && j.value("type", "") == "clip") return m->data;
  }
}

// Puts text on the clipboard from this process, as a password manager
// does: the text and, beside it, the mark under the registered format.
bool copyMarked(const std::string& ascii, const wchar_t* mark, const std::string& markBytes) {
  std::wstring wide(ascii.begin(), ascii.end());
  const std::string text(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * sizeof(wchar_t));
  bool opened = false;
  for (int attempt = 0; attempt < 100 && !(opened = OpenClipboard(nullptr)); ++attempt) Sleep(10);
  if (!opened) return false;
  EmptyClipboard();
  bool all = true;
  for (const auto& [format, bytes] :
       {std::pair{UINT{CF_UNICODETEXT}, text}, std::pair{RegisterClipboardFormatW(mark), markBytes}}) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::max<std::size_t>(bytes.size(), 1));
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    if (!SetClipboardData(format, block)) {
      GlobalFree(block);
      all = false;
    }
  }
  CloseClipboard();
  return all;
}

TEST(ClipboardThroughTheHost, BothWaysWithoutEcho) {
  relayFixture relay;
  const std::string url = relay.url();
  hostProcess host(L"-server " + std::wstring(url.begin(), url.end()));
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(relay.accept(20s));
  ASSERT_TRUE(relay.next());  // registration
  ASSERT_TRUE(relay.next());  // qual
  ASSERT_TRUE(eventually([&] { return host.window() && IsWindowVisible(host.window()); }, 10s));

  // Before a viewer is attached nothing is offered.
  ASSERT_TRUE(xclipIn("UTF8_STRING", "before the viewer"));
  EXPECT_EQ(nextClip(relay, 1500ms), "");

  relay.sendText(R"({"type":"req","rid":1,"ip":"10.1.2.3"})");
  ASSERT_NE(host.answerablePopup(), nullptr);
  xdotool(L"key y");
  auto accepted = relay.next(8s);
  ASSERT_TRUE(accepted);
  ASSERT_EQ(accepted->data, R"({"rid":1,"type":"accept"})");
  relay.sendText(R"({"type":"viewer","on":true})");
  ASSERT_TRUE(relay.nextBinary(10s));  // the stream began: the host took "viewer on"

  // Copied on this PC: offered once, with LF line ends.
  ASSERT_TRUE(xclipIn("UTF8_STRING", "copied here\nsecond line"));
  EXPECT_EQ(nextClip(relay, 8s), R"({"s":"copied here\nsecond line","type":"clip"})");
  ASSERT_TRUE(xclipIn("UTF8_STRING", "copied here\nsecond line"));
  EXPECT_EQ(nextClip(relay, 2s), "");

  // Copied with a mark that keeps it from watchers: never offered. The
  // copy after them comes through first, so none slipped out late.
  const std::string zero(4, '\0');
  int copied = 0;
  for (const auto& [mark, bytes] :
       {std::pair{L"ExcludeClipboardContentFromMonitorProcessing", zero}, std::pair{L"Clipboard Viewer Ignore", zero},
        std::pair{L"CanIncludeInClipboardHistory", zero}}) {
    SCOPED_TRACE(std::string(mark, mark + std::wcslen(mark)));
    ASSERT_TRUE(copyMarked("password " + std::to_string(++copied), mark, bytes));
    EXPECT_EQ(nextClip(relay, 2s), "");
  }
  ASSERT_TRUE(xclipIn("UTF8_STRING", "after the passwords"));
  EXPECT_EQ(nextClip(relay, 8s), R"({"s":"after the passwords","type":"clip"})");

  // From the viewer: on this PC's clipboard, and not sent back.
  relay.sendText(R"({"t":"clip","s":"from the viewer\r\nline two"})");
  EXPECT_TRUE(eventually([] { return xclipOut("UTF8_STRING") == "from the viewer\nline two"; }, 8s));
  EXPECT_EQ(nextClip(relay, 2s), "");

  // An image from the viewer: this PC's programs get it as PNG.
  std::string dib(40 + 8 * 4 * 4, '\x40');
  const unsigned char header[16] = {40, 0, 0, 0, 8, 0, 0, 0, 4, 0, 0, 0, 1, 0, 32, 0};
  std::copy(std::begin(header), std::end(header), dib.begin());
  std::fill(dib.begin() + 16, dib.begin() + 40, '\0');
  const auto converted = clipfmt::DIBToPNG({reinterpret_cast<const std::uint8_t*>(dib.data()), dib.size()});
  const std::string png(converted.bytes().begin(), converted.bytes().end());
  relay.sendBinary("\x03" + png);
  EXPECT_TRUE(eventually([&] { return xclipOut("image/png") == png; }, 8s));
  EXPECT_EQ(nextClip(relay, 2s), "");

  // And a picture copied here reaches the viewer.
  std::string other = dib;
  other[60] = '\x10';
  const auto second = clipfmt::DIBToPNG({reinterpret_cast<const std::uint8_t*>(other.data()), other.size()});
  const std::string png2(second.bytes().begin(), second.bytes().end());
  ASSERT_TRUE(xclipIn("image/png", png2));
  EXPECT_EQ(nextClip(relay, 8s), "image" + png2);
}

}  // namespace
