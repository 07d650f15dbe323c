// The alarm path of a capture board, end to end: something moves in front of
// a simulated DS-40xx channel, the board's own motion detection (switched on
// by the built-in detector's plan) reports it, and the station beeps, records
// an alarm file that ends the after-record time after the motion, and marks
// the moment in the day's Mark.dat. Real parts throughout: the simulated kit,
// the DS-40xx driver, the camera tree with detection, the storage library and
// the detector plan checker on the real clock.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "DetTestEnv.h"
#include "common/DateTime.h"
#include "kits/boards/BoardSim.h"
#include "korvan3/archive/Mark.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/detection/Detection.h"
#include "korvan3/sources/hik/HikCam.h"
#include "korvan3/sources/hik/HikServer.h"

namespace k3::dettest {
namespace {

using boards::hikBoardSim;
using namespace std::chrono_literals;

class BoardAlarmTest : public DetTestEnv {
protected:
    void SetUp() override {
        DetTestEnv::SetUp();
        std::filesystem::create_directories(home / "Settings");
        std::ofstream(home / "Settings" / "CaptureBoards.ini")
            << "[DS40xx]\nBoards=1\nChannels=2\nBoardType=4\nFrameRate=25\n";
        registerHikBoards();
        tree = std::make_unique<TCamTree>();
        // Detection first: the board's cameras get their detectors when built.
        detection = attachDetection(*tree, nullptr);
        server = dynamic_cast<THikServer*>(tree->addBord("DS40xx", "Boards", TBoardType::btDS40xx));
    }
    void TearDown() override {
        hikBoardSim().setMotion(0, false);
        detection.reset();
        tree.reset();
        dispatcher.pump();
        DetTestEnv::TearDown();
    }

    // Pumps the user-interface loop until pred holds or timeoutMs passes.
    bool waitFor(const std::function<bool()>& pred, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            dispatcher.pump();
            if (pred()) return true;
            std::this_thread::sleep_for(10ms);
        }
        dispatcher.pump();
        return pred();
    }

    static TDateTime today() { return systemCamClock().now(); }
    std::vector<TMark> marksOf(const TCam& cam) {
        return TMarkList::MarksOfDay("C", server->Name, today(), cam.Name);
    }

    std::unique_ptr<TCamTree> tree;
    std::unique_ptr<TDetection> detection;
    THikServer* server = nullptr;
};

TEST_F(BoardAlarmTest, MotionOnABoardChannelBeepsRecordsAndMarks) {
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(server->State, TServerState::ssOk);
    auto* cam = dynamic_cast<THikCam*>(server->mainCam(0));
    auto* other = dynamic_cast<THikCam*>(server->mainCam(1));
    ASSERT_NE(cam, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_FALSE(cam->DetList.empty());
    auto& det = dynamic_cast<TDetector&>(*cam->DetList.at(0));
    EXPECT_EQ(det.DetectorName(), "MDH");

    // Switched on by the plan, beeping, recording and marking at every hour.
    for (int bit : {planbit::kSchedule, planbit::kBeep, planbit::kRecord, planbit::kMark})
        det.Plan.fillLayer(bit, true);
    cam->AfterRecValue = 2000;
    detection->StartThreads();
    ASSERT_TRUE(waitFor([&] { return det.Enabled() && cam->MDH(); }, 5000))
        << "the plan checker switches the board's motion detection on";
    EXPECT_FALSE(other->MDH());
    EXPECT_FALSE(cam->Rec);
    EXPECT_EQ(beepCount(), 0u) << "a still picture raises no alarm";

    ASSERT_TRUE(hikBoardSim().setMotion(0, true));
    // The first alarm beeps and starts recording; the mark follows once the
    // detector has been on for its 10-second gap, while the motion goes on.
    ASSERT_TRUE(waitFor([&] { return beepCount() > 0 && cam->Rec.load(); }, 10000))
        << "beeps: " << beepCount() << ", recording: " << cam->Rec.load();
    EXPECT_EQ(cam->RecType.load(), TRecType::rtAlarm);
    EXPECT_FALSE(other->Rec);
    // The reaction writes the mark's keys one by one on the board's thread:
    // wait for the last of them.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto marks = marksOf(*cam);
            return !marks.empty() && marks.back().MarkType != TMarkType::mtNone;
        },
        20000))
        << "no mark in Mark.dat";
    EXPECT_TRUE(cam->Rec) << "alarms go on while the motion does";
    const std::vector<TMark> marks = marksOf(*cam);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].Text, "MDH");
    EXPECT_EQ(marks[0].Cam, cam->Name);
    EXPECT_EQ(marks[0].Server, server->Name);
    EXPECT_EQ(marks[0].MarkType, TMarkType::mtK3Manual);
    {
        std::lock_guard lk(m);
        for (const auto& b : beeps) EXPECT_EQ(b, (std::pair<int, int>{kBeepHz, kBeepMs}));
    }
    EXPECT_TRUE(marksOf(*other).empty());

    // Motion stops: the recording ends after the after-record time.
    ASSERT_TRUE(hikBoardSim().setMotion(0, false));
    ASSERT_TRUE(waitFor([&] { return !cam->Rec.load(); }, 10000)) << "the alarm recording does not end";

    TRecordItem items[16] = {};
    const int n = GetRecordList(instance, server->Name.c_str(), cam->Name.c_str(), items, 16, dateOf(today()));
    ASSERT_GE(n, 1);
    bool alarmFile = false;
    for (int i = 0; i < n; ++i) {
        const int type = static_cast<int>(items[i].RecTimeAndChar >> 24);
        const std::uint32_t seconds = items[i].Duration & 0xFFFFFFu;
        if (type == static_cast<int>(TRecType::rtAlarm) && seconds >= 1) alarmFile = true;
    }
    EXPECT_TRUE(alarmFile) << "no alarm record of at least a second among " << n;
    TRecordItem none[4] = {};
    EXPECT_EQ(GetRecordList(instance, server->Name.c_str(), other->Name.c_str(), none, 4, dateOf(today())), 0);
}

} // namespace
} // namespace k3::dettest
