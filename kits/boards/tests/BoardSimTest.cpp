// The simulated boards through their C entry points, both faces: channel
// count from the INI, the packet sequence, decodability of the bytes, motion
// analysis, signal loss and return, preview into a video surface.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "BoardSim.h"
#include "BoardTypes.h"
#include "common/IniFile.h"
#include "common/TimingSei.h"
#include "platform/ProgramFolder.h"
#include "platform/VideoSurface.h"

// Both faces in one test: the VEC entries are reached through their own
// symbols (see dhvecsystem.h), declared here by hand under a namespace.
extern "C" {
#include "DS40xxSDK.h"
}

namespace vec {
extern "C" {
// extern "C" ignores the namespace, so these declarations bind to the plain dhvec_ symbols of the
// VEC face. They do not collide with the DS40xxSDK.h names of the same functions.
int dhvec_InitDSPs(void);
int dhvec_DeInitDSPs(void);
int dhvec_GetTotalChannels(void);
int dhvec_GetBoardDetail(int, DS_BOARD_DETAIL*);
int dhvec_ChannelOpen(int);
int dhvec_RegisterStreamDirectReadCallback(STREAM_DIRECT_READ_CALLBACK, void*);
int dhvec_StartVideoCapture(int);
int dhvec_StopVideoCapture(int);
int dhvec_GetVideoSignal(int);
}
} // namespace vec

namespace {

using namespace std::chrono_literals;

// Holds a copy of a delivered packet's bytes, so tests can inspect it after the callback has
// returned.
struct Packet {
    int channel;
    int type;
    std::vector<std::uint8_t> data;
};

// Collects what a board delivers; the callback runs on the channel threads.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Packet> packets;
    int analyseHandle = -1;       // when >= 0, run MotionAnalyzer on motion packets
    std::vector<int> motionResults;

    // Motion packets are not stored: only the analyser's result is kept, and that result is 0 when
    // analyseHandle is negative. PktOrigImage packets are dropped, and every other packet is
    // copied. notify_all wakes each waitFor so it re-checks its predicate.
    static int callback(int channel, void* data, int length, int type, void* context) {
        auto* self = static_cast<Recorder*>(context);
        int result = 0;
        if (type == PktMotionDetection && self->analyseHandle >= 0)
            MotionAnalyzer(self->analyseHandle, data, 10, &result);   // outside our lock, as a driver would
        std::lock_guard lock(self->mutex);
        if (type == PktMotionDetection) self->motionResults.push_back(result);
        else if (type != PktOrigImage) {
            auto* p = static_cast<std::uint8_t*>(data);
            self->packets.push_back({channel, type, std::vector<std::uint8_t>(p, p + length)});
        }
        self->changed.notify_all();
        return 0;
    }
    template <typename Pred>
    bool waitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return pred(); });
    }
    // Reads packets without locking, so the caller must hold the mutex, as waitFor and the tests'
    // lock_guards do.
    std::size_t count(int type) {
        std::size_t n = 0;
        for (auto& p : packets) n += p.type == type;
        return n;
    }
};

class BoardTest : public ::testing::Test {
protected:
    // The folder name includes the process id and the test name, so parallel runs and successive
    // tests never share an INI file. Leftovers from an earlier run are removed first. The program
    // folder is pointed here so the simulation reads Settings/CaptureBoards.ini from this folder.
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("boards_test_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_ / "Settings");
        k3::platform::setProgramFolder(home_);
    }
    // Both faces are shut down before their callbacks are cleared and the folder is removed.
    // Clearing the callbacks keeps the next test from being delivered to this fixture's Recorder.
    void TearDown() override {
        DeInitDSPs();
        vec::dhvec_DeInitDSPs();
        RegisterStreamDirectReadCallback(nullptr, nullptr);
        vec::dhvec_RegisterStreamDirectReadCallback(nullptr, nullptr);
        std::filesystem::remove_all(home_);
    }
    // -100 means "leave BoardType out of the INI".
    void configure(const char* section, int boards, int channels, int type = -100) {
        k3::TIniFile ini(home_ / "Settings" / "CaptureBoards.ini");
        ini.WriteInteger(section, "Boards", boards);
        ini.WriteInteger(section, "Channels", channels);
        if (type != -100) ini.WriteInteger(section, "BoardType", type);
    }
    std::filesystem::path home_;
    // What the boards deliver. A member, not a local of the test: the
    // channel threads may call back until TearDown has ended them.
    Recorder rec;
};

