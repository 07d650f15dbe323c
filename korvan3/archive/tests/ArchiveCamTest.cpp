// Fast view end to end: an IP camera records the RTSP test server through the
// real driver and storage library with rotation at 5 MiB; its archive camera
// plays the recording back in a cell with the archive panel and the real
// player library. Checked against the timing SEI of every shown picture.
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "common/DateTime.h"
#include "common/K3Logger.h"
#include "kits/rtspserver/RtspTestServer.h"
#include "korvan3/archive/ArchiveCam.h"
#include "korvan3/archive/ArchivePanel.h"
#include "korvan3/archive/MiniTimeLine.h"
#include "korvan3/core/CamCell.h"
#include "korvan3/core/CamTreeSink.h"
#include "korvan3/core/VaultdevInstance.h"
#include "korvan3/core/RecordControl.h"
#include "korvan3/core/testing/RecordFiles.h"
#include "korvan3/sources/hik/HikServer.h"
#include "korvan3/sources/zplay/ZPlayCam.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "platform/VideoSurface.h"
#include "platform/qt/QtPlatform.h"
#include "vaultdev/include/Vaultdev.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Tree final : public ICamTreeSink {
public:
    void DrawCamAsync(TCam*) override {}
    void DrawCamIcoAsync(TCam*) override { ++drawIco; }
    void DrawCamDetIcoAsync(TCam*) override {}
    void DrawAsync() override {}
    void SetAlarmDetector_Async(TCam*, std::int32_t) override {}
    void Alarm(TCam*, std::int32_t) override {}
    std::string CaptureFolder() override { return captureFolder; }
    void KillAfterRecTimer(TCam*) override {}
    bool IsEventEnabled(int) override { return true; }
    void AddEvent(int type, const std::string& sender, const std::string&) override
    {
        std::lock_guard lk(m);
        events.push_back(std::to_string(type) + "|" + sender);
    }
    std::vector<std::string> eventList()
    {
        std::lock_guard lk(m);
        return events;
    }
    std::atomic<int> drawIco{0};
    std::string captureFolder;
    std::mutex m;
    std::vector<std::string> events;
};

// A cell: a widget with a video surface, as the multi-screen's cells are.
class Cell final : public QWidget, public ICamCell {
public:
    Cell() { resize(352, 308); surface.setSize(352, 288); }
    void AddIcoAsync(int) override {}
    void DelIcoAsync(int) override {}
    void SetUsed(bool used) override { used_ = used; }
    bool Used() const override { return used_; }
    TCam* PlayedCam() const override { return played_; }
    void SetPlayedCam(TCam* cam) override { played_ = cam; }
    void SetProportional(bool) override {}
    std::uintptr_t SurfaceHandle() const override { return surface.handle(); }
    void Repaint() override { update(); }
    bool PlacedInMultiScreen(std::int32_t&, std::int32_t&) const override { return false; }
    std::pair<int, int> PlayRectSize() const override { return {352, 288}; }

    platform::VideoSurface surface;

private:
    bool used_ = false;
    TCam* played_ = nullptr;
};

bool pumpUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end) return cond();
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void pumpFor(std::chrono::milliseconds d)
{
    pumpUntil([] { return false; }, d);
}

// Local second of the day of a capture time in ms since 1970.
int secondOfWallClock(std::int64_t ms)
{
    return secondOfDay(fromTimePoint(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms))));
}

class Station : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "archive_archivecam_test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        dispatcher = std::make_unique<platform::QtDispatcher>();
        platform::setDispatcher(dispatcher.get());
        home = fs::temp_directory_path() / ("k3archcam_" + std::to_string(::getpid()) + "_" +
                                            std::to_string(std::random_device{}()));
        fs::create_directories(home);
        platform::setProgramFolder(home);
        setLogFile(home / "Log.txt");
        platform::setMessageBoxHandler([this](const std::string& text, const std::string& caption, unsigned) {
            boxes.push_back(caption + "|" + text);
            return platform::IDOK;
        });
        instance = CreateVaultdev(0, "C");
        SetMinFreeSize(instance, 1 << 20);
        setVaultdevInstance(instance);
    }
    void TearDown() override
    {
        setVaultdevInstance(0);
        platform::setMessageBoxHandler(nullptr);
        platform::setDispatcher(nullptr);
        dispatcher.reset();
        app.reset();
        std::error_code ec;
        fs::remove_all(home, ec);
    }

    std::unique_ptr<QApplication> app;
    std::unique_ptr<platform::QtDispatcher> dispatcher;
    fs::path home;
    std::uint32_t instance = 0;
    std::vector<std::string> boxes;
};

