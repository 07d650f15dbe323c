// One input of a simulated board: its settings (set by the entry points on
// the driver's thread) and the thread that draws, analyses, encodes and
// delivers its pictures at the channel's frame rate while anything needs them
// (capture, sub-stream capture, preview, motion detection, image stream).
#pragma once

#include <array>
#include <chrono>
#include <span>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "BoardSim.h"
#include "BoardTypes.h"
#include "H264Encoder.h"
#include "TestPicture.h"

namespace k3::boards {

class BoardSystem;

class Channel {
public:
    Channel(BoardSystem& system, int index, int frameRate);
    ~Channel();   // stops the thread (within 40 ms)
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    int index() const { return index_; }
    // Ends the thread (within 40 ms); idempotent.
    void stop();

    void setSignal(bool present);
    bool signal() const;
    void setMotionScene(bool moving, Region region);
    // The next `count` pictures end before they are drawn (BoardSim::dropPictures).
    void dropPictures(int count);
    void setFrameRate(int fps);
    void setMainSize(int width, int height);
    void setSubSize(int width, int height);
    // Switching a capture off returns once a picture the thread is encoding
    // has been delivered (unless called from the thread's own callback):
    // after it no packet of that capture arrives. The next start begins a
    // new stream with its system header and a key frame.
    void setCapture(bool sub, bool on);
    void forceKeyFrame();
    void setPreview(std::uint32_t window, int width, int height);
    void stopPreview();
    void setOsdLine(int line, const std::uint16_t* text);   // line 0 or 1; null clears
    void setOsd(bool on);
    void setMotionDetection(bool on);
    void setMotionPrecision(int precision);
    void setMotionRects(const DS_RECT* rects, int count);
    int analyzeMotion(std::span<const std::uint8_t> packet, int threshold) const;
    // Switching off waits until the thread no longer writes into the buffer
    // (unless called from the image callback itself).
    void setImageStream(bool on, int frameRate, int width, int height, void* buffer);
    // A picture drawn now, I420 704 x 576, into out (resized).
    void currentPicture(std::vector<std::uint8_t>& out) const;

    // CPU time of the channel's thread so far, ns.
    std::int64_t cpuTimeNs() const { return cpuNs_.load(std::memory_order_relaxed); }
    std::int64_t frames() const { return frames_.load(std::memory_order_relaxed); }

private:
    static constexpr int kMaxOsd = 64;
    // What the thread needs for one picture; copied out under mutex_.
    struct Settings {
        bool signal = true;
        bool moving = false;
        Region region;
        int frameRate = 25;
        int mainWidth = kInputWidth, mainHeight = kInputHeight;
        int subWidth = 352, subHeight = 288;
        bool captureMain = false, captureSub = false;
        bool preview = false;
        std::uint32_t previewWindow = 0;
        int previewWidth = 0, previewHeight = 0;
        bool motion = false;
        bool image = false;
        void* imageBuffer = nullptr;
        int imageRate = 12, imageWidth = 0, imageHeight = 0;
        bool osd = false;
        std::array<std::array<std::uint16_t, kMaxOsd>, 2> osdLines{};   // x, y, text, 0
        bool active() const { return captureMain || captureSub || preview || motion || image; }
    };
    struct Stream {
        H264Encoder encoder;
        zplay::ScalePtr scale;
        bool headerDue = true;
        bool keyDue = true;
        std::vector<std::uint8_t> header;
    };

    void run();
    // One picture; returns early when it cannot be made (a lost picture).
    void frame(const Settings& s, std::int64_t tMs, std::int64_t wallMs, bool forceKey, bool lost,
               bool restartMain, bool restartSub);
    void encodeStream(Stream& st, bool sub, int width, int height, int fps, bool forceKey, std::int64_t wallMs);
    void deliverImage(const Settings& s);
    void paintPreview(const Settings& s);
    void drawInto(const PlaneView& p, const Settings& s, std::int64_t tMs, std::int64_t wallMs) const;

    BoardSystem& system_;
    const int index_;

    // Guards settings_, the one-shot requests, motion parameters, imageBusy_,
    // inFrame_, the restart flags and stop_. Never held while calling out or while encoding.
    mutable std::mutex mutex_;
    std::condition_variable wake_;       // settings changed or stop
    std::condition_variable imageIdle_;  // imageBusy_ went false
    Settings settings_;
    bool keyRequested_ = false;
    bool signalReturned_ = false;
    int motionPrecision_ = 5;
    std::vector<DS_RECT> motionRects_{DS_RECT{0, 0, kInputWidth - 1, kInputHeight - 1}};
    bool imageBusy_ = false;
    int dropPictures_ = 0;
    bool inFrame_ = false;                 // the thread works on a picture
    std::condition_variable frameDone_;    // inFrame_ went false
    bool restartMain_ = false, restartSub_ = false;   // a capture was switched off since the last picture
    bool stop_ = false;
    std::thread::id threadId_;

    // Owned by the thread.
    zplay::FramePtr base_;                 // the input picture
    std::vector<std::uint8_t> previousLuma_;
    std::vector<std::uint8_t> motionPacket_;
    Stream main_, sub_;
    zplay::ScalePtr imageScale_, previewScale_;
    std::int64_t pictureNumber_ = 0;
    std::int64_t imageCredit_ = 0;

    std::atomic<std::int64_t> cpuNs_{0};
    std::atomic<std::int64_t> frames_{0};
    std::chrono::steady_clock::time_point start_;
    std::thread thread_;
};

} // namespace k3::boards
