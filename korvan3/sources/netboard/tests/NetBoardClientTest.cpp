// Station A serves four simulated DS-40xx channels; station B's network
// board client shows and records them over loopback: logins per channel,
// pictures in the cell and to an add-on's receiver, recordings through the
// shared protocol that play and are listed with their durations, A gone and
// back, a refused password.
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>

#include "common/LittleEndian.h"
#include "korvan3/core/CamStruct.h"
#include "korvan3/core/RecordControl.h"
#include "korvan3/core/SimpleCam.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/core/testing/RecordFiles.h"
#include "korvan3/sources/netboard/ConnectionTable.h"
#include "korvan3/sources/netboard/DahuaNetBoardClient.h"
#include "korvan3/sources/vec/VecServer.h"
#include "korvan3/sources/netboard/NetBoardRecords.h"
#include "korvan3/sources/netboard/tests/NetBoardTestEnv.h"

namespace k3 {
namespace {

using netboardtest::NetBoardTestEnv;
using namespace std::chrono_literals;

class NetBoardClientTest : public NetBoardTestEnv {};

TEST_F(NetBoardClientTest, FourServedChannelsBecomeCamerasThatLogInPerChannel) {
    serve(4);
    connect();
    EXPECT_EQ(client->State, TServerState::ssOk);
    EXPECT_EQ(client->BoardType, TBoardType::btNetHik);
    EXPECT_EQ(client->Name, "127.0.0.1");
    ASSERT_EQ(client->CamList.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        TNetBoardClientCam* cam = client->cam(static_cast<std::size_t>(i));
        const std::string name = "0" + std::to_string(i + 1);
        EXPECT_EQ(cam->Name, name);
        EXPECT_EQ(cam->chName, name);
        EXPECT_EQ(cam->chLoginPass, "user|pass");
        EXPECT_EQ(cam->ch_IP, "127.0.0.1");
        EXPECT_EQ(cam->channel, i);
        EXPECT_EQ(cam->CType, TCamType::ctNetHik);
        EXPECT_EQ(cam->DetLabel, "127.0.0.1_NetHik\u00A4" + std::to_string(i));
        EXPECT_EQ(cam->ConnectionHandle(), -1);   // nothing needs a connection yet
    }
    client->SetCheckState(true);
    ASSERT_TRUE(waitFor([&] { return allAlive(); }, 8000));
    const auto logins = seenList();
    for (const char* expected : {"01/user|pass", "02/user|pass", "03/user|pass", "04/user|pass"})
        EXPECT_NE(std::find(logins.begin(), logins.end(), expected), logins.end()) << expected;
    for (const auto& c : client->CamList) EXPECT_EQ(c->State.load(), TCamState::csNone);
}

TEST_F(NetBoardClientTest, ShownInTheCellAndRecordedFilesPlayAndAreListed) {
    serve(4);
    connect();
    client->SetCheckState(true);
    boardtest::SurfaceCell cell;
    client->cam(0)->Play(&cell);
    EXPECT_TRUE(client->cam(0)->Displayed);
    ASSERT_TRUE(waitFor([&] { return allAlive() && cell.surface.canvas().frameCount() > 0; }, 8000));
    for (const auto& c : client->CamList) c->StartRec(TRecType::rtManual);
    for (const auto& c : client->CamList) ASSERT_TRUE(c->Rec);
    run(3500);
    for (const auto& c : client->CamList) c->StopRec(TRecType::rtManual);
    const auto files = recordFiles();
    ASSERT_EQ(files.size(), 4u);
    for (const auto& f : files) {
        const auto bytes = readFile(f);
        ASSERT_GT(bytes.size(), 4u);
        // The record-start unit, then the stream header the library
        // delivered, then the stream plays from a key frame.
        const std::string head(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 256));
        EXPECT_NE(head.find("4HKH"), std::string::npos) << f;
        const auto types = nalTypes(bytes);
        EXPECT_NE(std::find(types.begin(), types.end(), 5), types.end()) << f;
    }
    for (const auto& c : client->CamList) {
        const auto list = records(*c);
        ASSERT_EQ(list.size(), 1u) << c->Name;
        EXPECT_GE(seconds(list[0]), 2u) << c->Name;
        EXPECT_LE(seconds(list[0]), 5u) << c->Name;
    }
    client->cam(0)->Stop();
    EXPECT_FALSE(client->cam(0)->Displayed);
}

// The serving side's encoders number every unit they hand out: four channels
// recorded over the network, with the pre-record ring copied at the start and
// files rotated on the way, hold every number from their first unit to their
// last, once and in order.
TEST_F(NetBoardClientTest, FourChannelsRecordedOverTheNetworkLoseNoUnit) {
    serve(4);
    connect();
    client->SetCheckState(true);
    ASSERT_TRUE(waitFor([&] { return allAlive(); }, 8000));
    for (const auto& c : client->CamList) {
        c->SetBuffered(true);
        testing::setFileLimForTest(*c, 16 << 10);   // a rotation at every key frame
    }
    // The ring has moved on to its second slot: it holds a second of units.
    ASSERT_TRUE(waitFor(
        [&] {
            return std::all_of(client->CamList.begin(), client->CamList.end(),
                               [](const auto& c) { return c->Recorder().activeBuffer() > 0; });
        },
        8000));
    for (const auto& c : client->CamList) c->StartRec(TRecType::rtManual);
    for (const auto& c : client->CamList) ASSERT_TRUE(c->Rec);
    // Until every camera's recording has been rotated twice.
    ASSERT_TRUE(waitForRecordFiles(4, 3, 20000));
    for (const auto& c : client->CamList) c->StopRec(TRecType::rtManual);
    expectEveryNumberedUnitRecorded(4, 24);
}

// Decoded pictures of a served channel reach an add-on's receiver; a snapshot
// that started the picture stream leaves it on once a receiver wants it.
TEST_F(NetBoardClientTest, PicturesReachAddonReceiversAndASnapshotLeavesThemOn) {
    serve(4);
    connect();
    client->SetCheckState(true);
    ASSERT_TRUE(waitFor([&] { return allAlive(); }, 8000));
    TNetBoardClientCam* cam = client->cam(0);
    ASSERT_FALSE(cam->ImgStream());
    cam->screenShot();   // the stream runs for the snapshot only
    std::atomic<int> pictures{0};
    cam->EnsureSimpleCam().AddReceiver([&](std::int32_t, const std::uint8_t* buf, std::int32_t size, std::int32_t w,
                                           std::int32_t h, const void*, std::int32_t) {
        if (buf && w > 0 && h > 0 && size == w * h * 3 / 2) ++pictures;
    });
    ASSERT_TRUE(waitFor([&] { return !cam->LastSnapshot().empty() && pictures > 0; }, 8000));
    const int seen = pictures;
    EXPECT_TRUE(waitFor([&] { return pictures > seen + 5; }, 5000));
    EXPECT_TRUE(cam->ImgStream());
}

TEST_F(NetBoardClientTest, ServingStationGoneEndsRecordingsAndItsReturnReconnects) {
    serve(2);
    connect();
    client->SetCheckState(true);
    ASSERT_TRUE(waitFor([&] { return allAlive(); }, 8000));
    TNetBoardClientCam* cam = client->cam(0);
    cam->StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam->Rec);
    run(1500);
    station->SetServer(false);
    // About a second of silence: csError, the recording ends.
    ASSERT_TRUE(waitFor([&] { return cam->State == TCamState::csError && !cam->Rec; }, 4000));
    EXPECT_FALSE(cam->Alive);
    const auto ended = records(*cam);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_GE(seconds(ended[0]), 1u);
    const auto events = tree.eventList();
    EXPECT_NE(std::find(events.begin(), events.end(), "10|127.0.0.1 01"), events.end());
    // A serves again: B reconnects by itself (at most every 5 s) and the
    // first packet brings the camera back.
    station->SetServer(true);
    ASSERT_TRUE(station->Server());
    ASSERT_TRUE(waitFor([&] { return cam->Alive && cam->State == TCamState::csNone; }, 9000));
    EXPECT_FALSE(cam->Rec);   // a recording is not restarted
}