Station* const g_station = static_cast<Station*>(::testing::AddGlobalTestEnvironment(new Station));

// A camera of a plain source for the tests that need no recording.
class PlainServer : public TCamServer {
public:
    PlainServer() { Name = "Plain"; }
};

TEST(ArchiveCam, FastViewMakesOneLinkedArchiveCamera)
{
    PlainServer server;
    TCam* live = server.AddCam(std::make_unique<TCam>("Gate", "gate"));
    const std::pair<int, std::uint32_t> minutes[] = {{5, 300}, {10, 600}, {15, 900}};
    for (const auto& [m, seconds] : minutes) {
        TArchiveCam* arch = addArchiveCam(server, *live, m);
        ASSERT_NE(arch, nullptr);
        EXPECT_EQ(arch->Name, "Gatearch");
        EXPECT_EQ(arch->Caption, formatDateTime("dd.mm.yyyy", now()));
        EXPECT_EQ(arch->ServerName, "Plain");
        EXPECT_EQ(arch->ArchiveName, "Gate");
        EXPECT_EQ(arch->backTime, seconds);
        EXPECT_EQ(arch->CType, TCamType::ctArchive);
        EXPECT_EQ(arch->State.load(), TCamState::csArcive);
        EXPECT_EQ(arch->ArchiveCam, live);
        EXPECT_EQ(live->ArchiveCam, arch);
        EXPECT_EQ(server.CamList.back().get(), arch);
        // Not for a camera that has one, nor for an archive camera.
        EXPECT_EQ(addArchiveCam(server, *live, m), nullptr);
        EXPECT_EQ(addArchiveCam(server, *arch, m), nullptr);
        EXPECT_EQ(server.CamList.size(), 2u);
        server.RemoveCam(1);
        EXPECT_EQ(live->ArchiveCam, nullptr);
    }
}

TEST(ArchiveCam, NeverRecordsBuffersOrDetects)
{
    TArchiveCam cam("Xarch", "01.01.2025", 3);
    cam.StartRec();
    cam.StartRec(TRecType::rtManual);
    EXPECT_FALSE(cam.Rec);
    cam.SetBuffered(true);
    EXPECT_FALSE(cam.Buffered());
    cam.SetMDH(true);
    EXPECT_FALSE(cam.MDH());
    cam.SetImgStream(true);
    EXPECT_FALSE(cam.ImgStream());
    cam.Stop();   // not shown: nothing
    EXPECT_EQ(cam.State.load(), TCamState::csArcive);
}

class FastView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kp.loaded) << kp.error;
        tree.captureFolder = (g_station->home / "Archive" / "_CaptureImage_").string();
    }

    const TKorvanPlayEntries& kp = korvanPlay();
    Tree tree;

    std::vector<fs::path> recordFiles() const
    {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(g_station->home / "Archive", ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file() && it->path().extension() == ".264") out.push_back(it->path());
        std::sort(out.begin(), out.end());
        return out;
    }
};

struct Shown {
    std::uint32_t handle;
    std::int64_t frame;
    std::int64_t wallMs;
};

