// Framing of the board streaming wire format (WireIO.h).
#include "WireIO.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/LittleEndian.h"

namespace k3::boards {

// Marks the descriptor -1 after closing it. A second reset, or the destructor after release(),
// therefore closes nothing.
void Socket::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace wire {

// The layout is four magic bytes, the kind as little-endian 16 bits at offset 4, two zero bytes at
// offset 6, and the payload length as little-endian 32 bits at offset 8.
void putHeader(std::uint8_t* h, MessageKind kind, std::uint32_t length) {
    std::memcpy(h, kMagic, 4);
    storeLE<std::uint16_t>(h + 4, static_cast<std::uint16_t>(kind));
    storeLE<std::uint16_t>(h + 6, 0);
    storeLE<std::uint32_t>(h + 8, length);
}

// Partial sends move buf forward until n reaches 0. MSG_NOSIGNAL makes a closed peer show up as a
// send error instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const std::uint8_t* buf, std::size_t n, const std::atomic<bool>& stop) {
    while (n > 0) {
        if (stop.load()) return false;
        const ssize_t k = ::send(fd, buf, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k > 0) {
            buf += k;
            n -= static_cast<std::size_t>(k);
            continue;
        }
        // A full send buffer waits at most kPollMs for room and then loops. A stalled peer thus
        // holds the caller only until stop is raised, because sendAll itself has no deadline.
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, kPollMs);
            continue;
        }
        // A return of 0 with bytes left, or any other error, ends the send as a failure.
        return false;
    }
    return true;
}

// The deadline covers the whole read, not each chunk. A peer that sends a byte every few
// milliseconds still fails once deadlineMs has passed in total.
bool recvAll(int fd, std::uint8_t* buf, std::size_t n, int deadlineMs, const std::atomic<bool>& stop) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (n > 0) {
        if (stop.load() || std::chrono::steady_clock::now() > end) return false;
        pollfd p{fd, POLLIN, 0};
        // A poll time-out or a poll error goes back to the stop and deadline checks instead of
        // failing the read.
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const ssize_t k = ::recv(fd, buf, n, MSG_DONTWAIT);
        // A return of 0 is an orderly close by the peer before all n bytes arrived.
        if (k == 0) return false;
        if (k < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return false;
        }
        buf += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

bool readHeader(int fd, MessageKind& kind, std::uint32_t& length, int deadlineMs, const std::atomic<bool>& stop) {
    std::uint8_t h[kHeaderSize];
    if (!recvAll(fd, h, sizeof h, deadlineMs, stop)) return false;
    // The magic is checked before the length is believed. The kind is returned as read and is not
    // checked against the known kinds.
    if (std::memcmp(h, kMagic, 4) != 0) return false;
    kind = static_cast<MessageKind>(loadLE<std::uint16_t>(h + 4));
    length = loadLE<std::uint32_t>(h + 8);
    // Capping the length lets callers size a buffer from it.
    return length <= kMaxPayload;
}

int connectTo(const char* host, std::uint16_t port, int timeoutMs, const std::atomic<bool>& stop) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    // A null or empty host fails before any lookup. The guard below frees the address list on
    // every later return.
    if (!host || !*host || ::getaddrinfo(host, service.c_str(), &hints, &list) != 0) return -1;
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(list, &::freeaddrinfo);
    for (addrinfo* a = list; a; a = a->ai_next) {
        const int s = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s < 0) continue;
        bool connected = false;
        if (::connect(s, a->ai_addr, a->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            // Waits for the non-blocking connect to finish, then reads its outcome from SO_ERROR.
            // Running out of time or a raised stop leaves connected false, so this address is
            // closed and the next one is tried.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (!stop.load() && std::chrono::steady_clock::now() < end) {
                pollfd p{s, POLLOUT, 0};
                if (::poll(&p, 1, kPollMs) <= 0) continue;
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
                connected = err == 0;
                break;
            }
        }
        if (!connected) {
            ::close(s);
            continue;
        }
        // Disables Nagle's algorithm, so small messages such as headers leave at once instead of
        // waiting to be merged with later data.
        int one = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return s;
    }
    return -1;
}

bool sendMessage(int fd, MessageKind kind, const std::uint8_t* payload, std::uint32_t length,
                 const std::atomic<bool>& stop) {
    // Header and payload are copied into one buffer so that a single sendAll writes the whole
    // message, at the cost of copying length bytes.
    std::vector<std::uint8_t> m(kHeaderSize + length);
    putHeader(m.data(), kind, length);
    if (length) std::memcpy(m.data() + kHeaderSize, payload, length);
    return sendAll(fd, m.data(), m.size(), stop);
}

} // namespace wire
} // namespace k3::boards
