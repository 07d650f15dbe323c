// Framing of the board streaming wire format (ServerWire.h), shared by the
// serving side (StreamServer) and the network client libraries
// (kits/netclient): message headers, and sending and receiving whole buffers
// on non-blocking sockets that notice a stop flag within kPollMs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "ServerWire.h"

namespace k3::boards {

// An owned socket descriptor.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { reset(); }
    Socket(Socket&& o) noexcept : fd_(o.release()) {}
    Socket& operator=(Socket&& o) noexcept {
        if (this != &o) { reset(); fd_ = o.release(); }
        return *this;
    }
    int get() const { return fd_; }
    int release() { int f = fd_; fd_ = -1; return f; }
    void reset();
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

namespace wire {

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
// Opens a TCP connection to host:port within timeoutMs (every address the
// name resolves to is tried; TCP_NODELAY, non-blocking). The descriptor, or
// -1 on failure or stop; the caller owns it.
int connectTo(const char* host, std::uint16_t port, int timeoutMs, const std::atomic<bool>& stop);
// Sends a header and its payload as one message.
bool sendMessage(int fd, MessageKind kind, const std::uint8_t* payload, std::uint32_t length,
                 const std::atomic<bool>& stop);

} // namespace wire
} // namespace k3::boards
