// The DVR sources against the recorder simulator on loopback, through the
// real DVR network libraries: log-in and channel cameras, display, recording
// from a key frame, the sub stream, the pre-record ring's 1200 ms slots,
// snapshots, a failed first log-in retried, channel growth after a lost
// connection, the tree-file section byte by byte, AddDVR.
#include <gtest/gtest.h>

#include "common/ShortString.h"
#include "common/TimingSei.h"
#include "kits/dvr/testing/DvrSimProcess.h"
#include "korvan3/core/CamStruct.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/CameraTreeLock.h"
#include "korvan3/core/RecordControl.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/sources/boardcommon/testing/BoardTestEnv.h"
#include "korvan3/sources/dvr/DVRRecords.h"
#include "korvan3/sources/dvr/DahuaDVRServer.h"
#include "korvan3/sources/dvr/HikVisionDVRServer.h"

namespace k3 {
namespace {

using namespace std::chrono_literals;
using boardtest::BoardTestEnv;
using k3::testing::DvrSimProcess;

// Each test starts its own simulator process. Helpers such as tree, waitFor, recordFiles, readFile
// and boxList come from BoardTestEnv.
class DVRServerTest : public BoardTestEnv {
protected:
    void SetUp() override { BoardTestEnv::SetUp(); }
    // The servers are released before the simulator process stops, and the shared environment is
    // torn down last.
    void TearDown() override {
        dahua.reset();
        hik.reset();
        sim.reset();
        BoardTestEnv::TearDown();
    }
    // By default the simulator has 4 channels and serial SIM7. Extra arguments are appended after
    // these, and the tests expect a later --channels to win.
    void startSim(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--user", "op", "--password", "secret", "--serial", "SIM7",
                                         "--channels", "4", "--fps", "10", "--main-size", "320x240",
                                         "--sub-size", "176x144"};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<DvrSimProcess>(K3DVRSIM_BIN, args);
        ASSERT_TRUE(sim->start());
    }
    std::uint32_t port() const { return static_cast<std::uint32_t>(sim->port()); }
    // The lines the simulator printed up to now.
    std::vector<std::string> simLines() {
        // The ping round trip comes before the printed lines are collected.
        sim->command("ping");
        return sim->seen();
    }
    static bool hasLine(const std::vector<std::string>& lines, const std::string& l) {
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    }
    // A record file plays from its first picture: after the record-start SEI
    // only SPS, PPS and SEIs come before the first IDR picture.
    static bool startsAtKeyFrame(const std::vector<std::uint8_t>& file) {
        // If afterRecordStart returns a buffer of the same size, nothing was cut off, and the file
        // is treated as having no record-start SEI.
        const auto rest = afterRecordStart(file);
        if (rest.size() == file.size()) return false;
        bool sps = false, pps = false;
        // These are H.264 NAL unit types: 7 is SPS, 8 is PPS, 1 is a non-IDR slice and 5 is an IDR
        // slice.
        for (int t : nalTypes(rest)) {
            if (t == 7) sps = true;
            else if (t == 8) pps = true;
            else if (t == 1) return false;
            else if (t == 5) return sps && pps;
        }
        return false;
    }

