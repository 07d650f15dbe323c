// TZPlayCam against a real RTSP server on loopback: display into a surface,
// pictures to add-ons, a snapshot, recording with rotation through the real
// storage library, files that decode, an index that follows the growing file,
// and the loss and return of the stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <regex>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>

#include "kits/rtspserver/RtspTestServer.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/SimpleCam.h"
#include "korvan3/core/RecordControl.h"
#include "korvan3/core/testing/RecordFiles.h"
#include "korvan3/sources/zplay/ZPlayCam.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "ZPlayTestEnv.h"

namespace k3 {
namespace {

using namespace std::chrono_literals;
using zplaytest::SurfaceCell;
using zplaytest::waitFor;
using zplaytest::ZPlayTestEnv;

constexpr const char* kPassword = "s3cret";

class ZPlayCamTest : public ZPlayTestEnv {
protected:
    std::vector<std::filesystem::path> recordFiles() const {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(home / "Archive", ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file() && it->path().extension() == ".264") out.push_back(it->path());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<TRecordItem> records(const TZPlayCam& cam) const { return testing::todaysRecords(instance, cam); }
    static std::uint32_t seconds(const TRecordItem& r) { return testing::recordSeconds(r); }

    // Runs a command; answers its exit code and its standard output.
    static int run(const std::string& cmd, std::string& out) {
        out.clear();
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) return -1;
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        const int st = ::pclose(p);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
};

TEST_F(ZPlayCamTest, ShowsRecordsRotatesAndSurvivesTheLossOfTheStream) {
    testing::RtspTestServerOptions options;
    options.user = "op";
    options.password = kPassword;
    options.bitrateKbps = 8000;
    options.keyInt = 25;
    testing::RtspTestServer rtsp(options);
    ASSERT_TRUE(rtsp.start()) << rtsp.error();
    writeDeviceList("[TestCam]\nStream=live\nSubStream=NO_STREAM\n");

    TZPlayCamServer server("Test", "127.0.0.1", "127.0.0.1", "op", kPassword, "TestCam", 1,
                           static_cast<std::uint32_t>(rtsp.port()), 1, true, true, &tree);
    ASSERT_EQ(server.CamList.size(), 1u);
    TZPlayCam& cam = server.cam(0);
    EXPECT_EQ(cam.MaskedURI(), "rtsp://op:***@127.0.0.1:" + std::to_string(rtsp.port()) + "/live");

    // --- display ---
    SurfaceCell cell;
    cam.Play(&cell);
    EXPECT_TRUE(cam.Displayed);
    EXPECT_EQ(cell.PlayedCam(), &cam);
    EXPECT_EQ(static_cast<std::uint32_t>(cam.outInfo.WND), cell.surface.handle());
    EXPECT_EQ(cam.outInfo.Width, 352);
    EXPECT_EQ(cam.State.load(), TCamState::csPlay);
    ASSERT_TRUE(waitFor([&] { return cell.surface.frameCount() > 0; }, 15s)) << "no picture painted";

    // --- pictures to add-ons ---
    std::atomic<int> pictures{0};
    std::atomic<int> width{0};
    cam.EnsureSimpleCam().AddReceiver([&](std::int32_t, const std::uint8_t*, std::int32_t, std::int32_t w,
                                          std::int32_t, const void*, std::int32_t) {
        width = w;
        ++pictures;
    });
    cam.SetImgStream(true);
    EXPECT_TRUE(waitFor([&] { return pictures > 0; }, 10s));
    cam.SetImgStream(false);
    EXPECT_EQ(width.load(), 704);

    // --- snapshot ---
    cam.screenShot();
    const std::filesystem::path shot = cam.LastSnapshot();
    ASSERT_FALSE(shot.empty());
    EXPECT_TRUE(std::filesystem::exists(shot));
    EXPECT_EQ(shot.parent_path(), std::filesystem::path(tree.captureFolder) / "127.0.0.1" / "01");
    EXPECT_TRUE(std::regex_match(shot.filename().string(),
                                 std::regex(R"(\d\d\.\d\d\.\d\d\.\d{2,3} \d\d\.\d\d\.\d{4}\.jpg)")))
        << shot;

    // --- recording with rotation at 5 MiB ---
    cam.SetFileLim(kMinFileLim);
    const auto recStart = std::chrono::steady_clock::now();
    cam.StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam.Rec);
    EXPECT_TRUE(cam.FrameData());
    EXPECT_EQ(cam.State.load(), TCamState::csPlayWrite);
    // Rotated at least once, and the index follows the file being written.
    const bool grown = waitFor(
        [&] {
            const auto items = records(cam);
            return items.size() >= 2 && seconds(items.back()) >= 2;
        },
        30s);
    const auto recEnd = std::chrono::steady_clock::now();
    cam.StopRec();
    ASSERT_TRUE(grown) << "files: " << recordFiles().size() << " records: " << records(cam).size();
    EXPECT_FALSE(cam.Rec);
    EXPECT_TRUE(cam.FrameData()) << "units still flow to the last group of pictures";