// A cell that notes every call that reaches it off the user-interface thread.
class UiThreadCell : public boardtest::SurfaceCell {
public:
    void SetNoSignal(bool value) override {
        note();
        boardtest::SurfaceCell::SetNoSignal(value);
    }
    void SetNoSignal_async(bool value) override {
        note();
        boardtest::SurfaceCell::SetNoSignal_async(value);
    }
    std::atomic<int> offThread{0};

private:
    void note() {
        if (!platform::dispatcher()->inDispatchThread()) ++offThread;
    }
};

TEST_F(NetBoardClientTest, TheSignalStateReachesTheCellOnlyOnTheUserInterfaceThread) {
    // The check thread notices the silence and the library's thread the
    // data that comes back; the cell may go meanwhile on the user-interface
    // thread, so neither of them may touch it.
    serve(1);
    connect();
    client->SetCheckState(true);
    UiThreadCell cell;
    TNetBoardClientCam* cam = client->cam(0);
    cam->Play(&cell);
    ASSERT_TRUE(waitFor([&] { return cam->Alive.load(); }, 8000));
    station->SetServer(false);
    ASSERT_TRUE(waitFor([&] { return cell.noSignal.load(); }, 4000));
    station->SetServer(true);
    ASSERT_TRUE(waitFor([&] { return cam->Alive && !cell.noSignal; }, 9000));
    EXPECT_EQ(cell.offThread.load(), 0);
    cam->Stop();
}

