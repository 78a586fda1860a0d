// Replays the viewer's mouse, wheel and keyboard input on the desktop
// through an input sink, and answers Ctrl+Alt+Del. Runs on the session's
// read task only, one message at a time in arrival order.
#pragma once

#include "base/rect.h"
#include "base/user_text.h"
#include "input/input_sink.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The kinds of viewer input.
enum class inputKind { mouseMove, mouseDown, mouseUp, wheel, hWheel, keyDown, keyUp, ctrlAltDel };

// The fields of one viewer message that input uses.
struct inputEvent {
  inputKind kind = inputKind::mouseMove;
  double x = 0;
  double y = 0;
  int64_t b = 0;
  int64_t d = 0;
  int64_t k = 0;
};

inline constexpr uint32_t mouseLeftDown = 0x0002;
inline constexpr uint32_t mouseLeftUp = 0x0004;
inline constexpr uint32_t mouseRightDown = 0x0008;
inline constexpr uint32_t mouseRightUp = 0x0010;
inline constexpr uint32_t mouseMiddleDown = 0x0020;
inline constexpr uint32_t mouseMiddleUp = 0x0040;
inline constexpr uint32_t mouseWheel = 0x0800;
inline constexpr uint32_t mouseHWheel = 0x1000;
inline constexpr uint32_t keyExtended = 0x0001;
inline constexpr uint32_t keyUp = 0x0002;

// Places the pointer at fractions x, y of `r` (0 the left or top pixel, 1
// the right or bottom one). Not clamped; NaN counts as 0 and values beyond
// the 32-bit range stop at its ends.
void movePointer(inputSink& sink, const rect& r, double x, double y);

// The mouse_event flag for button b (0 left, 1 middle, 2 right) going down
// or up; 0 for any other button.
[[nodiscard]] uint32_t buttonFlag(int64_t b, bool down);

[[nodiscard]] bool extendedKey(int64_t vk);

// 0xF2 for the Hangul key (21), 0xF1 for Hanja (25), otherwise the system's
// mapping of the virtual key.
[[nodiscard]] uint32_t scanCode(inputSink& sink, int64_t vk);

// SendSAS when the policy allows software to generate it, the task manager
// otherwise; returns the text for the viewer (sasSentText or taskManagerText).
[[nodiscard]] std::string sendCtrlAltDel(inputSink& sink);

// Replays viewer input and remembers which keys and buttons the viewer has
// pressed and not yet released, so that they can all be let go when the
// viewer leaves or the session ends; otherwise a dropped viewer holding
// Ctrl or a mouse button would leave it stuck down for the local user.
class inputReplay {
 public:
  explicit inputReplay(inputSink& sink) : sink_(sink) {}

  // Replays one message on the captured area `area`; returns the note for
  // the viewer ("sas" only).
  std::optional<std::string> apply(const inputEvent& e, const rect& area);

  // Releases every key (latest first) and button still held.
  void releaseAll();

  [[nodiscard]] bool holding() const { return !keys_.empty() || buttons_ != 0; }

 private:
  struct heldKey {
    uint8_t vk;
    uint8_t scan;
    uint32_t flags;
  };
  inputSink& sink_;
  std::vector<heldKey> keys_;  // in the order pressed
  uint32_t buttons_ = 0;       // bit b set while button b is down
};

}  // namespace host
