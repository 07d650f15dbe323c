// THikCam and THikSubCam on the simulated DS-40xx boards: recording through
// the shared protocol with the system header at the start of every file,
// rotation, the 1500 ms pre-record slots, motion alarms, encoder settings,
// sub-streams, pictures for add-ons, preview and snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "common/LittleEndian.h"
#include "common/TimingSei.h"
#include "kits/boards/BoardSim.h"
#include "kits/boards/BoardTypes.h"
#include "korvan3/core/RecordControl.h"
#include "korvan3/core/SimpleCam.h"
#include "korvan3/core/testing/RecordFiles.h"
#include "korvan3/sources/boardcommon/testing/BoardTestEnv.h"
#include "korvan3/sources/hik/HikCam.h"
#include "korvan3/sources/hik/HikServer.h"

namespace k3 {
namespace {

using boardtest::BoardTestEnv;
using boards::hikBoardSim;
using namespace std::chrono_literals;

// A system header as the kit writes one, naming the picture width.
std::vector<std::uint8_t> HikCamTestHeader(int width) {
    std::uint8_t payload[18] = {'K', '3', 'B', 'H'};
    storeLE<std::uint16_t>(payload + 12, static_cast<std::uint16_t>(width));
    std::vector<std::uint8_t> h;
    sei::appendStreamHeader(h, payload);
    return h;
}

class HikCamTest : public BoardTestEnv {
protected:
    void SetUp() override {
        BoardTestEnv::SetUp();
        writeBoards("DS40xx", 1, 4, 4);
        server = std::make_unique<THikServer>(&tree);
        ASSERT_EQ(server->channelCount(), 4u);
    }
    void TearDown() override {
        server.reset();
        BoardTestEnv::TearDown();
    }

    THikCam& cam(int ch) { return static_cast<THikCam&>(*server->mainCam(static_cast<std::size_t>(ch))); }

    // A packet as the board would hand it over, on the calling thread.
    void inject(int ch, std::span<const std::uint8_t> data, int type) {
        TBoardServer::streamCallback(hikBoardKind(), ch, const_cast<std::uint8_t*>(data.data()),
                                     static_cast<int>(data.size()), type);
    }