    // Stop hides the picture, nothing else.
    cam.Stop();
    EXPECT_FALSE(cam.Displayed);
    EXPECT_EQ(cam.outInfo.WND, 0);
    EXPECT_EQ(cell.PlayedCam(), nullptr);

    const auto files = recordFiles();
    const auto items = records(cam);
    ASSERT_GE(files.size(), 2u);
    ASSERT_EQ(items.size(), files.size());
    const double recorded = std::chrono::duration<double>(recEnd - recStart).count();
    double total = 0;
    for (const auto& r : items) total += seconds(r);
    EXPECT_NEAR(total, recorded, 1.0 * static_cast<double>(items.size())) << "recorded " << recorded;
    for (std::size_t i = 0; i + 1 < files.size(); ++i) {
        // Every full file went past the limit by less than one group of
        // pictures (a second at 8 Mbit/s).
        EXPECT_GT(std::filesystem::file_size(files[i]), static_cast<std::uintmax_t>(kMinFileLim)) << files[i];
        EXPECT_LT(std::filesystem::file_size(files[i]), static_cast<std::uintmax_t>(kMinFileLim) + (2u << 20));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string out;
        EXPECT_EQ(run("ffmpeg -nostdin -v error -f h264 -i '" + files[i].string() + "' -f null - 2>/dev/null", out), 0)
            << files[i] << out;
        ASSERT_EQ(run("ffprobe -v error -f h264 -count_frames -select_streams v:0 -show_entries "
                      "stream=nb_read_frames -of csv=p=0 '" + files[i].string() + "' 2>/dev/null", out),
                  0);
        const int frames = std::atoi(out.c_str());
        EXPECT_GE(frames, 25 * (static_cast<int>(seconds(items[i])) - 1)) << files[i];
    }

    // --- the stream goes away: csError, the recording ends ---
    cam.StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam.Rec);
    // A file of no length would be dropped by the library: let it grow first.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto now = records(cam);
            return now.size() == files.size() + 1 && seconds(now.back()) >= 1;
        },
        15s));
    rtsp.stop();
    ASSERT_TRUE(waitFor([&] { return cam.State.load() == TCamState::csError && !cam.Rec; }, 30s));
    EXPECT_FALSE(cam.Alive);
    cam.StartRec(TRecType::rtManual);
    EXPECT_FALSE(cam.Rec);
    EXPECT_EQ(records(cam).size(), files.size() + 1);

    // --- and comes back by itself ---
    ASSERT_TRUE(rtsp.start()) << rtsp.error();
    ASSERT_TRUE(waitFor([&] { return cam.Alive && cam.State.load() == TCamState::csNone; }, 45s));
    cam.StartRec(TRecType::rtManual);
    EXPECT_TRUE(cam.Rec);
    cam.StopRec();

    const auto events = tree.eventList();
    EXPECT_NE(std::find(events.begin(), events.end(), "10|127.0.0.1 01"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "11|127.0.0.1 01"), events.end());
    EXPECT_EQ(logText().find(kPassword), std::string::npos);
    EXPECT_TRUE(boxList().empty());
}

// Groups of pictures of one and two seconds: a manual start at a random
// moment without pre-record gives a file that decodes from its first picture
// and begins within one group before the start; rotation at 1 MiB gives
// files that play one after the other with no picture lost or repeated
// (capture times one frame interval apart throughout).
class ZPlayRecordFiles : public ZPlayCamTest, public ::testing::WithParamInterface<int> {};

