/*
 * Tests how key presses answer the approval popup. answerForKey gives allow only for Y, and refuse
 * for N, Enter and Esc. It answers only when the key comes from the local keyboard, is not a
 * repeat, and the guard time has passed. popupKey first maps keys held by an input method to
 * letters.
 */
#include <gtest/gtest.h>

#include "ui/approval_input.h"

namespace {

using namespace std::chrono_literals;
using host::popupAnswer;
using host::popupInput;

TEST(ApprovalInput, OnlyFreshKeysFromTheLocalKeyboardAnswer) {
  constexpr unsigned enter = 0x0D, escape = 0x1B, space = 0x20;
  // The fields read as: from the local keyboard, repeated, and time since the popup appeared. An
  // optional fourth field lengthens the guard.
  const popupInput local{true, false, 1s};
  struct row {
    const char* what;
    popupInput in;
    unsigned key;
    popupAnswer answer;
  };
  // With the default guard, 499 ms answers nothing and 500 ms answers. A 3 s guard makes 1 s too
  // early. popupTakesInput applies the same source and guard checks without a key.
  const row rows[] = {
      {"Y", local, 'Y', popupAnswer::allow},
      {"N", local, 'N', popupAnswer::refuse},
      {"Enter", local, enter, popupAnswer::refuse},
      {"Esc", local, escape, popupAnswer::refuse},
      {"another key", local, space, popupAnswer::none},
      {"Y posted or injected", {false, false, 1s}, 'Y', popupAnswer::none},
      {"N posted or injected", {false, false, 1s}, 'N', popupAnswer::none},
      {"Y repeated from a held key", {true, true, 1s}, 'Y', popupAnswer::none},
      {"Y at once", {true, false, 0ms}, 'Y', popupAnswer::none},
      {"Y just before the guard ends", {true, false, 499ms}, 'Y', popupAnswer::none},
      {"Y when the guard ends", {true, false, 500ms}, 'Y', popupAnswer::allow},
      {"Y under a longer guard", {true, false, 1s, 3s}, 'Y', popupAnswer::none},
  };
  for (const row& r : rows) EXPECT_EQ(host::answerForKey(r.key, r.in), r.answer) << r.what;
  EXPECT_FALSE(host::popupTakesInput({false, false, 1s}));
  EXPECT_FALSE(host::popupTakesInput({true, false, 100ms}));
  EXPECT_TRUE(host::popupTakesInput(local));
}

// A key the input method kept (the Korean IME in Hangul mode reports every
// letter as VK_PROCESSKEY) is read by its scan code.
TEST(ApprovalInput, KeysAnInputMethodKeptAreReadByTheirScanCode) {
  // Only a key equal to processKey is looked up by scan code through the layout callback. Any
  // other key is returned as is, even when its scan code maps to N.
  constexpr unsigned processKey = 0xE5, scanY = 0x15, scanN = 0x31;
  auto layout = [](unsigned scan) -> unsigned { return scan == scanY ? 'Y' : scan == scanN ? 'N' : 0; };
  EXPECT_EQ(host::popupKey(processKey, scanY, layout), unsigned('Y'));
  EXPECT_EQ(host::popupKey(processKey, scanN, layout), unsigned('N'));
  EXPECT_EQ(host::popupKey('Y', scanN, layout), unsigned('Y'));
}

}  // namespace