TEST_F(FastView, RecordsRotatesAndPlaysBackSecondByFrameAcrossFiles)
{

    testing::RtspTestServerOptions options;
    options.user = "op";
    options.password = "s3cret";
    options.bitrateKbps = 8000;
    // Every picture a key frame: a file that rotation began between two key
    // frames can then be shown from its very first picture.
    options.keyInt = 1;
    testing::RtspTestServer rtsp(options);
    ASSERT_TRUE(rtsp.start()) << rtsp.error();
    std::ofstream(g_station->home / "DeviceList.dl", std::ios::binary)
        << "[TestCam]\nStream=live\nSubStream=NO_STREAM\n";
    TZPlayCamServer server("Test", "127.0.0.1", "127.0.0.1", "op", "s3cret", "TestCam", 1,
                           static_cast<std::uint32_t>(rtsp.port()), 1, true, false, &tree);
    ASSERT_GE(server.CamList.size(), 1u);
    TZPlayCam& cam = server.cam(0);

    // --- record about 35 s with rotation at 5 MiB ---
    cam.SetFileLim(kMinFileLim);
    cam.StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam.Rec);
    ASSERT_TRUE(pumpUntil([&] { return recordFiles().size() >= 5; }, 60s)) << recordFiles().size();
    pumpFor(2s);
    const std::size_t filesWhenOpened = recordFiles().size();

    // --- fast view, 5 minutes back, while the camera goes on recording ---
    TArchiveCam* arch = addArchiveCam(server, cam, 5);
    ASSERT_NE(arch, nullptr);
    Cell cell;
    cell.show();
    arch->Play(&cell);
    ASSERT_NE(arch->ap, nullptr);
    TArchivePanel& panel = *arch->ap;
    EXPECT_EQ(arch->State.load(), TCamState::csArcivePlay);
    EXPECT_TRUE(arch->Displayed);
    EXPECT_EQ(cell.PlayedCam(), arch);
    EXPECT_TRUE(cell.Used());
    EXPECT_EQ(panel.parentWidget(), &cell);
    EXPECT_EQ(panel.geometry(), QRect(0, 288, 352, 20));
    const auto events = tree.eventList();
    EXPECT_NE(std::find(events.begin(), events.end(), "15|127.0.0.1 " + cam.Name + "arch"), events.end());

    // The time line shows the files, the one being written with the length
    // it had when the fast view opened.
    const OneDay& day = panel.line().day();
    ASSERT_GE(day.rc, static_cast<int>(filesWhenOpened));
    const auto files = recordFiles();
    for (int i = 0; i < day.rc; ++i)
        EXPECT_TRUE(std::find(files.begin(), files.end(), fs::path(day.names[i]).lexically_normal()) != files.end())
            << day.names[i];
    EXPECT_GT(day.dur.back(), day.st.back());
    // 5 minutes back lies before the first record: the cursor is on it.
    EXPECT_EQ(panel.line().currentTime(), day.st.front());
    EXPECT_EQ(panel.PlayedFile, day.names.front());
    EXPECT_EQ(panel.PlayState, 1);
    ASSERT_TRUE(pumpUntil([&] { return cell.surface.frameCount() > 0; }, 5s));

    // --- a chosen second shows the picture captured in that second ---
    std::vector<int> seconds;
    for (int i : {1, 2, day.rc - 2}) seconds.push_back((day.st[i] + day.dur[i]) / 2);
    seconds.push_back(day.st[2] + 1);
    for (int s : seconds) {
        panel.SetTime(s);
        panel.Pause(true);
        ASSERT_NE(panel.vHandle, 0u) << s;
        const std::int64_t wall = kp.GetFrameWallClockMs(panel.vHandle);
        ASSERT_GT(wall, 0);
        EXPECT_NEAR(secondOfWallClock(wall), s, 1) << "second " << s;
    }

    // --- single steps ---
    panel.SetTime(day.st[1] + 1);
    panel.Pause(true);
    const std::int64_t n = kp.GetPlayedFrameNum(panel.vHandle);
    const std::int64_t w = kp.GetFrameWallClockMs(panel.vHandle);
    panel.ButtonClick(3);
    EXPECT_EQ(kp.GetPlayedFrameNum(panel.vHandle), n + 1);
    const std::int64_t w1 = kp.GetFrameWallClockMs(panel.vHandle);
    EXPECT_GT(w1, w);
    EXPECT_LT(w1 - w, 200);
    panel.ButtonClick(1);
    EXPECT_EQ(kp.GetPlayedFrameNum(panel.vHandle), n);
    EXPECT_EQ(kp.GetFrameWallClockMs(panel.vHandle), w);

    // --- playback runs from file 2 into file 3 without losing a picture ---
    const int k = 2;
    std::int64_t lastOfK = -1;
    {
        const std::uint32_t h = kp.OpenFile(day.names[k].c_str());
        ASSERT_NE(h, 0u);
        kp.SetPlayedTimeEx(h, INT_MAX);
        lastOfK = kp.GetPlayedFrameNum(h);
        kp.CloseFile(h);
    }
    std::mutex shownLock;
    std::vector<Shown> shown;
    cell.surface.setOnPicture([&] {
        const std::uint32_t h = panel.vHandle;
        if (!h) return;
        Shown s{h, kp.GetPlayedFrameNum(h), kp.GetFrameWallClockMs(h)};
        if (s.frame < 0) return;
        std::lock_guard lk(shownLock);
        if (shown.empty() || shown.back().handle != s.handle || shown.back().frame != s.frame) shown.push_back(s);
    });
    panel.SetTime(day.st[k + 1] - 2);
    ASSERT_EQ(panel.PlayedFile, day.names[k]);
    ASSERT_TRUE(pumpUntil([&] { return panel.PlayedFile == day.names[k + 1]; }, 10s));
    pumpFor(1500ms);
    cell.surface.setOnPicture([&] { cell.update(); });
    std::vector<Shown> seen;
    {
        std::lock_guard lk(shownLock);
        seen = shown;
    }
    auto change = std::adjacent_find(seen.begin(), seen.end(),
                                     [](const Shown& a, const Shown& b) { return a.handle != b.handle; });
    ASSERT_NE(change, seen.end());
    const Shown& last = *change;
    const Shown& first = *(change + 1);
    std::printf("files %d, pictures seen %zu, boundary: frame %lld at %lld -> frame %lld at %lld\n", day.rc,
                seen.size(), static_cast<long long>(last.frame), static_cast<long long>(last.wallMs),
                static_cast<long long>(first.frame), static_cast<long long>(first.wallMs));
    EXPECT_EQ(last.frame, lastOfK) << "the end of the file was not shown";
    EXPECT_EQ(first.frame, 0) << "the next file did not start at its first picture";
    // Consecutive capture times: one frame interval (25 fps) and the
    // stamping jitter of the receiving side, no more.
    EXPECT_GT(first.wallMs, last.wallMs);
    EXPECT_LE(first.wallMs - last.wallMs, 40 + 30);

    // --- snapshot ---
    arch->screenShot();
    ASSERT_FALSE(arch->LastSnapshot().empty());
    EXPECT_TRUE(fs::exists(arch->LastSnapshot()));
    EXPECT_EQ(arch->LastSnapshot().parent_path(), fs::path(tree.captureFolder) / "127.0.0.1" / (cam.Name + "arch"));

    // --- back to the tree ---
    arch->Stop();
    EXPECT_EQ(arch->ap, nullptr);
    EXPECT_FALSE(arch->Displayed);
    EXPECT_EQ(arch->State.load(), TCamState::csArcive);
    EXPECT_FALSE(cell.Used());
    EXPECT_EQ(cell.PlayedCam(), nullptr);
    cam.StopRec();
}

