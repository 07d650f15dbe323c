// TCam and TCamServer: the recording rule set as scenarios (alarm, plan and
// operator meeting on one camera, with the real storage library), the state
// rule, Save, the size limit, destruction order and delivery to add-ons.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "CamTestEnv.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/testing/ReusedStorage.h"
#include "korvan3/core/CamStruct.h"
#include "korvan3/core/RecPlanChecker.h"
#include "korvan3/core/SimpleCam.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/core/testing/TestCamServer.h"

namespace k3::camtest {
namespace {

using testing::TTestCam;
using testing::TTestCamServer;

// --- the rule set -------------------------------------------------------------

enum class Op { PlanOn, PlanOff, Round, Alarm, TimerFires, Manual, ManualStop, AlarmStop, Units };

// One action of a scenario and the camera's state expected after it; newFile is checked by whether
// PrepNameTick changed during that step.
struct Step {
    Op op;
    bool rec;           // expected afterwards
    TRecType recType;   // expected afterwards
    bool newFile;       // a new record file was begun by this step
};

// A named run of steps; the name becomes the instantiated test's suffix through the lambda given
// to INSTANTIATE_TEST_SUITE_P.
struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

// Short names so that each step fits on one row of the table; rtN is the record type before
// anything has recorded.
constexpr auto rtA = TRecType::rtAlarm, rtP = TRecType::rtPlaning, rtM = TRecType::rtManual,
               rtN = TRecType::rtNone;

// Each scenario starts from a fresh camera. The rows show that the record type outlives a stop:
// after AlarmStop in the first scenario Rec is false but RecType is still rtA. They also show that
// only the step that starts a recording begins a file. A manual start over a running alarm, or a
// demotion by a timer or a round, goes on writing the open file.
const Scenario kScenarios[] = {
    {"AlarmDuringPlanRecording",
     {{Op::PlanOn, false, rtN, false},
      {Op::Round, true, rtP, true},
      {Op::Alarm, true, rtP, false},
      {Op::TimerFires, true, rtA, false},      // the alarm's stop only demotes
      {Op::PlanOff, true, rtA, false},
      {Op::Round, true, rtA, false},           // the plan's stop no longer ends it
      {Op::AlarmStop, false, rtA, false}}},
    {"ManualOverAlarmWithPlanOn",
     {{Op::PlanOff, false, rtN, false},
      {Op::Alarm, true, rtA, true},
      {Op::PlanOn, true, rtA, false},
      {Op::Manual, true, rtM, false},          // no new file
      {Op::TimerFires, true, rtA, false},      // not stopped, but demoted
      {Op::Round, true, rtA, false}}},         // the plan keeps it running
    {"ManualOverAlarmWithPlanOff",
     {{Op::PlanOff, false, rtN, false},
      {Op::Alarm, true, rtA, true},
      {Op::Manual, true, rtM, false},
      {Op::Round, true, rtA, false},           // plan off demotes the manual recording
      {Op::TimerFires, false, rtA, false}}},
    {"ManualStoppedWithPlanOnKeepsManual",
     {{Op::PlanOn, false, rtN, false},
      {Op::Manual, true, rtM, true},
      {Op::Round, true, rtM, false},
      {Op::ManualStop, false, rtM, false},
      {Op::PlanOff, false, rtM, false},
      {Op::Alarm, true, rtM, true}}},          // the next alarm records as manual
    {"ManualStoppedWithPlanOffEndsAsAlarm",
     {{Op::PlanOff, false, rtN, false},
      {Op::Manual, true, rtM, true},
      {Op::Round, true, rtA, false},
      {Op::ManualStop, false, rtA, false},
      {Op::Alarm, true, rtA, true}}},
    {"PlanStopEndsOnlyPlanRecordings",
     {{Op::PlanOn, false, rtN, false},
      {Op::Round, true, rtP, true},
      {Op::PlanOff, true, rtP, false},
      {Op::Round, false, rtP, false}}},
};

// Runs every row of kScenarios on the shared test environment, with the Scenario as the test
// parameter.
class RuleSetTest : public CamTestEnv, public ::testing::WithParamInterface<Scenario> {};

// One server with one camera per scenario. An after-record time of 20 ms lets TimerFires finish
// well inside its 2 s wait. The checker works on the same server list, so its rounds act on this
// camera.
TEST_P(RuleSetTest, Scenario) {
    TRecPlanChecker::ServerList servers;
    servers.push_back(std::make_unique<TTestCamServer>("Station", 1, &tree));
    auto& cam = static_cast<TTestCamServer&>(*servers[0]).cam(0);
    cam.SetClock(&clock);
    cam.AfterRecValue = 20;
    TRecPlanChecker checker(servers, &clock);

    int stepNo = 0;
    for (const Step& s : GetParam().steps) {
        ++stepNo;
        // The file open before the step, printed when the newFile check fails.
        const std::string before = cam.WriteName;
        // A changed tick means that this step prepared a new file name.
        const std::uint32_t prepBefore = cam.PrepNameTick;
        switch (s.op) {
        case Op::PlanOn: cam.RecPlan.fillLayer(planbit::kSchedule, true); break;
        case Op::PlanOff: cam.RecPlan.fillLayer(planbit::kSchedule, false); break;
        case Op::Round: checker.Round(); break;
        case Op::Alarm: tree.timer.ReactionRec(&cam); break;
        case Op::TimerFires:
            // Waits until no dispatcher timer is left, that is, the 20 ms after-record timer has
            // run. If that takes longer than 2 s the scenario stops here.
            ASSERT_TRUE(dispatcher.pumpUntil([&] { return dispatcher.activeTimers() == 0; }, 2000));
            break;
        case Op::Manual: cam.StartRec(TRecType::rtManual); break;
        case Op::ManualStop: cam.StopRec(TRecType::rtManual); break;
        case Op::AlarmStop: cam.StopRec(TRecType::rtAlarm); break;
        case Op::Units: cam.pushUnit(); break;
        }
        // Adds the step number to any failure reported below.
        SCOPED_TRACE(stepNo);
        EXPECT_EQ(cam.Rec.load(), s.rec) << "step " << stepNo;
        EXPECT_EQ(cam.RecType.load(), s.recType) << "step " << stepNo;
        EXPECT_EQ(cam.PrepNameTick != prepBefore, s.newFile) << "step " << stepNo << " " << before;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RuleSetTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// With the smallest file limit and units of a million bytes, files rotate after a few units.
// setGop(1) makes every unit a key frame, so a rotation is never held back waiting for one. The
// test checks that files begun after the demotion carry the alarm type, not the manual type the
// recording was started with.
TEST_F(CamTestEnv, DemotedManualRecordingPassesAlarmTypeForRotatedFiles) {
    TRecPlanChecker::ServerList servers;
    servers.push_back(std::make_unique<TTestCamServer>("Station", 1, &tree));
    auto& cam = static_cast<TTestCamServer&>(*servers[0]).cam(0);
    cam.SetClock(&clock);
    cam.SetFileLim(kMinFileLim);
    cam.setUnitSize(1000000);
    cam.setGop(1);   // every unit may begin a file
    TRecPlanChecker checker(servers, &clock);

    cam.StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam.Rec);
    // 400 ms of camera clock between units, so each unit has a later capture time.
    for (int i = 0; i < 3; ++i) { clock.advance(400); cam.pushUnit(); }
    checker.Round();   // plan off: manual becomes alarm
    ASSERT_EQ(cam.RecType.load(), TRecType::rtAlarm);
    for (int i = 0; i < 15; ++i) { clock.advance(400); cam.pushUnit(); }   // two rotations
    // An operator stop also ends a recording that was demoted to alarm, as in the scenario
    // ManualStoppedWithPlanOffEndsAsAlarm.
    cam.StopRec(TRecType::rtManual);

    TRecordItem items[16] = {};
    const int n = GetRecordList(instance, "Station", "Cam1", items, 16, dateOf(now()));
    ASSERT_EQ(n, 3);
    std::vector<int> types;
    // The type sits in the top byte of RecTimeAndChar. Sorting makes the check independent of the
    // index's order: 1 is expected for the two alarm files and 3 for the manual one.
    for (int i = 0; i < n; ++i) types.push_back(static_cast<int>(items[i].RecTimeAndChar >> 24));
    std::sort(types.begin(), types.end());
    // The first file was begun as manual; every file begun after the round as alarm.
    EXPECT_EQ(types, (std::vector<int>{1, 1, 3}));
}

// "used" comes from showIn, "add0" from the start and "del0" from the stop. The two tree events
// carry the plan record type (2) on start and an empty text on stop.
TEST_F(CamTestEnv, StartAndStopReportEventsAndCellIcons) {
    TTestCamServer server("Station", 1, &tree);
    auto& cam = server.cam(0);
    cam.SetClock(&clock);
    FakeCell cell;
    showIn(cam, cell);
    cam.StartRec(TRecType::rtPlaning);
    ASSERT_TRUE(cam.Rec);
    EXPECT_EQ(cam.State.load(), TCamState::csPlayWrite);
    cam.StopRec(TRecType::rtPlaning);
    EXPECT_EQ(cam.State.load(), TCamState::csPlay);
    EXPECT_EQ(cell.log, (std::vector<std::string>{"used", "add0", "del0"}));
    std::lock_guard lk(tree.m);
    EXPECT_EQ(tree.events, (std::vector<std::string>{"2|Station Cam1|Record type = 2", "3|Station Cam1|"}));
}

// A cell that notes the thread of every call the camera makes on it.
class ThreadNotingCell final : public ICamCell {
public:
    void AddIcoAsync(int icon) override { note("add" + std::to_string(icon)); }
    void DelIcoAsync(int icon) override { note("del" + std::to_string(icon)); }
    void SetUsed(bool used) override { used_ = used; }
    bool Used() const override { return used_; }
    TCam* PlayedCam() const override { return played_; }
    void SetPlayedCam(TCam* cam) override { played_ = cam; }
    void SetProportional(bool) override {}
    // Notes the call like the others, though the method is const, and returns a fixed handle that
    // the tests compare against.
    std::uintptr_t SurfaceHandle() const override {
        const_cast<ThreadNotingCell*>(this)->note("surface");
        return 77;
    }
    void Repaint() override {}
    void SetNoSignal(bool value) override { note(value ? "nosignal" : "signal"); }
    void SetNoSignal_async(bool value) override { note(value ? "nosignal" : "signal"); }
    bool PlacedInMultiScreen(std::int32_t&, std::int32_t&) const override { return false; }

    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;

private:
    // Calls come from several threads, so both vectors grow under one lock and stay index-aligned.
    void note(std::string what) {
        std::lock_guard lk(m_);
        calls.push_back(std::move(what));
        threads.push_back(std::this_thread::get_id());
    }
    std::mutex m_;
    bool used_ = false;
    TCam* played_ = nullptr;
};

// The camera is linked to the cell by hand rather than through Play.
TEST_F(CamTestEnv, OtherThreadsReachTheCellOnlyThroughTheUserInterfaceThread) {
    // The user-interface thread may stop the camera and free its cell at any
    // moment: a plan checker, a delivery thread or an add-on must not call it.
    TTestCamServer server("Station", 1, &tree);
    auto& cam = server.cam(0);
    cam.SetClock(&clock);
    ThreadNotingCell cell;
    // Assigning Screen reads the cell's surface handle here on the test thread. That is how
    // SimpleGetWHD on the other thread can return 77 without calling the cell from there.
    cam.Screen = &cell;
    cam.Displayed = true;
    cell.SetPlayedCam(&cam);
    cell.SetUsed(true);
    std::uintptr_t handle = 0;
    std::thread([&] {
        cam.StartRec(TRecType::rtPlaning);
        handle = cam.SimpleGetWHD();
        cam.StopRec(TRecType::rtPlaning);
    }).join();
    EXPECT_EQ(handle, 77u);
    // Runs the queued icon messages on this thread. Every recorded call, including "surface", must
    // then carry this thread's id.
    EXPECT_TRUE(dispatcher.pumpUntil([&] { return cell.calls.size() >= 2; }, 2000));
    for (std::size_t i = 0; i < cell.threads.size(); ++i)
        EXPECT_EQ(cell.threads[i], std::this_thread::get_id()) << cell.calls[i];
    std::vector<std::string> icons;
    for (const auto& c : cell.calls)
        if (c != "surface") icons.push_back(c);
    EXPECT_EQ(icons, (std::vector<std::string>{"add0", "del0"}));
}

TEST_F(CamTestEnv, ACellMessageOfAFreedCameraReachesNoCellOfTheCameraBuiltInItsPlace) {
    // The camera is stopped on another thread, so its record icon goes to the
    // user-interface thread as a message; before that thread runs it, the
    // camera is freed and a new one, with a cell of its own, is built in the
    // very same storage.
    ThreadNotingCell oldCell, newCell;
    // ReusedStorage makes the second camera take this one's address, so a message that finds its
    // target by address alone would land on the new camera.
    auto first = std::make_unique<testing::ReusedStorage<TTestCam>>("First", std::string(), &tree);
    first->SetClock(&clock);
    first->ServerName = "Station";
    first->Screen = &oldCell;
    first->Displayed = true;
    first->StartRec(TRecType::rtManual);
    // Started on this thread; two calls are expected here, the surface read and "add0".
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return oldCell.calls.size() >= 2; }, 2000));
    // A stop from another thread: "del0" is queued for the user-interface thread instead of being
    // called directly.
    std::thread([&] { first->StopRec(TRecType::rtManual); }).join();
    // The camera no longer points at oldCell before it is freed.
    first->Screen = nullptr;
    const void* place = first.get();
    first.reset();
    auto second = std::make_unique<testing::ReusedStorage<TTestCam>>("Second", std::string(), &tree);
    ASSERT_EQ(static_cast<const void*>(second.get()), place);
    second->Screen = &newCell;
    second->Displayed = true;
    // The predicate is never true, so this just runs every queued message for 100 ms.
    dispatcher.pumpUntil([] { return false; }, 100);
    // Assigning a cell reads its surface handle; nothing else may reach either.
    auto icons = [](const ThreadNotingCell& cell) {
        std::vector<std::string> out;
        for (const auto& c : cell.calls)
            if (c != "surface") out.push_back(c);
        return out;
    };
    EXPECT_TRUE(icons(newCell).empty()) << icons(newCell).front();
    // oldCell keeps only "add0": the queued "del0" of the freed camera was dropped and reached
    // neither cell.
    EXPECT_EQ(icons(oldCell), (std::vector<std::string>{"add0"}));
}

