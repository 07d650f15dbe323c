// The record plan checker: the half-hour slot decides, locked and recording
// cameras are left alone, errors are logged, and the thread ends at once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "korvan3/core/CameraTreeLock.h"

#include "CamTestEnv.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/RecPlanChecker.h"
#include "korvan3/core/testing/TestCamServer.h"

namespace k3::camtest {
namespace {

using testing::TTestCam;
using testing::TTestCamServer;

// StartRec always throws. The using-declaration keeps the base class's other StartRec overloads
// visible next to the override.
class ThrowingCam final : public TCam {
public:
    using TCam::TCam;
    using TCam::StartRec;
    void StartRec() override { throw std::runtime_error("driver broke"); }
};

// A camera whose start takes as long as the test wants (a start may wait
// 1100 ms and write to disk).
class SlowStartCam final : public TTestCam {
public:
    using TTestCam::TTestCam;
    using TCam::StartRec;
    // destroyCamera runs first and waits for any work that has pinned the camera.
    // destroyedWhileStarting is set only if a start had begun but not finished by then, which
    // would mean the camera was destroyed in the middle of a start.
    ~SlowStartCam() override {
        destroyCamera();   // first, as every driver does: it waits for work that pinned the camera
        destroyedWhileStarting = entered && !finished;
    }
    // Signals that the start has begun, blocks until release() is called, and only then runs the
    // real start and marks it finished.
    void StartRec() override {
        {
            std::unique_lock lk(m);
            entered = true;
            cv.notify_all();
            cv.wait(lk, [] { return released; });
        }
        TTestCam::StartRec();
        finished = true;
    }
    static void release() {
        std::lock_guard lk(m);
        released = true;
        cv.notify_all();
    }
    static void waitEntered() {
        std::unique_lock lk(m);
        cv.wait(lk, [] { return entered.load(); });
    }
    // The state is static because the server owns the camera once it is added, and the test still
    // needs to signal and observe the camera through it.
    static inline std::mutex m;
    static inline std::condition_variable cv;
    static inline bool released = false;
    static inline std::atomic<bool> entered{false}, finished{false}, destroyedWhileStarting{false};
};

class RecPlanCheckerTest : public CamTestEnv {
protected:
    // One source, "Station", with three test cameras that post to the fake tree; each camera reads
    // the fake clock, so its plan slot follows the test's hand-moved time.
    void SetUp() override {
        CamTestEnv::SetUp();
        servers.push_back(std::make_unique<TTestCamServer>("Station", 3, &tree));
        for (auto& c : servers[0]->CamList) c->SetClock(&clock);
    }
    // The cameras are destroyed before the base tear-down, while the storage instance and the
    // dispatcher are still installed.
    void TearDown() override {
        servers.clear();
        CamTestEnv::TearDown();
    }
    // Casts the first server to its test type; valid for the three cameras it was created with.
    TTestCam& cam(int i) { return static_cast<TTestCamServer&>(*servers[0]).cam(static_cast<std::size_t>(i)); }

    TRecPlanChecker::ServerList servers;
};

// The clock starts at 10:00 on a Monday, so slot is the current half hour: cam(0) records with the
// planning type, cam(1) waits for the next slot, and cam(2) is skipped because it is locked. After
// 31 minutes the clock is in slot + 1, so cam(0) stops and cam(1) starts.
TEST_F(RecPlanCheckerTest, FollowsTheHalfHourSlotOfEachCamera) {
    // Monday 10:00 is the slot 10:00..10:30; 10:31 is the next one.
    const int slot = TWeekPlan::indexOf(1, 10, 0);
    cam(0).RecPlan.setLayer(slot, planbit::kSchedule, true);
    cam(1).RecPlan.setLayer(slot + 1, planbit::kSchedule, true);
    cam(2).RecPlan.setLayer(slot, planbit::kSchedule, true);
    cam(2).SetLocked(true);
    TRecPlanChecker checker(servers, &clock);

    checker.Round();
    EXPECT_TRUE(cam(0).Rec);
    EXPECT_EQ(cam(0).RecType.load(), TRecType::rtPlaning);
    EXPECT_FALSE(cam(1).Rec);
    EXPECT_FALSE(cam(2).Rec);   // locked

    clock.advance(31 * 60 * 1000);   // 10:31
    checker.Round();
    EXPECT_FALSE(cam(0).Rec);
    EXPECT_TRUE(cam(1).Rec);
}

// The throwing camera is scheduled at every slot, so both rounds hit the error. The second search
// starts just past the first match, so finding the message twice proves that the second round ran
// and logged.
TEST_F(RecPlanCheckerTest, AnErrorInARoundIsLoggedAndTheNextRoundRuns) {
    auto bad = std::make_unique<ThrowingCam>("Bad", "");
    bad->RecPlan.fillLayer(planbit::kSchedule, true);
    servers[0]->AddCam(std::move(bad));
    TRecPlanChecker checker(servers, &clock);
    checker.Round();
    checker.Round();
    const std::string log = logText();
    const auto first = log.find("K3: TRecPlanChecker driver broke");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("K3: TRecPlanChecker driver broke", first + 1), std::string::npos);
}

// The slow camera becomes index 3. While its start is blocked, the test thread must be able to
// take the camera tree's lock at once, and RemoveCam(3) on another thread must not finish until
// the start has been released and has completed.
TEST_F(RecPlanCheckerTest, ASlowStartHoldsNeitherTheTreeLockNorTheCameraPastItsDeletion) {
    auto slow = std::make_unique<SlowStartCam>("Slow", std::string(), &tree);
    slow->SetClock(&clock);
    slow->RecPlan.fillLayer(planbit::kSchedule, true);
    servers[0]->AddCam(std::move(slow));
    TRecPlanChecker checker(servers, &clock);
    std::thread round([&] { checker.Round(); });
    SlowStartCam::waitEntered();
    // Meanwhile the user-interface thread takes the tree's lock ...
    {
        std::unique_lock lk(CameraTreeLock(), std::try_to_lock);
        EXPECT_TRUE(lk.owns_lock()) << "the round holds the camera tree's lock across a start";
    }
    // ... and deletes the camera being started: it goes only once the start is done.
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        servers[0]->RemoveCam(3);
        removed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(removed);
    SlowStartCam::release();
    round.join();
    remover.join();
    EXPECT_TRUE(removed);
    EXPECT_TRUE(SlowStartCam::finished);
    EXPECT_FALSE(SlowStartCam::destroyedWhileStarting);
}

// Every slot is scheduled, so the first round starts cam(0); the test polls for up to 2 s. After a
// 30 ms wait the thread is between rounds, and Terminate followed by WaitFor must return in under
// 40 ms, with the thread no longer running.
TEST_F(RecPlanCheckerTest, ThreadRunsRoundsAndEndsWithinFortyMilliseconds) {
    cam(0).RecPlan.fillLayer(planbit::kSchedule, true);
    TRecPlanChecker checker(servers, &clock);
    checker.Start();
    for (int i = 0; i < 200 && !cam(0).Rec; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(cam(0).Rec);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));   // asleep between rounds
    const auto t0 = std::chrono::steady_clock::now();
    checker.Terminate();
    checker.WaitFor();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 40);
    EXPECT_FALSE(checker.Running());
}

} // namespace
} // namespace k3::camtest