// The last case, with no boards, expects no channels and GetBoardDetail(0) to return -1. Each case
// rewrites the same INI keys. DeInitDSPs must bring the count back to 0 before the next case
// initialises again.
TEST_F(BoardTest, ChannelsAndBoardsComeFromTheIni) {
    struct Case {
        int boards, channels, type;
    } cases[] = {{1, 4, 4}, {2, 8, 24}, {1, 16, 9}, {0, 4, 4}};
    for (const auto& c : cases) {
        configure("DS40xx", c.boards, c.channels, c.type);
        const int found = InitDSPs();
        EXPECT_EQ(found, c.boards * c.channels);
        EXPECT_EQ(GetTotalDSPs(), c.boards * c.channels);
        EXPECT_EQ(k3::boards::hikBoardSim().channelCount(), c.boards * c.channels);
        DS_BOARD_DETAIL d{};
        EXPECT_EQ(GetBoardDetail(0, &d), c.boards ? 0 : -1);
        if (c.boards) {
            EXPECT_EQ(d.type, c.type);
        }
        // Channels are numbered from 0, so the index equal to the channel total is one past the
        // end and must be refused.
        EXPECT_EQ(ChannelOpen(c.boards * c.channels), -1);
        DeInitDSPs();
        EXPECT_EQ(GetTotalDSPs(), 0);
    }
    // Pins the size of the record that GetBoardDetail fills through the C interface.
    static_assert(sizeof(DS_BOARD_DETAIL) == 68);
}

TEST_F(BoardTest, CaptureDeliversHeaderThenKeyFrameThenPAndDecodes) {
    configure("DS40xx", 1, 2);
    ASSERT_EQ(InitDSPs(), 2);
    RegisterStreamDirectReadCallback(&Recorder::callback, &rec);
    // Channel 1 of two. The handle returned here equals the channel index, and every packet must
    // carry channel 1.
    const int h = ChannelOpen(1);
    ASSERT_EQ(h, 1);
    ASSERT_EQ(StartVideoCapture(h), 0);
    ASSERT_TRUE(rec.waitFor([&] { return rec.count(PktPFrames) >= 30; }));
    StopVideoCapture(h);
    std::lock_guard lock(rec.mutex);
    ASSERT_GE(rec.packets.size(), 3u);
    // The stream must open with the system header, then a key frame, then P frames, with nothing
    // in between.
    EXPECT_EQ(rec.packets[0].type, PktSysHeader);
    EXPECT_EQ(rec.packets[1].type, PktIFrames);
    EXPECT_EQ(rec.packets[2].type, PktPFrames);
    for (auto& p : rec.packets) EXPECT_EQ(p.channel, 1);

    // The header is a stream-header SEI; every frame starts with a timing SEI,
    // and the key frame carries SPS and PPS.
    bool headerSeen = false;
    k3::sei::forEachNal(rec.packets[0].data, [&](auto nal) { headerSeen |= k3::sei::parseStreamHeader(nal).has_value(); });
    EXPECT_TRUE(headerSeen);
    std::vector<int> types;
    // The low five bits of a NAL header's first byte are the H.264 unit type: 6 SEI, 7 SPS, 8 PPS,
    // 5 IDR slice. So the key frame must start with an SEI and contain SPS, PPS and an IDR slice.
    k3::sei::forEachNal(rec.packets[1].data, [&](auto nal) { types.push_back(nal[0] & 0x1F); });
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), 6);
    EXPECT_NE(std::find(types.begin(), types.end(), 7), types.end());
    EXPECT_NE(std::find(types.begin(), types.end(), 8), types.end());
    EXPECT_NE(std::find(types.begin(), types.end(), 5), types.end());
    bool timed = false;
    k3::sei::forEachNal(rec.packets[2].data, [&](auto nal) { timed |= k3::sei::parseTimingSei(nal).has_value(); });
    EXPECT_TRUE(timed);

    // The bytes as a driver writes them decode from the start.
    const auto file = home_ / "ch1.264";
    {
        std::ofstream out(file, std::ios::binary);
        for (auto& p : rec.packets) out.write(reinterpret_cast<const char*>(p.data.data()), p.data.size());
    }
    const std::size_t frames = rec.count(PktIFrames) + rec.count(PktPFrames);
    const std::string cmd = "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames,width,height "
                            "-of csv=p=0 '" + file.string() + "'";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    ::pclose(pipe);
    int w = 0, hgt = 0;
    std::size_t n = 0;
    // The single output line must hold three comma-separated numbers, which the test reads as
    // width, height and frame count. The raw line is printed when parsing fails.
    ASSERT_EQ(std::sscanf(line, "%d,%d,%zu", &w, &hgt, &n), 3) << line;
    EXPECT_EQ(w, 704);
    EXPECT_EQ(hgt, 576);
    EXPECT_EQ(n, frames);
}

