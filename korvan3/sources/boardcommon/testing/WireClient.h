// A client of the board streaming servers' wire format (kits/boards/
// ServerWire.h), as much as the drivers' tests need: log in to a channel and
// read the reply and the first frames.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/LittleEndian.h"
#include "kits/boards/ServerWire.h"

namespace k3::boardtest {

// Owns one TCP socket, fd_, which is -1 until connect makes it. The calls go in order: connect,
// then login, then loginResult, then next for each frame that follows.
class WireClient {
public:
    ~WireClient() {
        // Closes the socket only if connect got as far as creating one.
        if (fd_ >= 0) ::close(fd_);
    }
    bool connect(int port) {
        // Connects to loopback only, on the given port. If the socket cannot be created, fd_ stays
        // -1 and the result is false.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    bool login(int channel, int stream, const std::string& name, const std::string& password) {
        // Builds the login payload. Bytes 0..3 hold the channel as int32 LE, byte 4 the stream,
        // bytes 5 and 6 the name and password lengths, and byte 7 stays zero from the vector. The
        // name starts at byte 8 and the password follows it. For example, name "admin" and
        // password "1234" fill bytes 8..12 and 13..16.
        std::vector<std::uint8_t> p(boards::wire::kLoginFixedSize + name.size() + password.size());
        storeLE<std::int32_t>(p.data(), channel);
        p[4] = static_cast<std::uint8_t>(stream);
        p[5] = static_cast<std::uint8_t>(name.size());
        p[6] = static_cast<std::uint8_t>(password.size());
        std::memcpy(p.data() + 8, name.data(), name.size());
        std::memcpy(p.data() + 8 + name.size(), password.data(), password.size());
        return send(boards::wire::MessageKind::Login, p);
    }
    // The next message: kind and payload; nullopt on close or time-out.
    std::optional<std::pair<int, std::vector<std::uint8_t>>> next(int timeoutMs = 3000) {
        std::uint8_t h[boards::wire::kHeaderSize];
        // Reads the header first: magic, kind as uint16 at byte 4, and payload length as uint32 at
        // byte 8. Bytes 6..7 are not read.
        if (!readAll(h, sizeof h, timeoutMs)) return std::nullopt;
        const auto kind = loadLE<std::uint16_t>(h + 4);
        const auto len = loadLE<std::uint32_t>(h + 8);
        // A length over kMaxPayload ends the read without reading the payload.
        if (len > boards::wire::kMaxPayload) return std::nullopt;
        std::vector<std::uint8_t> payload(len);
        // A zero-length payload needs no second read.
        if (len && !readAll(payload.data(), len, timeoutMs)) return std::nullopt;
        return std::make_pair(static_cast<int>(kind), std::move(payload));
    }
    // The login reply's result, or nullopt.
    std::optional<std::int32_t> loginResult() {
        auto m = next();
        // Whatever message comes next is consumed. If it is not a LoginReply of at least 4 bytes,
        // for example an early frame, the answer is nullopt.
        if (!m || m->first != static_cast<int>(boards::wire::MessageKind::LoginReply) || m->second.size() < 4)
            return std::nullopt;
        return loadLE<std::int32_t>(m->second.data());
    }

private:
    bool send(boards::wire::MessageKind kind, const std::vector<std::uint8_t>& payload) {
        std::vector<std::uint8_t> m(boards::wire::kHeaderSize + payload.size());
        // The vector starts zeroed, so the unused header bytes go out as zeros.
        std::memcpy(m.data(), boards::wire::kMagic, 4);
        storeLE<std::uint16_t>(m.data() + 4, static_cast<std::uint16_t>(kind));
        storeLE<std::uint32_t>(m.data() + 8, static_cast<std::uint32_t>(payload.size()));
        std::memcpy(m.data() + boards::wire::kHeaderSize, payload.data(), payload.size());
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE. A send that
        // writes only part of the message also counts as failure.
        return ::send(fd_, m.data(), m.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(m.size());
    }
    bool readAll(std::uint8_t* dst, std::size_t n, int timeoutMs) {
        while (n > 0) {
            pollfd p{fd_, POLLIN, 0};
            // Each poll waits up to timeoutMs, so a message that arrives in several pieces can
            // take longer than timeoutMs in all. A poll that times out and a recv that returns 0
            // (peer closed) both give false.
            if (::poll(&p, 1, timeoutMs) <= 0) return false;
            const ssize_t r = ::recv(fd_, dst, n, 0);
            if (r <= 0) return false;
            dst += r;
            n -= static_cast<std::size_t>(r);
        }
        return true;
    }

    int fd_ = -1;
};

} // namespace k3::boardtest
