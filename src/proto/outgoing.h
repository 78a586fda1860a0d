#pragma once
// Every text message the host sends, to the relay and to the viewer, and
// every one the relay composes itself, built as the object the sender
// encodes (json_encode.h). The host's decoder of incoming ones is msg.h.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "proto/json_value.h"

namespace proto {

// to the relay
// The first message after every dial; the secret binds the ID to this host
// at the relay (none: the host has no secret to send).
[[nodiscard]] JsonObject Registration(std::string_view id, std::string_view secret = {});
[[nodiscard]] JsonObject Answer(std::int64_t rid, bool allowed);  // accept or deny
[[nodiscard]] JsonObject Kick();

// to the viewer
[[nodiscard]] JsonObject Pong(std::int64_t n);
[[nodiscard]] JsonObject Note(std::string_view text);
// A note that also says, by code, that the viewer's file `id` could not be
// saved: the host ignores the rest of it and sends no "saved" for it.
[[nodiscard]] JsonObject SaveFailed(std::uint32_t id, std::string_view text);
// A note that also says, by code, that the host's file `id` could not be
// read to its end: no "fe" follows, and what came of it is not the file.
[[nodiscard]] JsonObject SendFailed(std::uint32_t id, std::string_view text);

struct QualityState {
  int index = 0;   // the level now in use
  int levels = 0;  // how many levels there are
  bool automatic = false;
  int fps = 0, width = 0, quality = 0;  // the level's frame rate, picture width, JPEG quality
};
[[nodiscard]] JsonObject Quality(const QualityState& state);

struct MonitorEntry {
  int width = 0, height = 0;
  bool primary = false;
};
[[nodiscard]] JsonObject Monitors(const std::vector<MonitorEntry>& list, int current);
[[nodiscard]] JsonObject Cursor(std::string_view shape);
// Empty text clears the warning.
[[nodiscard]] JsonObject Info(std::string_view text);
[[nodiscard]] JsonObject ClipText(std::string text);

// Where the time of one screen frame went on the host, sent right after the
// frame when the viewer asked for it. Durations in microseconds of the
// steady clock; `grabbedAt` is the wall clock (microseconds since
// 1970-01-01 UTC) when the grab began, comparable only with clocks of the
// same machine.
struct FrameTimingRecord {
  std::int64_t grabbedAt = 0;
  std::int64_t grab = 0, detect = 0, encode = 0, send = 0;
  std::int64_t idle = 0;  // since the grab before this one
};
[[nodiscard]] JsonObject FrameTiming(const FrameTimingRecord& t);

struct OfferedFile {
  std::string name;  // without its folder
  std::uint64_t size = 0;
};
[[nodiscard]] JsonObject Files(const std::vector<OfferedFile>& list);
[[nodiscard]] JsonObject Saved(std::string_view name);
[[nodiscard]] JsonObject FilesReady();
[[nodiscard]] JsonObject FileStart(std::uint32_t id, std::string_view name, std::int64_t size);
[[nodiscard]] JsonObject FileEnd(std::uint32_t id);

// The relay's own, to the host
[[nodiscard]] JsonObject Request(std::int64_t rid, std::string_view ip);  // a viewer asks to connect
[[nodiscard]] JsonObject Cancel();                                        // the viewer that asked has gone
[[nodiscard]] JsonObject ViewerPresence(bool on);                         // the allowed viewer attached (on) or left

// The relay's own, to the viewer: where its request stands
[[nodiscard]] JsonObject RelayWaiting();
[[nodiscard]] JsonObject RelayAccepted();
// The host is on another node of the cluster: ask again at `path` (a path
// on the same origin), just before the close that says so.
[[nodiscard]] JsonObject RelayMoved(const std::string& path);

}  // namespace proto
