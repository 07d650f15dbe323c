// After-record timers: re-armed by every alarm, ending the alarm recording
// AfterRecValue ms after the last alarm, and never reaching a freed camera.
#include <gtest/gtest.h>

#include "CamTestEnv.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/testing/ReusedStorage.h"
#include "korvan3/core/testing/TestCamServer.h"

namespace k3::camtest {
namespace {

using testing::TTestCam;
using testing::TTestCamServer;

class AfterRecTimerTest : public CamTestEnv {
protected:
    void SetUp() override {
        CamTestEnv::SetUp();
        server = std::make_unique<TTestCamServer>("Station", 2, &tree);
        for (auto& c : server->CamList) {
            c->SetClock(&clock);
            c->AfterRecValue = 60;
        }
    }
    void TearDown() override {
        server.reset();
        CamTestEnv::TearDown();
    }
    TTestCam& cam(int i) { return server->cam(static_cast<std::size_t>(i)); }
    bool timersDone() { return dispatcher.pumpUntil([&] { return dispatcher.activeTimers() == 0; }, 2000); }

    std::unique_ptr<TTestCamServer> server;
};

TEST_F(AfterRecTimerTest, EveryAlarmReArmsTheTimer) {
    tree.timer.ReactionRec(&cam(0));
    ASSERT_TRUE(cam(0).Rec);
    EXPECT_EQ(dispatcher.activeTimers(), 1u);
    for (int i = 0; i < 4; ++i) {   // alarms every 30 ms keep the recording alive
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        dispatcher.pump();
        tree.timer.ReactionRec(&cam(0));
        EXPECT_TRUE(cam(0).Rec) << i;
        EXPECT_EQ(dispatcher.activeTimers(), 1u);
    }
    ASSERT_TRUE(timersDone());
    EXPECT_FALSE(cam(0).Rec);
}

TEST_F(AfterRecTimerTest, DeletingACameraKillsItsTimer) {
    tree.timer.ReactionRec(&cam(0));
    tree.timer.ReactionRec(&cam(1));
    EXPECT_EQ(dispatcher.activeTimers(), 2u);
    server->RemoveCam(0);
    EXPECT_EQ(dispatcher.activeTimers(), 1u);
    ASSERT_TRUE(timersDone());
    EXPECT_FALSE(cam(0).Rec);   // the other camera (now first) was stopped by its timer
}

using ReusedStorageCam = testing::ReusedStorage<TTestCam>;

TEST_F(AfterRecTimerTest, TimerOfAFreedCameraNeverReachesIt) {
    // A camera that knows no tree cannot kill its timer: its identity in the
    // registry of live objects is what keeps the stop from going astray.
    auto orphan = std::make_unique<ReusedStorageCam>("Orphan", std::string(), nullptr);
    orphan->SetClock(&clock);
    orphan->ServerName = "Station";
    orphan->AfterRecValue = 20;
    tree.timer.ReactionRec(orphan.get());
    ASSERT_TRUE(orphan->Rec);
    const void* place = orphan.get();
    orphan.reset();
    // Another camera now lives at the same address and records for an alarm
    // with a long after-record time: the dead one's timer must not stop it.
    auto successor = std::make_unique<ReusedStorageCam>("Successor", std::string(), nullptr);
    ASSERT_EQ(static_cast<const void*>(successor.get()), place);
    successor->SetClock(&clock);
    successor->ServerName = "Station";
    successor->StartRec(TRecType::rtAlarm);
    ASSERT_TRUE(successor->Rec);
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return dispatcher.activeTimers() == 0; }, 2000));
    EXPECT_TRUE(successor->Rec);
    successor.reset();
}

} // namespace
} // namespace k3::camtest
