// RawPeer: a plain listening socket on a free loopback port that accepts one
// connection at a time and hands over the exact bytes received, or sends
// canned bytes. It stands in for the event-log service where a test must see
// the wire itself, so that a wrong format shared by both ends cannot pass.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace k3::testing {

class RawPeer {
public:
    // port 0: a free one.
    explicit RawPeer(int port = 0) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        socklen_t len = sizeof a;
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 8);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~RawPeer() {
        closeClient();
        ::close(listen_);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    int port() const { return port_; }

    bool accept(int timeoutMs = 5000) {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        closeClient();
        client_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        return client_ >= 0;
    }
    // Reads until `bytes` have arrived (or the time-out, or the peer closes).
    std::string read(std::size_t bytes, int timeoutMs = 5000) {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < bytes) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{client_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buf[4096];
            const ssize_t n = ::recv(client_, buf, std::min(sizeof buf, bytes - out.size()), 0);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    // Reads up to and including the first LF of the exact text.
    std::string readUntil(const std::string& end, int timeoutMs = 5000) {
        std::string out;
        while (out.size() < end.size() || out.compare(out.size() - end.size(), end.size(), end) != 0) {
            std::string one = read(1, timeoutMs);
            if (one.empty()) break;
            out += one;
        }
        return out;
    }
    void send(const std::string& bytes) { ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void closeClient() {
        if (client_ >= 0) ::close(client_);
        client_ = -1;
    }

private:
    int listen_ = -1;
    int client_ = -1;
    int port_ = 0;
};

} // namespace k3::testing