// A locked camera does not record, nor does one in csError after unlocking. An empty WriteName
// shows that no file name was even prepared.
TEST_F(CamTestEnv, LockedOrFailedCameraDoesNotStart) {
    TTestCamServer server("Station", 1, &tree);
    auto& cam = server.cam(0);
    cam.SetClock(&clock);
    cam.SetLocked(true);
    cam.StartRec(TRecType::rtManual);
    EXPECT_FALSE(cam.Rec);
    cam.SetLocked(false);
    cam.State = TCamState::csError;
    cam.StartRec(TRecType::rtManual);
    EXPECT_FALSE(cam.Rec);
    EXPECT_EQ(cam.WriteName[0], '\0');
}

// --- the object --------------------------------------------------------------

TEST(CamObject, ConstructionDefaults) {
    TCam cam("Cam", "Label");
    // 104857600 bytes is 100 MiB.
    EXPECT_EQ(cam.FileLim(), 104857600);
    EXPECT_EQ(cam.AfterRecValue, 5000);
    EXPECT_EQ(cam.bufferingTime, 4);
    EXPECT_EQ(cam.DetState.load(), -1);
    EXPECT_EQ(cam.nPort, -1);
    EXPECT_TRUE(cam.ShowName);
    EXPECT_FALSE(cam.Proportional());
    EXPECT_EQ(cam.State.load(), TCamState::csNone);
    TCamServer server;
    EXPECT_EQ(server.URL(), "127.0.0.1");
    EXPECT_TRUE(server.Expanded);
    EXPECT_TRUE(server.ShowName);
    EXPECT_EQ(server.State, TServerState::ssOk);
}

