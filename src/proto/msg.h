// The one record into which every incoming JSON text message is decoded,
// and the kinds of message it can be (names.h has their wire names).
// Relay messages carry "type", viewer messages "t".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace proto {

struct msg {
  std::string Type;       // "type": relay messages req, cancel, viewer
  std::string T;          // "t": viewer messages
  std::int64_t Rid = 0;   // "rid": req
  std::string IP;         // "ip": req
  bool On = false;        // "on": viewer, timing
  double X = 0;           // "x": pointer position, 0..1 of the captured area
  double Y = 0;           // "y"
  std::int64_t B = 0;     // "b": mouse button
  std::int64_t D = 0;     // "d": wheel
  std::int64_t K = 0;     // "k": virtual-key code
  std::string S;          // "s": clip
  std::uint32_t ID = 0;   // "id": fs, fe
  std::string Name;       // "name": fs
  std::int64_t Size = 0;  // "size": fs
  bool Paste = false;     // "paste": fs
  std::int64_t I = 0;     // "i": q, mon
  std::string M;          // "m": q
  std::int64_t N = 0;     // "n": ping, ack
};

// What a message asks for. Told apart once, when the message is read:
// relay messages by "type", viewer messages (those without "type") by "t".
enum class MsgKind {
  unknown,
  // from the relay
  request,  // req
  cancel,
  viewer,
  // from the viewer
  quality,  // q
  monitor,  // mon
  ping,
  clip,
  fileStart,   // fs
  fileEnd,     // fe
  filePaste,   // fpaste
  getFile,     // get
  getFiles,    // getfiles
  mouseMove,   // mm
  mouseDown,   // md
  mouseUp,     // mu
  wheel,       // wh
  hWheel,      // hw
  keyDown,     // kd
  keyUp,       // ku
  ctrlAltDel,  // sas
  timing,
  ack,
};

[[nodiscard]] MsgKind KindOf(const msg& m);

// Whether a quality message selects automatic quality (else it fixes
// level I).
[[nodiscard]] bool AutoQuality(const msg& m);

// Decodes one text message. A key matches its field exactly or, failing
// that, regardless of letter case; a later occurrence of a key wins;
// unknown keys are ignored; null leaves a field as it is. Not an object,
// invalid JSON, or a value of the wrong kind for its field (text for a
// number, a fraction or exponent for an integer, a number out of the
// field's range) gives none: the message is dropped.
[[nodiscard]] std::optional<msg> DecodeMsg(std::string_view text);

}  // namespace proto