TEST_P(ZPlayRecordFiles, StartAtAnyMomentAndRotationGiveFilesThatJoinWithoutGaps) {
    const int gop = GetParam();
    testing::RtspTestServerOptions options;
    options.keyInt = gop;
    options.bitrateKbps = 4000;   // a file of 1 MiB every two seconds
    testing::RtspTestServer rtsp(options);
    ASSERT_TRUE(rtsp.start()) << rtsp.error();
    TZPlayCamServer server("", "127.0.0.1", "127.0.0.1", "", "", static_cast<std::uint32_t>(rtsp.port()), 1,
                           {"rtsp://%h:%p/live"}, 80, &tree);
    TZPlayCam& cam = server.cam(0);
    k3::testing::setFileLimForTest(cam, 1 << 20);
    // Units flow before anything records: once a key frame is kept, a
    // random moment within the next group or two.
    ASSERT_TRUE(waitFor([&] { return cam.Recorder().keptBytes() > 0; }, 15s));
    std::this_thread::sleep_for(std::chrono::milliseconds(gop * 40 + std::random_device{}() % (gop * 40)));
    const auto startWall = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
    cam.StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam.Rec);
    ASSERT_TRUE(waitFor([&] { return recordFiles().size() >= 3; }, 30s)) << recordFiles().size();
    cam.StopRec();
    const auto stopWall = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count();
    const auto files = recordFiles();

    std::vector<std::int64_t> joined;
    std::vector<std::vector<std::int64_t>> perFile;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto units = k3::testing::recordedUnits(files[i]);
        ASSERT_FALSE(units.times.empty()) << files[i];
        EXPECT_TRUE(units.markFirst) << files[i];
        EXPECT_TRUE(units.keys.front()) << files[i] << " begins with a key frame";
        // Nothing before the key frame's unit but its timing SEI's company:
        // the record-start SEI.
        EXPECT_TRUE(units.nalTypesBeforeFirstUnit.empty()) << files[i];
        if (i + 1 < files.size())
            EXPECT_LT(std::filesystem::file_size(files[i]),
                      static_cast<std::uintmax_t>((1 << 20) + TRecordControl::rotationCap(1 << 20)));
        joined.insert(joined.end(), units.times.begin(), units.times.end());
        perFile.push_back(units.times);
    }
    // The first file begins at the key frame before the start: less than a
    // group of pictures and the delivery's latency earlier. The latency is
    // how far the last recorded picture lags the stop (an encoder behind on a
    // busy machine delivers late).
    const std::int64_t latency = std::max<std::int64_t>(300, stopWall - joined.back());
    EXPECT_LE(joined.front(), startWall);
    EXPECT_GE(joined.front(), startWall - gop * 40 - latency) << "start " << startWall << ", latency " << latency;
    // No picture lost, none repeated, across every file boundary.
    EXPECT_EQ(k3::testing::joinFault(perFile, 40), "");
    const auto decoded = k3::testing::decodeWithFfmpeg(files, home);
    EXPECT_TRUE(decoded.ok) << decoded.errors;
    EXPECT_EQ(decoded.pictures, static_cast<int>(joined.size()));
    // Each file on its own decodes from its first picture too.
    for (const auto& f : files) {
        const auto one = k3::testing::decodeWithFfmpeg({f}, home);
        EXPECT_TRUE(one.ok) << f << one.errors;
        EXPECT_EQ(one.pictures, static_cast<int>(k3::testing::recordedUnits(f).times.size())) << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Gops, ZPlayRecordFiles, ::testing::Values(25, 50));

// A group of pictures of ten seconds at a limit of 1 MiB: rotation waits for
// a key frame only up to the cap, then rotates and waits for the next one.
TEST_F(ZPlayCamTest, LongGroupsOfPicturesKeepFilesUnderTheLimitPlusTheCap) {
    testing::RtspTestServerOptions options;
    options.keyInt = 250;
    options.bitrateKbps = 8000;
    testing::RtspTestServer rtsp(options);
    ASSERT_TRUE(rtsp.start()) << rtsp.error();
    TZPlayCamServer server("", "127.0.0.1", "127.0.0.1", "", "", static_cast<std::uint32_t>(rtsp.port()), 1,
                           {"rtsp://%h:%p/live"}, 80, &tree);
    TZPlayCam& cam = server.cam(0);
    const std::int64_t lim = 1 << 20;
    k3::testing::setFileLimForTest(cam, lim);
    cam.StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam.Rec);
    // The second file holds pictures once its first key frame came.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto files = recordFiles();
            return files.size() >= 2 && std::filesystem::file_size(files[1]) > (100u << 10);
        },
        60s))
        << recordFiles().size();
    cam.StopRec();
    for (const auto& f : recordFiles()) {
        EXPECT_LE(static_cast<std::int64_t>(std::filesystem::file_size(f)), lim + TRecordControl::rotationCap(lim)) << f;
        const auto units = k3::testing::recordedUnits(f);
        ASSERT_FALSE(units.times.empty()) << f;
        EXPECT_TRUE(units.keys.front()) << f;
    }
}