TEST_F(FastView, AChosenSecondBetweenKeyFramesShowsItsOwnPicture)
{
    // A key frame every 4 s: a second is shown right only when the picture is
    // decoded on from the key frame before it, not when the key frame is shown.
    testing::RtspTestServerOptions options;
    options.keyInt = 100;
    options.mounts.push_back({.path = "/gop", .width = 352, .height = 288, .fps = 25});
    testing::RtspTestServer rtsp(options);
    ASSERT_TRUE(rtsp.start()) << rtsp.error();
    std::ofstream(g_station->home / "DeviceList.dl", std::ios::binary)
        << "[GopCam]\nStream=gop\nSubStream=NO_STREAM\n";
    TZPlayCamServer server("Gop", "127.0.0.1", "127.0.0.1", "", "", "GopCam", 1,
                           static_cast<std::uint32_t>(rtsp.port()), 1, true, false, &tree);
    ASSERT_GE(server.CamList.size(), 1u);
    TZPlayCam& cam = server.cam(0);
    const std::size_t filesBefore = recordFiles().size();
    cam.StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam.Rec);
    ASSERT_TRUE(pumpUntil([&] { return recordFiles().size() > filesBefore; }, 20s));
    pumpFor(10s);
    cam.StopRec();

    TArchiveCam* arch = addArchiveCam(server, cam, 5);
    ASSERT_NE(arch, nullptr);
    Cell cell;
    cell.show();
    arch->Play(&cell);
    ASSERT_NE(arch->ap, nullptr);
    TArchivePanel& panel = *arch->ap;
    const OneDay& day = panel.line().day();
    ASSERT_GE(day.rc, 1);
    const int file = day.rc - 1;   // this camera's file
    ASSERT_GE(day.dur[file] - day.st[file], 8);
    int offKeyFrame = 0;
    for (int s = day.st[file] + 1; s < day.dur[file] - 1; ++s) {
        panel.SetTime(s);
        panel.Pause(true);
        ASSERT_NE(panel.vHandle, 0u) << s;
        const std::int64_t wall = kp.GetFrameWallClockMs(panel.vHandle);
        ASSERT_GT(wall, 0) << s;
        EXPECT_NEAR(secondOfWallClock(wall), s, 1) << "second " << s;
        if (kp.GetPlayedFrameNum(panel.vHandle) % options.keyInt != 0) ++offKeyFrame;
    }
    EXPECT_GT(offKeyFrame, 0) << "every second landed on a key frame";

    // A step back from the picture after a key frame decodes that key frame
    // again; from the middle of a group, the picture before it.
    panel.SetTime(day.st[file] + 2);
    panel.Pause(true);
    const std::int64_t n = kp.GetPlayedFrameNum(panel.vHandle);
    const std::int64_t w = kp.GetFrameWallClockMs(panel.vHandle);
    ASSERT_GT(n, 0);
    panel.ButtonClick(1);
    EXPECT_EQ(kp.GetPlayedFrameNum(panel.vHandle), n - 1);
    const std::int64_t w0 = kp.GetFrameWallClockMs(panel.vHandle);
    EXPECT_LT(w0, w);
    EXPECT_GE(w0, w - 80);
    arch->Stop();
}

