// The real input calls under Wine: the pointer lands on the mapped pixel,
// keys and buttons reach a window marked as injected, and whatever a viewer
// still holds is released.
#include "input/injected_input.h"
#include "input/input_replay.h"
#include "input/input_sink_windows.h"
#include "support/test_window_windows.h"

#include <gtest/gtest.h>

namespace host {
namespace {

using testing_support::inputSeen;
using testing_support::testWindow;

// Each test reaches the real Windows input sink through sink_, the same object windowsInput()
// returns elsewhere in this file.
class WindowsInput : public ::testing::Test {
 protected:
  inputSink& sink_ = windowsInput();
};

TEST_F(WindowsInput, PointerLandsOnTheMappedPixel) {
  struct pointerCase {
    rect area;
    double x, y;
    POINT expected;
  };
  const pointerCase cases[] = {
      {{0, 0, 1920, 1080}, 0.5, 0.25, {959, 269}},
      {{0, 0, 1920, 1080}, 1, 1, {1919, 1079}},
      {{100, 50, 900, 650}, 1, 1, {899, 649}},
      {{100, 50, 900, 650}, 0, 0, {100, 50}},
  };
  inputReplay replay(sink_);
  for (const pointerCase& c : cases) {
    (void)replay.apply({inputKind::mouseMove, c.x, c.y}, c.area);
    POINT at{};
    ASSERT_TRUE(GetCursorPos(&at));
    EXPECT_EQ(at.x, c.expected.x);
    EXPECT_EQ(at.y, c.expected.y);
  }
}

TEST_F(WindowsInput, KeysAndButtonsReachAWindowMarkedAsInjected) {
  testWindow window(200, 200, 400, 300, RGB(90, 90, 200));
  SetForegroundWindow(window.hwnd);
  SetFocus(window.hwnd);
  testWindow::pump(200);
  const rect screen{0, 0, 1920, 1080};
  inputReplay replay(sink_);
  // These fractions map to screen (400, 350) on the 1920 × 1080 screen, which is 200 across and
  // 150 down inside the window placed at (200, 200).
  const double x = 400.0 / 1919, y = 350.0 / 1079;
  for (inputEvent e : {inputEvent{inputKind::keyDown, 0, 0, 0, 0, 65}, inputEvent{inputKind::keyUp, 0, 0, 0, 0, 65},
                       inputEvent{inputKind::keyDown, 0, 0, 0, 0, 37}, inputEvent{inputKind::mouseDown, x, y, 0},
                       inputEvent{inputKind::mouseUp, x, y, 0}, inputEvent{inputKind::keyDown, 0, 0, 0, 0, 17}})
    (void)replay.apply(e, screen);
  // Only Ctrl (17) and Left (37) are still held here, since A and the left button were already
  // released; the expected list has them come back up in reverse order of pressing.
  replay.releaseAll();  // Ctrl and Left are still down
  testWindow::pump(300);

  struct expected {
    UINT message;
    WPARAM wParam;
  };
  const expected order[] = {{WM_KEYDOWN, 65},  {WM_KEYUP, 65},   {WM_KEYDOWN, 37}, {WM_LBUTTONDOWN, MK_LBUTTON},
                            {WM_LBUTTONUP, 0}, {WM_KEYDOWN, 17}, {WM_KEYUP, 17},   {WM_KEYUP, 37}};
  ASSERT_EQ(window.seen.size(), std::size(order));
  for (size_t i = 0; i < window.seen.size(); ++i) {
    SCOPED_TRACE(i);
    const inputSeen& s = window.seen[i];
    EXPECT_EQ(s.message, order[i].message);
    // For the two button messages only the message kind is compared; every other message must also
    // match its wParam, the virtual key code.
    if (s.message != WM_LBUTTONDOWN && s.message != WM_LBUTTONUP) {
      EXPECT_EQ(s.wParam, order[i].wParam);
    }
    // Each message must carry the marker in its extra info, which is how injected input is told
    // apart from the user's own.
    EXPECT_EQ(uintptr_t(s.extra), injectedInputMarker);
  }
  // The extended flag travels with Left (bit 24 of lParam).
  EXPECT_TRUE(window.seen[2].lParam & (1 << 24));
  EXPECT_FALSE(window.seen[0].lParam & (1 << 24));
  // The click lands where the pointer was mapped: screen (400, 350).
  EXPECT_EQ(short(LOWORD(window.seen[3].lParam)), 200);
  EXPECT_EQ(short(HIWORD(window.seen[3].lParam)), 150);
}

// A value counts as a DWORD when it is exactly four bytes, whatever its type: the REG_BINARY value
// reads as 0x00020001, while the longer string, the missing value and the missing key all give ok
// false.
TEST_F(WindowsInput, RegistryDwordReadsFourRawBytes) {
  const wchar_t* path = L"Software\\VelmoraInputTest";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD policy = 3;
  RegSetValueExW(key, L"dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&policy), sizeof policy);
  const uint32_t raw = 0x00020001;
  RegSetValueExW(key, L"binary", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&raw), sizeof raw);
  // 24 bytes are the 11 UTF-16 characters plus their terminator, so this value is longer than four
  // bytes.
  RegSetValueExW(key, L"long", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"longer text"), 24);
  RegCloseKey(key);

  struct registryCase {
    const wchar_t* path;
    const wchar_t* name;
    dwordValue expected;
  };
  for (registryCase c : {registryCase{path, L"dword", {3, true}}, registryCase{path, L"binary", {0x00020001, true}},
                         registryCase{path, L"long", {0, false}}, registryCase{path, L"missing", {0, false}},
                         registryCase{L"Software\\VelmoraNoSuchKey", L"dword", {0, false}}}) {
    const dwordValue got = windowsInput().regDWORD(regRoot::currentUser, c.path, c.name);
    EXPECT_EQ(got.ok, c.expected.ok);
    if (c.expected.ok) {
      EXPECT_EQ(got.value, c.expected.value);
    }
  }
  // Deletes the whole test key so the next run creates it afresh.
  RegDeleteTreeW(HKEY_CURRENT_USER, path);
}

}  // namespace
}  // namespace host
