// The wire format between the simulated DVR (k3dvrsim) and the DVR network
// libraries (libdhnetsdk.so, libHCNetSDK.so). TCP, little-endian, framed
// like the board streaming servers (kits/boards/WireIO.h: 12-byte header
// "K3BS", kind, length); the kinds below are the DVR's own.
//
// Log-in connection (one per log-in, kept open):
//   client -> Login:      0 u8 name length n (<= 64), 1 u8 password length m
//                          (<= 64), 2 u16 reserved, 4 name, 4+n password
//   server -> LoginReply: 0 i32 result (LoginResult), 4 u32 session,
//                          8 u8 channels, 9..11 reserved, 12 serial (48 bytes,
//                          zero-padded)
//             A refused log-in is closed after the reply.
//   server -> Heartbeat:  no payload, every kHeartbeatMs. A client that hears
//             nothing for kSilenceMs, or sees the connection end, has lost
//             the recorder.
// Stream connection (one per live stream):
//   client -> StreamOpen: 0 u32 session, 4 u8 channel (0-based), 5 u8 stream
//                          (0 main, 1 sub), 6 u16 reserved
//   server -> StreamReply: 0 i32 result (LoginResult)
//   server -> Frame:      0 u8 key frame, 1..3 reserved, 4 the unit (timing
//                          SEI and H.264 access unit, Annex B). A stream
//                          starts at a key frame; a peer that falls behind
//                          loses units up to the next key frame.
//   client -> KeyFrameRequest: no payload.
// Either side ends a session by closing; anything malformed ends it too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "boards/ServerWire.h"

namespace k3::dvr::wire {

using boards::wire::MessageKind;

constexpr MessageKind kLogin = static_cast<MessageKind>(0x40);
constexpr MessageKind kLoginReply = static_cast<MessageKind>(0x41);
constexpr MessageKind kHeartbeat = static_cast<MessageKind>(0x42);
constexpr MessageKind kStreamOpen = static_cast<MessageKind>(0x43);
constexpr MessageKind kStreamReply = static_cast<MessageKind>(0x44);
constexpr MessageKind kFrame = static_cast<MessageKind>(0x45);
constexpr MessageKind kKeyFrameRequest = static_cast<MessageKind>(0x46);

constexpr std::size_t kMaxText = 64;
constexpr std::size_t kLoginFixedSize = 4;
constexpr std::size_t kLoginReplySize = 60;
constexpr std::size_t kSerialSize = 48;
constexpr std::size_t kStreamOpenSize = 8;
constexpr std::size_t kFrameFixedSize = 4;
constexpr int kHeartbeatMs = 300;
constexpr int kSilenceMs = 1500;

enum LoginResult : std::int32_t {
    kAccepted = 0,
    kWrongPassword = 1,   // name or password refused
    kRefused = 2,         // the recorder refuses log-ins now
    kNoChannel = 3,       // no such channel or stream
    kNoSession = 4,       // unknown or ended session
};

} // namespace k3::dvr::wire
