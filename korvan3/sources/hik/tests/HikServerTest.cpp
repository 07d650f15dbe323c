// THikServer on the simulated DS-40xx boards: discovery and names, the tree
// file, serving through the streaming server with the rights check, the
// encoder capture shared by its consumers, the signal watch, and the camera
// tree's one-source-per-kind rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <random>
#include <thread>

#include "kits/boards/BoardSim.h"
#include "korvan3/core/CamStruct.h"
#include "common/AtomicFile.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/CameraTreeLock.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/core/tests/TreeTestSource.h"
#include "korvan3/sources/boardcommon/BoardRecords.h"
#include "korvan3/sources/boardcommon/testing/BoardTestEnv.h"
#include "korvan3/sources/boardcommon/testing/WireClient.h"
#include "korvan3/sources/hik/HikCam.h"
#include "korvan3/sources/hik/HikServer.h"

namespace k3 {
namespace {

using boardtest::BoardTestEnv;
using boards::hikBoardSim;
using namespace std::chrono_literals;

// A random port from 20000 to 45000. The generator is seeded once per process and shared by all
// calls through the static.
int freePort() {
    static std::mt19937 rng(std::random_device{}());
    return std::uniform_int_distribution<int>(20000, 45000)(rng);
}

// Clears the process-wide rights check after each test, so a check lambda that captures one test's
// locals never outlives that test.
class HikServerTest : public BoardTestEnv {
protected:
    void TearDown() override {
        TBoardServer::setRightsCheck(nullptr);
        BoardTestEnv::TearDown();
    }
};

// One board with 16 channels: the source is named after the model, "DS4016HC". Camera names count
// from 1, while DetLabel, HikIndex and mainCam count from 0. Each channel starts at 12 fps,
// threshold 89 and grade 1.
TEST_F(HikServerTest, SixteenChannelsBecomeCamerasNamedAfterTheirNumbers) {
    writeBoards("DS40xx", 1, 16, 4);
    THikServer s(&tree);
    EXPECT_EQ(s.Name, "DS4016HC");
    EXPECT_EQ(s.BoardType, TBoardType::btDS40xx);
    EXPECT_EQ(s.State, TServerState::ssOk);
    EXPECT_EQ(s.Port, 5050);
    ASSERT_EQ(s.CamList.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        auto* cam = dynamic_cast<THikCam*>(s.CamList[static_cast<std::size_t>(i)].get());
        ASSERT_NE(cam, nullptr);
        char name[16];
        // "%.2d" pads to two digits, so i = 0 gives "01" and i = 15 gives "16".
        std::snprintf(name, sizeof name, "%.2d", i + 1);
        EXPECT_EQ(cam->Name, name);
        EXPECT_EQ(cam->DetLabel, "_Hik\u00A4" + std::to_string(i));
        EXPECT_EQ(cam->HikIndex(), i);
        EXPECT_EQ(cam->CType, TCamType::ctHikBordCam);
        EXPECT_EQ(cam->State.load(), TCamState::csNone);
        EXPECT_EQ(cam->ServerName, "DS4016HC");
        EXPECT_TRUE(cam->Transmit());
        EXPECT_EQ(cam->frRate(), 12);
        EXPECT_EQ(cam->Threshold, 89);
        EXPECT_EQ(cam->iGrade, 1);
        EXPECT_EQ(s.mainCam(static_cast<std::size_t>(i)), cam);
    }
}

// Covers both ends of the table and one code beyond each end.
TEST_F(HikServerTest, BoardModelNamesFollowTheTable) {
    struct Case { int type; const char* name; } cases[] = {
        {0, "DS400XM"}, {4, "DS4016HC"}, {22, "DS5016HC"}, {36, "DS4204HFV"}, {37, "DS40xx"}, {-1, "DS40xx"}};
    for (const auto& k : cases) EXPECT_EQ(HikBoardName(k.type), k.name) << k.type;
}

// With no board present the source is in error and has no cameras. Saving writes only the server
// header and the serving record, 56 + 152 = 208 bytes, with CamCount 0, and no message box is
// shown.
TEST_F(HikServerTest, WithoutBoardsTheSourceIsInErrorWithoutCamerasAndSavesNone) {
    writeBoards("DS40xx", 0, 4, 4);
    THikServer s(&tree);
    EXPECT_EQ(s.State, TServerState::ssError);
    EXPECT_FALSE(s.Expanded);
    EXPECT_TRUE(s.CamList.empty());
    TTreeWriter w;
    s.Save(w);
    ASSERT_EQ(w.bytes().size(), TServerHeader::kSize + TBoardServingRecord::kSize);
    EXPECT_EQ(TServerHeader::fromBytes(std::span<const std::uint8_t, 56>(w.bytes().data(), 56)).CamCount, 0);
    EXPECT_TRUE(boxList().empty()) << "nothing is reported";
}

// Channel 1 with its sub-stream turned on gives 5 camera records for 4 channels. Every record is
// saved and read back, and saving the loaded source again must reproduce the same bytes.
TEST_F(HikServerTest, TreeFileRoundTripKeepsChannelsSubStreamsAndServing) {
    writeBoards("DS40xx", 1, 4, 4);
    const int port = freePort();
    std::vector<std::uint8_t> saved;
    {
        THikServer s(&tree);
        s.SetSLabel("Hall");
        s.UserName = "op";
        s.PassWord = "pw";
        s.Port = port;
        auto& c1 = static_cast<THikCam&>(*s.mainCam(1));
        c1.Caption = "Gate";
        c1.SetfrRate(20);
        c1.Threshold = 70;
        c1.iGrade = 3;
        c1.AfterRecValue = 7000;
        c1.SetFileLim(6000000);
        c1.RecPlan.setLayer(5, 0, true);
        c1.SetSubChannel(true);
        c1.SubCam->SetResolution(3);
        static_cast<THikCam&>(*s.mainCam(2)).SetTransmit(false);
        s.mainCam(3)->bufferingTime = 3;
        s.mainCam(3)->SetBuffered(true);
        s.SetServer(true);
        ASSERT_TRUE(s.Server());
        TTreeWriter w;
        s.Save(w);
        saved = w.bytes();
    }
    const TServerHeader h = TServerHeader::fromBytes(std::span<const std::uint8_t, 56>(saved.data(), 56));
    EXPECT_EQ(h.CamCount, 5);
    EXPECT_EQ(h.BoardType, 0);
    // Each camera section is 120 + 120 + 336 = 576 bytes, so the whole file is 56 + 152 + 5 × 576
    // = 3088 bytes.
    const std::size_t camSection = TCamStruct::kSize + TBoardChannelRecord::kSize + TWeekPlan::kSize;
    EXPECT_EQ(saved.size(), TServerHeader::kSize + TBoardServingRecord::kSize + 5 * camSection);

    // The bytes where the tree file's tables put them (offsets written out,
    // not taken from the code that writes them).
    auto i32 = [&](std::size_t at) {
        // Reads a little-endian int32 by hand. The top byte is widened to uint32 before the shift
        // by 24, so that it does not shift into the sign bit of an int.
        return static_cast<std::int32_t>(saved[at] | saved[at + 1] << 8 | saved[at + 2] << 16 |
                                         static_cast<std::uint32_t>(saved[at + 3]) << 24);
    };
    // Reads a length-prefixed text: the byte at `at` is the length and the characters follow it.
    auto text = [&](std::size_t at) { return std::string(saved.begin() + at + 1, saved.begin() + at + 1 + saved[at]); };
    // The serving record directly follows the 56-byte server header.
    const std::size_t serving = 56;
    EXPECT_EQ(text(serving + 0), "op");
    EXPECT_EQ(text(serving + 21), "pw");
    EXPECT_EQ(i32(serving + 44), port);
    EXPECT_EQ(saved[serving + 48], 1);
    // Channel 0's three records (120 + 120 + 336 bytes) come first, then
    // channel 1's main camera and its sub-stream camera.
    const std::size_t main1 = serving + 152 + 576, sub1 = main1 + 576;
    // main1 = 56 + 152 + 576 = 784 and sub1 = 1360. Within a camera record, the channel record
    // starts at +120 and the week plan at +240.
    EXPECT_EQ(text(main1 + 2), "02");
    EXPECT_EQ(text(main1 + 23), "Gate");             // SLabel: the camera's caption, as every camera record
    EXPECT_EQ(saved[main1 + 65], 2);                 // ctHikBordCam
    // FileLim is stored as 64 bits, split into two int32 halves; 6000000 fits in the low half, so
    // the high half is 0.
    EXPECT_EQ(i32(main1 + 96), 6000000);             // FileLim, low half
    EXPECT_EQ(i32(main1 + 100), 0);
    EXPECT_EQ(i32(main1 + 108), 7000);               // arTime
    EXPECT_EQ(saved[main1 + 116], 1);                // subChannel
    EXPECT_EQ(saved[main1 + 117], 1);                // Transmit
    EXPECT_EQ(i32(main1 + 120 + 0), 1);              // channel number
    EXPECT_EQ(i32(main1 + 120 + 4), 70);             // Threshold
    EXPECT_EQ(i32(main1 + 120 + 8), 3);              // iGrade
    EXPECT_EQ(i32(main1 + 120 + 12), 20);            // FfrRate
    EXPECT_EQ(saved[main1 + 240 + 5], 1);            // plan slot 5, layer 0
    EXPECT_EQ(saved[sub1 + 65], 7);                  // ctHikSubChannel
    EXPECT_EQ(saved[sub1 + 118], 3);                 // Resolution
    EXPECT_EQ(i32(sub1 + 120), 1);                   // the same channel
    // main2 = 1936 and main3 = 2512. Channel 2 is not shifted by a sub-stream record of its own
    // because it has none.
    const std::size_t main2 = sub1 + 576, main3 = main2 + 576;
    EXPECT_EQ(saved[main2 + 117], 0);                // Transmit off
    EXPECT_EQ(i32(main3 + 112), 3);                  // brTime
    EXPECT_EQ(saved[main3 + 119], 1);                // Buffered

    // Reading must consume the section exactly: a leftover or missing byte would shift every later
    // section of the tree file.
    TTreeReader r(saved);
    THikServer s(r);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(s.SLabel(), "Hall");
    EXPECT_TRUE(s.Server());
    EXPECT_EQ(s.Port, port);
    EXPECT_EQ(s.UserName, "op");
    ASSERT_EQ(s.CamList.size(), 5u);
    auto& c1 = static_cast<THikCam&>(*s.mainCam(1));
    EXPECT_EQ(c1.Caption, "Gate");
    EXPECT_EQ(c1.frRate(), 20);
    EXPECT_EQ(c1.Threshold, 70);
    EXPECT_EQ(c1.iGrade, 3);
    EXPECT_EQ(c1.AfterRecValue, 7000);
    EXPECT_EQ(c1.FileLim(), 6000000);
    EXPECT_TRUE(c1.RecPlan.layerOn(5, 0));
    ASSERT_NE(c1.SubCam, nullptr);
    EXPECT_EQ(s.CamList[2].get(), c1.SubCam);
    EXPECT_EQ(c1.SubCam->Resolution(), 3);
    EXPECT_FALSE(s.mainCam(2)->Transmit());
    EXPECT_TRUE(s.mainCam(3)->Buffered());
    EXPECT_EQ(s.mainCam(3)->bufferingTime, 3);
    TTreeWriter again;
    s.Save(again);
    // Byte-for-byte equality shows that nothing is lost or reordered on the way through a load.
    EXPECT_EQ(again.bytes(), saved);
}

// The second camera record's type is overwritten with a VEC type. Reading then throws
// TreeReadError and shows exactly one box, the profile's incorrectCamText followed by the camera
// name "02".
TEST_F(HikServerTest, ACameraOfAForeignKindFailsTheSectionWithTheOperatorTold) {
    writeBoards("DS40xx", 1, 2, 4);
    std::vector<std::uint8_t> saved;
    {
        THikServer s(&tree);
        TTreeWriter w;
        s.Save(w);
        saved = w.bytes();
    }
    // The second camera record claims to be a VEC channel.
    const std::size_t second = TServerHeader::kSize + TBoardServingRecord::kSize + TCamStruct::kSize +
                               TBoardChannelRecord::kSize + TWeekPlan::kSize;
    // second = 56 + 152 + 576 = 784, the start of channel 1's camera record; the type is written
    // at its CType offset.
    saved[second + camstruct::CType] = static_cast<std::uint8_t>(TCamType::ctVecBordCam);
    TTreeReader r(saved);
    EXPECT_THROW(THikServer s(r), TreeReadError);
    ASSERT_EQ(boxList().size(), 1u);
    EXPECT_EQ(boxList()[0], "|Incorrect cam at HikBoard Server! 02");
}

// Four channels are saved and then read with only two present. The extra records are still
// consumed (nothing remains), but no cameras are made from them.
TEST_F(HikServerTest, AChannelThatIsNoLongerPresentIsSkipped) {
    writeBoards("DS40xx", 1, 4, 4);
    std::vector<std::uint8_t> saved;
    {
        THikServer s(&tree);
        s.mainCam(3)->AfterRecValue = 1234;
        TTreeWriter w;
        s.Save(w);
        saved = w.bytes();
    }
    std::filesystem::remove(home / "Settings" / "CaptureBoards.ini");
    writeBoards("DS40xx", 1, 2, 4);
    TTreeReader r(saved);
    THikServer s(r);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(s.CamList.size(), 2u);
}

// The client sends "user|password", which is split at the first bar, so "op|p|w" becomes user "op"
// and password "p|w". The check also receives the camera name and the source name, and it allows
// only camera 01.
TEST_F(HikServerTest, ServingAcceptsAClientThatMaySeeTheCameraAndRefusesOthers) {
    writeBoards("DS40xx", 1, 2, 4);
    THikServer s(&tree);
    s.Port = freePort();
    std::vector<std::string> asked;
    TBoardServer::setRightsCheck([&](const std::string& user, const std::string& password, const std::string& cam,
                                     const std::string& server, const std::string&, const std::string&) {
        asked.push_back(user + "/" + password + "/" + cam + "/" + server);
        return user == "op" && password == "p|w" && cam == "01";
    });
    s.SetServer(true);
    ASSERT_TRUE(s.Server());
    EXPECT_EQ(beeps, std::vector<std::string>{"1000/75"});
    // Serving is a consumer: transmitting main streams capture, no sub-stream does.
    EXPECT_TRUE(s.mainCam(0)->CaptureRunning());
    EXPECT_TRUE(s.mainCam(1)->CaptureRunning());

    // The name and the channel have to agree: the last case asks for channel 1 under the allowed
    // name 01 and is refused.
    struct Case { std::string password; std::string name; int channel; bool accepted; } cases[] = {
        {"op|p|w", "01", 0, true},    // split at the first bar
        {"op|wrong", "01", 0, false},
        {"oppw", "01", 0, false},     // no bar at all
        {"op|p|w", "02", 1, false},
        {"op|p|w", "01", 1, false},   // allowed 01, asking for channel 1 (camera 02)
    };
    for (const auto& k : cases) {
        boardtest::WireClient client;
        ASSERT_TRUE(client.connect(s.Port));
        ASSERT_TRUE(client.login(k.channel, 0, k.name, k.password));
        const auto result = client.loginResult();
        ASSERT_TRUE(result) << k.password;
        EXPECT_EQ(*result == boards::wire::kLoginAccepted, k.accepted) << k.password << " " << k.name << " " << k.channel;
        // An accepted login is followed by a Frame message, so the stream flows at once.
        if (k.accepted) {
            const auto frame = client.next();
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->first, static_cast<int>(boards::wire::MessageKind::Frame));
        }
    }
    // The first call shows how the password was split and the source name that was passed.
    EXPECT_EQ(asked.front(), "op/p|w/01/DS4016HC");

