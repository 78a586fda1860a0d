// The capture loop with the real GDI grabber and cursor under Wine, on an
// in-memory connection: attaching brings the monitors, the cursor and the
// whole screen, and a window painted afterwards comes as its own piece.
#include "stream/capture_loop.h"
#include "files/file_dialogs_windows.h"
#include "files/local_files.h"
#include "input/input_sink_windows.h"
#include "session/session.h"
#include "stream/screen_source_windows.h"
#include "support/fake_connection.h"
#include "support/frame_header.h"
#include "support/test_ui.h"
#include "support/test_window_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>

namespace {

using namespace std::chrono_literals;
using testing_support::fakeConnection;
using testing_support::sentMessage;
using testing_support::testWindow;

using testing_support::frameHeader;
using testing_support::headerOf;

size_t frames(const std::vector<sentMessage>& all) {
  size_t n = 0;
  for (const sentMessage& w : all) n += w.binary;
  return n;
}

TEST(WindowsCaptureLoop, AttachThenAPaintedWindow) {
  testing_support::testUI ui;
  host::hostState state;
  state.attachUI(&ui);
  std::atomic<std::uint64_t> framesSent{0};
  host::sessionDesktop desktop;
  desktop.state = &state;
  desktop.ui = &ui;
  desktop.screen = &host::windowsScreen();
  desktop.input = &host::windowsInput();
  desktop.files = &host::localFiles();
  desktop.dialogs = &host::windowsFileDialogs();
  desktop.framesSent = &framesSent;
  auto conn = std::make_shared<fakeConnection>();
  auto s = std::make_shared<host::session>(conn, desktop);
  host::captureLoop capture(s->control, *s, {desktop.screen, &framesSent, 1, {}});
  auto loop = std::async(std::launch::async, [&capture] { return capture.run(); });

  s->setViewing(true);
  ASSERT_TRUE(conn->waitFor([](const std::vector<sentMessage>& all) { return frames(all) >= 1; }));
  auto all = conn->sent();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[0].data, R"({"cur":0,"list":[{"h":1080,"p":true,"w":1920}],"type":"mons"})");
  EXPECT_EQ(all[1].data.rfind(R"({"c":")", 0), 0u) << all[1].data;
  const sentMessage& full = all.back();
  ASSERT_TRUE(full.binary);
  EXPECT_EQ(headerOf(full.data), (frameHeader{1, 1920, 1080, 0, 0, 1920, 1080}));

  const size_t before = frames(conn->sent());
  testWindow window(300, 200, 256, 128, RGB(200, 40, 90));
  ASSERT_TRUE(conn->waitFor([&](const std::vector<sentMessage>& seen) { return frames(seen) > before; }));
  testWindow::pump(300);  // let any follow-up frames of the window's appearance go out
  // The pieces sent since cover the window's tiles (Wine may paint it in
  // more than one step, or repaint more around it).
  int x0 = 1920, y0 = 1080, x1 = 0, y1 = 0;
  size_t seen = 0;
  for (const sentMessage& w : conn->sent()) {
    if (!w.binary || ++seen <= before) continue;
    const frameHeader h = headerOf(w.data);
    x0 = std::min(x0, h.x);
    y0 = std::min(y0, h.y);
    x1 = std::max(x1, h.x + h.sw);
    y1 = std::max(y1, h.y + h.sh);
  }
  EXPECT_LE(x0, 256);
  EXPECT_LE(y0, 192);
  EXPECT_GE(x1, 576);
  EXPECT_GE(y1, 384);

  conn->failBinary(true);
  window.repaint(RGB(20, 160, 230));
  ASSERT_EQ(loop.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(loop.get().message, "frame write failed");
}

}  // namespace
