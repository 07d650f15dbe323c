// 64 cameras whose record plan begins at 10:31 on a Monday (the second slot
// of the half hour) are started by one round of the record plan checker,
// with the real storage library preparing every file. Meanwhile a stand-in
// for the user-interface thread takes the camera-tree lock every 10 ms, as
// its own work does (alarm icons once a second, every change of the lists),
// and notes how long it waited for it. The baseline, in the same run: the same
// 64 starts made while the lock is held across all of them. Prints the
// longest wait of each, the ratio, and the idle wait. Target: under 50 ms.
//
//   plan_start_bench [cameras] [home dir]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvan3/core/CamClock.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/CameraTreeLock.h"
#include "korvan3/core/RecPlanChecker.h"
#include "korvan3/core/VaultdevInstance.h"
#include "korvan3/core/testing/TestCamServer.h"
#include "platform/ProgramFolder.h"
#include "vaultdev/include/Vaultdev.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The plan's date and time; ticks and sleeps are the system's.
class PlanClock final : public k3::ICamClock {
public:
    std::uint32_t tickMs() override { return k3::systemCamClock().tickMs(); }
    k3::TDateTime now() override { return at; }
    void sleepMs(std::uint32_t ms) override { k3::systemCamClock().sleepMs(ms); }
    k3::TDateTime at = 0;
};

// Takes the camera-tree lock every 10 ms while `work` runs; the longest wait, ms.
double longestUiWait(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    double longest = 0;
    std::thread ui([&] {
        while (!done) {
            const auto t0 = Clock::now();
            {
                std::lock_guard lock(k3::CameraTreeLock());
            }
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    work();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    done = true;
    ui.join();
    return longest;
}

} // namespace

int main(int argc, char** argv) {
    const int cameras = argc > 1 ? std::atoi(argv[1]) : 64;
    const fs::path home = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / ("plan_start_bench_" + std::to_string(::getpid()));
    fs::create_directories(home);
    k3::platform::setProgramFolder(home);
    const std::uint32_t instance = CreateVaultdev(0, "C");
    SetMinFreeSize(instance, 1 << 20);
    SetDiskFullAction(instance, 0);
    k3::setVaultdevInstance(instance);

    k3::TRecPlanChecker::ServerList servers;
    servers.push_back(std::make_unique<k3::testing::TTestCamServer>("Plan", cameras));
    const int slot = k3::TWeekPlan::indexOf(1, 10, 31);
    for (auto& cam : servers[0]->CamList) cam->RecPlan.setLayer(slot, k3::planbit::kSchedule, true);
    PlanClock clock;
    clock.at = k3::encodeDateTime({2026, 3, 2, 10, 31, 0, 0});   // a Monday
    k3::TRecPlanChecker checker(servers, &clock);
    auto stopAll = [&] {
        for (auto& cam : servers[0]->CamList) cam->StopRec(k3::TRecType::rtManual);
        // Two files of one camera are prepared at least 1100 ms apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(1150));
    };
    auto recording = [&] {
        int n = 0;
        for (auto& cam : servers[0]->CamList) n += cam->Rec ? 1 : 0;
        return n;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(1150));   // past the spacing of new cameras

    const double idle = longestUiWait([] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); });

    auto t0 = Clock::now();
    const double round = longestUiWait([&] { checker.Round(); });
    const double roundMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const int startedByRound = recording();
    stopAll();

    t0 = Clock::now();
    const double held = longestUiWait([&] {
        std::lock_guard lock(k3::CameraTreeLock());
        for (auto& cam : servers[0]->CamList) cam->StartRec(k3::TRecType::rtPlaning);
    });
    const double heldMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const int startedHeld = recording();
    stopAll();

    std::printf("%d cameras starting on a half hour (real storage library, %s)\n", cameras, home.c_str());
    std::printf("  plan checker round (decides under the lock, starts outside it): %.0f ms, %d started,"
                " longest user-interface wait %.1f ms\n", roundMs, startedByRound, round);
    std::printf("  baseline, lock held across the starts:                           %.0f ms, %d started,"
                " longest user-interface wait %.1f ms\n", heldMs, startedHeld, held);
    std::printf("  idle (no starts):                                                longest user-interface wait %.1f ms\n", idle);
    // Waits are measured to a tenth of a millisecond; a shorter one counts as that.
    std::printf("  ratio baseline / round: %.0f; target under 50 ms: %s\n", held / std::max(round, 0.1),
                round < 50 ? "met" : "NOT met");
    servers.clear();
    if (argc <= 2) {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    return startedByRound == cameras ? 0 : 1;
}