    s.SetServer(false);
    EXPECT_FALSE(s.Server());
    // Once serving is off the capture has no consumer left, so it stops.
    EXPECT_FALSE(s.mainCam(0)->CaptureRunning()) << "no consumer is left";
}

// The first start holds the ports. Clearing FServer makes SetServer try again, the kit refuses,
// and the source reports it and stays off. DeInitServer then releases the server that is still
// held.
TEST_F(HikServerTest, AServerThatCannotStartIsReportedAndStaysOff) {
    writeBoards("DS40xx", 1, 1, 4);
    THikServer s(&tree);
    s.Port = freePort();
    s.SetServer(true);
    ASSERT_TRUE(s.Server());
    // A second station on the same ports: the kit refuses the start.
    s.FServer = false;
    s.SetServer(true);
    EXPECT_FALSE(s.Server());
    ASSERT_FALSE(boxList().empty());
    EXPECT_EQ(boxList().back(), "Eroor|Cannot Init server!");
    s.DeInitServer();
}

// Losing the signal on channel 1 ends its recording, marks both of its streams as in error and
// shows no-signal in the cell. Recording is refused while the signal is gone.
TEST_F(HikServerTest, SignalLossEndsTheRecordingAndMarksTheCameraUntilTheSignalReturns) {
    writeBoards("DS40xx", 1, 2, 4);
    THikServer s(&tree);
    auto& c = static_cast<THikCam&>(*s.mainCam(1));
    c.SetSubChannel(true);
    boardtest::SurfaceCell cell;
    c.Play(&cell);
    c.StartRec(TRecType::rtManual);
    ASSERT_TRUE(c.Rec);
    // The signal watch runs only while CheckTh exists; SetCheckState starts and stops it.
    s.SetCheckState(true);
    ASSERT_TRUE(s.CheckTh);
    hikBoardSim().setSignal(1, false);
    ASSERT_TRUE(waitFor([&] { return c.State == TCamState::csError; }));
    EXPECT_FALSE(c.Rec);
    EXPECT_EQ(c.SubCam->State.load(), TCamState::csError);
    EXPECT_TRUE(cell.noSignal);
    const auto events = tree.eventList();
    EXPECT_NE(std::find(events.begin(), events.end(), "3|DS4016HC 02"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "10|DS4016HC 02"), events.end());
    c.StartRec(TRecType::rtManual);
    EXPECT_FALSE(c.Rec) << "a camera without signal does not record";
    EXPECT_EQ(s.mainCam(0)->State.load(), TCamState::csNone) << "other channels are untouched";

    // When the signal returns the camera passes through csRefresh back to csPlay. The sub-stream
    // returns to csNone, and recording stays off until it is started again.
    hikBoardSim().setSignal(1, true);
    ASSERT_TRUE(waitFor([&] { return c.State == TCamState::csRefresh; }));
    EXPECT_FALSE(cell.noSignal);
    ASSERT_TRUE(waitFor([&] { return c.State == TCamState::csPlay; }));
    EXPECT_EQ(c.SubCam->State.load(), TCamState::csNone);
    EXPECT_FALSE(c.Rec) << "recording is not restarted by the watch";
    const auto after = tree.eventList();
    EXPECT_NE(std::find(after.begin(), after.end(), "11|DS4016HC 02"), after.end());
    s.SetCheckState(false);
    EXPECT_FALSE(s.CheckTh);
}

// After registration the tree adds one DS40xx source and refuses a second of the same type. The
// source survives a save and load with its 2 cameras. Both registrations are removed at the end so
// they do not leak into later tests.
TEST_F(HikServerTest, TheCameraTreeCreatesOneDs40xxSourceAndRefusesASecond) {
    writeBoards("DS40xx", 1, 2, 4);
    registerHikBoards();
    TCamTree t;
    TCamServer* first = t.addBord("DS40xx", "Boards", TBoardType::btDS40xx);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<THikServer*>(first), nullptr);
    EXPECT_TRUE(first->CheckState());
    EXPECT_EQ(first->SLabel(), "Boards");
    EXPECT_EQ(t.addBord("DS40xx-2", "Again", TBoardType::btDS40xx), nullptr);
    EXPECT_EQ(t.ServerList().size(), 1u);
    // And it comes back from the tree file.
    ASSERT_TRUE(t.Save(home / "tree.o"));
    ASSERT_TRUE(t.Load(home / "tree.o"));
    ASSERT_EQ(t.ServerList().size(), 1u);
    EXPECT_NE(dynamic_cast<THikServer*>(t.ServerList()[0].get()), nullptr);
    EXPECT_EQ(t.ServerList()[0]->CamList.size(), 2u);
    TCamTree::unregisterBoardCreator(TBoardType::btDS40xx);
    unregisterSourceReader(TBoardType::btDS40xx);
}

