// The status thread: load posted to the main window, clock, save rounds,
// clock synchronisation, and a quick stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "korvan3/shell/CheckMainState.h"
#include "platform/Messages.h"
#include "TestHome.h"

namespace k3 {
namespace {

using namespace std::chrono_literals;

struct LoadReceiver : platform::MessageTarget {
    std::vector<platform::WPARAM> loads;
    void handleMessage(platform::Message& m) override {
        if (m.msg == TK3CheckMainState::kCpuLoadMessage) loads.push_back(m.wParam);
    }
};

TEST(CheckMainState, RoundsPostLoadSetClockAndSave) {
    const auto home = test::makeTempHome();
    std::ofstream(home / "stat") << "cpu  100 0 100 800 0 0 0 0 0 0\n";
    platform::ManualDispatcher ui;
    platform::setDispatcher(&ui);
    LoadReceiver receiver;
    std::atomic<int> saves{0}, syncs{0}, clocks{0};
    TK3CheckMainState::Hooks h;
    h.showCpuUsage = [] { return true; };
    h.showTime = [] { return true; };
    h.mainWindow = receiver.targetId();
    h.setClockText = [&](const std::string& t) { if (t.size() == 20) ++clocks; };
    h.saveAll = [&] { ++saves; };
    h.synchronizeTime = [] { return true; };
    h.syncIntervalHours = [] { return 1; };
    h.synchronizeClocks = [&] { ++syncs; };
    TK3CheckMainState ts(h, (home / "stat").string());
    ts.setSaveIntervalMs(0);
    ts.Resume();
    ASSERT_TRUE(ui.pumpUntil([&] { return receiver.loads.size() >= 2 && saves >= 2; }, 5000));
    ts.Terminate();
    ts.WaitFor();
    ui.pump();
    platform::setDispatcher(nullptr);
    EXPECT_EQ(receiver.loads.front(), 0u);   // the first sample has nothing to compare with
    EXPECT_GE(clocks.load(), 2);
    // The first save round synchronises; the next waits for the interval.
    EXPECT_EQ(syncs.load(), 1);
    EXPECT_GT(ts.nextSyncTime(), 0.0);
}

TEST(CheckMainState, StopsQuicklyWhenTold) {
    TK3CheckMainState ts({});
    ts.Resume();
    std::this_thread::sleep_for(50ms);
    const auto t0 = std::chrono::steady_clock::now();
    ts.Terminate();
    ts.WaitFor();
    // Generous bound: the loop sleeps in 40 ms steps.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
}

TEST(ClockText, Format) {
    EXPECT_EQ(clockText(encodeDateTime({2026, 3, 7, 9, 5, 3, 0})), "09:05:03  07:03:2026");
}

} // namespace
} // namespace k3
