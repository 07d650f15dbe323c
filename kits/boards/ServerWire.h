// The wire format of the simulated board streaming servers (HikServer.h,
// dhvecserver.h), read by the network board clients. TCP, little-endian.
//
// Every message is a 12-byte header followed by its payload:
//   0  4  magic "K3BS"
//   4  2  kind (MessageKind)
//   6  2  reserved, 0
//   8  4  payload length (at most kMaxPayload; a larger one ends the session)
//
// Video port (MP4_ServerSetNetPort's first port, default 5050 / 5060):
//   client -> Login:   0 i32 channel, 4 u8 stream (0 main, 1 sub),
//                      5 u8 name length n (<= 64), 6 u8 password length m
//                      (<= 128), 7 reserved, 8 name, 8+n password
//             The name is the camera asked for: the channel's number + 1 as two
//             digits ("01" for channel 0). A name that is not the channel's
//             is refused without asking the password callback, which judges
//             the name: a peer never gets a channel its name does not stand for.
//   server -> LoginReply: 0 i32 result (LoginResult), 4 i32 channel count
//             The server sends nothing before it has asked its password
//             callback; on any refusal it closes the connection after the reply.
//             A peer must log in within 5 s; while 16 peers wait for their
//             login, further connections are closed at once.
//   server -> Frame:   0 i32 channel, 4 i32 packet type (BoardTypes.h codes),
//                      8 u8 key frame, 9 u8 stream, 10 u16 reserved, 12 data
//             After an accepted login the peer gets the channel's latest system
//             header first (when there is one), then packets from the next key
//             frame on. Packets queued beyond the peer's buffer are dropped up
//             to the next key frame.
//   client -> KeyFrameRequest: no payload; asks the server's I-frame callback.
//   Any other or malformed message from the client ends its session.
// Info port (the second port, default video port + 10): the client sends
//   ChannelCountQuery (no payload) and gets ChannelCount (0 i32 count), then
//   the server closes. No video ever goes out on this port.
#pragma once

#include <cstddef>
#include <cstdint>

namespace k3::boards::wire {

constexpr std::uint8_t kMagic[4] = {'K', '3', 'B', 'S'};
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kLoginFixedSize = 8;
constexpr std::size_t kFrameFixedSize = 12;
constexpr std::size_t kMaxNameLength = 64;
constexpr std::size_t kMaxPasswordLength = 128;
constexpr std::uint32_t kMaxPayload = 4u << 20;

enum class MessageKind : std::uint16_t {
    Login = 1,
    LoginReply = 2,
    Frame = 3,
    KeyFrameRequest = 4,
    ChannelCountQuery = 5,
    ChannelCount = 6,
};

enum LoginResult : std::int32_t {
    kLoginAccepted = 0,
    kLoginRefused = -1,      // the password callback said no
    kLoginNoChannel = -2,    // no such channel or stream served
    kLoginTooManyUsers = -3,
};

} // namespace k3::boards::wire
