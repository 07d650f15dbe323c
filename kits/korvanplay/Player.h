// Replay of one opened record file into a video surface: real-time playback
// paced by the timing SEIs on a player thread, pause, speed steps, single
// frames forward and back, exact seeks, redraw, and snapshots. Pictures are
// decoded by libavcodec straight from the access units of the file's index
// and scaled by libswscale into the surface's own buffer.
//
// Frames. A frame is one access unit that starts a picture, together with
// any units up to the next such unit (units before the first picture join
// frame 0), so every frame is one contiguous byte range of the file. Frames
// are numbered from 0 in file order, which is capture order: the recorders
// of this system do not write B-frames.
//
// Position. Played time is milliseconds from frame 0 on the file's own
// time axis: a frame's timing SEI time minus that of frame 0. Where a frame
// carries no time, or the clock jumped back or more than kMaxFrameGapMs
// ahead while recording, the frame follows its predecessor by one frame
// interval, so the axis never runs backwards and never holds a long stall.
//
// Speed. Step s in [kSlowestStep, kFastestStep] plays at 2^s times real
// time: ... 1/16, 1/8, 1/4, 1/2, 1, 2, 4, 8, 16. When decoding cannot keep
// up, pictures that are already late are decoded but not drawn, and a key
// frame that is due is jumped to directly.
#pragma once

#include "RecordFile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace k3::play {

using EndCallback = void (*)(std::uint32_t handle, void* user);

class Player : public std::enable_shared_from_this<Player> {
public:
    static constexpr int kSlowestStep = -4;
    static constexpr int kFastestStep = 4;
    static constexpr std::int64_t kMaxFrameGapMs = 10'000;

    explicit Player(std::shared_ptr<RecordFile> file);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The newest index of the file (it grows while the file is being written).
    std::shared_ptr<const RecordFile> file() const;

    // Starts (or resumes) playback into the surface with handle `window`,
    // from the current frame, or from frame 0 when there is none or after stop().
    // At the end of the file it waits there for the file to grow.
    bool play(std::uint32_t window);
    void pause(bool paused);
    // Ends playback; the surface keeps its last picture; the next play() starts at frame 0.
    void stop();
    // Speed steps; false at the limit.
    bool faster();
    bool slower();
    int speedStep() const;
    // One frame forward / back; both pause. False when there is none.
    bool stepForward();
    bool stepBack();
    // To the last frame at or before `positionMs` on the played-time axis
    // (decoded from the key frame before it). False when nothing can be decoded.
    bool seekMs(std::int64_t positionMs);
    // Draws the current picture again at the surface's present size.
    bool refresh();
    // The current picture as a JPEG file.
    bool capture(const std::string& path);

    // -1 when no frame has been shown yet.
    std::int64_t currentFrame() const { return currentFrame_.load(std::memory_order_acquire); }
    std::int64_t playedMs() const { return playedMs_.load(std::memory_order_acquire); }
    // The timing SEI time of the current frame; -1 when none.
    std::int64_t frameWallClockMs() const { return wallClockMs_.load(std::memory_order_acquire); }

    // Called on the player thread, without any lock of the player held, each
    // time playback reaches the end of the file and the file has not grown.
    void setEndCallback(EndCallback cb, void* user, std::uint32_t handle);

    // Stops the player thread for good (also from inside the end callback).
    void close();

private:
    struct Frame {
        std::uint64_t offset = 0;
        std::uint64_t end = 0;
        std::int64_t mediaMs = 0;       // on the played-time axis
        std::int64_t wallClockMs = -1;  // from the timing SEI, -1 when none
        bool key = false;
    };
    using Clock = std::chrono::steady_clock;

    enum class Step { Shown, Wait, End, Failed };
    struct DecodeState;   // decoder, file descriptor, scaler and the walk's position

    void run();
    Step playStep(Clock::time_point& wakeAt);
    // The following run under decodeMutex_.
    void rebuildFrames(const RecordFile& file);
    // rebuildFrames of the whole index (a measured file is indexed first).
    void buildFrames();
    bool growIndex();
    // growIndex, then draws the current picture again when it was decoded
    // from a frame cut short. True when frames were added.
    bool growAndRedraw(bool interruptible);
    bool openDecoder();
    // `interruptible`: the player thread's own walk, which a stop cuts short.
    bool decodeTo(std::int64_t target, bool interruptible = false);
    bool present();
    std::int64_t keyBefore(std::int64_t frame) const;
    std::int64_t frameAtMs(std::int64_t ms) const;
    void setCurrent(std::int64_t frame);
    // Under stateMutex_.
    void reanchor(Clock::time_point now);
    void startThread();
    void joinThread();

    // Guards file_ alone, so that measuring never waits for a picture.
    mutable std::mutex fileMutex_;
    std::shared_ptr<const RecordFile> file_;

    // Guards the decoding side: decoder_, frames_, framesBuilt_,
    // indexedBytes_, window_, restartOnPlay_, currentStale_, frameIntervalMs_.
    // Held while drawing into the surface, whose notification must only post.
    // Taken before stateMutex_.
    std::mutex decodeMutex_;
    std::unique_ptr<DecodeState> decoder_;   // made on the first picture: measuring needs none
    std::vector<Frame> frames_;
    bool framesBuilt_ = false;
    std::uint64_t indexedBytes_ = 0;
    std::uint32_t window_ = 0;
    bool restartOnPlay_ = false;
    bool currentStale_ = false;   // the current picture was decoded from a frame cut short
    double frameIntervalMs_ = 40.0;

    // Guards the schedule and the thread's orders; cv_ wakes the thread.
    mutable std::mutex stateMutex_;
    std::condition_variable cv_;
    bool paused_ = false;
    bool threadWanted_ = false;   // false tells the thread to end
    int speedStep_ = 0;
    Clock::time_point anchorTime_{};
    std::int64_t anchorMediaMs_ = 0;
    std::uint64_t scheduleGen_ = 0;   // bumped whenever the schedule changes
    EndCallback endCallback_ = nullptr;
    void* endUser_ = nullptr;
    std::uint32_t handle_ = 0;
    bool closed_ = false;
    std::thread thread_;   // started and ended under threadMutex_

    std::mutex threadMutex_;   // serialises starting and ending the thread
    std::atomic<bool> stopFlag_{false};   // checked between packets by a long decode
    std::atomic<std::int64_t> currentFrame_{-1};
    std::atomic<std::int64_t> playedMs_{0};
    std::atomic<std::int64_t> wallClockMs_{-1};
};

} // namespace k3::play
