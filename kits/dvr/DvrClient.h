// The core of the DVR network libraries (dhnetsdk.h, HCNetSDK.h): one client
// of the recorders (wire format DvrWire.h) under two vendor faces. It keeps
// up to 256 log-ins and 256 live streams, numbered 0..255 here; each face
// turns the numbers into its own handles.
//
// A log-in is one connection with a thread that listens to the recorder's
// heartbeats: when they stop or the connection ends, the lost-connection
// handler runs once (on that thread). A live stream is one connection with a
// thread that reads the recorder's units: they go to the stream's sink while
// it asks for them, and are decoded, painted into the stream's video surface
// and handed out as pictures while someone wants pictures (LiveView).
//
// Locking: mutex_ guards the tables, the connect time and the lost handler;
// it is never held while a socket is used, a thread is joined or a handler
// or sink runs. A stream's sink is swapped under the stream's own lock and
// called from a copy.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace k3::dvr {

// Where a stream's data goes. Either part may be empty.
struct StreamSink {
    // One unit (timing SEI and access unit, Annex B); key: an IDR picture.
    std::function<void(const std::uint8_t* data, std::size_t size, bool key)> raw;
    // One decoded picture, packed as I420.
    std::function<void(const AVFrame& frame, const std::vector<std::uint8_t>& i420)> picture;
};

// Results of a log-in, as the recorder or the network gave them.
enum LoginError : std::int32_t {
    kLoginOk = 0,
    kLoginWrongPassword = 1,
    kLoginRefused = 2,
    kLoginUnreachable = 3,   // no connection or no answer in time
    kLoginNoSlot = 4,        // all 256 log-ins in use
};

// Runs an entry point's body: nothing is thrown across the library boundary.
template <typename F> auto guarded(F&& f, decltype(f()) failed) noexcept -> decltype(f()) {
    try {
        return f();
    } catch (...) {
        return failed;
    }
}

class DvrClient {
public:
    static constexpr int kMaxLogins = 256;
    static constexpr int kMaxStreams = 256;

    using LostHandler = std::function<void(int login, const std::string& address, int port)>;

    DvrClient();
    ~DvrClient();

    void setLostHandler(LostHandler handler);
    // How long a connection may take, and how often it is tried.
    void setConnectTime(int waitMs, int tries);

    // Logs in; the login number 0..255, or -1 with error set.
    int login(const char* address, std::uint16_t port, const char* user, const char* password, std::string& serial,
              int& channels, int& error);
    bool logout(int login);
    // Opens a live stream of channel (0-based), stream 0 main / 1 sub, drawn
    // into the video surface window (0: none); waits at most waitMs for the
    // recorder to accept it. The stream number 0..255, or -1.
    int realPlay(int login, int channel, int stream, std::uint32_t window, int waitMs);
    bool stopRealPlay(int stream);
    bool setSink(int stream, std::shared_ptr<const StreamSink> sink);
    // Writes the stream's next picture as a BMP file; waits at most waitMs.
    bool capturePicture(int stream, const char* path, int waitMs);
    // Ends every stream and log-in.
    void cleanup();

    // Units received by all streams since loading (benchmarks).
    std::uint64_t unitsReceived() const { return units_.load(std::memory_order_relaxed); }

    class Login;
    class Stream;

private:
    std::shared_ptr<Login> findLogin(int login);
    std::shared_ptr<Stream> findStream(int stream);
    void lost(Login& login);

    std::mutex mutex_;
    int connectWaitMs_ = 3000;
    int connectTries_ = 1;
    LostHandler lostHandler_;
    std::array<std::shared_ptr<Login>, kMaxLogins> logins_;
    std::array<std::shared_ptr<Stream>, kMaxStreams> streams_;
    std::atomic<std::uint64_t> units_{0};
};

} // namespace k3::dvr
