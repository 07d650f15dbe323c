// The alarm path through the camera tree: the reactions that the detector's
// plan enables at the moment of the alarm (beep, alarm recording with its
// after-record time, mark with its 10-second gap), the alarm icon, alarms
// from other threads and the posted switching of detectors.
#include <gtest/gtest.h>

#include <thread>

#include "DetTestEnv.h"
#include "korvan3/archive/Mark.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/testing/TestCamServer.h"
#include "korvan3/detection/Detection.h"

namespace k3::dettest {
namespace {

using k3::testing::TTestCam;
using k3::testing::TTestCamServer;

class AlarmTest : public DetTestEnv {
protected:
    void SetUp() override {
        DetTestEnv::SetUp();
        tree = std::make_unique<TCamTree>();
        detection = attachDetection(*tree);
        server = static_cast<TTestCamServer*>(tree->AppendServer(std::make_unique<TTestCamServer>("Srv", 2)));
        for (auto& c : server->CamList) {
            c->SetClock(&clock);
            // A short after-record time, so alarm recordings end within the 5-second wait in
            // stopsRecording.
            c->AfterRecValue = 50;
            // The mark gap is counted from this tick, so the first alarm of a case may mark only
            // after 10001 ms on the test clock; 9999 ms is too early.
            det(*c).LastMarkTick = clock.tickMs();   // created "now" on the test's clock
        }
    }
    void TearDown() override {
        // Detection is released before the tree it is attached to; messages still queued are then
        // pumped before the environment tears down.
        detection.reset();
        tree.reset();
        dispatcher.pump();
        DetTestEnv::TearDown();
    }
    TTestCam& cam(std::size_t i) { return server->cam(i); }
    static TDetector& det(TCam& c) { return dynamic_cast<TDetector&>(*c.DetList.at(0)); }
    std::vector<TMark> marks() { return TMarkList::MarksOfDay("C", "Srv", clock.now(), "Cam1"); }
    bool stopsRecording(TCam& c) {
        // Pumps the user-interface queue, where the recording's end is handled, for up to 5
        // seconds.
        return dispatcher.pumpUntil([&] { return !c.Rec; }, 5000);
    }

