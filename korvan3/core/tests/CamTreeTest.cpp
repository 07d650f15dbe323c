// The camera tree as registry: creation rules, unique names, removal and
// selection, alarm icons, posted messages and their live-object check.
#include <gtest/gtest.h>

#include "korvan3/core/Cam.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/testing/ReusedStorage.h"
#include "korvan3/core/tests/TreeTestEnv.h"
#include "korvan3/core/tests/TreeTestSource.h"
#include "platform/Volumes.h"

namespace k3 {
namespace {

using treetest::TTestTreeServer;

// A clock that stands still: the tick starts at 100000 and moves only when a test adds to it or
// something calls sleepMs, while now() always returns the same date-time value, so only the tick
// can age anything.
class FakeClock : public ICamClock {
public:
    std::uint32_t tick = 100000;
    std::uint32_t tickMs() override { return tick; }
    TDateTime now() override { return 45000.0; }
    void sleepMs(std::uint32_t ms) override { tick += ms; }
};

// Counts full redraws and keeps every per-camera draw, with its clip part, in the order it
// arrived, so a test can check which camera a posted draw reached and which part was drawn first.
struct RecordingView : ICamTreeView {
    int draws = 0;
    std::vector<std::pair<TCam*, TClipPart>> camDraws;
    void Draw() override { ++draws; }
    void DrawCam(TCam* cam, TClipPart part) override { camDraws.emplace_back(cam, part); }
};

class CamTreeTest : public treetest::TreeTestEnv {
protected:
    // Builds a test source with the given kind and cams cameras named C0, C1 and so on, hands
    // ownership to the tree and returns the raw pointer, which stays valid only while the tree
    // still holds that source.
    TTestTreeServer* addDevice(const std::string& name, int cams, TBoardType kind = TBoardType::btZPLAY,
                               TCamType camKind = TCamType::ctZPLAY) {
        auto s = std::make_unique<TTestTreeServer>(name, "", kind, camKind);
        auto* raw = s.get();
        for (int i = 0; i < cams; ++i) s->AddTestCam("C" + std::to_string(i), "");
        tree->AppendServer(std::move(s));
        return raw;
    }
    // The base environment is set up before the tree is built, and the view is attached at once so
    // that draws posted while sources are added are recorded as well.
    void SetUp() override {
        TreeTestEnv::SetUp();
        tree = std::make_unique<TCamTree>();
        tree->SetView(&view);
    }
    // The tree is destroyed before the base tear-down, so its sources and cameras go while the
    // environment they post to still exists.
    void TearDown() override {
        tree.reset();
        TreeTestEnv::TearDown();
    }
    RecordingView view;
    std::unique_ptr<TCamTree> tree;
};

// A free name comes back unchanged; once it is taken, the first free suffix is appended, "(1)" and
// then "(2)". ServerExist matches whole names only, and AddServer with a name already in use
// returns nullptr and adds nothing, so the list holds two sources.
TEST_F(CamTreeTest, UniqueServerNameCountsUp) {
    EXPECT_EQ(tree->UniqueServerName("10.0.0.5"), "10.0.0.5");
    ASSERT_NE(tree->AddServer("10.0.0.5", ""), nullptr);
    EXPECT_EQ(tree->UniqueServerName("10.0.0.5"), "10.0.0.5(1)");
    ASSERT_NE(tree->AddServer(tree->UniqueServerName("10.0.0.5"), ""), nullptr);
    EXPECT_EQ(tree->UniqueServerName("10.0.0.5"), "10.0.0.5(2)");
    EXPECT_TRUE(tree->ServerExist("10.0.0.5(1)"));
    EXPECT_FALSE(tree->ServerExist("10.0.0.5(1"));
    EXPECT_EQ(tree->AddServer("10.0.0.5", "again"), nullptr);
    EXPECT_EQ(tree->ServerList().size(), 2u);
}

// A creator is registered for the DS40xx kind; the first addBord makes a source with that label,
// checks its state and selects it, while a second board of the same kind is refused.
TEST_F(CamTreeTest, OneBoardSourceOfEachKind) {
    TCamTree::registerBoardCreator(TBoardType::btDS40xx, [](const std::string& name) {
        return std::make_unique<TTestTreeServer>(name, "", TBoardType::btDS40xx, TCamType::ctHikBordCam);
    });
    TCamServer* first = tree->addBord("DS40xx", "boards", TBoardType::btDS40xx);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->SLabel(), "boards");
    EXPECT_TRUE(first->CheckState());
    EXPECT_EQ(tree->selectedServer(), first);
    EXPECT_EQ(tree->addBord("DS40xx-2", "", TBoardType::btDS40xx), nullptr);
    // No driver of the Dahua kind exists here.
    EXPECT_EQ(tree->addBord("VEC", "", TBoardType::btVEC), nullptr);
    EXPECT_EQ(tree->ServerList().size(), 1u);
    // The creator is removed again so that no later test finds a board driver for this kind.
    TCamTree::unregisterBoardCreator(TBoardType::btDS40xx);
}

// The selected camera is its source's only camera, so deleting it removes the whole source and the
// selection moves to the remaining source; removing that source's only camera through DelCam then
// empties the tree and leaves nothing selected.
TEST_F(CamTreeTest, DeletingTheOnlyCameraDeletesTheDevice) {
    TTestTreeServer* lone = addDevice("ip", 1);
    TTestTreeServer* other = addDevice("other", 1);
    tree->SelectCam(lone->CamList[0].get());
    tree->DelSelected();
    ASSERT_EQ(tree->ServerList().size(), 1u);
    EXPECT_EQ(tree->ServerList()[0].get(), other);
    EXPECT_EQ(tree->selectedServer(), other);
    tree->DelCam(other->CamList[0].get());
    EXPECT_TRUE(tree->ServerList().empty());
    EXPECT_EQ(tree->selectedType(), TSelectedItemType::stNone);
}

// For each board channel kind, DelCam leaves both channels in place; DelServer then removes the
// board, so each pass starts again from an empty tree.
TEST_F(CamTreeTest, BoardChannelsAreNeverDeletedAlone) {
    for (TCamType kind : {TCamType::ctHikBordCam, TCamType::ctVecBordCam, TCamType::ctHikSubChannel,
                          TCamType::ctVecSubChannel}) {
        TTestTreeServer* board = addDevice("board", 2, TBoardType::btDS40xx, kind);
        tree->DelCam(board->CamList[0].get());
        EXPECT_EQ(board->CamList.size(), 2u);
        tree->DelServer(board);
    }
}

// With C0, C1 and C2, deleting C1 moves C2 into index 1, and C2 becomes selected with its flag
// set; deleting C2, which is now last, leaves only index 0, and that camera is selected.
TEST_F(CamTreeTest, DeletingACameraSelectsTheOneAtItsPlace) {
    TTestTreeServer* dev = addDevice("ip", 3);
    TCam* third = dev->CamList[2].get();
    tree->DelCam(dev->CamList[1].get());
    EXPECT_EQ(tree->selectedCam(), third);
    EXPECT_TRUE(third->Selected);
    tree->DelCam(third);
    EXPECT_EQ(tree->selectedCam(), dev->CamList[0].get());
}

// Deleting b selects c, which moves into b's place; deleting c, now last, selects the new last
// source, a; removing a by name leaves the tree empty with nothing selected.
TEST_F(CamTreeTest, DeletingASourceSelectsItsSuccessorOrTheLast) {
    addDevice("a", 1);
    TTestTreeServer* b = addDevice("b", 1);
    TTestTreeServer* c = addDevice("c", 1);
    tree->DelServer(b);
    EXPECT_EQ(tree->selectedServer(), c);
    tree->DelServer(c);
    EXPECT_EQ(tree->selectedServer(), tree->ServerList()[0].get());
    tree->DelServer(std::string("a"));
    EXPECT_TRUE(tree->ServerList().empty());
    EXPECT_EQ(tree->selectedType(), TSelectedItemType::stNone);
}

// Selecting a source clears the flag on the camera that was selected before.
TEST_F(CamTreeTest, SelectionMovesTheSelectedFlag) {
    TTestTreeServer* dev = addDevice("ip", 2);
    tree->SelectCam(dev->CamList[0].get());
    tree->SelectServer(dev);
    EXPECT_FALSE(dev->CamList[0]->Selected);
    EXPECT_TRUE(dev->Selected);
    EXPECT_EQ(tree->selectedType(), TSelectedItemType::stServer);
}

TEST_F(CamTreeTest, PostedMessagesReachLiveCamerasOnly) {
    TTestTreeServer* dev = addDevice("ip", 2);
    TCam* kept = dev->CamList[0].get();
    TCam* doomed = dev->CamList[1].get();
    // The first pump drains the draws posted while the cameras were added, so only the draws
    // queued below are counted.
    dispatcher.pump();
    view.camDraws.clear();
    tree->DrawCamAsync(doomed);
    tree->DrawCamIcoAsync(kept);
    tree->SetAlarmDetector_Async(doomed, 3);
    tree->SetAlarmDetector_Async(kept, 2);
    // doomed is deleted while its draw and its alarm message are still queued; after the pump
    // every recorded draw belongs to kept, the first being the icon draw posted for it, and kept's
    // detector state of 2 shows that its alarm message was applied.
    tree->DelCam(doomed);
    dispatcher.pump();
    ASSERT_FALSE(view.camDraws.empty());
    for (const auto& [cam, part] : view.camDraws) EXPECT_EQ(cam, kept);
    EXPECT_EQ(view.camDraws.front().second, TClipPart::cpCamIco);
    EXPECT_EQ(kept->DetState, 2);
}

using ReusedStorageCam = testing::ReusedStorage<TCam>;

// The removed camera and the one added after it must share an address, which the assertion checks,
// so the messages queued for the first reach nothing at all: no draw for second, and its detector
// state stays at -1.
TEST_F(CamTreeTest, MessageForADeletedCameraNeverReachesOneBuiltInItsPlace) {
    TTestTreeServer* dev = addDevice("ip", 1);
    TCam* first = dev->AddCam(std::make_unique<ReusedStorageCam>("Old", ""));
    dispatcher.pump();
    view.camDraws.clear();
    tree->DrawCamAsync(first);
    tree->SetAlarmDetector_Async(first, 3);
    // Index 1 is the camera named Old, because addDevice already put C0 at index 0.
    dev->RemoveCam(1);
    TCam* second = dev->AddCam(std::make_unique<ReusedStorageCam>("New", ""));
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    dispatcher.pump();
    for (const auto& [cam, part] : view.camDraws) EXPECT_NE(cam, second);
    EXPECT_EQ(second->DetState, -1);
}

// Both messages are still queued when the tree is destroyed; pumping them afterwards must not
// fail.
TEST_F(CamTreeTest, MessagesAfterTheTreeIsGoneAreDropped) {
    TTestTreeServer* dev = addDevice("ip", 1);
    tree->DrawCamAsync(dev->CamList[0].get());
    tree->DrawAsync();
    tree.reset();
    EXPECT_NO_FATAL_FAILURE(dispatcher.pump());
}

TEST_F(CamTreeTest, AlarmIconClearsAfterFiveSeconds) {
    FakeClock clock;
    TTestTreeServer* dev = addDevice("ip", 1);
    TCam* cam = dev->CamList[0].get();
    cam->SetClock(&clock);
    struct Case {
        std::uint32_t ageMs;
        std::int32_t stateAfter;
    };
    // With a 5000 ms age the icon stays at state 1, and with 5001 ms it is cleared to -1. The tick
    // keeps growing across passes (100000, then 105000, then 110001), and DetState is reset at the
    // end of each pass so the next SetAlarmDetector starts from no alarm.
    for (const Case c : {Case{5000, 1}, Case{5001, -1}}) {
        tree->SetAlarmDetector(cam, 1);
        EXPECT_EQ(cam->DetState, 1);
        clock.tick += c.ageMs;
        tree->CheckDetIcons();
        EXPECT_EQ(cam->DetState, c.stateAfter) << c.ageMs;
        cam->DetState = -1;
    }
}

TEST_F(CamTreeTest, AfterRecTimerOfDeletedCameraNeverFires) {
    // StartRec sets Rec before the base start runs, and StopRec only counts its calls without
    // stopping anything, so stops shows how many after-record timers fired.
    struct StopCounter : TCam {
        using TCam::TCam;
        int* stops;
        void StartRec() override { Rec = true; TCam::StartRec(); }
        void StopRec(TRecType) override { ++*stops; }
    };
    int stops = 0;
    auto s = std::make_unique<TTestTreeServer>("ip", "", TBoardType::btZPLAY, TCamType::ctZPLAY);
    for (int i = 0; i < 2; ++i) {
        auto cam = std::make_unique<StopCounter>("C" + std::to_string(i), "");
        cam->stops = &stops;
        cam->AfterRecValue = 10;
        s->AddCam(std::move(cam));
    }
    TCamServer* dev = tree->AppendServer(std::move(s));
    TCam* doomed = dev->CamList[0].get();
    TCam* kept = dev->CamList[1].get();
    // Both cameras start recording through the tree's reaction, which arms an after-record timer
    // for each of them; the deleted camera's timer is expected to be killed with it.
    tree->ReactionRec(doomed);
    tree->ReactionRec(kept);
    tree->DelCam(doomed);
    // Only kept's timer may fire: the extra pump gives a late second stop the chance to show up,
    // and no timer may be left active.
    EXPECT_TRUE(dispatcher.pumpUntil([&] { return stops == 1; }, 2000));
    dispatcher.pump();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(dispatcher.activeTimers(), 0u);
}

// Locked cameras and locked sources are hidden by default, so only A, labelled "A(gate)", and C0,
// shown by its caption "door" because ShowName is off, are listed. With locked items shown there
// are five rows (A, C0, C1, B, B's C0), and collapsing A removes its two camera rows, leaving
// three.
TEST_F(CamTreeTest, RowsAndTheirTexts) {
    TTestTreeServer* a = addDevice("A", 2);
    a->SetSLabel("gate");
    a->CamList[0]->Caption = "door";
    a->CamList[0]->ShowName = false;
    a->CamList[1]->SetLocked(true);
    TTestTreeServer* b = addDevice("B", 1);
    b->State = TServerState::ssLocked;
    auto rows = tree->VisibleRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(TCamTree::RowText(*rows[0].server), "A(gate)");
    EXPECT_EQ(TCamTree::RowText(*rows[1].cam), "door");
    tree->SetShowLockedCam(true);
    rows = tree->VisibleRows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(TCamTree::RowText(*rows[2].cam), "C1");
    a->Expanded = false;
    EXPECT_EQ(tree->VisibleRows().size(), 3u);
}

// AssignUser checks each camera against the predicate on the source and camera names. It removes
// the archive camera, which also clears the selection that pointed to it, locks every camera that
// is not allowed (state csLocked), and locks any source that has no allowed camera left.
TEST_F(CamTreeTest, AssignUserLocksWhatTheUserMayNotSeeAndDropsArchiveCameras) {
    TTestTreeServer* a = addDevice("A", 2);
    TTestTreeServer* one = addDevice("One", 1);
    auto arch = std::make_unique<TCam>("C0arch", "");
    arch->CType = TCamType::ctArchive;
    a->AddCam(std::move(arch));
    tree->SelectCam(a->CamList[2].get());
    // Allowed: A/C0 only.
    tree->AssignUser([](const std::string& s, const std::string& c) { return s == "A" && c == "C0"; });
    ASSERT_EQ(a->CamList.size(), 2u) << "the archive camera goes";
    EXPECT_EQ(tree->selectedCam(), nullptr);
    EXPECT_FALSE(a->CamList[0]->Locked());
    EXPECT_TRUE(a->CamList[1]->Locked());
    EXPECT_EQ(a->CamList[1]->State.load(), TCamState::csLocked);
    EXPECT_EQ(a->State, TServerState::ssOk) << "a source with an allowed camera stays";
    EXPECT_TRUE(one->CamList[0]->Locked());
    EXPECT_EQ(one->State, TServerState::ssLocked);
    // Hidden unless locked cameras are shown: A with its one allowed camera.
    EXPECT_EQ(tree->VisibleRows().size(), 2u);
    tree->SetShowLockedCam(true);
    // Five rows: A, C0, C1, One and One's C0.
    EXPECT_EQ(tree->VisibleRows().size(), 5u);
    // Another user who may see everything unlocks all again.
    const int before = view.draws;
    // A predicate that allows everything unlocks every camera and source again and causes at least
    // one more full redraw.
    tree->AssignUser([](const std::string&, const std::string&) { return true; });
    EXPECT_FALSE(a->CamList[1]->Locked());
    EXPECT_FALSE(one->CamList[0]->Locked());
    EXPECT_EQ(one->State, TServerState::ssOk);
    EXPECT_GT(view.draws, before);
}

TEST_F(CamTreeTest, CaptureFolderIsOnTheFirstDisk) {
    // The capture folder lies under the path of the first disk letter; with no letters at all it
    // is an empty string.
    tree->diskLetters = [] { return std::string("C"); };
    const auto c = platform::volumes().pathOf('C');
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(tree->CaptureFolder(), (*c / "_CaptureImage_").string());
    tree->diskLetters = [] { return std::string(); };
    EXPECT_EQ(tree->CaptureFolder(), "");
}

} // namespace
} // namespace k3
