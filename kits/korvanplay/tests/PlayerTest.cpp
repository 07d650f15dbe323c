// Replay through the C entry points, as the archive panel drives it: into a
// real video surface, from real encoder output with a timing SEI per unit.
#include "korvanplay/KorvanPlay.h"
#include "platform/VideoSurface.h"
#include "TestStreams.h"
#include "common/TimingSei.h"

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace test = k3::play::test;
using k3::play::test::Bytes;
using k3::platform::VideoPicture;
using k3::platform::VideoSurface;
using namespace std::chrono_literals;

// Frame n's timing SEI carries kT0 + 40·n ms. The seek tests check _GetFrameWallClockMs against
// exactly this.
constexpr std::int64_t kT0 = 1'706'700'000'000;
constexpr std::int64_t kStepMs = 40;
constexpr int kFrames = 250;   // 10 s at 25 fps, a key frame every 25

// Waits (at most `limit`) for cond; no test asserts on how long it took.
bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit = 5000ms) {
    // The deadline is on steady_clock, so a change of the wall clock cannot stretch or cut the
    // wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// One encoded stream for the whole suite: encoding is the slow part.
class Replay : public ::testing::Test {
protected:
    // Built once for the suite. `raw_` is the plain encoder output and `timed_` is the same stream
    // with one timing SEI per frame. Both live on the heap until TearDownTestSuite frees them in
    // reverse order.
    static void SetUpTestSuite() {
        suiteDir_ = new test::TempDir;
        raw_ = new Bytes(test::encodeTestStream(suiteDir_->path(), 10.0));
        timed_ = new test::TimedStream(test::withTimingSeis(*raw_, test::evenTimes(kFrames, kT0, kStepMs)));
    }
    static void TearDownTestSuite() {
        delete timed_;
        delete raw_;
        delete suiteDir_;
    }
    // Every expected frame number below assumes exactly 250 access units. Each test then writes
    // its own copy of the timed bytes, so a test that damages or grows a file touches no other
    // test's file.
    void SetUp() override {
        ASSERT_EQ(test::accessUnitOffsets(*raw_).size(), static_cast<std::size_t>(kFrames));
        file_ = dir_ / "1405091a.264";
        test::writeBytes(file_, timed_->bytes);
    }
    // Every nonzero handle is recorded, so TearDown closes it even when an ASSERT ends the test
    // early.
    std::uint32_t open(const fs::path& p) {
        const std::uint32_t h = _OpenFile(p.c_str());
        if (h) handles_.push_back(h);
        return h;
    }
    void TearDown() override {
        // The result is ignored, because a test may already have closed a handle itself.
        for (auto h : handles_) _CloseFile(h);
    }
    // Copies the surface's current picture out, so later draws cannot change what the test
    // compares.
    static VideoPicture picture(const VideoSurface& s) {
        VideoPicture p;
        s.copyPicture(p);
        return p;
    }

    test::TempDir dir_;   // each test's own files
    fs::path file_;
    std::vector<std::uint32_t> handles_;
    static inline test::TempDir* suiteDir_ = nullptr;
    static inline Bytes* raw_ = nullptr;
    static inline test::TimedStream* timed_ = nullptr;
};

TEST_F(Replay, PicturesArriveAtTheSurfaceSize) {
    VideoSurface surface;
    surface.setSize(176, 100);
    const std::uint32_t h = open(file_);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(_Play(h, surface.handle()), 1);
    // Waits until at least ten pictures have been painted, so the surface holds decoded video and
    // not a blank.
    ASSERT_TRUE(waitFor([&] { return surface.frameCount() >= 10; }));
    VideoPicture p = picture(surface);
    EXPECT_EQ(p.width, 176);
    EXPECT_EQ(p.height, 100);
    ASSERT_EQ(p.pixels.size(), 176u * 100u * 4u);
    std::size_t lit = 0;
    // A pixel counts as lit when any of its first three bytes is nonzero. At 176×100 there are
    // 17600 pixels in 70400 bytes, so the bound of 8800 asks that more than half the pixels are
    // not black.
    for (std::size_t i = 0; i < p.pixels.size(); i += 4) lit += p.pixels[i] | p.pixels[i + 1] | p.pixels[i + 2] ? 1 : 0;
    EXPECT_GT(lit, p.pixels.size() / 8);   // testsrc is colourful, not black

    // The owner resizes the cell while paused: a redraw comes at the new size.
    ASSERT_EQ(_Pause(h, 1), 1);
    surface.setSize(64, 48);
    const auto before = surface.frameCount();
    // Checked right after return with no wait: a refresh while paused must have painted by the
    // time it returns.
    ASSERT_EQ(_RefreshPlay(h), 1);
    EXPECT_GT(surface.frameCount(), before);
    p = picture(surface);
    EXPECT_EQ(p.width, 64);
    EXPECT_EQ(p.height, 48);
}

TEST_F(Replay, WithoutOwnerSizeThePictureKeepsItsOwn) {
    VideoSurface surface;
    const std::uint32_t h = open(file_);
    // No surface is bound yet, so the paint count stays 0.
    ASSERT_EQ(_SetPlayedTimeEx(h, 0), 1);   // before play: decoded, nowhere to draw
    EXPECT_EQ(surface.frameCount(), 0u);
    ASSERT_EQ(_Play(h, surface.handle()), 1);
    ASSERT_EQ(_Pause(h, 1), 1);
    const VideoPicture p = picture(surface);
    // No setSize was called, so the picture keeps the stream's own 320×240.
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 240);
}