    std::unique_ptr<DvrSimProcess> sim;
    boardtest::SurfaceCell cell;   // outlives the servers
    std::unique_ptr<TDahuaDVRServer> dahua;
    std::unique_ptr<THikVisionDVRServer> hik;
};

TEST_F(DVRServerTest, DahuaLogsInShowsRecordsFromAKeyFrameAndTakesBmpSnapshots) {
    startSim({"--channels", "16"});
    dahua = std::make_unique<TDahuaDVRServer>("Hall", "127.0.0.1", "op", "secret", port(), &tree);
    ASSERT_EQ(dahua->State, TServerState::ssOk);
    EXPECT_EQ(dahua->Name, "127.0.0.1");
    EXPECT_EQ(dahua->SLabel(), "Hall");
    EXPECT_EQ(dahua->BoardType, TBoardType::btDahuaDVR);
    // The expected serial is the simulator's SIM7 followed by the two-digit channel count; the
    // Hikvision test expects SIM704 for 4 channels.
    EXPECT_EQ(dahua->SerialNumber, "SIM716");
    ASSERT_EQ(dahua->CamList.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) {
        char name[8];
        // %.2zu zero-pads to two digits, so index 0 expects the name "01".
        std::snprintf(name, sizeof name, "%.2zu", i + 1);
        EXPECT_EQ(dahua->cam(i)->Name, name);
        EXPECT_EQ(dahua->cam(i)->Channel, static_cast<int>(i));
        EXPECT_EQ(dahua->cam(i)->CType, TCamType::ctDVR);
        EXPECT_FALSE(dahua->cam(i)->Connected()) << "no stream at construction";
    }
    // The detection label carries the zero-based channel (2), not the camera name "03".
    EXPECT_EQ(dahua->cam(2)->DetLabel, "_127.0.0.1_DVR\xC2\xA4" "2");

    TDVRCam* cam = dahua->cam(1);
    cam->Play(&cell);
    ASSERT_TRUE(cam->Connected());
    EXPECT_TRUE(waitFor([&] { return cell.surface.frameCount() > 2; }))
        << "the library draws the live picture into the cell";
    // cam(1) has channel 1, and the main stream is opened because no sub stream was asked for.
    EXPECT_TRUE(hasLine(simLines(), "STREAM 1 main"));

    cam->StartRec();
    ASSERT_TRUE(cam->Rec);
    EXPECT_EQ(cam->State, TCamState::csPlayWrite);
    std::this_thread::sleep_for(2500ms);
    cam->StopRec();
    EXPECT_FALSE(cam->Rec);
    const auto files = recordFiles();
    ASSERT_EQ(files.size(), 1u);
    // Recording ran for about 2.5 s at 10 fps; the file must hold more than 2000 bytes and start
    // at a key frame.
    const auto bytes = readFile(files[0]);
    EXPECT_GT(bytes.size(), 2000u);
    EXPECT_TRUE(startsAtKeyFrame(bytes));
    EXPECT_TRUE(cam->Connected()) << "still displayed";

    cam->screenShot();
    const std::string shot = cam->LastSnapshot();
    ASSERT_FALSE(shot.empty());
    // Snapshots are filed under capture folder / server name / camera name.
    EXPECT_EQ(std::filesystem::path(shot).parent_path(),
              std::filesystem::path(tree.captureFolder) / "127.0.0.1" / "02");
    EXPECT_EQ(std::filesystem::path(shot).extension(), ".bmp");
    const auto bmp = readFile(shot);
    // A BMP file has a 54-byte file and info header, so the picture data must follow it.
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');

    // The sub stream: the stream reopens with type 3 (the recorder's second stream).
    cam->SetSubChannel(true);
    EXPECT_TRUE(cam->Connected());
    EXPECT_TRUE(waitFor([&] { return hasLine(simLines(), "STREAM 1 sub"); })) << "the simulator reports the stream it opens";
    cam->Stop();
    EXPECT_FALSE(cam->Connected()) << "nothing needs the stream any more";
}

TEST_F(DVRServerTest, PreRecordRingAdvancesEvery1200Ms) {
    startSim();
    dahua = std::make_unique<TDahuaDVRServer>("Hall", "127.0.0.1", "op", "secret", port(), &tree);
    TDVRCam* cam = dahua->cam(0);
    ASSERT_NE(cam, nullptr);
    boardtest::FakeClock clock;
    cam->SetClock(&clock);
    cam->bufferingTime = 4;
    // Buffering alone opens the stream without any display, as the next check shows.
    cam->SetBuffered(true);
    ASSERT_TRUE(cam->Connected());
    // The ring's slot is checked against the clock when new data reaches the recorder, so each
    // check first waits for kept bytes to change.
    auto unitsArrive = [&] {
        const std::size_t kept = cam->Recorder().keptBytes();
        return waitFor([&] { return cam->Recorder().keptBytes() != kept; });
    };
    ASSERT_TRUE(unitsArrive());
    EXPECT_EQ(cam->Recorder().activeBuffer(), 0);
    clock.advance(1100);
    ASSERT_TRUE(unitsArrive());
    EXPECT_EQ(cam->Recorder().activeBuffer(), 0) << "1100 ms is within one slot";
    // The clock is now at 1100 + 200 = 1300 ms, past the 1200 ms slot boundary, so the ring moves
    // to buffer 1.
    clock.advance(200);
    ASSERT_TRUE(unitsArrive());
    EXPECT_EQ(cam->Recorder().activeBuffer(), 1);
    cam->SetBuffered(false);
    EXPECT_FALSE(cam->Connected());
    // The fake clock is detached before it goes out of scope.
    cam->SetClock(nullptr);
}

TEST_F(DVRServerTest, FailedFirstLoginIsRetriedAndNewChannelsGetCamerasAfterALostConnection) {
    // --refuse 1 makes the simulator refuse the first log-in, so construction ends in ssError with
    // no cameras.
    startSim({"--refuse", "1"});
    dahua = std::make_unique<TDahuaDVRServer>("Yard", "127.0.0.1", "op", "secret", port(), &tree);
    EXPECT_EQ(dahua->State, TServerState::ssError);
    EXPECT_TRUE(dahua->CamList.empty());
    // Re-login attempts happen only while the check state is on.
    dahua->SetCheckState(true);
    ASSERT_TRUE(waitFor([&] { return dahua->State == TServerState::ssOk; }, 9000)) << "re-login after about 5 s";
    ASSERT_EQ(dahua->CamList.size(), 4u);

    TDVRCam* cam = dahua->cam(3);
    cam->Play(&cell);
    ASSERT_TRUE(waitFor([&] { return cell.surface.frameCount() > 0; }));

    // The recorder now has 8 channels and drops its connections.
    EXPECT_EQ(sim->command("channels 8"), "OK channels 8");
    EXPECT_EQ(sim->command("drop"), "OK drop");
    ASSERT_TRUE(waitFor([&] { return dahua->State == TServerState::ssError; }, 4000));
    // Every camera goes to csRefresh while the server is disconnected.
    for (const auto& c : dahua->CamList) EXPECT_EQ(c->State, TCamState::csRefresh);
    ASSERT_TRUE(waitFor([&] { return dahua->State == TServerState::ssOk; }, 9000));
    ASSERT_EQ(dahua->CamList.size(), 8u);
    EXPECT_EQ(dahua->ChannelCount.load(), 8);
    for (std::size_t i = 4; i < 8; ++i) {
        // Prefixing "0" fits only single-digit numbers; here i + 1 runs from 5 to 8, giving "05"
        // to "08".
        EXPECT_EQ(dahua->cam(i)->Name, "0" + std::to_string(i + 1));
        EXPECT_EQ(dahua->cam(i)->Channel, static_cast<int>(i));
    }
    EXPECT_EQ(cam->State, TCamState::csPlay) << "csRefresh replaced by the state that fits";
    // The open stream was reopened on the new log-in: pictures flow again.
    const auto shown = cell.surface.frameCount();
    EXPECT_TRUE(waitFor([&] { return cell.surface.frameCount() > shown + 2; }));
    dahua->SetCheckState(false);
}

TEST_F(DVRServerTest, HikvisionRecordsThroughItsDataEntryAndRelogsIn) {
    startSim();
    hik = std::make_unique<THikVisionDVRServer>("Gate", "127.0.0.1", "op", "secret", port(), &tree);
    ASSERT_EQ(hik->State, TServerState::ssOk);
    ASSERT_EQ(hik->CamList.size(), 4u);
    EXPECT_EQ(hik->SerialNumber, "SIM704");
    // makeCam creates only THikVisionDVRCam, so the downcast matches the object.
    auto* cam = static_cast<THikVisionDVRCam*>(hik->cam(2));
    EXPECT_EQ(cam->CType, TCamType::ctHikVisionDVR);
    // Zero-based channel 2 becomes the library's 1-based channel 3.
    EXPECT_EQ(cam->ClientInfo.lChannel, 3);
    cam->StartRec();
    ASSERT_TRUE(cam->Rec);
    ASSERT_TRUE(cam->Connected());
    std::this_thread::sleep_for(2000ms);
    cam->StopRec();
    // Recording alone opened the stream, so stopping the recording closes it. In the Dahua test,
    // Play kept the stream open.
    EXPECT_FALSE(cam->Connected());
    const auto files = recordFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(startsAtKeyFrame(readFile(files[0]))) << "recording a Hikvision camera really records";

    hik->SetCheckState(true);
    EXPECT_EQ(sim->command("drop"), "OK drop");
    ASSERT_TRUE(waitFor([&] { return hik->State == TServerState::ssError; }, 4000));
    ASSERT_TRUE(waitFor([&] { return hik->State == TServerState::ssOk; }, 9000));
    hik->SetCheckState(false);
}

TEST_F(DVRServerTest, TreeFileSectionIsByteExactAndReadsBack) {
    startSim();
    dahua = std::make_unique<TDahuaDVRServer>("Hall", "127.0.0.1", "op", "secret", port(), &tree);
    ASSERT_EQ(dahua->CamList.size(), 4u);
    // These values all land in the saved section, and the checks below read them back.
    dahua->cam(1)->SetSubChannel(true);
    dahua->cam(1)->AfterRecValue = 9;
    dahua->cam(1)->RecPlan.bytes[5] = 0x5A;
    dahua->Selected = true;
    dahua->SetCheckState(true);
    TTreeWriter w;
    dahua->Save(w);
    dahua->SetCheckState(false);
    const std::vector<std::uint8_t>& b = w.bytes();
    // Each camera takes a TCamStruct plus 336 more bytes, and the record plan lives in those extra
    // bytes.
    ASSERT_EQ(b.size(), TServerHeader::kSize + TDVRRecord::kSize + 4 * (TCamStruct::kSize + 336));
    const TServerHeader h = TServerHeader::fromBytes(std::span<const std::uint8_t, TServerHeader::kSize>(b.data(), TServerHeader::kSize));
    // 7 is the value saved for the Dahua board type.
    EXPECT_EQ(h.BoardType, 7);
    EXPECT_EQ(h.CamCount, 4);
    EXPECT_TRUE(h.CheckState);
    EXPECT_EQ(b[serverheader::Selected], 1) << "byte 46 holds Selected";
    const std::uint8_t* rec = b.data() + TServerHeader::kSize;
    // Strings are stored with a length byte first: the address at 0 and 1, the user at 26 and 27,
    // the password at 47 and 48, then the port as a little-endian 32-bit value at 68 to 71.
    EXPECT_EQ(rec[0], 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 1), 9), "127.0.0.1");
    EXPECT_EQ(rec[26], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 27), 2), "op");
    EXPECT_EQ(rec[47], 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 48), 6), "secret");
    EXPECT_EQ(rec[68] | rec[69] << 8 | rec[70] << 16 | rec[71] << 24, static_cast<int>(port()));
    // One whole camera block is skipped, landing on the second camera, named "02".
    const std::uint8_t* cam2 = rec + TDVRRecord::kSize + TCamStruct::kSize + 336;
    const TCamStruct cs = TCamStruct::fromBytes(std::span<const std::uint8_t, TCamStruct::kSize>(cam2, TCamStruct::kSize));
    EXPECT_EQ(cs.Name, "02");
    EXPECT_EQ(cs.SLabel, "Hall") << "the server's label";
    EXPECT_EQ(cs.CType, TCamType::ctDVR);
    EXPECT_TRUE(cs.subChannel);
    EXPECT_EQ(cs.arTime, 9);
    // Offset 5 in the extra block matches RecPlan.bytes[5] set above.
    EXPECT_EQ(cam2[TCamStruct::kSize + 5], 0x5A);

    // Read back (the tree loader has read the tag byte).
    TTreeReader r(b);
    auto back = std::make_unique<TDahuaDVRServer>(r);
    ASSERT_EQ(back->CamList.size(), 4u);
    // Selected is saved as 1 but not restored on reading, while the check state is restored.
    EXPECT_FALSE(back->Selected);
    EXPECT_TRUE(back->CheckState());
    EXPECT_EQ(back->SLabel(), "Hall");
    EXPECT_TRUE(back->cam(1)->SubChannel());
    EXPECT_EQ(back->cam(1)->AfterRecValue, 9);
    EXPECT_EQ(back->cam(1)->RecPlan.bytes[5], 0x5A);
    back.reset();

    // A camera record of another kind stops the reading.
    std::vector<std::uint8_t> bad = b;
    // The first camera's type byte is overwritten, so reading stops at camera "01".
    bad[TServerHeader::kSize + TDVRRecord::kSize + camstruct::CType] = static_cast<std::uint8_t>(TCamType::ctNetHik);
    TTreeReader r2(bad);
    EXPECT_THROW(TDahuaDVRServer{r2}, TreeReadError);
    ASSERT_FALSE(boxList().empty());
    EXPECT_EQ(boxList().back(), "|Incorrect cam at DVR! 01");
}