    // A recognisable P-frame-like unit: start code, non-IDR slice, a tag.
    static std::vector<std::uint8_t> unit(std::uint32_t tag, std::size_t size) {
        std::vector<std::uint8_t> u(size, 0x5A);
        const std::uint8_t head[] = {0, 0, 0, 1, 0x41, 0x9A};
        std::memcpy(u.data(), head, sizeof head);
        storeLE<std::uint32_t>(u.data() + 6, tag | 0x80808080u);   // no zero bytes
        return u;
    }
    // The same as a key frame: SPS, PPS, then an IDR slice.
    static std::vector<std::uint8_t> keyUnit(std::uint32_t tag, std::size_t size) {
        std::vector<std::uint8_t> u(size, 0x5A);
        const std::uint8_t head[] = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80,
                                     0, 0, 0, 1, 0x65, 0x88};
        std::memcpy(u.data(), head, sizeof head);
        storeLE<std::uint32_t>(u.data() + sizeof head, tag | 0x80808080u);
        return u;
    }
    static std::vector<std::uint8_t> header(int width) { return HikCamTestHeader(width); }
    static std::size_t count(const std::vector<std::uint8_t>& hay, const std::vector<std::uint8_t>& needle) {
        std::size_t n = 0;
        for (auto it = hay.begin();
             (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it)
            ++n;
        return n;
    }

    std::unique_ptr<THikServer> server;
};

TEST_F(HikCamTest, RecordingStartsTheCaptureAndEveryFileBeginsWithTheHeaderAndAKeyFrame) {
    THikCam& c = cam(0);
    EXPECT_FALSE(c.CaptureRunning());
    c.StartRec(TRecType::rtManual);
    ASSERT_TRUE(c.Rec);
    EXPECT_TRUE(c.CaptureRunning());
    ASSERT_TRUE(waitFor([&] { return c.Recorder().filePosition() > 20000; }));
    c.StopRec(TRecType::rtManual);
    EXPECT_FALSE(c.CaptureRunning());   // no consumer is left
    const auto files = recordFiles();
    ASSERT_EQ(files.size(), 1u);
    const auto bytes = readFile(files[0]);
    const auto hdr = c.HeaderCopy();
    ASSERT_FALSE(hdr.empty());
    EXPECT_TRUE(startsWithHeaderAndKeyFrame(bytes, hdr));
    EXPECT_EQ(count(bytes, hdr), 1u) << "the header is written once";
    EXPECT_EQ(tree.eventList().front(), "2|DS4016HC 01");
}

TEST_F(HikCamTest, ASecondRecordingWithAStoredHeaderDoesNotRepeatIt) {
    THikCam& c = cam(1);
    for (int round = 0; round < 2; ++round) {
        c.StartRec(TRecType::rtManual);
        ASSERT_TRUE(waitFor([&] { return c.Recorder().filePosition() > 20000; }));
        c.StopRec(TRecType::rtManual);
    }
    const auto files = recordFiles();
    ASSERT_EQ(files.size(), 2u);
    for (const auto& f : files) {
        const auto bytes = readFile(f);
        // Recording again at once starts the capture again: the file plays
        // from its first picture, nothing of the last capture comes before it.
        EXPECT_TRUE(startsWithHeaderAndKeyFrame(bytes, c.HeaderCopy())) << f;
        EXPECT_EQ(count(bytes, c.HeaderCopy()), 1u) << f;
    }
}

TEST_F(HikCamTest, RotationBeginsEveryFileWithTheHeaderAndAKeyFrameAndNeverSplitsAPacket) {
    THikCam& c = cam(2);
    hikBoardSim().setSignal(2, false);   // only our packets flow
    c.SetFileLim(5242880);
    c.StartRec(TRecType::rtManual);
    ASSERT_TRUE(c.Rec);
    const auto hdr = header(704);
    inject(2, hdr, PktSysHeader);
    constexpr std::size_t kUnit = 1 << 20;
    std::vector<std::vector<std::uint8_t>> sent;
    for (std::uint32_t i = 0; i < 8; ++i) {
        const bool key = i % 3 == 0;   // key frames: 0, 3, 6
        sent.push_back(key ? keyUnit(i, kUnit) : unit(i, kUnit));
        inject(2, sent.back(), key ? PktIFrames : PktPFrames);
    }
    c.StopRec(TRecType::rtManual);
    const auto files = recordFiles();
    ASSERT_EQ(files.size(), 2u);
    const auto first = readFile(files[0]);
    const auto second = readFile(files[1]);
    // The fifth unit took the file over 5 MiB; it waits for the key frame
    // that comes next (unit 6) and keeps unit 5.
    EXPECT_EQ(afterRecordStart(first).size(), hdr.size() + 6 * kUnit);
    for (const auto* f : {&first, &second}) {
        EXPECT_TRUE(startsWithHeaderAndKeyFrame(*f, hdr));
        EXPECT_EQ(count(*f, hdr), 1u);
    }
    EXPECT_TRUE(std::equal(sent[6].begin(), sent[6].end(), afterRecordStart(second).begin() + static_cast<std::ptrdiff_t>(hdr.size())));
    for (const auto& u : sent) EXPECT_EQ(count(first, u) + count(second, u), 1u);
}

// A real channel (groups of two seconds): a start at a random moment while
// the capture runs for the ring, rotation at a small limit, and a stop then
// start that restarts the capture give files that decode from their first
// picture and play one after the other without a picture lost or repeated.
TEST_F(HikCamTest, RecordFilesPlayFromTheirFirstByteAndJoinWithoutGaps) {
    THikCam& c = cam(0);
    c.bufferingTime = 1;   // one slot of 1.5 s: shorter than a group of pictures
    c.SetBuffered(true);
    ASSERT_TRUE(waitFor([&] { return c.Recorder().keptBytes() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::random_device{}() % 2500));
    const auto startWall = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
    k3::testing::setFileLimForTest(c, 48 << 10);
    c.StartRec(TRecType::rtManual);
    ASSERT_TRUE(c.Rec);
    ASSERT_TRUE(waitFor([&] { return recordFiles().size() >= 3; }, 30000)) << recordFiles().size();
    c.StopRec(TRecType::rtManual);
    const auto rotated = recordFiles();

    std::vector<std::int64_t> joined;
    std::vector<std::vector<std::int64_t>> perFile;
    for (const auto& f : rotated) {
        const auto bytes = readFile(f);
        EXPECT_TRUE(startsWithHeaderAndKeyFrame(bytes, c.HeaderCopy())) << f;
        const auto units = k3::testing::recordedUnits(bytes);
        joined.insert(joined.end(), units.times.begin(), units.times.end());
        perFile.push_back(units.times);
    }
    ASSERT_FALSE(joined.empty());
    // The ring holds no key frame here: the file begins at the last one.
    EXPECT_LE(joined.front(), startWall);
    EXPECT_GE(joined.front(), startWall - 2000 - 300);
    EXPECT_EQ(k3::testing::joinFault(perFile, 1000 / 12), "");
    auto decoded = k3::testing::decodeWithFfmpeg(rotated, home);
    EXPECT_TRUE(decoded.ok) << decoded.errors;
    EXPECT_EQ(decoded.pictures, static_cast<int>(joined.size()));

    // Without the ring the capture stops with the recording; the next start
    // starts it again and its file begins with the new capture's key frame.
    c.SetBuffered(false);
    c.StartRec(TRecType::rtManual);
    ASSERT_TRUE(waitFor([&] { return c.Recorder().filePosition() > 20000; }));
    c.StopRec(TRecType::rtManual);
    const auto last = recordFiles().back();
    EXPECT_TRUE(startsWithHeaderAndKeyFrame(readFile(last), c.HeaderCopy()));
    decoded = k3::testing::decodeWithFfmpeg({last}, home);
    EXPECT_TRUE(decoded.ok) << decoded.errors;
    EXPECT_EQ(decoded.pictures, static_cast<int>(k3::testing::recordedUnits(last).times.size()));
}

TEST_F(HikCamTest, PreRecordRingKeepsSlotsOfOneAndAHalfSecondsOldestFirst) {
    THikCam& c = cam(3);
    hikBoardSim().setSignal(3, false);
    boardtest::FakeClock clock;
    c.SetClock(&clock);
    c.bufferingTime = 4;
    c.SetBuffered(true);
    EXPECT_TRUE(c.CaptureRunning()) << "the ring is a consumer of the capture";
    inject(3, header(704), PktSysHeader);
    constexpr int kUnits = 100;   // 10 s, one unit every 100 ms, a key frame every 1.2 s
    auto sentUnit = [](int i) {
        return i % 12 == 0 ? keyUnit(static_cast<std::uint32_t>(i), 256) : unit(static_cast<std::uint32_t>(i), 256);
    };
    for (int i = 0; i < kUnits; ++i) {
        inject(3, sentUnit(i), i % 12 == 0 ? PktIFrames : PktPFrames);
        clock.advance(100);
    }
    c.StartRec(TRecType::rtManual);
    c.StopRec(TRecType::rtManual);
    c.SetBuffered(false);
    EXPECT_FALSE(c.CaptureRunning());
    const auto files = recordFiles();
    ASSERT_EQ(files.size(), 1u);
    const auto bytes = readFile(files[0]);
    std::vector<int> found;
    for (int i = 0; i < kUnits; ++i)
        if (count(bytes, sentUnit(i)) == 1) found.push_back(i);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back(), kUnits - 1);
    for (std::size_t k = 1; k < found.size(); ++k) EXPECT_EQ(found[k], found[k - 1] + 1);
    // Three to four slots of 1500 ms (16 units of 100 ms fill one slot),
    // from their oldest key frame on.
    EXPECT_EQ(found.front() % 12, 0);
    EXPECT_GE(found.size(), 3u * 15u - 11u);
    EXPECT_LE(found.size(), 4u * 16u);
    // Oldest first: the units appear in the file in ascending order.
    std::size_t pos = 0;
    for (int i : found) {
        const auto u = sentUnit(i);
        auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end(), u.begin(), u.end());
        ASSERT_NE(it, bytes.end()) << i;
        pos = static_cast<std::size_t>(it - bytes.begin());
    }
}

TEST_F(HikCamTest, MotionAboveTheThresholdRaisesAnAlarmWithDetectorZero) {
    THikCam& c = cam(0);
    c.SetMDH(true);
    EXPECT_TRUE(c.MDH());
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(tree.alarmList().empty()) << "the drifting background is below the threshold";
    hikBoardSim().setMotion(0, true);
    ASSERT_TRUE(waitFor([&] { return !tree.alarmList().empty(); }));
    const auto alarm = tree.alarmList().front();
    EXPECT_EQ(alarm.first, &c);
    EXPECT_EQ(alarm.second, 0);
    hikBoardSim().setMotion(0, false);
    c.SetMDH(false);
}

TEST_F(HikCamTest, ChangingTheResolutionWhileRecordingBeginsANewFileWithTheNewHeader) {
    THikCam& c = cam(1);
    c.StartRec(TRecType::rtManual);
    ASSERT_TRUE(waitFor([&] { return c.Recorder().filePosition() > 20000; }));
    c.SetResolution(4);   // QCIF
    EXPECT_EQ(c.Resolution(), 4);
    ASSERT_TRUE(waitFor([&] { return c.Recorder().filePosition() > 5000; }));
    c.StopRec(TRecType::rtManual);
    const auto files = recordFiles();
    ASSERT_EQ(files.size(), 2u);
    const auto second = readFile(files[1]);
    const auto hdr = c.HeaderCopy();
    EXPECT_TRUE(startsWithHeaderAndKeyFrame(second, hdr));
    // The stored header is the QCIF one now.
    std::optional<std::vector<std::uint8_t>> payload;
    sei::forEachNal(std::span<const std::uint8_t>(hdr), [&](std::span<const std::uint8_t> nal) {
        if (!payload) payload = sei::parseStreamHeader(nal);
    });
    ASSERT_TRUE(payload && payload->size() >= 16);
    EXPECT_EQ(loadLE<std::uint16_t>(payload->data() + 12), 176);
}

TEST_F(HikCamTest, SubStreamCameraIsInsertedAfterItsChannelAndRemovedAgain) {
    THikCam& c = cam(1);
    c.SetSubChannel(true);
    ASSERT_NE(c.SubCam, nullptr);
    auto* sub = dynamic_cast<THikSubCam*>(c.SubCam);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(server->CamList[2].get(), sub);
    EXPECT_EQ(sub->Name, "02a");
    EXPECT_EQ(sub->DetLabel, "_HikS\u00A41");
    EXPECT_EQ(sub->CType, TCamType::ctHikSubChannel);
    EXPECT_EQ(sub->Resolution(), 4);
    EXPECT_EQ(sub->Handle, c.Handle);
    EXPECT_TRUE(sub->Transmit());
    EXPECT_EQ(sub->ServerName, server->Name);
    EXPECT_EQ(server->subCam(1), sub);
    // Served only: never recorded, never shown.
    sub->StartRec(TRecType::rtManual);
    EXPECT_FALSE(sub->Rec);
    boardtest::SurfaceCell cell;
    sub->Play(&cell);
    EXPECT_FALSE(sub->Displayed);
    c.SetSubChannel(false);
    EXPECT_EQ(c.SubCam, nullptr);
    EXPECT_EQ(server->subCam(1), nullptr);
    EXPECT_EQ(server->CamList.size(), 4u);
    // Sub-stream packets of a channel without a sub-stream camera are dropped.
    inject(1, header(176), PktSubSysHeader);
}

TEST_F(HikCamTest, TheCaptureRunsExactlyWhileRecordingBufferingOrServingNeedsIt) {
    server->Port = 20000 + static_cast<int>(::getpid() % 20000);
    THikCam& c = cam(0);
    hikBoardSim().setSignal(0, false);   // keeps the files small
    // Each consumer joins, then the consumers leave in another order: the
    // capture stops only when the last one has gone.
    struct Step { const char* what; std::function<void()> act; bool running; } steps[] = {
        {"buffering on", [&] { c.SetBuffered(true); }, true},
        {"recording", [&] { c.StartRec(TRecType::rtManual); }, true},
        {"buffering off while recording", [&] { c.SetBuffered(false); }, true},
        {"serving on", [&] { server->SetServer(true); }, true},
        {"recording ends while served", [&] { c.StopRec(TRecType::rtManual); }, true},
        {"transmit off", [&] { c.SetTransmit(false); }, false},
        {"transmit on", [&] { c.SetTransmit(true); }, true},
        {"serving off", [&] { server->SetServer(false); }, false},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(c.CaptureRunning(), step.running) << step.what;
    }
}

TEST_F(HikCamTest, FrameRateOutsideOneToThirtyBecomesTwelve) {
    struct Case { int in, out; } cases[] = {{0, 12}, {1, 1}, {30, 30}, {31, 12}, {-5, 12}, {20, 20}};
    for (const auto& k : cases) {
        cam(0).SetfrRate(k.in);
        EXPECT_EQ(cam(0).frRate(), k.out) << k.in;
    }
}

TEST_F(HikCamTest, PicturesReachAddOnsTwelveTimesASecondWhileTheImageStreamIsOn) {
    THikCam& c = cam(0);
    std::atomic<int> pictures{0};
    std::atomic<int> size{0};
    c.EnsureSimpleCam().AddReceiver([&](std::int32_t, const std::uint8_t*, std::int32_t n, std::int32_t w,
                                        std::int32_t h, const void*, std::int32_t) {
        size = n;
        EXPECT_EQ(w, 704);
        EXPECT_EQ(h, 576);
        ++pictures;
    });
    c.SetImgStream(true);
    c.SetImgStream(true);   // twice leaves it on
    EXPECT_TRUE(c.ImgStream());
    ASSERT_TRUE(waitFor([&] { return pictures >= 3; }));
    EXPECT_EQ(size.load(), 704 * 576 * 3 / 2);
    c.SetImgStream(false);
    c.SetImgStream(false);   // off when off changes nothing
    EXPECT_FALSE(c.ImgStream());
    const int seen = pictures;
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(pictures.load(), seen + 1);
}

TEST_F(HikCamTest, PlayDrawsTheBoardPreviewIntoTheCellAndStopReleasesIt) {
    THikCam& c = cam(0);
    boardtest::SurfaceCell cell;
    c.Play(&cell);
    EXPECT_TRUE(c.Displayed);
    EXPECT_EQ(cell.PlayedCam(), &c);
    EXPECT_TRUE(cell.Used());
    EXPECT_EQ(c.State.load(), TCamState::csPlay);
    ASSERT_TRUE(waitFor([&] { return cell.surface.frameCount() > 2; }));
    boardtest::SurfaceCell other;
    c.newScreen(&other);
    EXPECT_FALSE(cell.Used());
    EXPECT_EQ(other.PlayedCam(), &c);
    ASSERT_TRUE(waitFor([&] { return other.surface.frameCount() > 2; }));
    c.Stop();
    EXPECT_FALSE(c.Displayed);
    EXPECT_FALSE(other.Used());
    EXPECT_EQ(c.State.load(), TCamState::csNone);
}

TEST_F(HikCamTest, SnapshotWritesAJpegUnderTheCaptureFolder) {
    THikCam& c = cam(2);
    c.screenShot();   // the board draws the picture it is asked for
    const std::filesystem::path file = c.LastSnapshot();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.parent_path(), std::filesystem::path(tree.captureFolder) / server->Name / "03");
    const auto bytes = readFile(file);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    // A whole picture of the input: the frame header says 704 x 576.
    const std::uint8_t sof[] = {0xFF, 0xC0};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(sof), std::end(sof));
    ASSERT_LT(at + 9, bytes.end());
    EXPECT_EQ((at[5] << 8) | at[6], 576);
    EXPECT_EQ((at[7] << 8) | at[8], 704);
    c.State = TCamState::csError;
    c.screenShot();
    EXPECT_TRUE(c.LastSnapshot().empty()) << "declined while the camera is in error";
}

