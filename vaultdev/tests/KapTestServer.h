// A small archive server for the tests: listens on loopback, reads each
// "KAP/1.0" request with THTTPClient, and answers with the raw bytes the test
// queued (so replies can be as odd as a test needs).
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "HTTPClient.h"

namespace vdtest {

class KapTestServer {
public:
    KapTestServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(listen_, 4);
        thread_ = std::thread([this] { run(); });
    }
    ~KapTestServer() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return port_; }
    // Hang up after every reply, so a client waiting for more than was sent sees the end.
    std::atomic<bool> closeAfterReply{false};
    void reply(std::string raw) { std::lock_guard g(m_); replies_.push_back(std::move(raw)); }

    struct Request { std::string command, params, description; vaultdev::THTTPClient::Dictionary headers; };
    std::vector<Request> requests() { std::lock_guard g(m_); return requests_; }

private:
    void run() {
        while (!stop_) {
            int s = ::accept(listen_, nullptr, nullptr);
            if (s < 0) return;
            vaultdev::THTTPClient conn(s);
            conn.SetOnCommand([this](vaultdev::THTTPClient&, const std::string& c, const std::string& p,
                                     const vaultdev::THTTPClient::Dictionary& h, const std::string& d) {
                std::lock_guard g(m_);
                requests_.push_back({c, p, d, h});
            });
            while (!stop_ && conn.ReadCommand()) {
                std::string raw;
                {
                    std::lock_guard g(m_);
                    if (replies_.empty()) break;
                    raw = std::move(replies_.front());
                    replies_.pop_front();
                }
                conn.socket().SendBuf(raw.data(), static_cast<int>(raw.size()));
                if (closeAfterReply) break;
            }
        }
    }

    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex m_;   // guards replies_, requests_
    std::deque<std::string> replies_;
    std::vector<Request> requests_;
    std::thread thread_;
};

} // namespace vdtest
