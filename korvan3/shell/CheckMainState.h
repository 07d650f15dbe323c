// TK3CheckMainState: the status thread of the main window. Once a second it
// posts the processor load, refreshes the clock, lets the camera tree clear
// stale alarm icons, and every five minutes has all settings saved and, when
// enabled, the IP devices' clocks synchronised.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "common/DateTime.h"
#include "platform/Messages.h"
#include "platform/SystemInfo.h"

namespace k3 {

class TK3CheckMainState {
public:
    // What a round touches. Each hook is called on the status thread; hooks
    // that reach windows post to the user-interface thread themselves.
    struct Hooks {
        std::function<bool()> showCpuUsage;
        std::function<bool()> showTime;
        platform::TargetId mainWindow = 0;             // receives WM_USER+1 with the load
        std::function<void(const std::string&)> setClockText;
        std::function<void()> checkDetIcons;
        std::function<void()> saveAll;
        std::function<bool()> synchronizeTime;
        std::function<int()> syncIntervalHours;
        std::function<void()> synchronizeClocks;
        std::function<TDateTime()> now = [] { return k3::now(); };
    };
    static constexpr std::uint32_t kCpuLoadMessage = platform::WM_USER + 1;
    static constexpr int kSaveIntervalMs = 300000;

    explicit TK3CheckMainState(Hooks hooks, std::string procStat = "/proc/stat");
    ~TK3CheckMainState();

    // Created suspended; Resume starts the thread.
    void Resume();
    void Terminate();
    void WaitFor();
    bool running() const { return thread_.joinable(); }

    // The save interval, shortened by tests.
    void setSaveIntervalMs(int ms) { saveIntervalMs_ = ms; }
    // Next clock synchronisation, in TDateTime; 0 = none yet (the first
    // five-minute round synchronises). Set by the settings screen.
    void setNextSyncTime(TDateTime t) { nextSync_.store(t); }
    TDateTime nextSyncTime() const { return nextSync_.load(); }

private:
    void Execute();
    void round(std::chrono::steady_clock::time_point& lastSave);
    bool sleepMs(int ms);   // false when terminated

    Hooks hooks_;
    platform::CpuLoadMeter cpu_;
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<int> saveIntervalMs_{kSaveIntervalMs};
    std::atomic<TDateTime> nextSync_{0};
};

// "HH:NN:SS  DD:MM:YYYY"
std::string clockText(TDateTime t);

} // namespace k3
