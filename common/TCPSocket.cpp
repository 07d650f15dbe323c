/*
 * Implements a TCP client over POSIX sockets that connects on first use, buffers received bytes
 * for line reads and sends in a loop with time-outs. Setconnected(true) resolves IP and port,
 * connects within a limit and resets the buffer; Setconnected(false) closes the descriptor and
 * fires the disconnect callback, and receive or send failures call it. ReadLine, ReadData and
 * ReadBuf share pBuf: BufOffset marks the first unread byte and DataSize the end of received data,
 * so bytes left by one reader reach the next. Waits are polling loops with short sleeps.
 */
#include "common/TCPSocket.h"

#include "common/CodePage.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace k3 {

namespace {

using Clock = std::chrono::steady_clock;

long long elapsedMs(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads the current flags first so only O_NONBLOCK changes; false if either fcntl call fails.
bool setNonBlocking(int fd, bool on) {
    int fl = ::fcntl(fd, F_GETFL, 0);
    if (fl < 0) return false;
    fl = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, fl) == 0;
}

bool wouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// Connect with an upper bound on the time (0 = plain blocking connect).
bool connectWithTimeout(int fd, const sockaddr* addr, socklen_t len, int timeoutMs) {
    // Without a limit, an interrupted connect keeps running in the kernel, so the loop waits in
    // poll for writability and takes the outcome from SO_ERROR.
    if (timeoutMs <= 0) {
        for (;;) {
            if (::connect(fd, addr, len) == 0) return true;
            if (errno == EINTR) continue;   // the connect goes on; wait for it below
            if (errno == EISCONN) return true;
            if (errno != EALREADY && errno != EINPROGRESS) return false;
            pollfd p{fd, POLLOUT, 0};
            while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
            int soErr = 0;
            socklen_t sl = sizeof soErr;
            return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &sl) == 0 && soErr == 0;
        }
    }
    // With a limit, the socket is made non-blocking so connect returns EINPROGRESS at once and
    // poll bounds the wait.
    if (!setNonBlocking(fd, true)) return false;
    int rc = ::connect(fd, addr, len);
    if (rc != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return false;
        auto start = Clock::now();
        for (;;) {
            // The remaining time is recomputed after each interrupted poll, e.g. a 5000 ms limit
            // interrupted at 1200 ms polls again for 3800 ms.
            long long left = timeoutMs - elapsedMs(start);
            if (left <= 0) return false;
            pollfd p{fd, POLLOUT, 0};
            int pr = ::poll(&p, 1, static_cast<int>(left));
            if (pr < 0 && errno == EINTR) continue;
            if (pr <= 0) return false;
            break;
        }
        // Writability alone does not mean success: a refused connect also wakes poll, and SO_ERROR
        // tells the two apart.
        int soErr = 0;
        socklen_t sl = sizeof soErr;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &sl) != 0 || soErr != 0) return false;
    }
    // Leaves the socket blocking; Setconnected switches it back to non-blocking when BlockedMode
    // is off.
    return setNonBlocking(fd, false);
}

} // namespace

TTCPSocket::TTCPSocket(std::string ip, int port_, bool blockedMode, int bufSize)
    : IP(std::move(ip)), port(port_), BlockedMode(blockedMode), FBufSize(bufSize > 0 ? bufSize : 512) {
    // Linux has no socket-library registration (WSAStartup): nothing to fail.
}

// The delegated address and port are only used if this object reconnects after a close; a negative
// descriptor leaves it unconnected.
TTCPSocket::TTCPSocket(int acceptedSock) : TTCPSocket("127.0.0.1", 8891, false, 512) {
    if (acceptedSock >= 0) {
        sock = acceptedSock;
        setNonBlocking(sock, true);
        Fconnected = true;
    }
}

TTCPSocket::~TTCPSocket() {
    if (sock >= 0) ::close(sock);
    sock = -1;
}