    std::unique_ptr<TCamTree> tree;
    std::unique_ptr<TDetection> detection;
    TTestCamServer* server = nullptr;
};

struct AlarmCase {
    const char* name;
    std::uint8_t planByte;            // the detector plan's byte for the current slot
    std::vector<std::uint32_t> gaps;  // ms before each alarm (the first after 10 s)
    std::size_t beeps;
    std::size_t marks;
    bool records;
};

class AlarmScenario : public AlarmTest, public ::testing::WithParamInterface<AlarmCase> {};

TEST_P(AlarmScenario, ReactionsFollowThePlanAtTheMomentOfTheAlarm) {
    const AlarmCase& c = GetParam();
    // Only the current moment's slot is written, so the reactions follow the plan at the alarm's
    // moment. Bits 1, 2 and 3 pick beep, record and mark, and rows without bit 0 still expect
    // their reactions.
    det(cam(0)).Plan.bytes[static_cast<std::size_t>(TWeekPlan::indexAt(clock.now()))] = c.planByte;
    bool recorded = false;
    for (std::uint32_t gap : c.gaps) {
        clock.advance(gap);
        tree->Alarm(&cam(0), 0);
        // Rec is read after each alarm and kept once seen, so a recording started by any alarm of
        // the row counts.
        recorded = recorded || cam(0).Rec;
    }
    EXPECT_EQ(beepCount(), c.beeps);
    EXPECT_EQ(marks().size(), c.marks);
    EXPECT_EQ(recorded, c.records);
    EXPECT_EQ(cam(0).DetState.load(), 0);   // the built-in detector's icon is shown
    // Each beep is a (frequency, length) pair, expected to be 1000 and 100 for every beep.
    for (const auto& b : beeps) EXPECT_EQ(b, (std::pair<int, int>{1000, 100}));
    for (const auto& m : marks()) {
        EXPECT_EQ(m.Text, "MDH");
        EXPECT_EQ(m.Cam, "Cam1");
        EXPECT_EQ(m.Server, "Srv");
        EXPECT_EQ(m.MarkType, TMarkType::mtK3Manual);
    }
    // Only recording rows wait for the end; cam(1) gets no alarm and never records.
    if (c.records) EXPECT_TRUE(stopsRecording(cam(0)));
    EXPECT_FALSE(cam(1).Rec);
}

// Example row: every_second_for_25s raises 22 alarms at 10001, 11001 … 31001 ms. Marks fall at
// 10001, 20001 and 30001 ms, each at least 10000 ms after the previous one, giving 3; a gap of
// 9999 ms gives no second mark.
INSTANTIATE_TEST_SUITE_P(
    Table, AlarmScenario,
    ::testing::Values(AlarmCase{"nothing_planned", 0x00, {10001}, 0, 0, false},
                      AlarmCase{"beep_and_mark_no_record", 0x0A, {10001}, 1, 1, false},
                      AlarmCase{"record_only", 0x04, {10001}, 0, 0, true},
                      AlarmCase{"all_three", 0x0F, {10001}, 1, 1, true},
                      AlarmCase{"two_alarms_5s_apart_one_mark", 0x08, {10001, 5000}, 0, 1, false},
                      AlarmCase{"two_alarms_3s_apart_one_mark", 0x08, {10001, 3000}, 0, 1, false},
                      AlarmCase{"alarm_11s_later_second_mark", 0x08, {10001, 11000}, 0, 2, false},
                      AlarmCase{"exactly_9999ms_no_second_mark", 0x08, {10001, 9999}, 0, 1, false},
                      AlarmCase{"no_mark_within_10s_of_switching_on", 0x08, {9999}, 0, 0, false},
                      AlarmCase{"every_second_for_25s_three_marks", 0x08,
                                {10001, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000,
                                 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000},
                                0, 3, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlarmTest, AlarmRecordingEndsAfterRecValueAfterTheLastAlarm) {
    det(cam(0)).Plan.fillLayer(planbit::kRecord, true);
    // 80 is more than the 40 ms between alarms, so each alarm arrives before the after-record time
    // runs out and the recording goes on.
    cam(0).AfterRecValue = 80;
    tree->Alarm(&cam(0), 0);
    ASSERT_TRUE(cam(0).Rec);
    const std::string file = cam(0).WriteName;
    // Feeds a unit so the alarm file gets data; the file size check at the end depends on it.
    cam(0).pushUnit();
    for (int i = 0; i < 4; ++i) {   // alarms every 40 ms keep it recording
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        // Pumps pending messages between alarms, so an early end of the recording would show up in
        // Rec.
        dispatcher.pump();
        tree->Alarm(&cam(0), 0);
        cam(0).pushUnit();
        EXPECT_TRUE(cam(0).Rec) << i;
    }
    EXPECT_EQ(cam(0).RecType.load(), TRecType::rtAlarm);
    ASSERT_TRUE(stopsRecording(cam(0)));
    ASSERT_FALSE(file.empty());
    EXPECT_GT(std::filesystem::file_size(file), 0u);
}

TEST_F(AlarmTest, AlarmFromAnotherThreadRecordsThroughTheUserInterfaceThread) {
    det(cam(0)).Plan.fillLayer(planbit::kRecord, true);
    std::thread board([&] { tree->Alarm(&cam(0), 0); });
    board.join();
    // An alarm from a thread other than the user-interface thread only posts its recording
    // request; Rec stays false until the dispatcher is pumped.
    EXPECT_FALSE(cam(0).Rec);   // not yet: the request waits for the user-interface thread
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return cam(0).Rec.load(); }, 2000));
    EXPECT_TRUE(stopsRecording(cam(0)));
}

// The whole path with a camera whose frames arrive on their own thread and
// whose motion alarm comes from another (as a board's callback): a recorded
// file with data, a mark and a beep.
TEST_F(AlarmTest, MotionOnADriverThreadRecordsMarksAndBeeps) {
    det(cam(0)).Plan.fillLayer(planbit::kSchedule, true);
    det(cam(0)).Plan.fillLayer(planbit::kBeep, true);
    det(cam(0)).Plan.fillLayer(planbit::kRecord, true);
    det(cam(0)).Plan.fillLayer(planbit::kMark, true);
    TDetPlanChecker& checker = detection->DetCheck();
    // One round of the plan checker reads bit 0 of the current slot and switches the detector on,
    // and with it the board's own motion detection (MDH).
    checker.Round();
    ASSERT_TRUE(det(cam(0)).Enabled());
    EXPECT_TRUE(cam(0).MDH());
    cam(0).AfterRecValue = 100;
    // Moves past the 10-second mark gap counted from SetUp, so this alarm also marks.
    clock.advance(10001);
    // Frames now arrive on the camera's own thread; more than 10 delivered units are awaited so
    // the alarm file holds data before the recording ends.
    cam(0).startStream(5);
    std::thread board([&] { tree->Alarm(&cam(0), 0); });
    board.join();
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return cam(0).Rec.load(); }, 2000));
    const std::string file = cam(0).WriteName;
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return cam(0).unitsDelivered() > 10; }, 5000));
    ASSERT_TRUE(stopsRecording(cam(0)));
    cam(0).stopStream();
    ASSERT_FALSE(file.empty());
    EXPECT_GT(std::filesystem::file_size(file), 0u);
    EXPECT_EQ(beepCount(), 1u);
    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks()[0].Text, "MDH");
}