// One seek and the frame it must reach.
struct SeekCase {
    std::int32_t positionMs;
    std::int64_t frame;   // the last frame at or before the position
};

TEST_F(Replay, SeekLandsOnTheFrameOfThatTime) {
    VideoSurface surface;
    surface.setSize(160, 120);
    const std::uint32_t h = open(file_);
    ASSERT_EQ(_Play(h, surface.handle()), 1);
    ASSERT_EQ(_Pause(h, 1), 1);
    // A position p lands on frame floor(p/40), clamped to 0..249. For example 2999 goes to frame
    // 74 (at 2960 ms), 5020 to 125, 39 to 0 and 40 to 1. The positions 60000 and −5 clamp to the
    // last and first frame. The cases jump back and forth, so seeks run in both directions.
    const SeekCase cases[] = {{0, 0},       {1000, 25},   {9000, 225}, {3000, 75},  {2999, 74},
                              {2500, 62},   {5020, 125},  {4960, 124}, {39, 0},     {40, 1},
                              {9960, 249},  {60000, 249}, {-5, 0},     {7000, 175}, {6980, 174}};
    for (const auto& c : cases) {
        const auto painted = surface.frameCount();
        ASSERT_EQ(_SetPlayedTimeEx(h, c.positionMs), 1) << c.positionMs;
        EXPECT_EQ(_GetPlayedFrameNum(h), c.frame) << c.positionMs;
        EXPECT_EQ(_GetFrameWallClockMs(h), kT0 + c.frame * kStepMs) << c.positionMs;
        EXPECT_EQ(_GetPlayedTimeMs(h), c.frame * kStepMs) << c.positionMs;
        // Whole seconds are truncated: frame 74 at 2960 ms reports 2.
        EXPECT_EQ(_GetPlayedTime(h), static_cast<std::int32_t>(c.frame * kStepMs / 1000)) << c.positionMs;
        EXPECT_GT(surface.frameCount(), painted) << c.positionMs;   // in the surface on return
    }
}