TEST_F(BoardTest, SubStreamHasItsOwnHeaderAndSize) {
    configure("DS40xx", 1, 1);
    ASSERT_EQ(InitDSPs(), 1);
    RegisterStreamDirectReadCallback(&Recorder::callback, &rec);
    // The sub stream is set to QCIF. It must deliver only its own header and frame types, and no
    // main-stream frames.
    ASSERT_EQ(SetSubEncoderPictureFormat(0, ENC_QCIF_FORMAT), 0);
    ASSERT_EQ(StartSubVideoCapture(0), 0);
    ASSERT_TRUE(rec.waitFor([&] { return rec.count(PktSubPFrames) >= 2; }));
    StopSubVideoCapture(0);
    std::lock_guard lock(rec.mutex);
    EXPECT_EQ(rec.packets[0].type, PktSubSysHeader);
    EXPECT_EQ(rec.packets[1].type, PktSubIFrames);
    EXPECT_EQ(rec.count(PktIFrames) + rec.count(PktPFrames), 0u);
}

TEST_F(BoardTest, MotionAnalyzerSeesAMovingObjectAndNotAStillPicture) {
    configure("DS40xx", 1, 1);
    ASSERT_EQ(InitDSPs(), 1);
    rec.analyseHandle = 0;
    RegisterStreamDirectReadCallback(&Recorder::callback, &rec);
    const DS_RECT whole{0, 0, 703, 575};
    // The whole picture is given as inclusive corners, 0..703 by 0..575.
    AdjustMotionDetectPrecision(0, (6 - 1) | static_cast<int>(0x80000000u), 5, 13);
    SetupMotionDetection(0, &whole, 1);
    for (bool moving : {false, true}) {
        // The region is x, y, width, height, so the block side is min(96, 400, 300) = 96. The
        // still pass runs first, so its results cannot contain motion left over from the moving
        // pass.
        k3::boards::hikBoardSim().setMotion(0, moving, {100, 100, 400, 300});
        {
            std::lock_guard lock(rec.mutex);
            rec.motionResults.clear();
        }
        StartMotionDetection(0);
        ASSERT_TRUE(rec.waitFor([&] { return rec.motionResults.size() >= 20; }));
        StopMotionDetection(0);
        std::lock_guard lock(rec.mutex);
        int above = 0;
        for (int r : rec.motionResults) above += r > 0;
        if (moving) {
            // Tolerates up to two zero results out of at least 20.
            EXPECT_GE(above, 18) << "moving";
        } else {
            EXPECT_EQ(above, 0) << "still";
        }
    }
}

TEST_F(BoardTest, SignalLossStopsVideoAndReturnStartsWithAKeyFrame) {
    configure("DS40xx", 1, 1);
    ASSERT_EQ(InitDSPs(), 1);
    RegisterStreamDirectReadCallback(&Recorder::callback, &rec);
    StartVideoCapture(0);
    ASSERT_TRUE(rec.waitFor([&] { return rec.count(PktPFrames) >= 2; }));
    // GetVideoSignal reports 0 while a signal is present and non-zero while it is lost.
    EXPECT_EQ(GetVideoSignal(0), 0);
    ASSERT_TRUE(k3::boards::hikBoardSim().setSignal(0, false));
    EXPECT_NE(GetVideoSignal(0), 0);
    // The packet count is sampled only after this pause, so a frame encoded just before the loss
    // is not counted as output during the loss.
    std::this_thread::sleep_for(100ms);   // let a frame in flight land
    std::size_t before;
    {
        std::lock_guard lock(rec.mutex);
        before = rec.packets.size();
    }
    std::this_thread::sleep_for(300ms);
    {
        std::lock_guard lock(rec.mutex);
        EXPECT_EQ(rec.packets.size(), before);
    }
    k3::boards::hikBoardSim().setSignal(0, true);
    EXPECT_EQ(GetVideoSignal(0), 0);
    ASSERT_TRUE(rec.waitFor([&] { return rec.packets.size() > before; }));
    StopVideoCapture(0);
    std::lock_guard lock(rec.mutex);
    // The first packet after the signal returns must be a key frame, so a recorder can resume
    // decoding from it.
    EXPECT_EQ(rec.packets[before].type, PktIFrames);
}