// The user-interface thread holds the tree lock for kStartDelayMs + 200 ms, so the watch's first
// pass blocks on that lock while DelServer runs. The deletion has to return anyway.
TEST_F(HikServerTest, ASourceDeletedWhileItsSignalWatchWaitsForTheTreeLockIsGone) {
    writeBoards("DS40xx", 1, 2, 4);
    registerHikBoards();
    auto t = std::make_unique<TCamTree>();
    TCamServer* s = t->addBord("DS40xx", "Boards", TBoardType::btDS40xx);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->CheckState());
    // The user-interface thread holds the tree's lock past the watch's start
    // delay, so that the watch's first pass waits for it, and deletes the
    // source meanwhile: the deletion must return.
    std::atomic<bool> deleted{false};
    std::thread ui([&] {
        std::lock_guard lk(CameraTreeLock());
        std::this_thread::sleep_for(std::chrono::milliseconds(TBoardCheckThread::kStartDelayMs + 200));
        t->DelServer(s);
        deleted = true;
    });
    // Waits up to 500 × 10 ms = 5 s for the deletion.
    for (int i = 0; i < 500 && !deleted; ++i) std::this_thread::sleep_for(10ms);
    if (!deleted) {
        ADD_FAILURE() << "the deletion dead-locked with the signal watch";
        std::fflush(nullptr);
        // The threads are waiting for each other, so join would hang; _Exit ends the process
        // without running destructors.
        std::_Exit(1);   // the two threads wait for each other for good
    }
    ui.join();
    EXPECT_TRUE(t->ServerList().empty());
    // The kit no longer points at the deleted source.
    EXPECT_EQ(hikBoardKind().current, nullptr);
    t.reset();
    TCamTree::unregisterBoardCreator(TBoardType::btDS40xx);
    unregisterSourceReader(TBoardType::btDS40xx);
}

