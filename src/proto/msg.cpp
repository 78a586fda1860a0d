/*
 * Classifies a decoded msg by looking its name up in one of two tables: a non-empty "type" picks
 * the relay table, otherwise "t" is looked up among the viewer names. An unmatched name, or an
 * empty one, gives MsgKind::unknown.
 */
#include "proto/msg.h"

#include "proto/names.h"

namespace proto {
namespace {

struct kindName {
  std::string_view name;
  MsgKind kind;
};

constexpr kindName relayKinds[] = {
    {names::kRequest, MsgKind::request},
    {names::kCancel, MsgKind::cancel},
    {names::kViewer, MsgKind::viewer},
};

constexpr kindName viewerKinds[] = {
    {names::kQuality, MsgKind::quality},
    {names::kMonitor, MsgKind::monitor},
    {names::kPing, MsgKind::ping},
    {names::kClip, MsgKind::clip},
    {names::kFileStart, MsgKind::fileStart},
    {names::kFileEnd, MsgKind::fileEnd},
    {names::kFilePaste, MsgKind::filePaste},
    {names::kGetFile, MsgKind::getFile},
    {names::kGetFiles, MsgKind::getFiles},
    {names::kMouseMove, MsgKind::mouseMove},
    {names::kMouseDown, MsgKind::mouseDown},
    {names::kMouseUp, MsgKind::mouseUp},
    {names::kWheel, MsgKind::wheel},
    {names::kHWheel, MsgKind::hWheel},
    {names::kKeyDown, MsgKind::keyDown},
    {names::kKeyUp, MsgKind::keyUp},
    {names::kCtrlAltDel, MsgKind::ctrlAltDel},
    {names::kTiming, MsgKind::timing},
    {names::kAck, MsgKind::ack},
};

template <std::size_t N>
MsgKind lookUp(const kindName (&table)[N], std::string_view name) {
  // Linear search with exact, case-sensitive comparison; the first equal row wins.
  for (const kindName& row : table)
    if (row.name == name) return row.kind;
  return MsgKind::unknown;
}

}  // namespace

MsgKind KindOf(const msg& m) {
  // A message carrying both fields is judged by "type" alone, so its "t" is ignored.
  if (!m.Type.empty()) return lookUp(relayKinds, m.Type);
  return lookUp(viewerKinds, m.T);
}

// Only an exact "auto" counts; any other "m", empty included, means a fixed level.
bool AutoQuality(const msg& m) { return m.M == names::kAutoQuality; }

}  // namespace proto