// A file that begins with 2 s of pictures from before its start second
// (pre-record): positions count from the start second, so the time line's
// second shows the picture captured in that second.
TEST_F(Replay, PositionsCountFromTheFilesStartSecond) {
    // A record-start SEI for kT0 + 2000 is put in front of the timed stream, so frames 0 to 49
    // were captured before the file's start second.
    Bytes bytes(k3::sei::kMaxTimingSeiSize);
    bytes.resize(k3::sei::writeRecordStartSei(bytes.data(), bytes.size(), kT0 + 2000));
    bytes.insert(bytes.end(), timed_->bytes.begin(), timed_->bytes.end());
    test::writeBytes(dir_ / "ring.264", bytes);
    VideoSurface surface;
    surface.setSize(160, 120);
    const std::uint32_t h = open(dir_ / "ring.264");
    ASSERT_NE(h, 0u);
    // Play time runs from kT0 + 2000 to the last SEI at kT0 + 9960, plus one 40 ms interval: 8000
    // ms, which is 8 s.
    EXPECT_EQ(_GetFileTime(h), 8);
    ASSERT_EQ(_Play(h, surface.handle()), 1);
    ASSERT_EQ(_Pause(h, 1), 1);
    // A position p now lands on frame 50 + floor(p/40): 1000 gives 75 and 7960 gives 249. A
    // negative seek stops at frame 50 rather than reaching into the pre-record pictures.
    const SeekCase cases[] = {{0, 50}, {1000, 75}, {7960, 249}, {-5, 50}, {39, 50}, {40, 51}};
    for (const auto& c : cases) {
        ASSERT_EQ(_SetPlayedTimeEx(h, c.positionMs), 1) << c.positionMs;
        EXPECT_EQ(_GetPlayedFrameNum(h), c.frame) << c.positionMs;
        EXPECT_EQ(_GetFrameWallClockMs(h), kT0 + c.frame * kStepMs) << c.positionMs;
        EXPECT_EQ(_GetPlayedTimeMs(h), (c.frame - 50) * kStepMs) << c.positionMs;
    }
    // The pictures before the start second are there, at negative positions.
    ASSERT_EQ(_SetPlayedTimeEx(h, 0), 1);
    // One step back from position 0 reaches frame 49 at −40 ms. The earlier pictures are reachable
    // by stepping even though seeks clamp at 0.
    ASSERT_EQ(_OneByOneBack(h), 1);
    EXPECT_EQ(_GetPlayedFrameNum(h), 49);
    EXPECT_EQ(_GetPlayedTimeMs(h), -kStepMs);
}

TEST_F(Replay, SeekWithoutTimingSeisUsesTheFrameRate) {
    test::writeBytes(dir_ / "raw.264", *raw_);
    const std::uint32_t h = open(dir_ / "raw.264");
    ASSERT_NE(h, 0u);
    // Without timing SEIs, positions map through the stream's 25 fps: 2000 gives frame 50 and 7990
    // gives floor(7990/40) = 199. There is no wall clock, so it reads −1.
    for (const SeekCase& c : {SeekCase{2000, 50}, SeekCase{0, 0}, SeekCase{7990, 199}}) {
        ASSERT_EQ(_SetPlayedTimeEx(h, c.positionMs), 1);
        EXPECT_EQ(_GetPlayedFrameNum(h), c.frame) << c.positionMs;
        EXPECT_EQ(_GetFrameWallClockMs(h), -1);
    }
}

TEST_F(Replay, SingleStepsMoveExactlyOneFrame) {
    VideoSurface surface;
    surface.setSize(160, 120);
    const std::uint32_t h = open(file_);
    ASSERT_EQ(_Play(h, surface.handle()), 1);
    // The moves go from 75 to 74, 73, 72, then up to 76, then back to 75. The first steps back
    // leave the key frame's group for the previous one.
    ASSERT_EQ(_SetPlayedTimeEx(h, 3000), 1);   // frame 75, a key frame
    // Back across the key frame into the previous group, and forward again.
    const int moves[] = {-1, -1, -1, +1, +1, +1, +1, -1};
    std::int64_t expected = 75;
    for (int m : moves) {
        ASSERT_EQ(m > 0 ? _OneByOne(h) : _OneByOneBack(h), 1);
        expected += m;
        EXPECT_EQ(_GetPlayedFrameNum(h), expected);
        EXPECT_EQ(_GetFrameWallClockMs(h), kT0 + expected * kStepMs);
    }
    // The picture of a step back is the very picture a seek gives.
    const VideoPicture stepped = picture(surface);
    const std::uint32_t other = open(file_);
    VideoSurface second;
    second.setSize(160, 120);
    ASSERT_EQ(_Play(other, second.handle()), 1);
    ASSERT_EQ(_Pause(other, 1), 1);
    ASSERT_EQ(_SetPlayedTimeEx(other, static_cast<std::int32_t>(expected * kStepMs)), 1);
    EXPECT_EQ(picture(second).pixels, stepped.pixels);
    ASSERT_EQ(_SetPlayedTimeEx(other, static_cast<std::int32_t>((expected + 1) * kStepMs)), 1);
    EXPECT_NE(picture(second).pixels, stepped.pixels);

    // Steps pause: nothing moves afterwards.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(_GetPlayedFrameNum(h), expected);
    // Ends of the file.
    ASSERT_EQ(_SetPlayedTimeEx(h, 0), 1);
    // At frame 0 a step back returns 0 and stays put. At 9960 ms, frame 249, a step forward
    // returns 0 likewise.
    EXPECT_EQ(_OneByOneBack(h), 0);
    EXPECT_EQ(_GetPlayedFrameNum(h), 0);
    ASSERT_EQ(_SetPlayedTimeEx(h, 9960), 1);
    EXPECT_EQ(_OneByOne(h), 0);
    EXPECT_EQ(_GetPlayedFrameNum(h), kFrames - 1);
}