void TTCPSocket::Setconnected(bool value) {
    if (value) {
        if (Fconnected && sock >= 0) return;
        if (sock >= 0) {   // a stale descriptor from a half-finished state
            ::close(sock);
            sock = -1;
        }
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* res = nullptr;
        const std::string service = std::to_string(port);
        // Only the first resolved address is tried; a failed lookup returns with the socket
        // unconnected and no callback.
        if (::getaddrinfo(IP.c_str(), service.c_str(), &hints, &res) != 0 || !res) return;
        int fd = ::socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
        if (fd < 0) {
            ::freeaddrinfo(res);
            return;
        }
        sock = fd;
        bool ok = connectWithTimeout(fd, res->ai_addr, res->ai_addrlen, connectTimeoutMs);
        ::freeaddrinfo(res);
        if (!ok) {
            Setconnected(false);
            return;
        }
        if (!BlockedMode) {
            setNonBlocking(fd, true);
        } else if (sendTimeoutMs > 0) {
            // A blocking send to a dead peer returns after this time (EAGAIN).
            timeval tv{sendTimeoutMs / 1000, (sendTimeoutMs % 1000) * 1000};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        }
        // Data of an earlier connection is not part of this one.
        BufOffset = 0;
        DataSize = 0;
        NoLine = true;
        // The connect callback runs while connected() still reports false.
        if (FOnConnected) FOnConnected(*this);
        Fconnected = true;
    } else {
        if (sock >= 0) ::close(sock);
        sock = -1;
        if (FOnDisconnected) FOnDisconnected(*this);
        Fconnected = false;
    }
}

int TTCPSocket::receiveRaw(void* buf, int size) {
    // A receive on a closed socket with AutoConnect set first tries to reconnect.
    if (!Fconnected && AutoConnect) Setconnected(true);
    if (sock < 0) return -1;
    if (size <= 0) return 0;
    ssize_t r;
    do {
        r = ::recv(sock, buf, static_cast<std::size_t>(size), 0);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
        Setconnected(false);   // orderly close by the peer
    } else if (r < 0 && !wouldBlock(errno)) {
        // errno is saved because close and the disconnect callback may overwrite it.
        int err = errno;
        Setconnected(false);   // reset, or any other error that ends the connection
        errno = err;
    }
    return static_cast<int>(r);
}

int TTCPSocket::fillBuffer() {
    if (!pBuf) {
        pBuf = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(FBufSize));
        BufOffset = DataSize = 0;
    }
    // Unread bytes move to the front so the whole free tail can receive, e.g. offset 400 in a full
    // 512-byte buffer leaves 112 unread bytes and 400 free.
    if (BufOffset > 0) {
        int unread = DataSize - BufOffset;
        if (unread > 0) std::memmove(pBuf.get(), pBuf.get() + BufOffset, static_cast<std::size_t>(unread));
        DataSize = unread > 0 ? unread : 0;
        BufOffset = 0;
    }
    if (DataSize >= FBufSize) {
        // A line longer than the buffer: grow it rather than stall, up to the
        // longest line accepted (ReadLine gives up there).
        if (FBufSize >= FMaxLineSize) return 0;
        // Doubles the buffer, capped at FMaxLineSize: with defaults 512 grows to 1024, 2048 and so
        // on up to 1 MiB.
        SetBufSize(static_cast<int>(std::min<long long>(2LL * FBufSize, FMaxLineSize)));
    }
    int r = receiveRaw(pBuf.get() + DataSize, FBufSize - DataSize);
    if (r > 0) DataSize += r;
    return r;
}

void TTCPSocket::SetBufSize(int value) {
    if (value <= 0) return;
    int unread = DataSize - BufOffset;
    if (unread < 0) unread = 0;
    // Never shrinks below the unread data, which is copied to the front of the new buffer.
    if (value < unread) value = unread;
    // Before the first read no buffer exists; only the size is recorded and fillBuffer allocates
    // it.
    if (pBuf) {
        auto nb = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(value));
        if (unread > 0) std::memcpy(nb.get(), pBuf.get() + BufOffset, static_cast<std::size_t>(unread));
        pBuf = std::move(nb);
        BufOffset = 0;
        DataSize = unread;
    }
    FBufSize = value;
}

