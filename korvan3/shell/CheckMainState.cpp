// The status thread's rounds.
#include "korvan3/shell/CheckMainState.h"

#include <exception>

#include "common/K3Logger.h"

namespace k3 {

using Clock = std::chrono::steady_clock;

TK3CheckMainState::TK3CheckMainState(Hooks hooks, std::string procStat)
    : hooks_(std::move(hooks)), cpu_(std::move(procStat)) {}

TK3CheckMainState::~TK3CheckMainState() {
    // Terminate and then join, so the thread never runs a round on hooks_ or cpu_ after they are
    // destroyed.
    Terminate();
    WaitFor();
}

void TK3CheckMainState::Resume() {
    // While a thread exists this does nothing, so WaitFor must follow Terminate before Resume can
    // start a new thread.
    if (thread_.joinable()) return;
    terminated_ = false;
    thread_ = std::thread([this] { Execute(); });
}

void TK3CheckMainState::Terminate() { terminated_ = true; }

void TK3CheckMainState::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

bool TK3CheckMainState::sleepMs(int ms) {
    // 40 ms steps, so that termination is noticed quickly.
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!terminated_) {
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero()) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(40)));
    }
    return false;
}

std::string clockText(TDateTime t) { return formatDateTime("hh:nn:ss  dd:mm:yyyy", t); }

void TK3CheckMainState::Execute() {
    // Waits 300 ms before the first round and ends at once if terminated during that wait.
    if (!sleepMs(300)) return;
    auto lastSave = Clock::now();
    while (!terminated_) {
        const auto roundStart = Clock::now();
        // Each round's exceptions are logged and swallowed, so one failing hook does not end the
        // status thread.
        try {
            round(lastSave);
        } catch (const std::exception& e) {
            WriteLog(std::string("procedure TK3CheckMainState.Execute ") + e.what());
        } catch (...) {
            WriteLog("procedure TK3CheckMainState.Execute unknown error");
        }
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - roundStart);
        // Keeps rounds one second apart: a round taking 250 ms sleeps 750 ms, and one taking over
        // a second sleeps 0 ms.
        if (!sleepMs(static_cast<int>(std::max<std::int64_t>(0, 1000 - spent.count())))) break;
    }
}

void TK3CheckMainState::round(Clock::time_point& lastSave) {
    if (hooks_.showCpuUsage && hooks_.showCpuUsage() && hooks_.mainWindow != 0) {
        platform::PostMessage(hooks_.mainWindow, kCpuLoadMessage, static_cast<platform::WPARAM>(cpu_.sample()), 0);
    }
    if (hooks_.showTime && hooks_.showTime() && hooks_.setClockText) hooks_.setClockText(clockText(hooks_.now()));
    if (hooks_.checkDetIcons) hooks_.checkDetIcons();

    // lastSave starts when the thread starts, so the first save comes about five minutes after
    // start.
    if (Clock::now() - lastSave > std::chrono::milliseconds(saveIntervalMs_.load())) {
        if (hooks_.saveAll) hooks_.saveAll();
        lastSave = Clock::now();
        if (hooks_.synchronizeTime && hooks_.synchronizeTime()) {
            const TDateTime t = hooks_.now();
            const TDateTime next = nextSync_.load();
            // A stored 0 means no synchronisation yet, so the first save round synchronises.
            if (next == 0 || t > next) {
                const int hours = hooks_.syncIntervalHours ? hooks_.syncIntervalHours() : 60;
                // Hours are divided by 24 because TDateTime counts days here: the default 60 hours
                // moves the next sync 2.5 days ahead.
                nextSync_.store(t + hours / 24.0);
                if (hooks_.synchronizeClocks) hooks_.synchronizeClocks();
            }
        }
    }
}

} // namespace k3