TEST_F(Replay, PauseHoldsThePicture) {
    VideoSurface surface;
    surface.setSize(80, 60);
    const std::uint32_t h = open(file_);
    ASSERT_EQ(_Play(h, surface.handle()), 1);
    // Waits until real playback has moved at least five frames before pausing.
    ASSERT_TRUE(waitFor([&] { return _GetPlayedFrameNum(h) >= 5; }));
    ASSERT_EQ(_Pause(h, 1), 1);
    const auto frame = _GetPlayedFrameNum(h);
    const auto painted = surface.frameCount();
    // 300 ms is about seven frames at 25 fps. Neither the frame number nor the paint count may
    // change while paused.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(_GetPlayedFrameNum(h), frame);
    EXPECT_EQ(surface.frameCount(), painted);
    ASSERT_EQ(_Pause(h, 0), 1);
    EXPECT_TRUE(waitFor([&] { return _GetPlayedFrameNum(h) > frame; }));
}

TEST_F(Replay, SpeedStepsChangeThePace) {
    VideoSurface surface;
    surface.setSize(80, 60);
    const std::uint32_t h = open(file_);
    // Before play the speed reads 0. Each _Fast or _Slow moves it one step, within the −4..4 scale
    // checked at the end.
    EXPECT_EQ(_GetPlaySpeed(h), 0);
    ASSERT_EQ(_Play(h, surface.handle()), 1);
    // Media time played over the same stretch of wall time.
    auto playedOver = [&](std::chrono::milliseconds wall) {
        _SetPlayedTimeEx(h, 0);
        const auto start = _GetPlayedTimeMs(h);
        std::this_thread::sleep_for(wall);
        return _GetPlayedTimeMs(h) - start;
    };
    const auto normal = playedOver(600ms);
    ASSERT_EQ(_Fast(h), 1);
    ASSERT_EQ(_Fast(h), 1);
    EXPECT_EQ(_GetPlaySpeed(h), 2);
    const auto fast = playedOver(600ms);
    ASSERT_EQ(_Slow(h), 1);
    ASSERT_EQ(_Slow(h), 1);
    ASSERT_EQ(_Slow(h), 1);
    ASSERT_EQ(_Slow(h), 1);
    EXPECT_EQ(_GetPlaySpeed(h), -2);
    const auto slow = playedOver(600ms);
    // The bounds are loose on purpose, so scheduling jitter cannot fail the test. Normal play must
    // cover over 300 ms of media in 600 ms, fast play over 1.5 times that, and slow play under two
    // thirds.
    EXPECT_GT(normal, 300);
    EXPECT_GT(fast, normal * 3 / 2);
    EXPECT_LT(slow, normal * 2 / 3);

    // The ends of the scale: 1/16 and x16.
    while (_Slow(h) == 1) {
    }
    EXPECT_EQ(_GetPlaySpeed(h), -4);
    while (_Fast(h) == 1) {
    }
    EXPECT_EQ(_GetPlaySpeed(h), 4);
}

// Counts end reports through the user pointer.
void countEnd(std::uint32_t, void* user) {
    ++*static_cast<std::atomic<int>*>(user);
}
// Closes its own handle from inside the callback. It stores 1 on success and −1 on failure, so the
// test can tell "not called" (0) from a failed close.
void closeSelf(std::uint32_t handle, void* user) {
    static_cast<std::atomic<int>*>(user)->store(_CloseFile(handle) == 1 ? 1 : -1);
}

