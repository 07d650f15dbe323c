// An RTSP session that receives one H.264 video stream interleaved on its TCP
// connection: DESCRIBE (with Basic or Digest authentication), SETUP, PLAY,
// keep-alive requests, TEARDOWN. The stream's parameters come from the
// session description, so nothing is probed.
//
// Why a session of our own: FFmpeg's RTSP demuxer reads the interleaved
// connection a few bytes at a time (three reads, each after a poll, per RTP
// packet) and runs a parser over every byte; for a recording camera that is
// most of the work. Here one read takes whatever arrived (usually a whole
// picture), packets are taken from the buffer in place, and the access units
// come straight from the RTP payloads.
//
// What the session cannot serve (no H.264 video, a transport or
// authentication it does not speak, a redirect) is reported as
// Open::Unsupported: the caller then reads the stream through FFmpeg.
//
// Threads: open, read and close run on one thread (the connection's);
// interrupt() may come from any thread and makes them return at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace k3::zplay {

class RtspSession {
public:
    enum class Open { Ok, Unsupported, Failed };
    using RtpHandler = std::function<void(std::span<const std::uint8_t> payload, std::uint32_t timestamp, bool marker)>;

    RtspSession();
    ~RtspSession();
    RtspSession(const RtspSession&) = delete;
    RtspSession& operator=(const RtspSession&) = delete;

    // rtsp://[user[:password]@]host[:port]/path. timeoutMs bounds the connect,
    // each answer, and (in read) a silence of the stream.
    Open open(const std::string& uri, int timeoutMs, std::string& error);
    // Hands every RTP packet of the video channel to onRtp until the
    // connection fails, the stream is silent for the time-out, or
    // interrupt() is called. Always false, with the reason in error.
    bool read(const RtpHandler& onRtp, std::string& error);
    // TEARDOWN (without waiting for the answer) and close; also on destruction.
    void close();
    // Any thread.
    void interrupt();

    // From the session description: SPS and PPS (without start codes, empty
    // when not given) and the RTP clock rate.
    const std::vector<std::uint8_t>& sps() const { return sps_; }
    const std::vector<std::uint8_t>& pps() const { return pps_; }
    int clockRate() const { return clockRate_; }

    // Parsing, kept apart for the tests.
    struct Url {
        std::string user, password, host, hostPort, path;   // hostPort: as the URL wrote it
        int port = 554;
    };
    static bool parseUrl(const std::string& uri, Url& out);
    struct Sdp {
        bool h264 = false;
        bool otherVideo = false;   // video, but not H.264 (or a mode we cannot read)
        int payloadType = -1;
        int clockRate = 90000;
        std::string sessionControl, mediaControl;
        std::vector<std::uint8_t> sps, pps;
    };
    static Sdp parseSdp(const std::string& text);
    // base + control as RTSP resolves it ("*" or empty: base itself).
    static std::string resolveControl(const std::string& base, const std::string& control);

private:
    struct Response {
        int status = 0;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::string header(const std::string& name) const;
    };
    bool connectTo(const Url& url, int timeoutMs, std::string& error);
    bool waitReady(short events, int timeoutMs);
    bool sendAll(const std::string& text);
    // Sends a request and reads its answer (answering a 401 once).
    bool request(const std::string& method, const std::string& url, const std::string& extra, Response& out,
                 std::string& error);
    bool readResponse(Response& out, std::string& error);
    std::string authorization(const std::string& method, const std::string& url) const;

    int fd_ = -1;
    int wake_ = -1;                      // eventfd: interrupt() wakes a wait in open
    std::mutex fdLock_;                  // guards fd_ against interrupt()
    std::atomic<bool> interrupted_{false};
    int timeoutMs_ = 2000;
    Url url_;
    int cseq_ = 0;
    std::string session_;
    int sessionTimeoutS_ = 60;
    std::string playUrl_;
    int rtpChannel_ = 0;
    // Authentication asked for by the server.
    std::string authScheme_, realm_, nonce_, opaque_, qop_;
    unsigned nonceCount_ = 0;
    // The receive buffer: what was read and not yet taken.
    std::vector<std::uint8_t> buf_;
    std::size_t have_ = 0;
    std::vector<std::uint8_t> sps_, pps_;
    int clockRate_ = 90000;
};

} // namespace k3::zplay