std::string TTCPSocket::ReadLine(int timeoutMs) {
    const auto start = Clock::now();
    bool first = true;
    for (;;) {
        if (NoLine) {
            for (;;) {
                // On the first pass an unconnected socket with AutoConnect may still connect
                // inside fillBuffer; later passes return once the connection is gone.
                const bool closed = !Fconnected && !(first && AutoConnect);
                first = false;
                if (closed || (timeoutMs >= 0 && elapsedMs(start) > timeoutMs)) return {};
                if (pBuf && DataSize - BufOffset >= FMaxLineSize) {
                    // No line end within the longest line accepted: the peer
                    // is out of step (or hostile); drop the connection.
                    BufOffset = DataSize = 0;
                    Setconnected(false);
                    return {};
                }
                // A result of 0 or -1 (nothing arrived, buffer full at the limit, or peer closed)
                // leads to a short sleep and another pass unless the connection ended.
                if (fillBuffer() > 0) break;
                if (!Fconnected) return {};
                sleepMs(10);
            }
            NoLine = false;
        }
        const std::uint8_t* data = pBuf.get();
        const void* lf = std::memchr(data + BufOffset, '\n', static_cast<std::size_t>(DataSize - BufOffset));
        if (lf) {
            int lfPos = static_cast<int>(static_cast<const std::uint8_t*>(lf) - data);
            int end = lfPos;
            // A CR before the LF is dropped too, so CR LF and bare LF lines read alike.
            if (end > BufOffset && data[end - 1] == '\r') --end;
            std::string_view line(reinterpret_cast<const char*>(data + BufOffset), static_cast<std::size_t>(end - BufOffset));
            // Consumes the line and its LF; the next call finds any further line in the same
            // buffer without a receive.
            BufOffset = lfPos + 1;
            return fromAnsi(line);
        }
        // No LF in the unread data: it is kept and more is received, so a partial line is never
        // returned.
        NoLine = true;
    }
}

int TTCPSocket::ReadBuf(void* buf, int maxSize) {
    if (maxSize <= 0) return 0;
    if (pBuf && DataSize > BufOffset) {
        int n = std::min(maxSize, DataSize - BufOffset);
        std::memcpy(buf, pBuf.get() + BufOffset, static_cast<std::size_t>(n));
        BufOffset += n;
        return n;
    }
    return receiveRaw(buf, maxSize);
}

bool TTCPSocket::ReadData(void* buf, int length, int timeoutMs) {
    const auto start = Clock::now();
    auto* p = static_cast<std::uint8_t*>(buf);
    int got = 0;
    while (got < length) {
        int r = ReadBuf(p + got, length - got);
        if (r > 0) {
            got += r;
            continue;
        }
        if (!Fconnected) return false;
        if (timeoutMs >= 0 && elapsedMs(start) > timeoutMs) return false;
        // ReadBuf gives 0 or -1 when nothing arrived; sleep briefly and retry until the time-out.
        sleepMs(5);
    }
    return true;
}

int TTCPSocket::SendBuf(const void* buf, int size) {
    if (size <= 0) return 0;
    if (!Fconnected && AutoConnect) Setconnected(true);
    if (sock < 0) return -1;
    const auto* p = static_cast<const std::uint8_t*>(buf);
    int sent = 0;
    auto lastProgress = Clock::now();
    while (sent < size) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE.
        ssize_t r = ::send(sock, p + sent, static_cast<std::size_t>(size - sent), MSG_NOSIGNAL);
        if (r > 0) {
            sent += static_cast<int>(r);
            lastProgress = Clock::now();
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && wouldBlock(errno)) {
            // The time-out counts from the last byte accepted, so a slow but moving peer is not
            // cut off.
            if (sendTimeoutMs > 0 && elapsedMs(lastProgress) > sendTimeoutMs) {
                Setconnected(false);
                break;
            }
            sleepMs(30);
            continue;
        }
        // ECONNRESET, ECONNABORTED, EPIPE, any other error, or 0 bytes sent.
        Setconnected(false);
        break;
    }
    return sent;
}

bool TTCPSocket::SendLineEx(const std::string& value) {
    std::string ansi = toAnsi(value);
    if (ansi.empty()) return true;
    return SendBuf(ansi.data(), static_cast<int>(ansi.size())) == static_cast<int>(ansi.size());
}

bool TTCPSocket::SendLine(const std::string& value) { return SendLineEx(value + "\r\n"); }

} // namespace k3