TEST_F(Replay, EndOfFileIsReported) {
    VideoSurface surface;
    const std::uint32_t h = open(file_);
    std::atomic<int> ends{0};
    ASSERT_EQ(_SetEndCallBack(h, countEnd, &ends), 1);
    // Starts 460 ms before the last frame (9500 ms lands on frame 237), so the end comes quickly.
    ASSERT_EQ(_SetPlayedTimeEx(h, 9500), 1);
    ASSERT_EQ(_Play(h, surface.handle()), 1);
    ASSERT_TRUE(waitFor([&] { return ends.load() >= 1; }));
    EXPECT_EQ(_GetPlayedFrameNum(h), kFrames - 1);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ends.load(), 1);   // once, not at every look for growth

    // The panel may close the file from inside the callback.
    const std::uint32_t other = _OpenFile(file_.c_str());
    std::atomic<int> closed{0};
    ASSERT_EQ(_SetEndCallBack(other, closeSelf, &closed), 1);
    ASSERT_EQ(_SetPlayedTimeEx(other, 9900), 1);
    ASSERT_EQ(_Play(other, surface.handle()), 1);
    ASSERT_TRUE(waitFor([&] { return closed.load() != 0; }));
    EXPECT_EQ(closed.load(), 1);
    // The handle closed from inside the callback must be dead afterwards.
    EXPECT_EQ(_GetFileTime(other), -1);
}

TEST_F(Replay, AGrowingFilePlaysOnAsItIsWritten) {
    const Bytes& all = timed_->bytes;
    // Offsets of each frame's timing SEI, used here as the boundaries of the units.
    const auto& units = timed_->seiOffsets;
    const fs::path growing = dir_ / "1500001a.264";
    // The first two seconds are there when the player opens the file.
    Bytes head(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(units[50]));
    test::writeBytes(growing, head);
    VideoSurface surface;
    surface.setSize(80, 60);
    const std::uint32_t h = open(growing);
    ASSERT_NE(h, 0u);
    std::atomic<int> ends{0};
    _SetEndCallBack(h, countEnd, &ends);
    ASSERT_EQ(_Fast(h), 1);
    ASSERT_EQ(_Fast(h), 1);
    ASSERT_EQ(_Play(h, surface.handle()), 1);
    {
        // The recorder: a unit at a time, each in two writes so that the
        // player may see a picture cut short.
        std::FILE* f = std::fopen(growing.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        // Unit u runs from its own offset to the next unit's, or to the end of the stream for the
        // last one. Each is split at its midpoint, with 1 ms after the first half and 3 ms after
        // the second.
        for (std::size_t u = 50; u < units.size(); ++u) {
            const std::size_t from = units[u];
            const std::size_t to = u + 1 < units.size() ? units[u + 1] : all.size();
            const std::size_t mid = from + (to - from) / 2;
            std::fwrite(all.data() + from, 1, mid - from, f);
            std::fflush(f);
            std::this_thread::sleep_for(1ms);
            std::fwrite(all.data() + mid, 1, to - mid, f);
            std::fflush(f);
            std::this_thread::sleep_for(3ms);
        }
        std::fclose(f);
    }
    // A longer 10 s limit, because the writer's pacing adds to the playing time.
    ASSERT_TRUE(waitFor([&] { return _GetPlayedFrameNum(h) == kFrames - 1; }, 10000ms))
        << _GetPlayedFrameNum(h);
    EXPECT_EQ(_GetFrameWallClockMs(h), kT0 + (kFrames - 1) * kStepMs);
    // (9960 + 40) / 1000 = 10: the file time has grown from the two seconds present at open.
    EXPECT_EQ(_GetFileTime(h), 10);
    // Every picture decoded whole: the last one equals a fresh player's.
    ASSERT_EQ(_Pause(h, 1), 1);
    // Redraws the current picture while paused. It is then compared with a fresh player that
    // opened the complete file and sought to 9960 ms, frame 249.
    ASSERT_EQ(_RefreshPlay(h), 1);
    VideoSurface second;
    second.setSize(80, 60);
    const std::uint32_t fresh = open(file_);
    ASSERT_EQ(_SetPlayedTimeEx(fresh, 9960), 1);
    ASSERT_EQ(_Play(fresh, second.handle()), 1);
    ASSERT_EQ(_Pause(fresh, 1), 1);
    ASSERT_EQ(_RefreshPlay(fresh), 1);
    EXPECT_EQ(picture(surface).pixels, picture(second).pixels);
}

TEST_F(Replay, APausedPictureCutShortIsDrawnWholeOnRefresh) {
    // The player reaches the last picture while the recorder has written only
    // half of it, the operator pauses there, the rest arrives: a refresh must
    // draw the whole picture, not the one decoded from the short read.
    const Bytes& all = timed_->bytes;
    const std::size_t last = timed_->seiOffsets.back();
    const fs::path growing = dir_ / "1500001a.264";
    // Halfway through the last unit, counted from its SEI to the end of the stream.
    const std::size_t cut = last + (all.size() - last) / 2;
    test::writeBytes(growing, Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(cut)));
    VideoSurface surface;
    surface.setSize(80, 60);
    const std::uint32_t h = open(growing);
    ASSERT_NE(h, 0u);
    // 9960 ms is frame 249, the last one, which exists here only in part.
    ASSERT_EQ(_SetPlayedTimeEx(h, 9960), 1);
    ASSERT_EQ(_Play(h, surface.handle()), 1);
    ASSERT_EQ(_Pause(h, 1), 1);
    ASSERT_EQ(_GetPlayedFrameNum(h), kFrames - 1);
    {
        // The ofstream closes at the end of this block, so the rest is on disk before the refresh.
        std::ofstream rest(growing, std::ios::binary | std::ios::app);
        rest.write(reinterpret_cast<const char*>(all.data() + cut), static_cast<std::streamsize>(all.size() - cut));
    }
    ASSERT_EQ(_RefreshPlay(h), 1);

    VideoSurface second;
    second.setSize(80, 60);
    const std::uint32_t fresh = open(file_);
    ASSERT_EQ(_SetPlayedTimeEx(fresh, 9960), 1);
    ASSERT_EQ(_Play(fresh, second.handle()), 1);
    ASSERT_EQ(_Pause(fresh, 1), 1);
    ASSERT_EQ(_RefreshPlay(fresh), 1);
    EXPECT_EQ(picture(surface).pixels, picture(second).pixels);
}