TEST_F(DVRServerTest, OfflineRecorderKeepsItsStoredCameras) {
    startSim();
    dahua = std::make_unique<TDahuaDVRServer>("Hall", "127.0.0.1", "op", "secret", port(), &tree);
    dahua->cam(3)->RecPlan.bytes[0] = 7;
    TTreeWriter w;
    dahua->Save(w);
    dahua.reset();
    sim->stop();
    TTreeReader r(w.bytes());
    // The simulator is down, so log-in fails, yet the cameras stored in the section are still
    // built.
    TDahuaDVRServer offline(r);
    EXPECT_EQ(offline.State, TServerState::ssError);
    ASSERT_EQ(offline.CamList.size(), 4u);
    EXPECT_EQ(offline.cam(3)->RecPlan.bytes[0], 7);
    TTreeWriter again;
    offline.Save(again);
    // An equal size shows all four stored camera blocks are written again.
    EXPECT_EQ(again.bytes().size(), w.bytes().size()) << "the next save keeps them";
}

TEST_F(DVRServerTest, AddDVRRefusesADuplicateAddress) {
    startSim();
    TCamTree camTree;
    TDVRServer* first = AddDVR(camTree, "One", "127.0.0.1", "op", "secret", port(), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->CheckState());
    EXPECT_EQ(first->CamList.size(), 4u);
    // A second server at the same address is refused: AddDVR returns nullptr, the tree keeps one
    // server, and the message box names the address.
    EXPECT_EQ(AddDVR(camTree, "Two", "127.0.0.1", "op", "secret", port(), 1), nullptr);
    EXPECT_EQ(camTree.ServerList().size(), 1u);
    ASSERT_FALSE(boxList().empty());
    EXPECT_NE(boxList().back().find("127.0.0.1"), std::string::npos);
}

} // namespace
} // namespace k3
