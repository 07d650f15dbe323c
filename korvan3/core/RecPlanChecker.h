// TRecPlanChecker: the record plan checker thread of the camera tree. Once a
// second it starts the recording of every camera whose record plan is on for
// the current half hour (and that is neither locked nor recording) and sends
// the plan's stop request to every recording camera whose plan is off.
//
// It decides under CameraTreeLock and starts and stops the recordings after
// releasing it, each camera pinned (TCam::Pin) while it is acted on, so a
// slow start never holds up the user-interface thread and a camera deleted
// meanwhile is destroyed only once its start is done. Created suspended;
// the main window starts it at the end of start-up; the tree terminates and
// awaits it before destroying the sources.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace k3 {

class TCamServer;
class ICamClock;

class TRecPlanChecker {
public:
    using ServerList = std::vector<std::unique_ptr<TCamServer>>;

    // clock: where the plan's date-time comes from (null: the system clock).
    explicit TRecPlanChecker(const ServerList& servers, ICamClock* clock = nullptr);
    ~TRecPlanChecker();
    TRecPlanChecker(const TRecPlanChecker&) = delete;
    TRecPlanChecker& operator=(const TRecPlanChecker&) = delete;

    void Start();
    // Asks the thread to end; it notices within 40 ms.
    void Terminate();
    void WaitFor();
    bool Running() const { return thread_.joinable(); }

    // One round over all sources and cameras (the thread's body; tests call it).
    void Round();

private:
    void Execute();
    bool terminated();

    const ServerList& servers_;
    ICamClock* clock_;
    std::mutex lock_;                  // guards terminated_ (with wake_)
    std::condition_variable wake_;
    bool terminated_ = false;
    std::thread thread_;
};

} // namespace k3
