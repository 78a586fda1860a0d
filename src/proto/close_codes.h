#pragma once
// The WebSocket close codes of the relay protocol. The host never closes
// with one of its own (it answers a close with the peer's code); the relay
// says with these why it ends a connection, and the viewer tells its user
// why from them.

#include <cstdint>

namespace proto::closeCodes {

inline constexpr std::uint16_t kNormal = 1000;       // the viewer's user left
inline constexpr std::uint16_t kNotJson = 1007;      // a text message that is not one JSON object
inline constexpr std::uint16_t kTooSlow = 1008;      // the peer does not read what it is sent
inline constexpr std::uint16_t kTooBig = 1009;       // a message over the read limit
inline constexpr std::uint16_t kRestart = 1012;      // the relay is stopping: dial again, another one takes over
inline constexpr std::uint16_t kKicked = 4000;       // the host's user ended the viewing
inline constexpr std::uint16_t kElsewhere = 4307;    // the host is on another node: its path came before the close
inline constexpr std::uint16_t kBadHello = 4400;     // the first message is no valid registration or request
inline constexpr std::uint16_t kDenied = 4403;       // the host's user refused the connection
inline constexpr std::uint16_t kNoHost = 4404;       // no host with that ID is online
inline constexpr std::uint16_t kNoHello = 4408;      // no first message in time
inline constexpr std::uint16_t kIdOnline = 4409;     // that ID is not available: online, bound or held elsewhere
inline constexpr std::uint16_t kHostGone = 4410;     // the host went offline
inline constexpr std::uint16_t kTooMany = 4420;      // over a limit on hellos, requests or connections
inline constexpr std::uint16_t kBusy = 4429;         // the host has another viewer, or a request open
inline constexpr std::uint16_t kUnavailable = 4503;  // the cluster's directory cannot be reached just now

}  // namespace proto::closeCodes
