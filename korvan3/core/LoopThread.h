// TLoopThread: the background loop shared by the camera tree's threads (record
// plan checker, pinger): created suspended, runs rounds of about one second,
// waits between rounds in steps of at most 40 ms so that Terminate is noticed
// at once, and never lets an error leave the thread (it is logged with the
// thread's own prefix and the next round runs).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace k3 {

class TLoopThread {
public:
    // `roundMs`: time from the start of one round to the start of the next.
    // `errorPrefix`: put before the error text in the log ("K3: TRecPlanChecker ").
    TLoopThread(std::string errorPrefix, int roundMs);
    virtual ~TLoopThread();
    TLoopThread(const TLoopThread&) = delete;
    TLoopThread& operator=(const TLoopThread&) = delete;

    // Starts the suspended thread; later calls do nothing.
    void Start();
    // Asks the loop to end; returns at once.
    void Terminate();
    // Terminate and wait for the thread to end (nothing when never started).
    void WaitFor();
    bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
    bool Running() const { return thread_.joinable(); }

protected:
    // One round. Long rounds check Terminated() between steps. Subclasses must
    // call WaitFor() in their destructor, before their own fields go away.
    virtual void Round() = 0;

private:
    void run();

    const std::string errorPrefix_;
    const int roundMs_;
    std::atomic<bool> terminated_{false};
    std::mutex waitLock_;                  // guards nothing but the wake-up of wake_
    std::condition_variable wake_;
    std::thread thread_;                   // started and joined by the owner's thread only
};

} // namespace k3