// The second chosen on the time line is the second shown, whatever a file
// holds from before its start second: IP cameras with groups of pictures of
// one and two seconds and a board channel (two seconds), each with and
// without pre-record. Two recordings with a gap between them, the first
// rotated: SetTime on the first, second and middle seconds of every file,
// then playback from the end of the first recording over the gap into the
// second, whose file begins with pictures from before its start.
struct SecondsCase {
    const char* name;
    bool board;
    int gop;          // pictures per group (IP); the board's is two seconds
    bool buffered;
};

class FastViewSeconds : public FastView, public ::testing::WithParamInterface<SecondsCase> {};

TEST_P(FastViewSeconds, ShowsThePictureCapturedInTheChosenSecond)
{
    const SecondsCase c = GetParam();
    const TKorvanPlayEntries& kp = korvanPlay();
    ASSERT_TRUE(kp.loaded) << kp.error;
    Tree tree;
    tree.captureFolder = (g_station->home / "Archive" / "_CaptureImage_").string();

    std::unique_ptr<testing::RtspTestServer> rtsp;
    std::unique_ptr<TCamServer> server;
    TCam* cam = nullptr;
    if (c.board) {
        fs::create_directories(g_station->home / "Settings");
        std::ofstream(g_station->home / "Settings" / "CaptureBoards.ini")
            << "[DS40xx]\nBoards=1\nChannels=1\nBoardType=4\nFrameRate=25\n";
        server = std::make_unique<THikServer>(&tree);
        ASSERT_EQ(server->CamList.size(), 1u);
        cam = server->CamList[0].get();
        k3::testing::setFileLimForTest(*cam, 24 << 10);   // some 80 kbit/s
    } else {
        testing::RtspTestServerOptions options;
        options.keyInt = c.gop;
        rtsp = std::make_unique<testing::RtspTestServer>(options);
        ASSERT_TRUE(rtsp->start()) << rtsp->error();
        server = std::make_unique<TZPlayCamServer>("", "127.0.0.1", "127.0.0.1", "", "",
                                                   static_cast<std::uint32_t>(rtsp->port()), 1,
                                                   std::vector<std::string>{"rtsp://%h:%p/live"}, 80, &tree);
        cam = server->CamList[0].get();
        k3::testing::setFileLimForTest(*cam, 1 << 20);
    }
    if (c.buffered) {
        cam->bufferingTime = 4;
        cam->SetBuffered(true);
        pumpFor(5s);   // the ring fills
    } else if (!c.board) {
        ASSERT_TRUE(pumpUntil([&] { return cam->Recorder().keptBytes() > 0; }, 15s));
    }
    cam->StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam->Rec);
    pumpFor(9s);
    cam->StopRec(TRecType::rtManual);
    pumpFor(3s);
    cam->StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam->Rec);
    pumpFor(5s);
    cam->StopRec(TRecType::rtManual);
    const auto files = recordFiles();
    ASSERT_GE(files.size(), 3u) << "the first recording rotates";

    TArchiveCam* arch = addArchiveCam(*server, *cam, 5);
    ASSERT_NE(arch, nullptr);
    Cell cell;
    cell.show();
    arch->Play(&cell);
    ASSERT_NE(arch->ap, nullptr);
    TArchivePanel& panel = *arch->ap;
    const OneDay& day = panel.line().day();
    std::string listing;
    for (int i = 0; i < day.rc; ++i)
        listing += "\n" + day.names[i] + " " + std::to_string(day.st[i]) + "-" + std::to_string(day.dur[i]);
    for (const auto& f : files) listing += "\nfile " + f.string() + " " + std::to_string(fs::file_size(f));
    // (A file ended within its first half second has no length and no record.)
    ASSERT_GE(day.rc, 3) << listing;

    auto shownSecond = [&] {
        const std::int64_t wall = kp.GetFrameWallClockMs(panel.vHandle);
        return wall > 0 ? secondOfWallClock(wall) : -1;
    };
    for (int i = 0; i < day.rc; ++i) {
        for (int s : {day.st[i], day.st[i] + 1, (day.st[i] + day.dur[i]) / 2, day.dur[i] - 1}) {
            if (s < day.st[i] || s > day.dur[i]) continue;
            panel.SetTime(s);
            panel.Pause(true);
            ASSERT_NE(panel.vHandle, 0u) << s;
            EXPECT_NEAR(shownSecond(), s, 1) << "file " << i << " second " << s - day.st[i] << listing;
        }
    }

    // From the last second of the first recording on over the gap: the
    // second recording's first file plays from the time line's second.
    int firstOfB = 1;
    while (firstOfB < day.rc && day.st[firstOfB] <= day.dur[firstOfB - 1] + 1) ++firstOfB;
    ASSERT_LT(firstOfB, day.rc) << "no gap between the recordings";
    panel.SetTime(day.dur[firstOfB - 1] - 1);
    ASSERT_TRUE(pumpUntil([&] { return panel.PlayedFile == day.names[firstOfB]; }, 10s))
        << panel.PlayedFile << " at " << panel.line().currentTime() << listing;
    pumpFor(1500ms);
    panel.Pause(true);
    EXPECT_NEAR(shownSecond(), panel.line().currentTime(), 1) << listing;

    arch->Stop();
}

INSTANTIATE_TEST_SUITE_P(Sources, FastViewSeconds,
                         ::testing::Values(SecondsCase{"ip_gop25", false, 25, false},
                                           SecondsCase{"ip_gop50_prerecord", false, 50, true},
                                           SecondsCase{"board_prerecord", true, 0, true},
                                           SecondsCase{"board", true, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace k3