TEST_F(BoardTest, SwitchingPicturesOffReturnsAfterFramesTheBoardLost) {
    configure("DS40xx", 1, 1);
    ASSERT_EQ(InitDSPs(), 1);
    std::vector<std::uint8_t> buffer(704 * 576 * 3 / 2);
    ASSERT_EQ(SetImageStream(0, -1, 12, 704, 576, buffer.data()), 0);
    auto& sim = k3::boards::hikBoardSim();
    // The board loses its pictures from now on, before drawing them.
    ASSERT_TRUE(sim.dropPictures(0, 1000));
    // Waits until three more frames have been encoded, so the dropping is in effect before the
    // stream is switched off.
    const auto seen = sim.encodedFrames();
    while (sim.encodedFrames() < seen + 3) std::this_thread::sleep_for(10ms);
    std::atomic<bool> off{false};
    // The switch-off runs on its own thread, so a call that never returns can be detected: up to
    // 300 polls of 10 ms, 3 seconds in all.
    std::thread t([&] {
        SetImageStream(0, 0, 12, 704, 576, buffer.data());
        off = true;
    });
    for (int i = 0; i < 300 && !off; ++i) std::this_thread::sleep_for(10ms);
    if (!off) {
        ADD_FAILURE() << "SetImageStream(off) waits for a picture that never ends";
        std::fflush(nullptr);
        // A thread stuck in the call cannot be joined, and destroying a joinable std::thread calls
        // std::terminate. So the process exits at once, after fflush writes out the recorded
        // failure that _Exit would otherwise lose.
        std::_Exit(1);
    }
    t.join();
    sim.dropPictures(0, 0);
}

TEST_F(BoardTest, PreviewPaintsTheSurfaceAtItsSize) {
    configure("DS40xx", 1, 1);
    ASSERT_EQ(InitDSPs(), 1);
    k3::platform::VideoSurface surface;
    surface.setSize(320, 240);
    const DS_RECT rect{0, 0, 640, 480};
    // The rectangle is 640 x 480 but the surface is 320 x 240; the picture must come out at the
    // surface's size.
    ASSERT_EQ(StartVideoPreview(0, surface.handle(), &rect, 0, 128, 25), 0);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (surface.frameCount() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    StopVideoPreview(0);
    k3::platform::VideoPicture pic;
    ASSERT_TRUE(surface.copyPicture(pic));
    EXPECT_EQ(pic.width, 320);
    EXPECT_EQ(pic.height, 240);
    // Not a blank picture: the burned-in text puts white on the gradient.
    int white = 0;
    // Pixels are four bytes each; byte 1 of each pixel is tested above 220. The burned-in text is
    // drawn at luma 235, well above the gradient's top of 175, so over 50 such pixels show that
    // text reached the surface.
    for (std::size_t i = 0; i + 3 < pic.pixels.size(); i += 4) white += pic.pixels[i + 1] > 220;
    EXPECT_GT(white, 50);
}

TEST_F(BoardTest, VecFaceWorksTheSameWithItsOwnBoards) {
    configure("VEC", 1, 3);
    configure("DS40xx", 1, 1);
    // Both sections are configured, but only the VEC boards may start. The DS40xx count stays 0,
    // and the board type reported is the VEC face's 17.
    ASSERT_EQ(vec::dhvec_InitDSPs(), 3);
    EXPECT_EQ(vec::dhvec_GetTotalChannels(), 3);
    EXPECT_EQ(GetTotalDSPs(), 0);   // the DS-40xx boards are not initialised by it
    DS_BOARD_DETAIL d{};
    ASSERT_EQ(vec::dhvec_GetBoardDetail(0, &d), 0);
    EXPECT_EQ(d.type, 17);
    vec::dhvec_RegisterStreamDirectReadCallback(&Recorder::callback, &rec);
    const int h = vec::dhvec_ChannelOpen(2);
    ASSERT_EQ(vec::dhvec_StartVideoCapture(h), 0);
    ASSERT_TRUE(rec.waitFor([&] { return rec.count(PktPFrames) >= 1; }));
    vec::dhvec_StopVideoCapture(h);
    // Channel 2 loses its signal, and the query goes through h, the handle ChannelOpen(2)
    // returned.
    k3::boards::vecBoardSim().setSignal(2, false);
    EXPECT_NE(vec::dhvec_GetVideoSignal(h), 0);
    std::lock_guard lock(rec.mutex);
    EXPECT_EQ(rec.packets[0].type, PktSysHeader);
    EXPECT_EQ(rec.packets[1].type, PktIFrames);
    EXPECT_EQ(rec.packets[0].channel, 2);
}

TEST_F(BoardTest, EncoderCpuTimeIsReported) {
    configure("DS40xx", 1, 1);
    ASSERT_EQ(InitDSPs(), 1);
    RegisterStreamDirectReadCallback(&Recorder::callback, &rec);
    const auto before = k3::boards::hikBoardSim().encoderCpuTimeNs();
    StartVideoCapture(0);
    ASSERT_TRUE(rec.waitFor([&] { return rec.count(PktPFrames) >= 5; }));
    StopVideoCapture(0);
    // Shutting the boards down before reading the counter checks that time spent by threads that
    // have already ended is still included.
    DeInitDSPs();   // ended threads still count
    EXPECT_GT(k3::boards::hikBoardSim().encoderCpuTimeNs(), before);
}

} // namespace