// Locked outweighs everything and an error state stays. Otherwise the state follows from Rec and
// from being displayed alone, whatever the state was before (csRefresh in two rows).
TEST(CamObject, StateRule) {
    struct Case { bool locked, error, rec, displayed; TCamState start, expected; };
    const Case cases[] = {
        {true, false, true, true, TCamState::csNone, TCamState::csLocked},
        {false, true, true, false, TCamState::csError, TCamState::csError},
        {false, false, true, true, TCamState::csRefresh, TCamState::csPlayWrite},
        {false, false, true, false, TCamState::csNone, TCamState::csWrite},
        {false, false, false, true, TCamState::csNone, TCamState::csPlay},
        {false, false, false, false, TCamState::csRefresh, TCamState::csNone},
    };
    for (const Case& c : cases) {
        FakeCell cell;
        TCam cam("Cam", "");
        if (c.displayed) showIn(cam, cell);
        cam.SetLocked(c.locked);
        cam.State = c.error ? TCamState::csError : c.start;
        cam.Rec = c.rec;
        cam.RefreshIco();
        EXPECT_EQ(cam.State.load(), c.expected) << c.locked << c.error << c.rec << c.displayed;
        cam.Rec = false;
    }
}

// Anything below 5 MiB (5242880 bytes), including zero, negative values and INT64_MIN, is raised
// to 5 MiB. Larger values such as 1 TiB are kept as given.
TEST(CamObject, FileLimitNeverBelowFiveMebibytes) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 5242880}, {-1, 5242880}, {5242879, 5242880}, {5242880, 5242880}, {5242881, 5242881},
        {std::int64_t(1) << 40, std::int64_t(1) << 40}, {INT64_MIN, 5242880}};
    for (auto [given, expected] : cases) {
        TCam cam("Cam", "");
        cam.SetFileLim(given);
        EXPECT_EQ(cam.FileLim(), expected) << given;
    }
}

