// One RTSP connection of the player library: a thread that opens the stream,
// keeps reading it until told to stop, reconnects after a loss, and hands
// each H.264 access unit and (only when someone wants pictures) each decoded
// picture to the callbacks and the video surface.
#pragma once

#include "AccessUnit.h"
#include "CaptureClock.h"
#include "FFmpegPtr.h"
#include "Pictures.h"
#include "RtpH264.h"
#include "RtspSession.h"
#include "ZPlay.h"

#include "common/TimingSei.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace k3::zplay {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    // Time-out of a network operation (connect, a request, a read): a dead
    // server is noticed after this long.
    static constexpr int kNetworkTimeoutMs = 2000;
    // Pause between two attempts to reach a lost stream.
    static constexpr int kRetryMs = 1000;
    // How long CapturePicture waits for a picture when nothing was decoding.
    static constexpr int kCaptureWaitMs = 3000;

    Connection(std::string uri, int protocol, void* user, StatusCallback status);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start();
    // Ends the thread and waits for it (unless called on it). Idempotent.
    void stop();

    void setFrameCallback(FrameCallback cb) { frameCallback_.store(cb); }
    void setPictureCallback(PictureCallback cb) { pictureCallback_.store(cb); }
    void setOutput(const TOutInfo& out);
    bool pictureSize(int& width, int& height) const;
    bool capturePicture(const std::string& path);

private:
    void run();
    InputPtr open(int& videoStream);
    void stream(AVFormatContext& input, int videoStream);
    // Our own RTSP session (interleaved TCP). False when the stream is not
    // for it: the connection reads it through FFmpeg from then on.
    bool streamOwnSession();
    void streamSession(RtspSession& session);
    void deliverUnit(std::span<const std::uint8_t> unit, std::optional<std::int64_t> mediaMs, FrameCallback cb);
    void handlePicture(const AVPacket& packet, const AVCodecParameters& parameters);
    void showPicture(const AVFrame& frame);
    bool wantPictures() const;
    void stopDecoding();
    void reportStatus(int code);
    void sleepUnlessStopped(int ms);
    static int interruptCallback(void* self);

    const std::string uri_;
    const std::string maskedUri_;
    const std::string userInfo_;   // registered with the log as a secret
    const int protocol_;
    void* const user_;
    const StatusCallback status_;

    std::atomic<FrameCallback> frameCallback_{nullptr};
    std::atomic<PictureCallback> pictureCallback_{nullptr};
    // Where to draw: the surface handle and the fallback size.
    std::atomic<std::int32_t> wnd_{0};
    std::atomic<std::int32_t> outWidth_{0};
    std::atomic<std::int32_t> outHeight_{0};
    std::atomic<bool> stopping_{false};

    // Guards session_, the session being opened or read, which stop() interrupts.
    std::mutex sessionMutex_;
    std::shared_ptr<RtspSession> session_;

    // Guards thread_ while it is started, joined or detached.
    std::mutex threadMutex_;
    std::thread thread_;
    // Wakes the pause between reconnect attempts.
    std::mutex sleepMutex_;
    std::condition_variable sleepWake_;

    // Guards lastPicture_, width_, height_ and captureWaiters_.
    mutable std::mutex pictureMutex_;
    std::condition_variable pictureArrived_;
    FramePtr lastPicture_;   // the latest decoded picture while decoding, else empty
    int width_ = 0;
    int height_ = 0;
    std::atomic<int> captureWaiters_{0};

    // Owned by the connection's thread.
    AccessUnitAssembler units_;
    bool ownSession_ = true;   // TCP streams go through RtspSession until it cannot serve one
    RtpH264 depacketizer_;
    ParametersPtr sessionParameters_;
    CaptureClock captureClock_;
    AVRational timeBase_{1, 90000};
    std::array<std::uint8_t, sei::kMaxTimingSeiSize> header_{};
    CodecPtr decoder_;
    FramePtr frame_;
    bool decoding_ = false;    // the decoder is fed (it was given a key frame since it was last idle)
    int packetsWithoutKey_ = 0;
    bool lost_ = false;        // status 3 was reported and 4 not yet
    bool warnedCodec_ = false;
    PictureConverter converter_;
};

} // namespace k3::zplay
