/*
 * Tests TTCPSocket against a real loopback listener. It covers line reading with CR LF, a lone LF,
 * lines split across sends and lines longer than the buffer, and time-outs that keep partial data.
 * It also covers reconnection after the peer closes, sends to a closed peer, raw reads that share
 * the line buffer, the cap on unterminated lines, wrapping an accepted descriptor, and code-page
 * conversion on the wire. The client opens its connection on its first send, which connectPair
 * relies on before it accepts on the server side. The server-side helpers use plain sockets, so
 * bytes are checked exactly as they travel.
 */
#include "common/CodePage.h"
#include "common/TCPSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using k3::TTCPSocket;
using namespace std::chrono_literals;

namespace {

// A real loopback listener on an ephemeral port.
class Listener {
public:
    // Binding port 0 lets the kernel pick a free port, which getsockname then reads back. With
    // listen_ false the socket is bound but never listens, so connections to that port are
    // refused.
    explicit Listener(bool listen_ = true) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (listen_) {
            EXPECT_EQ(::listen(fd_, 8), 0);
        }
    }
    ~Listener() { ::close(fd_); }
    int port() const { return port_; }
    // Accepts one connection (blocking up to timeoutMs); -1 when none came.
    int accept(int timeoutMs = 2000) {
        pollfd p{fd_, POLLIN, 0};
        // poll runs first so accept never blocks past the time-out; both a time-out (0) and a poll
        // error give -1.
        if (::poll(&p, 1, timeoutMs) <= 0) return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    // True when a connection waits to be accepted within waitMs; used to show that no connection
    // attempt was made.
    bool pending(int waitMs) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, waitMs) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

void sendRaw(int fd, const std::string& s) {
    // MSG_NOSIGNAL keeps the helper itself from raising SIGPIPE; a short send fails the test.
    ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
}

// Reads until n bytes have arrived, stopping early after 2 s of silence, a close or an error; the
// caller compares the result, so a short read shows up as a mismatch.
std::string recvExactly(int fd, std::size_t n) {
    std::string out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        char buf[256];
        // Asking for no more than the bytes still missing leaves any later data in the socket for
        // the next reader.
        ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (r <= 0) break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

// Connects `client` by a first line, returns the server side of the connection.
int connectPair(Listener& l, TTCPSocket& client) {
    EXPECT_TRUE(client.SendLine("hello"));
    int s = l.accept();
    EXPECT_GE(s, 0);
    // 7 bytes: "hello" plus the CR LF that SendLine appends.
    EXPECT_EQ(recvExactly(s, 7), "hello\r\n");
    return s;
}

TEST(TCPSocket, LinesWithCrLfLoneLfAndSplitAcrossSends) {
    Listener l;
    TTCPSocket c("127.0.0.1", l.port(), false, 16);   // small buffer: a line longer than it too
    int connects = 0;
    c.SetOnConnected([&](TTCPSocket&) { ++connects; });
    int s = connectPair(l, c);
    EXPECT_TRUE(c.connected());
    EXPECT_EQ(connects, 1);

    std::thread server([&] {
        // The pieces are cut so that "three" is complete only after the third send, and its CR and
        // LF arrive in different sends; the sleeps keep the pieces apart on the wire.
        sendRaw(s, "one\r\ntwo\n\nthr");
        std::this_thread::sleep_for(30ms);
        sendRaw(s, "ee\r");
        std::this_thread::sleep_for(30ms);
        sendRaw(s, "\nthis line is longer than sixteen bytes\r\n");
    });
    EXPECT_EQ(c.ReadLine(3000), "one");
    EXPECT_EQ(c.ReadLine(3000), "two");
    EXPECT_EQ(c.ReadLine(3000), "");   // lone LF: an empty line
    EXPECT_EQ(c.ReadLine(3000), "three");
    EXPECT_EQ(c.ReadLine(3000), "this line is longer than sixteen bytes");
    server.join();
    ::close(s);
}

TEST(TCPSocket, ReadLineTimesOutEmptyOnSilentConnection) {
    Listener l;
    TTCPSocket c("127.0.0.1", l.port(), false, 512);
    int s = connectPair(l, c);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(c.ReadLine(100), "");
    auto took = std::chrono::steady_clock::now() - t0;
    // The 90 ms floor allows for timer granularity around the 100 ms limit; the 10 s bound only
    // catches a hang.
    EXPECT_GE(took, 90ms);
    EXPECT_LT(took, 10s);
    EXPECT_TRUE(c.connected());
    // A partial line stays buffered across a time-out and completes later.
    sendRaw(s, "par");
    // This time-out returns "" while "par" is held in the buffer; the next read shows those bytes
    // were kept.
    EXPECT_EQ(c.ReadLine(100), "");
    sendRaw(s, "tial\n");
    EXPECT_EQ(c.ReadLine(2000), "partial");
    ::close(s);
}

TEST(TCPSocket, SendBufSizeZeroDoesNotConnect) {
    Listener l;
    TTCPSocket c("127.0.0.1", l.port(), false, 512);
    bool connectedCb = false;
    c.SetOnConnected([&](TTCPSocket&) { connectedCb = true; });
    // A zero-length SendBuf returns 0 without opening a connection or calling OnConnected;
    // pending(200) then confirms that nothing reached the listener.
    EXPECT_EQ(c.SendBuf("x", 0), 0);
    EXPECT_FALSE(c.connected());
    EXPECT_EQ(c.sock, -1);
    EXPECT_FALSE(connectedCb);
    EXPECT_FALSE(l.pending(200)) << "a connection attempt reached the listener";

    Listener closedPort(false);   // bound, not listening: nobody answers
    TTCPSocket d("127.0.0.1", closedPort.port(), false, 512);
    EXPECT_EQ(d.SendBuf(nullptr, 0), 0);
    EXPECT_FALSE(d.connected());
    // A real send to it fails cleanly.
    EXPECT_EQ(d.SendBuf("x", 1), -1);
    EXPECT_FALSE(d.SendLine("x"));
    EXPECT_FALSE(d.connected());
}

TEST(TCPSocket, PeerCloseIsNoticedAndReported) {
    Listener l;
    TTCPSocket c("127.0.0.1", l.port(), false, 512);
    int disconnects = 0;
    c.SetOnDisconnected([&](TTCPSocket&) { ++disconnects; });
    int s = connectPair(l, c);
    sendRaw(s, "last\n");
    ::close(s);
    EXPECT_EQ(c.ReadLine(2000), "last");   // buffered data is still delivered
    // Once the buffered lines are used up, the peer's close ends ReadLine with "", closes the
    // socket (sock -1) and calls OnDisconnected exactly once.
    EXPECT_EQ(c.ReadLine(2000), "");
    EXPECT_FALSE(c.connected());
    EXPECT_EQ(c.sock, -1);
    EXPECT_EQ(disconnects, 1);

    // The next call connects again (AutoConnect).
    EXPECT_TRUE(c.SendLine("again"));
    int s2 = l.accept();
    ASSERT_GE(s2, 0);
    EXPECT_EQ(recvExactly(s2, 7), "again\r\n");
    ::close(s2);
}

TEST(TCPSocket, SendToClosedPeerNeverRaisesSigpipe) {
    Listener l;
    TTCPSocket c("127.0.0.1", l.port(), false, 512);
    int s = connectPair(l, c);
    ::close(s);
    // The first sends after the peer closes may still land in the kernel buffer. Up to 50 rounds
    // of 64 KiB blocks give the reset time to arrive and a send time to fail. A SIGPIPE would end
    // the whole test binary, so reaching the checks shows that none was raised.
    std::string block(64 * 1024, 'x');
    bool failed = false;
    for (int i = 0; i < 50 && !failed; ++i) {
        failed = c.SendBuf(block.data(), static_cast<int>(block.size())) != static_cast<int>(block.size());
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(c.connected());
}

TEST(TCPSocket, ReadDataWaitsForPiecesAndTimesOut) {
    Listener l;
    TTCPSocket c("127.0.0.1", l.port(), false, 512);
    int s = connectPair(l, c);

    std::thread server([&] {
        sendRaw(s, "abc");
        std::this_thread::sleep_for(40ms);
        sendRaw(s, "defgh");
    });
    char buf[9] = {};
    // ReadData waits until all 8 bytes are in, across both sends, within the 3000 ms limit.
    EXPECT_TRUE(c.ReadData(buf, 8, 3000));
    EXPECT_EQ(std::string(buf, 8), "abcdefgh");
    server.join();

    // Nothing arrives: fails after the time-out, connection kept.
    EXPECT_FALSE(c.ReadData(buf, 4, 100));
    EXPECT_TRUE(c.connected());

    // Line data and raw data share the buffer: ReadBuf serves buffered bytes first.
    sendRaw(s, "line\nRAW!");
    EXPECT_EQ(c.ReadLine(2000), "line");
    char raw[4];
    EXPECT_TRUE(c.ReadData(raw, 4, 2000));
    EXPECT_EQ(std::string(raw, 4), "RAW!");

    // The connection ends while waiting without a time limit: fails.
    std::thread closer([&] {
        std::this_thread::sleep_for(50ms);
        ::close(s);
    });
    // A time-out of -1 waits without limit; the close must end that wait with failure instead of a
    // hang.
    EXPECT_FALSE(c.ReadData(buf, 4, -1));
    EXPECT_FALSE(c.connected());
    closer.join();
}

TEST(TCPSocket, ALineBeyondTheCapFailsTheReadAndTheConnection) {
    Listener l;
    TTCPSocket c("127.0.0.1", l.port(), false, 512);
    int s = connectPair(l, c);
    // A peer that never ends its line: 3 MiB and more, without LF.
    std::atomic<bool> stop{false};
    // Sends 64 KiB chunks with no LF until stop is set or send fails, which happens once the
    // client drops the connection.
    std::thread flood([&] {
        const std::string chunk(64 * 1024, 'x');
        while (!stop && ::send(s, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
        }
    });
    // ReadLine gives up with "" once the unterminated line passes the cap, drops the connection,
    // and keeps no more than kDefaultMaxLineSize bytes buffered.
    EXPECT_EQ(c.ReadLine(5000), "");
    EXPECT_FALSE(c.connected()) << "the rest of that stream cannot be read in step";
    EXPECT_LE(c.BufSize(), TTCPSocket::kDefaultMaxLineSize);
    // Setting stop alone may not end the flood thread while it is blocked in send; the shutdown
    // after it makes that send fail so join returns.
    stop = true;
    ::shutdown(s, SHUT_RDWR);
    flood.join();
    ::close(s);
}

TEST(TCPSocket, AcceptedSocketWrapperAndCodePage) {
    Listener l;
    // The host is a name rather than an address and BlockedMode is on, so name lookup and blocking
    // mode are covered too.
    TTCPSocket c("localhost", l.port(), true /*BlockedMode*/, 512);
    ASSERT_TRUE(c.SendLine("hi"));
    int s = l.accept();
    ASSERT_GE(s, 0);
    // Wrapping an accepted descriptor gives a socket that is already connected and uses that
    // descriptor as sock.
    TTCPSocket server(s);
    EXPECT_TRUE(server.connected());
    EXPECT_EQ(server.sock, s);
    EXPECT_EQ(server.ReadLine(2000), "hi");

    // With CP1251 set, SendLine converts UTF-8 text to that page and ReadLine converts back. The 6
    // letters become 6 bytes, plus CR LF, which makes 8.
    k3::setCodePageForTesting("CP1251");
    EXPECT_TRUE(server.SendLine("Привет"));
    char raw[8] = {};
    EXPECT_TRUE(c.ReadData(raw, 8, 2000));
    EXPECT_EQ(std::string(raw, 8), "\xCF\xF0\xE8\xE2\xE5\xF2\r\n");   // CP1251 on the wire
    EXPECT_TRUE(c.SendLine("Ёж"));
    EXPECT_EQ(server.ReadLine(2000), "Ёж");
    // Restored so that later tests see UTF-8 again.
    k3::setCodePageForTesting("UTF-8");
}

} // namespace
