// Framing of the board streaming wire format (ServerWire.h), shared by the
// serving side (StreamServer) and the network client libraries
// (kits/netclient): message headers, and sending and receiving whole buffers
// on non-blocking sockets that notice a stop flag within kPollMs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "ServerWire.h"

namespace k3::boards::wire {

// Every wait re-checks the stop flag this often.
constexpr int kPollMs = 20;

void putHeader(std::uint8_t* h, MessageKind kind, std::uint32_t length);
// Sends all of buf unless stop is raised or the peer fails.
bool sendAll(int fd, const std::uint8_t* buf, std::size_t n, const std::atomic<bool>& stop);
// Reads exactly n bytes within deadlineMs (stop checked every kPollMs).
bool recvAll(int fd, std::uint8_t* buf, std::size_t n, int deadlineMs, const std::atomic<bool>& stop);
// Reads a message header: false on time-out, a foreign magic or a payload
// longer than kMaxPayload.
bool readHeader(int fd, MessageKind& kind, std::uint32_t& length, int deadlineMs, const std::atomic<bool>& stop);
// Sends a header and its payload as one message.
bool sendMessage(int fd, MessageKind kind, const std::uint8_t* payload, std::uint32_t length,
                 const std::atomic<bool>& stop);

} // namespace k3::boards::wire
