// TDetPlanChecker: the detector plan checker thread. Once a second it
// switches every detector of every camera (and, recursively, its
// SubChannels) on when its plan's bit 0 is set for the current half hour or
// it is auto-activated, and off otherwise; a detector whose switching on
// failed (locked camera, add-on refusing) is tried again every round. Told
// to DeactivateAllAndTerminate, it runs one last round that switches every
// detector off and ends.
//
// It takes the cameras from the tree's source list under CameraTreeLock and
// switches their detectors after releasing it, each camera pinned meanwhile
// (an add-on's activation is of unknown cost). A switch-off asked for during
// a round is always followed by the switch-off round. Created suspended; started
// with the camera tree's other threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace k3 {

class TCam;
class TCamServer;
class ICamClock;

class TDetPlanChecker {
public:
    using ServerList = std::vector<std::unique_ptr<TCamServer>>;

    // clock: where now comes from (null: the system clock).
    explicit TDetPlanChecker(const ServerList& servers, ICamClock* clock = nullptr);
    ~TDetPlanChecker();
    TDetPlanChecker(const TDetPlanChecker&) = delete;
    TDetPlanChecker& operator=(const TDetPlanChecker&) = delete;

    void Start();
    void Terminate();
    void WaitFor();
    // Switch every detector off, then end (the thread runs that last round;
    // when it never started, the caller's thread does).
    void DeactivateAllAndTerminate();
    bool Running() const { return thread_.joinable(); }
    bool DeactivateAndTerminate() const { return deactivate_.load(); }

    // One round (the thread's body; tests call it with a fake clock). True
    // when it ran in the switch-off mode.
    bool Round();

    static constexpr int kStartDelayMs = 300;
    static constexpr int kRoundMs = 999;
    static constexpr int kStepMs = 40;

private:
    void Execute();
    void checkCam(TCam& cam, double now, bool switchOff);
    // Sleeps until ms have passed since `began` or the thread is told to end.
    bool sleepUntil(std::chrono::steady_clock::time_point began, int ms);

    const ServerList& servers_;
    ICamClock* clock_;
    std::atomic<bool> deactivate_{false};
    std::mutex lock_;                  // guards terminated_ (with wake_)
    std::condition_variable wake_;
    bool terminated_ = false;
    std::thread thread_;               // started and joined by the owner's thread
};

} // namespace k3
