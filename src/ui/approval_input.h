// Which keys and clicks answer the approval popup. Only the person at this
// PC may answer: input that did not come from the local keyboard or mouse
// (posted to the window, or injected by any program, the on-screen
// keyboard and the host's own replay of a viewer's input included) answers
// nothing; neither does a key held down from before (its auto-repeat) nor
// anything in the first moments after the popup appeared, when a key
// already pressed or a click meant for the window underneath would
// otherwise answer it. Platform-free; the popup feeds it what Windows says.
#pragma once

#include <chrono>

namespace host {

inline constexpr std::chrono::milliseconds popupInputGuard{500};

struct popupInput {
  bool fromHardware = false;            // the local keyboard or mouse
  bool repeated = false;                // a key-down repeating a held key
  std::chrono::nanoseconds shownFor{};  // since the popup appeared
  std::chrono::nanoseconds guard = popupInputGuard;
};

enum class popupAnswer { none, allow, refuse };

// Whether a key or click may act on the popup at all.
[[nodiscard]] bool popupTakesInput(const popupInput& in);

// A key's virtual-key code as the popup reads it: a key an input method
// kept for itself (VK_PROCESSKEY, as the Korean IME in Hangul mode reports
// every letter) is read as the key its scan code names.
[[nodiscard]] unsigned popupKey(unsigned virtualKey, unsigned scanCode, unsigned (*keyOfScanCode)(unsigned));

// Y allows; N, Enter and Esc refuse; anything else does nothing.
[[nodiscard]] popupAnswer answerForKey(unsigned virtualKey, const popupInput& in);

}  // namespace host
