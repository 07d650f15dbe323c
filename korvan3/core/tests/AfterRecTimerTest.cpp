// After-record timers: re-armed by every alarm, ending the alarm recording
// AfterRecValue ms after the last alarm, and never reaching a freed camera.
#include <gtest/gtest.h>

#include "CamTestEnv.h"
#include "korvan3/core/CamServer.h"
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

TEST_F(AfterRecTimerTest, TimerOfAFreedCameraNeverReachesIt) {
    // A camera that knows no tree cannot kill its timer: the live-object
    // check is what keeps the stop from reaching freed memory.
    auto orphan = std::make_unique<TTestCam>("Orphan", std::string(), nullptr);
    orphan->SetClock(&clock);
    orphan->ServerName = "Station";
    orphan->AfterRecValue = 20;
    tree.timer.ReactionRec(orphan.get());
    ASSERT_TRUE(orphan->Rec);
    orphan.reset();
    // Another camera may now live at the same address; it must not be stopped
    // by the dead one's timer either - so check that nothing else recorded stops.
    cam(1).AfterRecValue = 100000;
    tree.timer.ReactionRec(&cam(1));
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return dispatcher.activeTimers() <= 1; }, 2000));
    EXPECT_TRUE(cam(1).Rec);
}

} // namespace
} // namespace k3::camtest