// The disk under a remote channel's record file fills up: the recording ends
// as a stop does (index entry closed, event 3, icons), the log says why, and
// the channel stays connected.
TEST_F(NetBoardClientTest, AWriteErrorEndsTheRecordingVisibly) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "/dev/full missing";
    serve(1);
    connect();
    client->SetCheckState(true);
    ASSERT_TRUE(waitFor([&] { return allAlive(); }, 8000));
    TNetBoardClientCam* cam = client->cam(0);
    cam->StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam->Rec);
    ASSERT_NO_FATAL_FAILURE(fillDiskAndExpectRecordingEnd(*cam));
    EXPECT_EQ(cam->State, TCamState::csNone);
    EXPECT_NE(cam->ConnectionHandle(), -1) << "the signal watch keeps the connection";
}

TEST_F(NetBoardClientTest, AWrongPasswordIsRefusedByTheServingStationsUsers) {
    serve(2);
    connect("user", "wrong");
    ASSERT_EQ(client->CamList.size(), 2u);   // the channel count needs no login
    client->SetCheckState(true);
    ASSERT_TRUE(waitFor([&] {
        const auto s = seenList();
        return std::find(s.begin(), s.end(), "01/user|wrong") != s.end();
    }));
    ASSERT_TRUE(waitFor([&] { return client->cam(0)->State == TCamState::csError; }, 4000));
    EXPECT_FALSE(client->cam(0)->Alive);
    client->cam(0)->StartRec(TRecType::rtManual);
    EXPECT_FALSE(client->cam(0)->Rec);   // a camera in error does not record
    EXPECT_TRUE(recordFiles().empty());
}

TEST_F(NetBoardClientTest, HeaderPacketsReplaceTheHeaderAndShortPacketsAreDropped) {
    serve(1);
    connect();
    TNetBoardClientCam* cam = client->cam(0);
    cam->SetBuffered(true);   // a connection without the signal watch
    ASSERT_TRUE(waitFor([&] { return cam->Alive && !cam->HeaderCopy().empty(); }, 8000));
    const std::int32_t handle = cam->ConnectionHandle();
    ASSERT_GE(handle, 0);
    station->SetServer(false);   // only the test's packets from here on
    run(100);
    const std::uint8_t imkh[] = {'I', 'M', 'K', 'H', 1, 2, 3};
    cam->last_tick = 5;
    THikNetBoardClientCam::HikDataCallback(handle, reinterpret_cast<const char*>(imkh), sizeof imkh);
    EXPECT_EQ(cam->HeaderCopy(), std::vector<std::uint8_t>(imkh, imkh + sizeof imkh));
    EXPECT_EQ(cam->last_tick.load(), 5u);   // a header is no sign of life
    const std::uint8_t tiny[] = {0, 0, 1};
    THikNetBoardClientCam::HikDataCallback(handle, reinterpret_cast<const char*>(tiny), sizeof tiny);
    EXPECT_EQ(cam->last_tick.load(), 5u);
    const std::uint8_t data[] = {0, 0, 0, 1, 0x41, 9};
    THikNetBoardClientCam::HikDataCallback(handle, reinterpret_cast<const char*>(data), sizeof data);
    EXPECT_NE(cam->last_tick.load(), 5u);
    // A stream type change forgets the header and reopens the connection.
    cam->SetStreamType(1);
    EXPECT_TRUE(cam->HeaderCopy().empty());
    EXPECT_EQ(cam->StreamType(), 1);
    EXPECT_EQ(cam->ci.m_nImgFormat, 1);
}

