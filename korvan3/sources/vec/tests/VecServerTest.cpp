// TVecServer, TVecCam and TVecSubCam on the simulated VEC boards: model
// names, ports and labels of the VEC kind, recording, serving, sub-streams,
// pictures for add-ons, the tree file and its "Incorrect cam" failure.
#include <gtest/gtest.h>

#include <random>

#include "kits/boards/BoardSim.h"
#include "korvan3/core/CamStruct.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/RecordControl.h"
#include "korvan3/core/SimpleCam.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/sources/boardcommon/BoardRecords.h"
#include "korvan3/sources/boardcommon/testing/BoardTestEnv.h"
#include "korvan3/sources/boardcommon/testing/WireClient.h"
#include "korvan3/sources/vec/VecCam.h"
#include "korvan3/sources/vec/VecServer.h"

namespace k3 {
namespace {

using boardtest::BoardTestEnv;
using namespace std::chrono_literals;

// Draws uniformly from [20000, 45000], with a generator seeded once per process. Nothing probes
// whether the port is in use.
int freePort() {
    static std::mt19937 rng(std::random_device{}());
    return std::uniform_int_distribution<int>(20000, 45000)(rng);
}

// setRightsCheck installs a process-wide check, so TearDown clears it. Otherwise the lambda of one
// test would still judge logins in later tests.
class VecServerTest : public BoardTestEnv {
protected:
    void TearDown() override {
        TBoardServer::setRightsCheck(nullptr);
        BoardTestEnv::TearDown();
    }
};

// The cases cover listed codes, unlisted codes (20 and 0) and -1, each taking a different branch
// of the switch.
TEST_F(VecServerTest, BoardModelNamesFollowTheTable) {
    struct Case { int type; const char* name; } cases[] = {
        {17, "DHVEC0404"}, {20, "Uncnown board"}, {-1, "INVALID_BOARD_TYPE"}, {26, "DHVEC0804LA"},
        {39, "DHVEC8004HB"}, {0, "Uncnown board"}};
    for (const auto& k : cases) EXPECT_EQ(VecBoardName(k.type), k.name) << k.type;
}

// One board with four channels of type 17, so the source is named "DHVEC0404". Names are one-based
// ("01".."04"), while VecIndex and the label suffix are zero-based.
TEST_F(VecServerTest, ChannelsBecomeVecCamerasOfTheBoardModel) {
    writeBoards("VEC", 1, 4, 17);
    TVecServer s(&tree);
    EXPECT_EQ(s.Name, "DHVEC0404");
    EXPECT_EQ(s.BoardType, TBoardType::btVEC);
    EXPECT_EQ(s.Port, 5060);
    ASSERT_EQ(s.CamList.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        auto* cam = dynamic_cast<TVecCam*>(s.CamList[static_cast<std::size_t>(i)].get());
        ASSERT_NE(cam, nullptr);
        EXPECT_EQ(cam->Name, "0" + std::to_string(i + 1));
        EXPECT_EQ(cam->DetLabel, "_VecIndex\u00A4" + std::to_string(i));
        EXPECT_EQ(cam->VecIndex(), i);
        EXPECT_EQ(cam->CType, TCamType::ctVecBordCam);
        EXPECT_EQ(cam->State.load(), TCamState::csNone);
    }
}

// With zero boards written, the source exists but reports ssError and builds no cameras.
TEST_F(VecServerTest, WithoutBoardsTheSourceIsInError) {
    writeBoards("VEC", 0, 4, 17);
    TVecServer s(&tree);
    EXPECT_EQ(s.State, TServerState::ssError);
    EXPECT_TRUE(s.CamList.empty());
}

// The test waits until more than 20000 bytes are written, so the file holds at least the header
// and a key frame. Type 18 puts "DHVEC0804" into the file name.
TEST_F(VecServerTest, RecordingWritesTheHeaderFirstAndPlays) {
    writeBoards("VEC", 1, 2, 18);
    TVecServer s(&tree);
    TBoardCam& c = *s.mainCam(0);
    c.StartRec(TRecType::rtManual);
    ASSERT_TRUE(c.Rec);
    ASSERT_TRUE(waitFor([&] { return c.Recorder().filePosition() > 20000; }));
    c.StopRec(TRecType::rtManual);
    const auto files = recordFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(startsWithHeaderAndKeyFrame(readFile(files[0]), c.HeaderCopy()));
    EXPECT_NE(files[0].string().find("DHVEC0804"), std::string::npos);
}

// The check accepts only user "op" with password "pw" on camera "01" of "DHVEC0404". Clients send
// the credentials as "user|password", and changing only the password is refused.
TEST_F(VecServerTest, ServingStartsTheMainCaptureNotTheSubCaptureAndChecksTheClient) {
    writeBoards("VEC", 1, 2, 17);
    TVecServer s(&tree);
    s.Port = freePort();
    TBoardServer::setRightsCheck([](const std::string& user, const std::string& password, const std::string& cam,
                                    const std::string& server, const std::string&, const std::string&) {
        return user == "op" && password == "pw" && cam == "01" && server == "DHVEC0404";
    });
    s.SetServer(true);
    ASSERT_TRUE(s.Server());
    EXPECT_TRUE(s.mainCam(0)->CaptureRunning());
    EXPECT_EQ(s.subCam(0), nullptr);
    boardtest::WireClient ok;
    ASSERT_TRUE(ok.connect(s.Port));
    ASSERT_TRUE(ok.login(0, 0, "01", "op|pw"));
    EXPECT_EQ(ok.loginResult(), boards::wire::kLoginAccepted);
    boardtest::WireClient refused;
    ASSERT_TRUE(refused.connect(s.Port));
    ASSERT_TRUE(refused.login(0, 0, "01", "op|nope"));
    EXPECT_EQ(refused.loginResult(), boards::wire::kLoginRefused);

    // A sub-stream camera joins serving with its own capture.
    auto& main = static_cast<TVecCam&>(*s.mainCam(0));
    // Turning the sub-channel on creates a camera named "01a" with label "_VecS¤0" and starts its
    // capture. The same login with second argument 1 is then accepted.
    main.SetSubChannel(true);
    auto* sub = dynamic_cast<TVecSubCam*>(main.SubCam);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->Name, "01a");
    EXPECT_EQ(sub->DetLabel, "_VecS\u00A40");
    EXPECT_EQ(sub->CType, TCamType::ctVecSubChannel);
    EXPECT_TRUE(sub->CaptureRunning());
    boardtest::WireClient subClient;
    ASSERT_TRUE(subClient.connect(s.Port));
    ASSERT_TRUE(subClient.login(0, 1, "01", "op|pw"));
    EXPECT_EQ(subClient.loginResult(), boards::wire::kLoginAccepted);
    main.SetSubChannel(false);
    // Turning serving off stops the main capture started by serving.
    s.SetServer(false);
    EXPECT_FALSE(s.mainCam(0)->CaptureRunning());
}

// Calling SetImgStream(true) twice must leave one stream on. Once the server's scope ends, the
// kind's current is cleared and no picture arrives during the next 200 ms.
TEST_F(VecServerTest, ImageStreamSwitchesOnceAndGoesOffWithTheServer) {
    writeBoards("VEC", 1, 1, 17);
    std::atomic<int> pictures{0};
    {
        TVecServer s(&tree);
        TBoardCam& c = *s.mainCam(0);
        c.EnsureSimpleCam().AddReceiver(
            [&](std::int32_t, const std::uint8_t*, std::int32_t, std::int32_t, std::int32_t, const void*,
                std::int32_t) { ++pictures; });
        c.SetImgStream(true);
        c.SetImgStream(true);
        EXPECT_TRUE(c.ImgStream());
        ASSERT_TRUE(waitFor([&] { return pictures >= 2; }));
    }
    EXPECT_EQ(vecBoardKind().current, nullptr);
    const int seen = pictures;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(pictures.load(), seen) << "no picture after the server is gone";
}

TEST_F(VecServerTest, TreeFileRoundTripAndAForeignCamera) {
    writeBoards("VEC", 1, 2, 17);
    std::vector<std::uint8_t> saved;
    {
        TVecServer s(&tree);
        static_cast<TVecCam&>(*s.mainCam(1)).SetSubChannel(true);
        s.mainCam(0)->SetfrRate(15);
        TTreeWriter w;
        s.Save(w);
        saved = w.bytes();
    }
    // The header is checked through its own parser; the camera bytes below are read at fixed
    // offsets.
    EXPECT_EQ(TServerHeader::fromBytes(std::span<const std::uint8_t, 56>(saved.data(), 56)).BoardType, 2);
    // The bytes where the tree file's tables put them: after the 56-byte
    // header and the 152-byte serving record, per camera 120 bytes of camera,
    // 120 of channel (number, Threshold, iGrade, FfrRate) and 336 of plan.
    auto i32 = [&](std::size_t at) {
        // Assembles a little-endian int32. The top byte is cast to uint32 so the shift by 24
        // cannot overflow a signed int.
        return static_cast<std::int32_t>(saved[at] | saved[at + 1] << 8 | saved[at + 2] << 16 |
                                         static_cast<std::uint32_t>(saved[at + 3]) << 24);
    };
    // Worked offsets: main0 = 56 + 152 = 208, main1 = 208 + 576 = 784 and sub1 = 784 + 576 = 1360,
    // for 1936 bytes in all. Camera 1's sub-stream follows its main camera.
    const std::size_t main0 = 56 + 152, main1 = main0 + 576, sub1 = main1 + 576;
    ASSERT_EQ(saved.size(), sub1 + 576);
    EXPECT_EQ(saved[main0 + 65], 4);                 // ctVecBordCam
    EXPECT_EQ(i32(main0 + 120), 0);                  // channel number
    EXPECT_EQ(i32(main0 + 124), 89);                 // Threshold
    EXPECT_EQ(i32(main0 + 128), 1);                  // iGrade
    EXPECT_EQ(i32(main0 + 132), 15);                 // FfrRate
    EXPECT_EQ(saved[main1 + 116], 1);                // subChannel
    EXPECT_EQ(i32(main1 + 120), 1);
    EXPECT_EQ(saved[sub1 + 65], 8);                  // ctVecSubChannel
    EXPECT_EQ(i32(sub1 + 120), 1);
    {
        // Reading gives three cameras (two main and one sub), and saving again must reproduce
        // every byte.
        TTreeReader r(saved);
        TVecServer s(r);
        EXPECT_EQ(s.CamList.size(), 3u);
        EXPECT_EQ(s.mainCam(0)->frRate(), 15);
        ASSERT_NE(s.subCam(1), nullptr);
        TTreeWriter again;
        s.Save(again);
        EXPECT_EQ(again.bytes(), saved);
    }
    // The first camera starts right after the header and the serving record. Overwriting its CType
    // with a foreign type makes the reader throw and show the error text followed by the camera
    // name "01".
    const std::size_t first = TServerHeader::kSize + TBoardServingRecord::kSize;
    saved[first + camstruct::CType] = static_cast<std::uint8_t>(TCamType::ctHikBordCam);
    TTreeReader r(saved);
    EXPECT_THROW(TVecServer s(r), TreeReadError);
    ASSERT_EQ(boxList().size(), 1u);
    EXPECT_EQ(boxList()[0], "|Incorrect cam at VecBoard Server! \n01");
}

// The first addBord succeeds and the second VEC source is refused. Both registrations are removed
// afterwards so later tests start without them.
TEST_F(VecServerTest, TheCameraTreeKeepsOneVecSource) {
    writeBoards("VEC", 1, 1, 17);
    registerVecBoards();
    TCamTree t;
    ASSERT_NE(t.addBord("VEC", "", TBoardType::btVEC), nullptr);
    EXPECT_EQ(t.addBord("VEC2", "", TBoardType::btVEC), nullptr);
    TCamTree::unregisterBoardCreator(TBoardType::btVEC);
    unregisterSourceReader(TBoardType::btVEC);
}

} // namespace
} // namespace k3
