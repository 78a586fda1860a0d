/*
 * Builds each outgoing text message as a JsonObject for EncodeJSON: the registration directly,
 * every other through named, which adds the message's "type" to its fields. Monitors and offered
 * files become arrays of small objects. The order of members here is irrelevant because the
 * encoder sorts keys.
 */
#include "proto/outgoing.h"

#include <utility>

#include "proto/names.h"

namespace proto {
namespace {

// Every message but the registration carries its name under "type".
JsonObject named(std::string_view name, JsonObject fields = {}) {
  // Appended last, so a "type" already among the fields would lose to this one, since the encoder
  // keeps the last repeated key.
  fields.members.emplace_back("type", name);
  return fields;
}

}  // namespace

JsonObject Registration(std::string_view id, std::string_view secret) {
  JsonObject hello{{"role", names::kRoleHost}, {"id", id}};
  // An empty secret leaves the key out rather than sending an empty string.
  if (!secret.empty()) hello.members.emplace_back("secret", secret);
  return hello;
}

JsonObject Answer(std::int64_t rid, bool allowed) {
  // Both answers share one shape and differ only in name: {"rid":7,"type":"accept"} or "deny".
  return named(allowed ? names::kAccept : names::kDeny, {{"rid", rid}});
}

JsonObject Kick() { return named(names::kKick); }

JsonObject Pong(std::int64_t n) { return named(names::kPong, {{"n", n}}); }

JsonObject Note(std::string_view text) { return named(names::kNote, {{"msg", text}}); }

JsonObject SaveFailed(std::uint32_t id, std::string_view text) {
  // Sent under the note name with the same "msg" key; "code" and "id" set it apart from a plain
  // note.
  return named(names::kNote, {{"msg", text}, {"code", names::kSaveFailed}, {"id", id}});
}

JsonObject SendFailed(std::uint32_t id, std::string_view text) {
  return named(names::kNote, {{"msg", text}, {"code", names::kSendFailed}, {"id", id}});
}

JsonObject Quality(const QualityState& state) {
  // Fields go out under short keys: index as "i", levels as "n", automatic as "auto".
  return named(names::kQual, {{"i", state.index},
                              {"n", state.levels},
                              {"auto", state.automatic},
                              {"fps", state.fps},
                              {"w", state.width},
                              {"q", state.quality}});
}

JsonObject Monitors(const std::vector<MonitorEntry>& list, int current) {
  JsonArray items;
  items.reserve(list.size());
  // Each monitor becomes {"h","p","w"}, in the order of list.
  for (const MonitorEntry& m : list) items.push_back(JsonObject{{"w", m.width}, {"h", m.height}, {"p", m.primary}});
  return named(names::kMonitors, {{"list", std::move(items)}, {"cur", current}});
}

JsonObject Cursor(std::string_view shape) { return named(names::kCursor, {{"c", shape}}); }

JsonObject Info(std::string_view text) { return named(names::kInfo, {{"msg", text}}); }

JsonObject ClipText(std::string text) { return named(names::kClip, {{"s", std::move(text)}}); }

JsonObject FrameTiming(const FrameTimingRecord& t) {
  // The struct's fields go out under shorter keys, such as grabbedAt as "at" and encode as "enc".
  return named(names::kTiming, {{"at", t.grabbedAt},
                                {"grab", t.grab},
                                {"detect", t.detect},
                                {"enc", t.encode},
                                {"send", t.send},
                                {"idle", t.idle}});
}

JsonObject Files(const std::vector<OfferedFile>& list) {
  JsonArray items;
  items.reserve(list.size());
  // size is an unsigned 64-bit value, so it is encoded as an unsigned JSON integer.
  for (const OfferedFile& f : list) items.push_back(JsonObject{{"n", f.name}, {"s", f.size}});
  return named(names::kFiles, {{"list", std::move(items)}});
}

JsonObject Saved(std::string_view name) { return named(names::kSaved, {{"name", name}}); }

JsonObject FilesReady() { return named(names::kFilesReady); }

JsonObject FileStart(std::uint32_t id, std::string_view name, std::int64_t size) {
  // Uses the viewer's own "fs" name; its id is a 32-bit value like the chunk header's file id.
  return named(names::kFileStart, {{"id", id}, {"name", name}, {"size", size}});
}

JsonObject FileEnd(std::uint32_t id) { return named(names::kFileEnd, {{"id", id}}); }

JsonObject Request(std::int64_t rid, std::string_view ip) { return named(names::kRequest, {{"rid", rid}, {"ip", ip}}); }

JsonObject Cancel() { return named(names::kCancel); }

JsonObject ViewerPresence(bool on) { return named(names::kViewer, {{"on", on}}); }

JsonObject RelayWaiting() { return named(names::kRelay, {{"state", names::kRelayWaiting}}); }

JsonObject RelayAccepted() { return named(names::kRelay, {{"state", names::kRelayAccepted}}); }

JsonObject RelayMoved(const std::string& path) {
  // The path is passed through as given.
  return named(names::kRelay, {{"state", names::kRelayMoved}, {"path", path}});
}

}  // namespace proto