TEST_F(Replay, CaptureWritesAJpeg) {
    const std::uint32_t h = open(file_);
    // The name holds spaces and several dots, so the path is passed through as given.
    const fs::path jpg = dir_ / "14.05.09.00 31.01.2024.jpg";
    EXPECT_EQ(_CapturePicture(h, jpg.c_str()), 0);   // no picture yet
    // The seek decodes frame 50 without any surface, which is enough for a capture.
    ASSERT_EQ(_SetPlayedTimeEx(h, 2000), 1);
    ASSERT_EQ(_CapturePicture(h, jpg.c_str()), 1);
    const Bytes b = test::readBytes(jpg);
    ASSERT_GT(b.size(), 1000u);
    // Every JPEG file begins with the SOI marker FF D8.
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0xD8);
    tjhandle tj = tjInitDecompress();
    int w = 0, hgt = 0, sub = 0, cs = 0;
    // The size comes from the JPEG header: the stream's 320×240, as no surface size was ever set.
    ASSERT_EQ(tjDecompressHeader3(tj, b.data(), b.size(), &w, &hgt, &sub, &cs), 0);
    tjDestroy(tj);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(hgt, 240);
    // A folder that does not exist cannot be written into, so the capture returns 0.
    EXPECT_EQ(_CapturePicture(h, (dir_ / "missing" / "x.jpg").c_str()), 0);
}

TEST(ReplayApi, BadHandles) {
    // For zero and a number never handed out, every call must return its failure value (0 or −1),
    // even with a surface handle of 1 and a null callback.
    for (std::uint32_t h : {0u, 7654321u}) {
        EXPECT_EQ(_Play(h, 1), 0);
        EXPECT_EQ(_Pause(h, 1), 0);
        EXPECT_EQ(_Stop(h), 0);
        EXPECT_EQ(_Fast(h), 0);
        EXPECT_EQ(_Slow(h), 0);
        EXPECT_EQ(_OneByOne(h), 0);
        EXPECT_EQ(_OneByOneBack(h), 0);
        EXPECT_EQ(_SetPlayedTimeEx(h, 1000), 0);
        EXPECT_EQ(_GetPlayedTime(h), -1);
        EXPECT_EQ(_GetPlayedTimeMs(h), -1);
        EXPECT_EQ(_GetPlayedFrameNum(h), -1);
        EXPECT_EQ(_GetFrameWallClockMs(h), -1);
        EXPECT_EQ(_RefreshPlay(h), 0);
        EXPECT_EQ(_CapturePicture(h, "/tmp/x.jpg"), 0);
        EXPECT_EQ(_SetEndCallBack(h, nullptr, nullptr), 0);
    }
}