TEST(CamObject, SaveWritesTheCameraRecord) {
    FakeCell cell;
    TCam cam("AVeryLongCameraNameOverTwenty", "Gate");
    cam.ServerName = "Station";
    cam.Selected = true;
    cam.AfterRecValue = 7000;
    cam.bufferingTime = 6;
    cam.SetFileLim(6000000);
    cam.SetResolution(3);
    showIn(cam, cell);

    // The same record is written unplaced and placed; only Displayed, WindowIndex and ScreenIndex
    // may differ, taking the values the placed FakeCell reports.
    for (bool placed : {false, true}) {
        cell.placed = placed;
        TTreeWriter w;
        cam.Save(w);
        ASSERT_EQ(w.bytes().size(), TCamStruct::kSize);
        const auto& b = w.bytes();
        EXPECT_EQ(b[camstruct::Selected], 1);
        // Names are stored as a length byte followed by the characters, cut to 20: the
        // 29-character name keeps "AVeryLongCameraNameO" and "Gate" gives length 4.
        EXPECT_EQ(b[camstruct::Name], 20);
        EXPECT_EQ(std::string(b.begin() + camstruct::Name + 1, b.begin() + camstruct::Name + 21),
                  "AVeryLongCameraNameO");
        EXPECT_EQ(b[camstruct::SLabel], 4);
        EXPECT_EQ(b[camstruct::State], static_cast<std::uint8_t>(TCamState::csPlay));
        EXPECT_EQ(b[camstruct::Displayed], placed ? 1 : 0);
        EXPECT_EQ(b[camstruct::WindowIndex], placed ? 0x05 : 0);
        EXPECT_EQ(b[camstruct::ScreenIndex], placed ? 2 : 0);
        // Multi-byte fields are little-endian: 7000 is 0x1B58, so 0x58 comes first and then 0x1B.
        // FileLim is checked only by its low byte.
        EXPECT_EQ(b[camstruct::arTime], 0x58);   // 7000 = 0x1B58
        EXPECT_EQ(b[camstruct::arTime + 1], 0x1B);
        EXPECT_EQ(b[camstruct::brTime], 6);
        EXPECT_EQ(b[camstruct::Resolution], 3);
        EXPECT_EQ(b[camstruct::FileLim], 6000000 & 0xFF);
    }
}