TEST_F(NetBoardClientTest, TreeSectionIsByteExactAndReadsBackByPosition) {
    serve(4);
    connect();
    client->SetSLabel("Office");
    client->cam(1)->SetStreamType(1);
    client->cam(2)->RecPlan.bytes[7] = 0x5A;
    TTreeWriter w;
    client->Save(w);
    const auto& b = w.bytes();
    ASSERT_EQ(b.size(), TServerHeader::kSize + TNetClientRecord::kSize + 4 * (TCamStruct::kSize + 1 + 336));
    const std::size_t rec = TServerHeader::kSize;
    EXPECT_EQ(b[rec + netclientrec::UserName], 4);
    EXPECT_EQ(std::string(b.begin() + rec + 1, b.begin() + rec + 5), "user");
    EXPECT_EQ(b[rec + netclientrec::PassWord], 4);
    EXPECT_EQ(std::string(b.begin() + rec + 22, b.begin() + rec + 26), "pass");
    EXPECT_EQ(b[rec + netclientrec::Address], 9);
    EXPECT_EQ(loadLE<std::int32_t>(b.data() + rec + netclientrec::port), port);
    const std::size_t cam1 = rec + TNetClientRecord::kSize + (TCamStruct::kSize + 337);
    EXPECT_EQ(b[cam1 + TCamStruct::kSize], 1);   // the stream type byte
    EXPECT_EQ(b[TServerHeader::kSize + serverheader::BoardType - TServerHeader::kSize], 3);

    // Read back: the same bytes again.
    TTreeReader r(b);
    THikNetBoardClient back(r);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(back.SLabel(), "Office");
    ASSERT_EQ(back.CamList.size(), 4u);
    EXPECT_EQ(back.cam(1)->StreamType(), 1);
    EXPECT_EQ(back.cam(2)->RecPlan.bytes[7], 0x5A);
    TTreeWriter again;
    back.Save(again);
    EXPECT_EQ(again.bytes(), b);
}

TEST_F(NetBoardClientTest, SixStoredCamerasAgainstFourServedAndStreamTypeTwo) {
    serve(6);
    connect();
    client->cam(5)->RecPlan.bytes[0] = 0x11;
    TTreeWriter w;
    client->Save(w);
    auto bytes = w.bytes();
    // The first camera's stream type byte says 2: read as the main channel.
    bytes[TServerHeader::kSize + TNetClientRecord::kSize + TCamStruct::kSize] = 2;
    client.reset();
    station.reset();
    serve(4);
    // The stored port is the old one: point the section at the new station.
    storeLE<std::int32_t>(bytes.data() + TServerHeader::kSize + netclientrec::port, port);
    TTreeReader r(bytes);
    THikNetBoardClient back(r);
    EXPECT_EQ(r.remaining(), 0u);
    ASSERT_EQ(back.CamList.size(), 4u);   // the two surplus records were skipped
    EXPECT_EQ(back.cam(0)->StreamType(), 0);
}

TEST_F(NetBoardClientTest, AnOfflineStationKeepsItsStoredCamerasAndPlans) {
    serve(3);
    connect();
    client->cam(2)->RecPlan.bytes[3] = 0x77;
    TTreeWriter w;
    client->Save(w);
    const auto bytes = w.bytes();
    client.reset();
    station->SetServer(false);
    TTreeReader r(bytes);
    THikNetBoardClient offline(r);
    EXPECT_EQ(offline.State, TServerState::ssError);
    ASSERT_EQ(offline.CamList.size(), 3u);
    EXPECT_EQ(offline.cam(2)->RecPlan.bytes[3], 0x77);
    EXPECT_EQ(offline.cam(0)->State.load(), TCamState::csError);
    TTreeWriter again;
    offline.Save(again);
    // The same section but for the states (the source and its cameras are in error now).
    auto stateless = [](std::vector<std::uint8_t> b) {
        b[serverheader::State] = 0;
        for (std::size_t i = 0; i < 3; ++i)
            b[TServerHeader::kSize + TNetClientRecord::kSize + i * (TCamStruct::kSize + 337) + camstruct::State] = 0;
        return b;
    };
    EXPECT_EQ(stateless(again.bytes()), stateless(bytes));
}