TEST_F(Replay, StopThenPlayStartsOver) {
    VideoSurface surface;
    const std::uint32_t h = open(file_);
    ASSERT_EQ(_SetPlayedTimeEx(h, 5000), 1);
    ASSERT_EQ(_Play(h, surface.handle()), 1);
    // Play starts from the sought position, 5000 / 40 = frame 125.
    EXPECT_GE(_GetPlayedFrameNum(h), 125);
    ASSERT_EQ(_Stop(h), 1);
    const auto frame = _GetPlayedFrameNum(h);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(_GetPlayedFrameNum(h), frame);
    ASSERT_EQ(_Play(h, surface.handle()), 1);
    // After a stop, play starts over from the beginning, so the frame is below 10 right after.
    EXPECT_LT(_GetPlayedFrameNum(h), 10);
    // A surface that goes away under a playing player is no harm.
    {
        VideoSurface shortLived;
        // This surface is destroyed while still playing; the later close must succeed regardless.
        ASSERT_EQ(_Play(h, shortLived.handle()), 1);
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(_CloseFile(h), 1);
    // Closed here already, so the list is emptied and TearDown does not close it a second time.
    handles_.clear();
}

// Damage of every kind: the library answers, never crashes.
TEST_F(Replay, DamagedFilesNeverCrash) {
    const Bytes& good = timed_->bytes;
    std::mt19937 rng(7);
    std::vector<std::pair<std::string, Bytes>> files;
    // Cut to two thirds, so the file ends in the middle of the stream.
    files.emplace_back("truncated", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * 2 / 3)));
    Bytes flipped = good;
    // One byte in every 997, starting at byte 500, is XORed with an odd and thus nonzero value, so
    // each of those bytes always changes.
    for (std::size_t i = 500; i < flipped.size(); i += 997) flipped[i] ^= static_cast<std::uint8_t>(rng() | 1);
    files.emplace_back("flipped", flipped);
    Bytes holed = good;
    // The bytes from one third to one half of the file become zeros.
    std::fill(holed.begin() + static_cast<std::ptrdiff_t>(holed.size() / 3),
              holed.begin() + static_cast<std::ptrdiff_t>(holed.size() / 2), std::uint8_t{0});
    files.emplace_back("zeroed", holed);
    files.emplace_back("no_key_frame_first",
                       Bytes(good.begin() + static_cast<std::ptrdiff_t>(timed_->seiOffsets[10]), good.end()));
    // Three intact units, then 20000 random bytes.
    Bytes noise = Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(timed_->seiOffsets[3]));
    for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<std::uint8_t>(rng()));
    files.emplace_back("noise_after_start", noise);
    Bytes shuffled = good;
    // In every 8192 bytes, the first 2048-byte block is swapped with the one after it.
    for (std::size_t i = 0; i + 4096 < shuffled.size(); i += 8192)
        std::swap_ranges(shuffled.begin() + static_cast<std::ptrdiff_t>(i),
                         shuffled.begin() + static_cast<std::ptrdiff_t>(i + 2048),
                         shuffled.begin() + static_cast<std::ptrdiff_t>(i + 2048));
    files.emplace_back("shuffled", shuffled);

    VideoSurface surface;
    surface.setSize(64, 48);
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const fs::path p = dir_ / (name + ".264");
        test::writeBytes(p, bytes);
        const std::uint32_t h = _OpenFile(p.c_str());
        // A damaged file may be refused at open; only the files that open are driven through the
        // calls.
        if (h == 0) continue;
        _Fast(h);
        _Fast(h);
        _Fast(h);
        _Play(h, surface.handle());
        for (std::int32_t pos : {0, 3000, 9000, 1500, 100000}) {
            _SetPlayedTimeEx(h, pos);
            _OneByOneBack(h);
            _OneByOne(h);
        }
        _Pause(h, 0);
        std::this_thread::sleep_for(150ms);
        _RefreshPlay(h);
        _CapturePicture(h, (dir_ / (name + ".jpg")).c_str());
        // The file shrinks under the player.
        fs::resize_file(p, bytes.size() / 4);
        _SetPlayedTimeEx(h, 8000);
        _OneByOneBack(h);
        std::this_thread::sleep_for(100ms);
        // Whatever happened before, closing must still succeed.
        EXPECT_EQ(_CloseFile(h), 1);
    }
}

} // namespace