TEST_F(CamTestEnv, DestroyingARecordingDisplayedCameraStopsRecordingBeforeLeavingTheScreen) {
    FakeCell cell;
    {
        TTestCamServer server("Station", 1, &tree);
        auto& cam = server.cam(0);
        cam.SetClock(&clock);
        showIn(cam, cell);
        cam.StartRec(TRecType::rtManual);
        ASSERT_TRUE(cam.Rec);
    }
    // The record icon is removed ("del0") before the cell is freed ("free"), so the stop completes
    // while the camera still holds its cell.
    EXPECT_EQ(cell.log, (std::vector<std::string>{"used", "add0", "del0", "free"}));
    EXPECT_EQ(cell.PlayedCam(), nullptr);
}

// --- delivery to add-ons -------------------------------------------------------

TEST_F(CamTestEnv, DispatchDataCatchesReceiverErrorsPerPicture) {
    TCam cam("Cam", "");
    std::uint8_t picture[6] = {1, 2, 3, 4, 5, 6};
    // Before EnsureSimpleCam there is no receiver list, and the picture is dropped without any log
    // line.
    cam.DispatchData(0, picture, 6, 2, 2, nullptr, 0);   // no add-on face: dropped silently
    EXPECT_EQ(logText().find("DispatchData"), std::string::npos);

    TSimpleCam& simple = cam.EnsureSimpleCam();
    int calls = 0, secondCalls = 0;
    const std::uint8_t* seen = nullptr;
    // Each call throws. The error is logged once per picture and does not keep the second receiver
    // from being called.
    simple.AddReceiver([&](std::int32_t, const std::uint8_t* p, std::int32_t, std::int32_t, std::int32_t,
                           const void*, std::int32_t) {
        ++calls;
        seen = p;
        throw std::runtime_error("add-on failure");
    });
    const int second = simple.AddReceiver([&](auto...) { ++secondCalls; });
    cam.DispatchData(0, picture, 6, 2, 2, nullptr, 0);
    cam.DispatchData(0, picture, 6, 2, 2, nullptr, 0);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(secondCalls, 2);
    EXPECT_EQ(seen, picture);   // passed on, not copied
    const std::string log = logText();
    const auto first = log.find("ERROR : TCam.DispatchData to addon!");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find("ERROR : TCam.DispatchData to addon!", first + 1), std::string::npos);
    // Receivers are removed by the id AddReceiver returned; after that only the throwing one still
    // runs.
    simple.RemoveReceiver(second);
    cam.DispatchData(0, picture, 6, 2, 2, nullptr, 0);
    EXPECT_EQ(secondCalls, 2);
}

