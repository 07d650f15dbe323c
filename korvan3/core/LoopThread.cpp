// The camera tree's background loop.
#include "korvan3/core/LoopThread.h"

#include <algorithm>
#include <exception>

#include "common/K3Logger.h"

namespace k3 {

namespace {
// Runs Round() again and again on one thread until Terminate. Errors from a round are logged with
// the prefix and swallowed. The thread then sleeps until roundMs after that round began, in slices
// of at most kSleepStepMs under waitLock_. WaitFor, which the destructor also calls, terminates
// the loop and joins it.
constexpr int kSleepStepMs = 40;
}

TLoopThread::TLoopThread(std::string errorPrefix, int roundMs)
    : errorPrefix_(std::move(errorPrefix)), roundMs_(roundMs) {}

TLoopThread::~TLoopThread() { WaitFor(); }

void TLoopThread::Start() {
    // A terminated loop never restarts: once Terminate has run, Start does nothing.
    if (thread_.joinable() || Terminated()) return;
    thread_ = std::thread([this] { run(); });
}

void TLoopThread::Terminate() {
    {
        std::lock_guard lock(waitLock_);
        // Set under waitLock_ so that a waiter between its Terminated() check and wait_for cannot
        // miss the notify.
        terminated_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
}

void TLoopThread::WaitFor() {
    Terminate();
    if (thread_.joinable()) thread_.join();
}

void TLoopThread::run() {
    using Clock = std::chrono::steady_clock;
    while (!Terminated()) {
        const auto roundStart = Clock::now();
        try {
            Round();
        } catch (const std::exception& e) {
            WriteLog(errorPrefix_ + e.what());
        } catch (...) {
            WriteLog(errorPrefix_ + "unknown error");
        }
        // The pause is measured from the round's start: a 300 ms round with roundMs 1000 sleeps
        // about 700 ms, and a round longer than roundMs is followed at once by the next.
        const auto roundEnd = roundStart + std::chrono::milliseconds(roundMs_);
        std::unique_lock lock(waitLock_);
        while (!Terminated()) {
            const auto now = Clock::now();
            if (now >= roundEnd) break;
            const auto step = std::min<Clock::duration>(roundEnd - now, std::chrono::milliseconds(kSleepStepMs));
            wake_.wait_for(lock, step);
        }
    }
}

} // namespace k3
