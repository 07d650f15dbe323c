// TBoardCheckThread: watches the video signal of every channel of a board
// source (TCheckThread of the DS-40xx driver, TVecCheckThread of the VEC
// driver). After a start delay it polls each channel's signal in passes about
// a second apart: a lost signal ends the channel's recordings and marks its
// cameras csError; a returned one marks them csRefresh, and the pass after
// that gives them their ordinary state again. Recording is not restarted here.
// It notices Terminate within 40 ms, also while it waits for the camera
// tree's lock. The cameras' state is decided under that lock and acted on
// outside it (a lost signal ends a recording on disk), with the cameras
// pinned meanwhile.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace k3 {

class TBoardServer;
class TBoardCam;

class TBoardCheckThread {
public:
    static constexpr int kStartDelayMs = 500;
    static constexpr int kPassPauseMs = 900;   // three sleeps of 300 ms
    static constexpr int kLockRetryMs = 5;

    TBoardCheckThread(TBoardServer& server, int startDelayMs = kStartDelayMs);
    ~TBoardCheckThread();   // terminates and waits
    TBoardCheckThread(const TBoardCheckThread&) = delete;
    TBoardCheckThread& operator=(const TBoardCheckThread&) = delete;

    void Terminate();
    void WaitFor();
    bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
    // Passes completed so far (tests wait for them).
    std::uint64_t passes() const { return passes_.load(std::memory_order_acquire); }

private:
    void run();
    void pass();
    // Takes CameraTreeLock unless the thread is told to stop first.
    bool lockTree(std::unique_lock<std::recursive_mutex>& lock);
    void signalLost(TBoardCam& cam);
    void signalBack(TBoardCam& cam);
    // Sleeps up to ms in steps of at most 40 ms; false when terminated.
    bool sleep(int ms);

    TBoardServer& server_;
    const int startDelayMs_;
    std::atomic<bool> terminated_{false};
    std::atomic<std::uint64_t> passes_{0};
    std::mutex waitLock_;   // guards nothing but the wake-up of wake_
    std::condition_variable wake_;
    std::thread thread_;
};

} // namespace k3