// A board that sends the new system header at once when its picture format
// or frame rate changes, before the call that changed it returns.
std::vector<std::uint8_t>& eagerHeader() {
    static std::vector<std::uint8_t> h;
    return h;
}
TBoardKind& eagerKind();
void sendEagerHeader(int handle) {
    auto& h = eagerHeader();
    if (!h.empty()) TBoardServer::streamCallback(eagerKind(), handle, h.data(), static_cast<int>(h.size()), PktSysHeader);
}
const TBoardSdk& eagerSdk() {
    static const TBoardSdk sdk = [] {
        TBoardSdk s = hikBoardKind().sdk;
        s.SetEncoderPictureFormat = [](int handle, int format) {
            const int r = hikBoardKind().sdk.SetEncoderPictureFormat(handle, format);
            sendEagerHeader(handle);
            return r;
        };
        s.SetIBPMode = [](int handle, int keyInterval, int b, int p, int rate) {
            const int r = hikBoardKind().sdk.SetIBPMode(handle, keyInterval, b, p, rate);
            sendEagerHeader(handle);
            return r;
        };
        return s;
    }();
    return sdk;
}
std::unique_ptr<TBoardCam> makeEagerCam(TBoardKind& kind, TBoardServer* server, std::string Name, std::string Caption,
                                        std::int32_t channel, ICamTreeSink* tree) {
    return std::make_unique<TBoardCam>(kind, server, std::move(Name), std::move(Caption), channel, tree);
}
std::unique_ptr<TBoardCam> noSubCam(TBoardKind&, TBoardServer*, std::string, std::string, std::int32_t, std::int32_t,
                                    ICamTreeSink*) {
    return nullptr;
}
TBoardKind& eagerKind() {
    static TBoardKind kind = makeBoardKind<eagerKind>(hikBoardKind().profile, eagerSdk(), hikBoardKind().net,
                                                      &makeEagerCam, &noSubCam);
    return kind;
}

using EagerBoardTest = BoardTestEnv;

TEST_F(EagerBoardTest, AHeaderThatArrivesWhileTheFormatChangesIsKept) {
    writeBoards("DS40xx", 1, 2, 4);
    TBoardServer s(eagerKind(), &tree);
    TBoardCam& c = *s.mainCam(0);
    struct Case { const char* what; int width; std::function<void()> change; } cases[] = {
        {"resolution", 352, [&] { c.SetResolution(3); }},
        {"frame rate", 704, [&] { c.SetfrRate(20); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        eagerHeader() = HikCamTestHeader(k.width);
        k.change();
        EXPECT_EQ(c.HeaderCopy(), eagerHeader()) << "later files would begin without a header";
    }
    eagerHeader().clear();
}

} // namespace
} // namespace k3
