// TTCPSocket: a buffered TCP client socket that connects on demand, reads
// lines and blocks with polling time-outs, and never raises SIGPIPE.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace k3 {

class TTCPSocket {
public:
    using Notify = std::function<void(TTCPSocket&)>;

    // The longest line ReadLine accepts by default, bytes: the receive
    // buffer never grows past it.
    static constexpr int kDefaultMaxLineSize = 1 << 20;

    TTCPSocket(std::string ip, int port, bool blockedMode, int bufSize);
    // Wraps an accepted socket: connected, non-blocking, owns the descriptor.
    explicit TTCPSocket(int acceptedSock);
    ~TTCPSocket();
    TTCPSocket(const TTCPSocket&) = delete;
    TTCPSocket& operator=(const TTCPSocket&) = delete;

    bool connected() const { return Fconnected; }
    void Setconnected(bool value);

    // Unread buffered data first, else one receive straight into buf.
    int ReadBuf(void* buf, int maxSize);
    // timeoutMs < 0: wait without limit (until the data or the connection ends).
    bool ReadData(void* buf, int length, int timeoutMs);
    // Empty string on time-out or closed socket; the line without CR LF / LF,
    // converted from the code page to UTF-8.
    std::string ReadLine(int timeoutMs);
    int SendBuf(const void* buf, int size);
    bool SendLineEx(const std::string& value);
    bool SendLine(const std::string& value);
    void SetBufSize(int value);
    int BufSize() const { return FBufSize; }
    // A line longer than this ends the connection (ReadLine returns empty):
    // the rest of the stream could not be read in step any more.
    void SetMaxLineSize(int bytes) { FMaxLineSize = bytes > 0 ? bytes : kDefaultMaxLineSize; }
    void SetOnConnected(Notify cb) { FOnConnected = std::move(cb); }
    void SetOnDisconnected(Notify cb) { FOnDisconnected = std::move(cb); }

    // A connect that the caller did not bound gets this limit, so that a dead
    // peer never stalls a recording or user-interface thread. 0 = blocking.
    void SetConnectTimeoutMs(int ms) { connectTimeoutMs = ms; }
    // A send that makes no progress for this long (peer not reading, dead
    // link) disconnects and returns what was sent. 0 = wait without limit.
    void SetSendTimeoutMs(int ms) { sendTimeoutMs = ms; }

    std::string IP;
    int port;
    bool BlockedMode;
    bool AutoConnect = true;
    int sock = -1;

private:
    int receiveRaw(void* buf, int size);
    int fillBuffer();

    bool Fconnected = false;
    int FBufSize;
    std::unique_ptr<std::uint8_t[]> pBuf;
    int BufOffset = 0;
    int DataSize = 0;
    bool NoLine = true;
    Notify FOnConnected, FOnDisconnected;
    int connectTimeoutMs = 5000;
    int FMaxLineSize = kDefaultMaxLineSize;
    int sendTimeoutMs = 10000;
};

} // namespace k3
