// The detector plan checker: switching at half-hour boundaries (hand-moved
// clock), auto-activated detectors, retrying a locked camera, the last
// round that switches everything off, and a thread that ends promptly.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DetTestEnv.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/testing/TestCamServer.h"
#include "korvan3/detection/Addon.h"
#include "korvan3/detection/DetPlanChecker.h"
#include "korvan3/detection/Detection.h"

namespace k3::dettest {
namespace {

using k3::testing::TTestCamServer;

class DetPlanCheckerTest : public DetTestEnv {
protected:
    void SetUp() override {
        DetTestEnv::SetUp();
        // The factory must be in place before the server below builds its cameras, so each
        // camera's DetList is made from this fixture's addons list; it captures this, so TearDown
        // clears it once the servers are gone.
        TCam::setDetectorFactory([this](TCam& c) { TDetection::createDetectors(c, &addons); });
        servers.push_back(std::make_unique<TTestCamServer>("Srv", 2));
        // The checker is built last, after the server list holds "Srv" with its two cameras, and
        // it reads date and time from the fake clock.
        checker = std::make_unique<TDetPlanChecker>(servers, &clock);
    }
    void TearDown() override {
        // Teardown runs in reverse: the checker goes before the servers it walks, and the factory
        // is cleared before the base removes the home folder.
        checker.reset();
        servers.clear();
        TCam::setDetectorFactory(nullptr);
        DetTestEnv::TearDown();
    }
    // Cameras of the only server; at() throws on an index past the list.
    TCam& cam(std::size_t i) { return *servers[0]->CamList.at(i); }
    // dynamic_cast to a reference throws std::bad_cast if entry i of DetList is not a TDetector.
    TDetector& det(std::size_t c, std::size_t i) { return dynamic_cast<TDetector&>(*cam(c).DetList.at(i)); }
    // Monday 2026-03-02 at hh:mm.
    static TDateTime monday(int h, int m) { return encodeDateTime({2026, 3, 2, h, m, 0, 0}); }