TEST_F(CamTestEnv, SimpleCamAdapters) {
    FakeCell cell;
    TTestCamServer server("Station", 1, &tree);
    auto& cam = server.cam(0);
    cam.SetClock(&clock);
    // The detector label names server and camera, separated by the currency sign after the "_IP_"
    // prefix; the adapter takes its Name and ServerName from it.
    cam.DetLabel = "_IP_Station\u00A4Cam1";
    TSimpleCam& simple = cam.EnsureSimpleCam();
    EXPECT_EQ(simple.Name, "Cam1");
    EXPECT_EQ(simple.ServerName, "Station");
    simple.StartRec();
    EXPECT_TRUE(*simple.Rec);
    // A start through the adapter records as an alarm.
    EXPECT_EQ(cam.RecType.load(), TRecType::rtAlarm);
    simple.StopRec();
    EXPECT_FALSE(cam.Rec);
    EXPECT_TRUE(simple.SetImgStream(true));
    // The display handle is 0 until the camera is shown in a cell, then the cell's surface handle.
    EXPECT_EQ(simple.FGetDisplay(), 0u);
    showIn(cam, cell);
    EXPECT_EQ(simple.FGetDisplay(), 77u);
    simple.Reaction(3);
    EXPECT_EQ(tree.alarms, (std::vector<std::int32_t>{3}));
}

} // namespace
} // namespace k3::camtest
