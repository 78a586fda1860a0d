#pragma once
// The name of every kind of text message, both directions. Relay messages
// and everything the host sends carry it under "type"; viewer messages
// carry it under "t". The registration is the one message without a name.

#include <string_view>

namespace proto::names {

// relay to host ("type")
inline constexpr std::string_view kRequest = "req";
inline constexpr std::string_view kCancel = "cancel";
inline constexpr std::string_view kViewer = "viewer";

// host to relay ("type"; the registration carries "role" instead)
inline constexpr std::string_view kAccept = "accept";
inline constexpr std::string_view kDeny = "deny";
inline constexpr std::string_view kKick = "kick";
inline constexpr std::string_view kRoleHost = "host";

// viewer to relay: the registration's "role"
inline constexpr std::string_view kRoleViewer = "viewer";

// relay to viewer ("type"), with the pairing's "state"
inline constexpr std::string_view kRelay = "relay";
inline constexpr std::string_view kRelayWaiting = "waiting";
inline constexpr std::string_view kRelayAccepted = "accepted";
inline constexpr std::string_view kRelayMoved = "moved";  // with "path": where to ask again

// viewer to host ("t")
inline constexpr std::string_view kQuality = "q";
inline constexpr std::string_view kMonitor = "mon";
inline constexpr std::string_view kPing = "ping";
inline constexpr std::string_view kClip = "clip";
inline constexpr std::string_view kFileStart = "fs";
inline constexpr std::string_view kFileEnd = "fe";
inline constexpr std::string_view kFilePaste = "fpaste";
inline constexpr std::string_view kGetFile = "get";
inline constexpr std::string_view kGetFiles = "getfiles";
inline constexpr std::string_view kMouseMove = "mm";
inline constexpr std::string_view kMouseDown = "md";
inline constexpr std::string_view kMouseUp = "mu";
inline constexpr std::string_view kWheel = "wh";
inline constexpr std::string_view kHWheel = "hw";
inline constexpr std::string_view kKeyDown = "kd";
inline constexpr std::string_view kKeyUp = "ku";
inline constexpr std::string_view kCtrlAltDel = "sas";
// asks for (on) or stops (off) a timing record after every screen frame;
// the record itself goes back under the same name
inline constexpr std::string_view kTiming = "timing";
// the count of screen frames the viewer has received since its connection
// opened ("n"); a viewer that sends it gets frames paced by its answers
inline constexpr std::string_view kAck = "ack";
// the "m" of a quality message that selects automatic quality, and the
// one the viewer sends to fix a level (the host takes any other as that)
inline constexpr std::string_view kAutoQuality = "auto";
inline constexpr std::string_view kFixedQuality = "fixed";

// host to viewer ("type"); clip, fs and fe share the viewer's names
inline constexpr std::string_view kPong = "pong";
inline constexpr std::string_view kNote = "note";
inline constexpr std::string_view kQual = "qual";
inline constexpr std::string_view kMonitors = "mons";
inline constexpr std::string_view kCursor = "cur";
inline constexpr std::string_view kInfo = "info";
inline constexpr std::string_view kFiles = "files";
inline constexpr std::string_view kSaved = "saved";
inline constexpr std::string_view kFilesReady = "filesready";
// the "code" of a note that tells the viewer which of its files could not
// be saved (the note's "id"), so that it need not read the sentence
inline constexpr std::string_view kSaveFailed = "savefailed";
// the "code" of a note that tells the viewer that the host's file "id",
// announced and partly sent, could not be read to its end: it gets no "fe"
inline constexpr std::string_view kSendFailed = "sendfailed";

}  // namespace proto::names