TEST_F(NetBoardClientTest, ACameraOfAnotherKindEndsTheReading) {
    serve(2);
    connect();
    TTreeWriter w;
    client->Save(w);
    auto bytes = w.bytes();
    bytes[TServerHeader::kSize + TNetClientRecord::kSize + camstruct::CType] =
        static_cast<std::uint8_t>(TCamType::ctHikBordCam);
    client.reset();
    TTreeReader r(bytes);
    EXPECT_THROW(THikNetBoardClient{r}, TreeReadError);
    const auto boxes = boxList();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "|Incorrect cam at \"Net Board Client\" Server! 01");
}

TEST_F(NetBoardClientTest, ANetworkSourceWithoutAServingStationRetriesTheEnumeration) {
    const int p = netboardtest::freePortPair();
    client = std::make_unique<THikNetBoardClient>("127.0.0.1", p, "user", "pass", &tree);
    EXPECT_EQ(client->State, TServerState::ssError);
    EXPECT_TRUE(client->CamList.empty());
    EXPECT_FALSE(client->LoadCams());
    // The queued enumeration runs once on the user-interface thread.
    EXPECT_TRUE(client->LoadCamsAsync());
    EXPECT_FALSE(client->LoadCamsAsync());
    waitFor([&] { return !client->LoadAsync; });
    EXPECT_FALSE(client->LoadAsync);
    EXPECT_EQ(client->State, TServerState::ssError);
}

TEST_F(NetBoardClientTest, DahuaBindingRoutesEachChannelThroughItsSlotAndRecords) {
    writeBoards("VEC", 1, 2, 17, 12);
    TVecServer vec(&tree);
    for (int attempt = 0; attempt < 5 && !vec.Server(); ++attempt) {
        port = netboardtest::freePortPair();
        vec.Port = port;
        vec.SetServer(true);
    }
    ASSERT_TRUE(vec.Server());
    users->AddAllowedCamToUser(vec.Name, "01", *users->FindUser("user"));
    users->AddAllowedCamToUser(vec.Name, "02", *users->FindUser("user"));
    TDahuaNetBoardClientServer b("127.0.0.1", port, "user", "pass", &tree);
    EXPECT_EQ(b.BoardType, TBoardType::btNetVec);
    EXPECT_EQ(b.BoardNum, 0);
    ASSERT_EQ(b.CamList.size(), 2u);
    ASSERT_EQ(b.channels.size(), 2u);
    EXPECT_EQ(b.cam(1)->DetLabel, "127.0.0.1_NetDahua\u00A4" "1");
    EXPECT_EQ(b.cam(1)->ci.m_bUserCheck, 1);
    b.SetCheckState(true);
    // Data reaches each camera by its remote channel: both come alive.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& c : b.CamList)
            if (systemCamClock().tickMs() - static_cast<TNetBoardClientCam*>(c.get())->last_tick > 300) return false;
        return true;
    }, 8000));
    run(1200);
    EXPECT_EQ(b.cam(0)->State.load(), TCamState::csNone);
    EXPECT_TRUE(b.cam(0)->HeaderCopy().empty());   // no header is recognised
    b.cam(1)->StartRec(TRecType::rtManual);
    ASSERT_TRUE(b.cam(1)->Rec);
    // VEC servers send key frames only every 30 frames (2.5 s): long enough
    // for one, so the file can be measured.
    run(4500);
    b.cam(1)->StopRec(TRecType::rtManual);
    const auto list = records(*b.cam(1));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_GE(seconds(list[0]), 1u);
    const auto logins = seenList();
    EXPECT_NE(std::find(logins.begin(), logins.end(), "02/user|pass"), logins.end());
}

} // namespace
} // namespace k3