// The saved board section is spliced in twice ahead of the other source's section. The file's
// header now counts 3 sections: the second board section is refused and logged, and the section
// after it still loads.
TEST_F(HikServerTest, ASecondDs40xxSectionInTheTreeFileIsRefusedAndTheSectionsAfterItLoad) {
    writeBoards("DS40xx", 1, 2, 4);
    registerHikBoards();
    treetest::ScopedReader after(TBoardType::btZPLAY, TCamType::ctZPLAY);
    std::vector<std::uint8_t> plain;
    {
        TCamTree t;
        ASSERT_NE(t.addBord("DS40xx", "Boards", TBoardType::btDS40xx), nullptr);
        auto extra = std::make_unique<treetest::TTestTreeServer>("After", "", TBoardType::btZPLAY, TCamType::ctZPLAY);
        extra->AddTestCam("C1", "");
        t.AppendServer(std::move(extra));
        ASSERT_TRUE(t.Save(home / "one.o"));
        plain = *readWholeFile(home / "one.o");
        // Applied to the bytes read back, so that the sections can be sliced; scrambledCopy
        // reverses this before the file is written again.
        treefile::scramble(plain);
    }
    // The same board section twice, then the other source.
    const std::size_t boardSection =
        1 + TServerHeader::kSize + TBoardServingRecord::kSize +
        2 * (TCamStruct::kSize + TBoardChannelRecord::kSize + TWeekPlan::kSize);
    const std::vector<std::uint8_t> board(plain.begin() + treefile::kHeaderSize,
                                          plain.begin() + treefile::kHeaderSize + boardSection);
    std::vector<std::uint8_t> doubled;
    const auto header = treefile::headerBytes(3);
    doubled.insert(doubled.end(), header.begin(), header.end());
    doubled.insert(doubled.end(), board.begin(), board.end());
    doubled.insert(doubled.end(), board.begin(), board.end());
    doubled.insert(doubled.end(), plain.begin() + treefile::kHeaderSize + boardSection, plain.end());
    ASSERT_TRUE(writeFileAtomically(home / "two.o", scrambledCopy(doubled), FileMode::Private));

    TCamTree t;
    EXPECT_TRUE(t.Load(home / "two.o"));
    ASSERT_EQ(t.ServerList().size(), 2u);
    // The first section keeps the kit and its two channels, so the refused copy did not set the
    // boards up again.
    EXPECT_EQ(hikBoardKind().current, t.ServerList()[0].get()) << "the first one keeps its boards";
    EXPECT_EQ(t.ServerList()[1]->Name, "After");
    EXPECT_EQ(hikBoardSim().channelCount(), 2);
    std::ifstream log(home / "Log.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("DS40xx"), std::string::npos) << text;
    // The source is deleted and both registrations are removed, so no other test sees them.
    t.DelServer(t.ServerList()[0].get());
    TCamTree::unregisterBoardCreator(TBoardType::btDS40xx);
    unregisterSourceReader(TBoardType::btDS40xx);
}

// Destroying a source while its image stream and a recording are running releases the channels
// (the simulator then counts 0) and clears the kit's current source. A new source then finds the
// boards again.
TEST_F(HikServerTest, DestroyingTheServerSwitchesPicturesOffAndReleasesTheBoards) {
    writeBoards("DS40xx", 1, 2, 4);
    {
        THikServer s(&tree);
        s.mainCam(0)->SetImgStream(true);
        s.mainCam(1)->StartRec(TRecType::rtManual);
        EXPECT_EQ(hikBoardSim().channelCount(), 2);
    }
    EXPECT_EQ(hikBoardSim().channelCount(), 0) << "DeInitDSPs ran";
    EXPECT_EQ(hikBoardKind().current, nullptr);
    // The boards can be found again afterwards.
    THikServer again(&tree);
    EXPECT_EQ(again.CamList.size(), 2u);
}

} // namespace
} // namespace k3