    TDynAddonsList addons;
    TDetPlanChecker::ServerList servers;
    std::unique_ptr<TDetPlanChecker> checker;
};

struct BoundaryCase {
    int hour, minute;
    bool on;
};

TEST_F(DetPlanCheckerTest, MondaySlot16IsOnFrom0800To0830) {
    // Slot 16 of Monday is 8 x 2 half-hours in; 08:30 still maps to 16 and 08:31 to 17, which is
    // why the cases put the edge at 08:31.
    det(0, 0).Plan.setLayer(16, planbit::kSchedule, true);   // Monday 08:00..08:30
    // 08:00 follows 08:31 again, so switching back on after an off round is checked; 09:00 is slot
    // 18, and 08:15 lies inside the slot.
    const BoundaryCase cases[] = {{7, 59, false}, {8, 0, true}, {8, 30, true}, {8, 31, false},
                                  {8, 0, true},   {9, 0, false}, {8, 15, true}};
    for (const auto& c : cases) {
        clock.setNow(monday(c.hour, c.minute));
        checker->Round();
        EXPECT_EQ(det(0, 0).Enabled(), c.on) << c.hour << ":" << c.minute;
        // The camera's MDH flag follows its built-in detector each round.
        EXPECT_EQ(cam(0).MDH(), c.on) << c.hour << ":" << c.minute;
        EXPECT_FALSE(det(1, 0).Enabled());   // the other camera has no plan
    }
    // The same slot on Tuesday is not planned.
    clock.setNow(encodeDateTime({2026, 3, 3, 8, 0, 0, 0}));
    checker->Round();
    EXPECT_FALSE(det(0, 0).Enabled());
}

TEST_F(DetPlanCheckerTest, LockedCameraIsRetriedEveryRound) {
    // fillLayer sets the schedule bit in every slot, so any clock time is planned.
    det(0, 0).Plan.fillLayer(planbit::kSchedule, true);
    cam(0).SetLocked(true);
    // Two rounds against a locked camera leave the detector off, and the checker does not give up
    // on it: the first round after unlocking switches it on.
    checker->Round();
    checker->Round();
    EXPECT_FALSE(det(0, 0).Enabled());
    cam(0).SetLocked(false);
    checker->Round();
    EXPECT_TRUE(det(0, 0).Enabled());
}

TEST_F(DetPlanCheckerTest, AutoActivatedAddonIsOnWhateverThePlan) {
    // The add-on must be in the list before a camera is built, so the checker and server from
    // SetUp are dropped and rebuilt below.
    checker.reset();
    servers.clear();
    addons.Items.push_back(std::make_unique<TDynAddon>());
    addons.Items[0]->Name = "Auto";
    addons.Items[0]->AutoActivate = true;
    int active = 0;
    // The comma operator counts the call, then answers true.
    addons.Items[0]->onActivate = [&](TCam*, std::int32_t) { return ++active, true; };
    addons.Items[0]->onDeactivate = [&](TCam*) { return --active, true; };
    servers.push_back(std::make_unique<TTestCamServer>("Srv", 1));
    checker = std::make_unique<TDetPlanChecker>(servers, &clock);
    checker->Round();
    // With one add-on, DetList index 0 is the built-in detector (no plan, so off) and index 1 the
    // add-on detector.
    EXPECT_TRUE(det(0, 1).Enabled());
    EXPECT_FALSE(det(0, 0).Enabled());
    checker->Round();
    // The second round finds it already on and does not call onActivate again.
    EXPECT_EQ(active, 1);   // not activated twice
    // Without a started thread this runs the last round directly; by the time it returns, the
    // add-on is switched off and the count is back to 0.
    checker->DeactivateAllAndTerminate();
    EXPECT_FALSE(det(0, 1).Enabled());
    EXPECT_EQ(active, 0);
}

TEST_F(DetPlanCheckerTest, SubChannelsAreVisited) {
    auto sub = std::make_unique<k3::testing::TTestCam>("Sub", std::string());
    TCam* subCam = sub.get();
    cam(0).SubChannels.push_back(std::move(sub));
    // The sub-channel was built after SetUp installed the factory, so its DetList already holds a
    // built-in detector.
    dynamic_cast<TDetector&>(*subCam->DetList[0]).Plan.fillLayer(planbit::kSchedule, true);
    checker->Round();
    EXPECT_TRUE(subCam->DetList[0]->Enabled());
}

TEST_F(DetPlanCheckerTest, ThreadSwitchesOnAndItsLastRoundSwitchesOff) {
    det(0, 0).Plan.fillLayer(planbit::kSchedule, true);
    checker->Start();
    // Waits up to 200 x 10 ms of real time for the thread's first round.
    for (int i = 0; i < 200 && !det(0, 0).Enabled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(det(0, 0).Enabled());
    checker->DeactivateAllAndTerminate();
    // Once the call returns, the detector may not be both still on and under a running thread.
    EXPECT_FALSE(checker->Running() && det(0, 0).Enabled());
    EXPECT_FALSE(det(0, 0).Enabled());
}

TEST_F(DetPlanCheckerTest, TerminateEndsTheThreadBetweenRoundsAndLeavesDetectorsAsTheyAre) {
    det(0, 0).Plan.fillLayer(planbit::kSchedule, true);
    checker->Start();
    for (int i = 0; i < 200 && !det(0, 0).Enabled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(det(0, 0).Enabled());
    // Asleep between rounds now; a thread that ignored Terminate would
    // never be joined (the test then hangs).
    checker->Terminate();
    checker->WaitFor();
    // && short-circuits: DeactivateAndTerminate is evaluated only if the thread still runs after
    // WaitFor.
    EXPECT_FALSE(checker->Running() && checker->DeactivateAndTerminate());
    EXPECT_TRUE(det(0, 0).Enabled()) << "Terminate alone switches nothing off; DeactivateAllAndTerminate does";
}

TEST_F(DetPlanCheckerTest, ASwitchOffAskedForDuringARoundStillRuns) {
    checker.reset();
    servers.clear();
    addons.Items.push_back(std::make_unique<TDynAddon>());
    addons.Items[0]->Name = "Auto";
    addons.Items[0]->AutoActivate = true;
    // Atomics, because the callbacks run on the checker's thread while the test thread polls them.
    std::atomic<int> active{0};
    std::atomic<bool> activated{false};
    // The add-on is switched on by the round in which the station begins to close.
    addons.Items[0]->onActivate = [&](TCam*, std::int32_t) {
        // The request arrives in the middle of a round; the test expects the switch-off round to
        // run after this one ends.
        checker->DeactivateAllAndTerminate();   // on the checker's own thread: asks, does not wait
        ++active;
        activated = true;
        return true;
    };
    addons.Items[0]->onDeactivate = [&](TCam*) {
        --active;
        return true;
    };
    servers.push_back(std::make_unique<TTestCamServer>("Srv", 1));
    checker = std::make_unique<TDetPlanChecker>(servers, &clock);
    checker->Start();
    // Polls up to 300 x 10 ms for the add-on's activation.
    for (int i = 0; i < 300 && !activated; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(activated);
    // After the thread has ended, the switch-off round must have called onDeactivate once,
    // bringing active back to 0.
    checker->WaitFor();
    EXPECT_EQ(active, 0) << "the round that switches everything off never ran";
    EXPECT_FALSE(det(0, 1).Enabled());
}

} // namespace
} // namespace k3::dettest