TEST_F(ZPlayCamTest, UpdateUriRestartsTheConnection) {
    testing::RtspTestServerOptions options;
    options.mounts = {{"/one", 320, 240, 25}, {"/two", 320, 240, 25}};
    testing::RtspTestServer rtsp(options);
    ASSERT_TRUE(rtsp.start()) << rtsp.error();
    TZPlayCamServer server("", "127.0.0.1", "127.0.0.1", "", "", static_cast<std::uint32_t>(rtsp.port()), 1,
                           {"rtsp://%h:%p/one"}, 80, &tree);
    TZPlayCam& cam = server.cam(0);
    SurfaceCell cell;
    cam.Play(&cell);
    ASSERT_TRUE(waitFor([&] { return cell.surface.frameCount() > 0; }, 15s));
    const std::int32_t before = cam.ConnectionHandle();
    cam.update_uri("rtsp://%h:%p/two");
    EXPECT_NE(cam.ConnectionHandle(), before);
    EXPECT_EQ(cam.uri, "rtsp://%h:%p/two");
    EXPECT_EQ(cam.State.load(), TCamState::csPlay);
    const auto painted = cell.surface.frameCount();
    EXPECT_TRUE(waitFor([&] { return cell.surface.frameCount() > painted + 5; }, 15s));
}

// A full disk in the middle of a recording: the error is logged, the
// operator is told once without the video waiting for him, and the picture
// keeps coming.
TEST_F(ZPlayCamTest, WriteErrorIsLoggedAndShownWithoutHoldingTheVideo) {
    testing::RtspTestServerOptions options;
    options.user = "op";
    options.password = kPassword;
    testing::RtspTestServer rtsp(options);
    ASSERT_TRUE(rtsp.start()) << rtsp.error();
    TZPlayCamServer server("", "127.0.0.1", "127.0.0.1", "op", kPassword, static_cast<std::uint32_t>(rtsp.port()),
                           1, {"rtsp://%L:%P@%h:%p/live"}, 80, &tree);
    TZPlayCam& cam = server.cam(0);
    SurfaceCell cell;
    cam.Play(&cell);
    ASSERT_TRUE(waitFor([&] { return cell.surface.frameCount() > 0; }, 15s));
    cam.StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam.Rec);
    ASSERT_TRUE(waitFor([&] { return !recordFiles().empty() && std::filesystem::file_size(recordFiles()[0]) > 0; }, 10s));

    // Files of this process may not grow past 1 MiB from now on.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool logged = waitFor([&] { return logText().find("Section = TFileStream.Write(") != std::string::npos; }, 15s);
    const auto painted = cell.surface.frameCount();
    const bool flowing = waitFor([&] { return cell.surface.frameCount() > painted + 10; }, 10s);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(logged);
    EXPECT_TRUE(flowing);
    EXPECT_TRUE(cam.Rec);
    EXPECT_NE(logText().find("127.0.0.1 : 01 | Write Name = "), std::string::npos);

    // The box went to the user-interface thread, once for the whole run.
    std::vector<std::string> shown;
    auto previous = platform::setMessageBoxHandler([&](const std::string& text, const std::string& caption, unsigned) {
        shown.push_back(caption + "|" + text);
        return platform::IDOK;
    });
    dispatcher.pump();
    platform::setMessageBoxHandler(previous);
    EXPECT_EQ(shown, std::vector<std::string>{"|ZPlay Rec Frame Error. See Log.txt"});
    cam.StopRec();
    EXPECT_EQ(logText().find(kPassword), std::string::npos);
}

} // namespace
} // namespace k3