TEST_F(AlarmTest, AlarmWithoutCameraReachesTheCaller) {
    try {
        // Alarm without a camera is expected to throw this exact message to its caller.
        tree->Alarm(nullptr, 0);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Error ALARM !! WTF ?? WHERE CAM !?");
    }
}

TEST_F(AlarmTest, AlarmOfAnUnknownDetectorDoesNothing) {
    det(cam(0)).Plan.fillLayer(planbit::kBeep, true);
    // Index 5 is beyond the single-detector list, so there is no beep and DetState stays -1, with
    // no icon shown.
    tree->Alarm(&cam(0), 5);
    EXPECT_EQ(beepCount(), 0u);
    EXPECT_EQ(cam(0).DetState.load(), -1);
}

TEST_F(AlarmTest, PostedMessagesSwitchDetectors) {
    // The third argument carries the camera and the last one the detector index; 0 is the built-in
    // detector.
    platform::PostMessage(tree->targetId(), TCamTree::WM_ENABLEDET, TCamTree::camParam(&cam(1)), 0);
    dispatcher.pump();
    EXPECT_TRUE(det(cam(1)).Enabled());
    EXPECT_TRUE(tree->CamHasEnabledDetectors(cam(1)));
    EXPECT_FALSE(tree->CamHasEnabledDetectors(cam(0)));
    platform::PostMessage(tree->targetId(), TCamTree::WM_DISABLEDET, TCamTree::camParam(&cam(1)), 0);
    dispatcher.pump();
    EXPECT_FALSE(det(cam(1)).Enabled());
    // An index beyond the list is ignored.
    platform::PostMessage(tree->targetId(), TCamTree::WM_ENABLEDET, TCamTree::camParam(&cam(1)), 3);
    dispatcher.pump();
    // cam(1) still has no enabled detector, so index 3 switched nothing on.
    EXPECT_FALSE(cam(1).HasEnabledDetectors());
}

TEST_F(AlarmTest, ListsOfNamesReactionsAndIcons) {
    // One name, the built-in detector's, and three reactions, matching plan bits 1 to 3.
    ASSERT_EQ(detection->DetNameList.size(), 1u);
    EXPECT_EQ(detection->DetNameList[0], "MDH");
    EXPECT_EQ(detection->ReactionList.size(), 3u);
    ASSERT_EQ(detection->DetIcoList.size(), 1u);
    EXPECT_EQ(detection->DetIcoList[0].size(), QSize(16, 16));   // blank without the skin file
}

TEST_F(AlarmTest, DestroyingDetectionSwitchesEverythingOff) {
    det(cam(0)).SetEnabled(true);
    // Destroying detection switches its detectors off, so Enabled reads false afterwards.
    detection.reset();
    EXPECT_FALSE(det(cam(0)).Enabled());
    // Alarms still reach the tree's icon without detection.
    tree->Alarm(&cam(0), 0);
    dispatcher.pump();
    // 0 is the built-in detector's icon index.
    EXPECT_EQ(cam(0).DetState.load(), 0);
}

} // namespace
} // namespace k3::dettest
