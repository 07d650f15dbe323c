// The recording protocol against the real storage library: rotation at the
// size limit with whole units, the 1100 ms spacing of file preparations, the
// pre-record ring, and a delivery path that allocates nothing per unit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <new>
#include <optional>

#include "CamTestEnv.h"
#include "common/TimingSei.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/RecordControl.h"
#include "korvan3/core/testing/RecordFiles.h"
#include "korvan3/core/testing/TestCamServer.h"

namespace {
// Counts allocations of this process while armed.
std::atomic<bool> g_counting{false};
std::atomic<std::uint64_t> g_allocations{0};
} // namespace

void* operator new(std::size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace k3::camtest {
namespace {

namespace fs = std::filesystem;
using testing::TTestCam;
using testing::TTestCamServer;

std::vector<std::uint8_t> readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Capture times of the timing SEIs of a record file, in file order.
std::vector<std::int64_t> seiTimes(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int64_t> times;
    sei::forEachNal(std::span<const std::uint8_t>(bytes), [&](std::span<const std::uint8_t> nal) {
        if (auto t = sei::parseTimingSei(nal)) times.push_back(*t);
    });
    return times;
}

class RecordControlTest : public CamTestEnv {
protected:
    void SetUp() override {
        CamTestEnv::SetUp();
        server = std::make_unique<TTestCamServer>("Station", 1, &tree);
        cam().SetClock(&clock);
    }
    void TearDown() override {
        server.reset();
        CamTestEnv::TearDown();
    }
    TTestCam& cam() { return server->cam(0); }

    std::unique_ptr<TTestCamServer> server;
};

using FileUnits = k3::testing::RecordedUnits;

FileUnits unitsOf(const std::vector<std::uint8_t>& bytes) { return k3::testing::recordedUnits(bytes); }

// Pushes units, noting each one's time and every file the camera opens.
struct Feed {
    std::vector<std::int64_t> times;
    std::vector<bool> keys;
    std::vector<std::string> files;
};

void push(TTestCam& cam, FakeClock& clock, int n, std::uint32_t stepMs, Feed& feed) {
    for (int i = 0; i < n; ++i) {
        clock.advance(stepMs);
        feed.keys.push_back(cam.nextIsKey());
        feed.times.push_back(static_cast<std::int64_t>(cam.Clock().now() * kMsPerDay));
        cam.pushUnit();
        if (cam.Rec && (feed.files.empty() || feed.files.back() != cam.WriteName)) feed.files.emplace_back(cam.WriteName);
    }
}

TEST_F(RecordControlTest, RotatesAtTheFirstKeyFrameAfterTheLimitAndFilesJoinWithoutGaps) {
    // Every unit a key frame (the old rule: the unit that finds the file
    // over the limit opens the next one), and a key frame every 7 units.
    for (const std::uint32_t gop : {1u, 7u}) {
        SCOPED_TRACE("gop " + std::to_string(gop));
        cam().SetFileLim(5242880);
        cam().setUnitSize(100000);
        cam().setGop(gop);
        cam().StartRec(TRecType::rtManual);
        ASSERT_TRUE(cam().Rec) << logText();
        Feed feed;
        feed.files.emplace_back(cam().WriteName);
        std::vector<std::uint32_t> prepTicks{cam().PrepNameTick};
        for (int i = 0; i < 200; ++i) {
            push(cam(), clock, 1, 1, feed);   // units arrive far faster than files may be prepared
            if (prepTicks.size() < feed.files.size()) prepTicks.push_back(cam().PrepNameTick);
        }
        cam().StopRec(TRecType::rtManual);
        ASSERT_GE(feed.files.size(), 3u) << logText();
        for (std::size_t i = 1; i < prepTicks.size(); ++i)
            EXPECT_GE(prepTicks[i] - prepTicks[i - 1], kPrepareSpacingMs) << "file " << i;

        std::vector<std::int64_t> joined;
        for (std::size_t i = 0; i < feed.files.size(); ++i) {
            const auto bytes = readFile(feed.files[i]);
            const FileUnits f = unitsOf(bytes);
            ASSERT_FALSE(f.times.empty()) << feed.files[i];
            EXPECT_TRUE(f.markFirst) << feed.files[i];
            EXPECT_TRUE(f.keys.front()) << "file " << i << " begins with a key frame";
            joined.insert(joined.end(), f.times.begin(), f.times.end());
            if (i + 1 < feed.files.size()) {
                // Over the limit by less than one group of pictures.
                EXPECT_GT(bytes.size(), 5242880u);
                EXPECT_LE(bytes.size(), 5242880u + gop * 100000u + 200u) << feed.files[i];
                if (gop == 1) EXPECT_EQ(f.times.size(), 53u);
            }
        }
        // No unit lost, none repeated.
        EXPECT_EQ(joined, feed.times);
        EXPECT_EQ(cam().WriteIndex, 0u);
    }
}

TEST_F(RecordControlTest, WithoutAKeyFrameInReachTheFileRotatesAtTheCap) {
    // Groups of 20 units of 1 MB: a file cannot wait for the next key frame
    // past the limit (5 MiB) plus the cap (8 MiB).
    const std::int64_t lim = 5242880, cap = TRecordControl::rotationCap(lim);
    cam().SetFileLim(lim);
    cam().setUnitSize(1000000);
    cam().setGop(20);
    cam().StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam().Rec);
    Feed feed;
    feed.files.emplace_back(cam().WriteName);
    push(cam(), clock, 45, 40, feed);
    cam().StopRec(TRecType::rtManual);

    ASSERT_EQ(feed.files.size(), 3u) << logText();
    for (std::size_t i = 0; i < feed.files.size(); ++i) {
        const FileUnits f = unitsOf(readFile(feed.files[i]));
        EXPECT_LE(static_cast<std::int64_t>(fs::file_size(feed.files[i])), lim + cap);
        ASSERT_FALSE(f.times.empty());
        EXPECT_TRUE(f.keys.front()) << "file " << i;
        // The file after a forced rotation begins at the next key frame.
        EXPECT_EQ(f.times.front(), feed.times[i * 20]) << "file " << i;
    }
}

TEST_F(RecordControlTest, StartWithoutRingBeginsAtTheLastKeyFrame) {
    cam().setUnitSize(3000);
    cam().setGop(10);
    Feed feed;
    push(cam(), clock, 27, 40, feed);   // the last key frame is unit 20
    cam().StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam().Rec);
    push(cam(), clock, 5, 40, feed);
    const std::string name = cam().WriteName;
    cam().StopRec(TRecType::rtManual);

    const FileUnits f = unitsOf(readFile(name));
    EXPECT_EQ(f.times, std::vector<std::int64_t>(feed.times.begin() + 20, feed.times.end()));
    ASSERT_FALSE(f.keys.empty());
    EXPECT_TRUE(f.keys.front());
}

TEST_F(RecordControlTest, StartBeforeAnyKeyFrameWaitsForTheFirst) {
    cam().setUnitSize(3000);
    cam().setGop(0);   // a stream joined between key frames
    Feed feed;
    push(cam(), clock, 5, 40, feed);
    cam().StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam().Rec);
    EXPECT_TRUE(cam().Recorder().waitingForKeyFrame());
    push(cam(), clock, 4, 40, feed);   // nothing undecodable is stored
    cam().setGop(3);                   // the next unit is a key frame
    push(cam(), clock, 4, 40, feed);
    EXPECT_FALSE(cam().Recorder().waitingForKeyFrame());
    const std::string name = cam().WriteName;
    cam().StopRec(TRecType::rtManual);
    const FileUnits f = unitsOf(readFile(name));
    EXPECT_EQ(f.times, std::vector<std::int64_t>(feed.times.begin() + 9, feed.times.end()));
    ASSERT_FALSE(f.keys.empty());
    EXPECT_TRUE(f.keys.front());
}

TEST_F(RecordControlTest, StreamWithoutKeyFramesIsRecordedAfterTheCapWithALogLine) {
    cam().SetFileLim(kMinFileLim);
    cam().setUnitSize(1000000);
    cam().setGop(0);
    cam().StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam().Rec);
    Feed feed;
    push(cam(), clock, 12, 40, feed);
    const std::string name = cam().WriteName;
    cam().StopRec(TRecType::rtManual);
    // Waiting ends once the cap's worth of units went by: never "recording" nothing.
    const auto waited = static_cast<std::size_t>(TRecordControl::rotationCap(cam().FileLim()) / 1000000);
    const FileUnits f = unitsOf(readFile(name));
    EXPECT_EQ(f.times, std::vector<std::int64_t>(feed.times.begin() + static_cast<std::ptrdiff_t>(waited), feed.times.end()));
    EXPECT_NE(logText().find("no key frame in the stream"), std::string::npos);
}

TEST_F(RecordControlTest, NewRecordingBeginsWithTheRingFromItsOldestKeyFrame) {
    cam().setUnitSize(2000);
    cam().setGop(15);   // a key frame every 1.5 s
    cam().SetBuffered(true);
    Feed feed;
    push(cam(), clock, 100, 100, feed);   // 10 s of units, one every 100 ms
    EXPECT_EQ(cam().Recorder().ringStreamCount(), 4u);
    cam().StartRec(TRecType::rtAlarm);
    ASSERT_TRUE(cam().Rec);
    push(cam(), clock, 1, 100, feed);    // first live unit follows the ring
    const std::string name = cam().WriteName;
    cam().StopRec(TRecType::rtAlarm);

    const FileUnits f = unitsOf(readFile(name));
    ASSERT_GE(f.times.size(), 2u);
    // A slot lasts just over 1000 ms (11 units here): the ring holds three
    // to four slots; the file takes them from their oldest key frame on,
    // contiguous, then the live unit.
    const std::size_t ringUnits = f.times.size() - 1;
    EXPECT_GE(ringUnits, 3u * 11u - 15u);
    EXPECT_LE(ringUnits, 4u * 11u);
    const std::size_t first = feed.times.size() - f.times.size();
    EXPECT_TRUE(feed.keys[first]);
    EXPECT_EQ(f.times, std::vector<std::int64_t>(feed.times.begin() + static_cast<std::ptrdiff_t>(first), feed.times.end()));
}

TEST_F(RecordControlTest, RingWithoutAKeyFrameGivesWayToTheLastGroupOfPictures) {
    cam().setUnitSize(2000);
    cam().setGop(30);        // 3 s groups
    cam().bufferingTime = 1; // a ring of one second
    cam().SetBuffered(true);
    Feed feed;
    push(cam(), clock, 45, 100, feed);   // last key frame: unit 30, 1.5 s ago
    cam().StartRec(TRecType::rtAlarm);
    ASSERT_TRUE(cam().Rec);
    const std::string name = cam().WriteName;
    cam().StopRec(TRecType::rtAlarm);
    const FileUnits f = unitsOf(readFile(name));
    EXPECT_EQ(f.times, std::vector<std::int64_t>(feed.times.begin() + 30, feed.times.end()));
}

TEST_F(RecordControlTest, RingIsEmptiedByTheCopyAndLowerBufferingTimeKeepsStreams) {
    cam().SetBuffered(true);
    clock.advance(10);
    cam().pushUnit();
    cam().StartRec(TRecType::rtManual);
    cam().StopRec(TRecType::rtManual);
    clock.advance(2000);
    cam().StartRec(TRecType::rtManual);   // nothing kept since: the file holds its start only
    const std::string name = cam().WriteName;
    cam().StopRec(TRecType::rtManual);
    EXPECT_TRUE(unitsOf(readFile(name)).times.empty());
    EXPECT_LT(fs::file_size(name), 64u);

    cam().bufferingTime = 2;
    cam().SetBuffered(true);
    EXPECT_EQ(cam().Recorder().ringStreamCount(), 4u);
}

TEST_F(RecordControlTest, FileStartsWithTheSecondOfItsIndexSlot) {
    cam().StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam().Rec);
    const std::string name = cam().WriteName;
    cam().StopRec(TRecType::rtManual);
    const FileUnits f = unitsOf(readFile(name));
    ASSERT_TRUE(f.startMark.has_value());
    EXPECT_TRUE(f.markFirst);
    // "HHMMSS..." names the slot; the mark is that second of today.
    const DateParts p = decodeDateTime(fromTimePoint(std::chrono::system_clock::time_point(std::chrono::milliseconds(*f.startMark))));
    char hhmmss[8];
    std::snprintf(hhmmss, sizeof hhmmss, "%02d%02d%02d", p.hour, p.minute, p.second);
    EXPECT_EQ(fs::path(name).filename().string().substr(0, 6), hhmmss);
    EXPECT_EQ(p.msec, 0);
}

TEST(RecordControlKeyUnits, KeyFramesAreIdrPicturesWithTheirParameterSets) {
    const std::vector<std::uint8_t> seiBytes = [] {
        std::vector<std::uint8_t> v;
        sei::appendTimingSei(v, 1234);
        return v;
    }();
    auto nal = [](std::initializer_list<std::uint8_t> b) {
        std::vector<std::uint8_t> v{0, 0, 0, 1};
        v.insert(v.end(), b);
        return v;
    };
    auto cat = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> v;
        for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    const auto sps = nal({0x67, 0x42, 0xC0, 0x1E}), pps = nal({0x68, 0xCE, 0x3C, 0x80});
    const auto idr = nal({0x65, 0x88, 0x84, 0x21}), p = nal({0x41, 0x9A, 0x21, 0x02});
    const auto aud = nal({0x09, 0xF0});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> part1, part2;
        bool key;
    } cases[] = {
        {"sei + sps pps idr", seiBytes, cat({sps, pps, idr}), true},
        {"one part", cat({seiBytes, aud, sps, pps, idr}), {}, true},
        {"idr without parameter sets", seiBytes, idr, false},
        {"idr without pps", seiBytes, cat({sps, idr}), false},
        {"parameter sets, then a P slice", seiBytes, cat({sps, pps, p, idr}), false},
        {"P slice", seiBytes, p, false},
        {"no slice at all", seiBytes, cat({sps, pps}), false},
        {"empty", {}, {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(TRecordControl::isKeyUnit(c.part1, c.part2), c.key) << c.what;
}

TEST_F(RecordControlTest, DeliveryPathAllocatesNothingPerUnit) {
    cam().setUnitSize(5000);
    cam().SetBuffered(true);
    // Warm up: every ring slot reaches its largest size.
    for (int i = 0; i < 200; ++i) {
        clock.advance(100);
        cam().pushUnit();
    }
    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < 200; ++i) {
        clock.advance(100);
        cam().pushUnit();
    }
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0u) << "pre-record ring";

    cam().StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam().Rec);
    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < 200; ++i) {
        clock.advance(40);
        cam().pushUnit();
    }
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0u) << "recording";
    cam().StopRec(TRecType::rtManual);
}

// The folder of this camera's files today and the names of the next
// seconds ("HHMMSS3a.264": manual records are named after the second their
// handle is made).
std::vector<fs::path> nextNames(const fs::path& home, int seconds) {
    const TDateTime t = now();
    const DateParts d = decodeDateTime(t);
    char day[16];
    std::snprintf(day, sizeof day, "%02d%02d%02d", d.year % 100, d.month, d.day);
    const fs::path dir = home / "Archive" / "_RecordVideo_" / (std::string("\u2022Station_") + day) / "Cam1";
    fs::create_directories(dir);
    std::vector<fs::path> names;
    for (int s = 0; s < seconds; ++s) {
        const DateParts p = decodeDateTime(t + s / 86400.0);
        char name[32];
        std::snprintf(name, sizeof name, "%02d%02d%02d3a.264", p.hour, p.minute, p.second);
        names.push_back(dir / name);
    }
    return names;
}

TEST_F(RecordControlTest, ExistingFileAtStartIsLoggedAndNothingRecords) {
    for (const fs::path& name : nextNames(home, 5)) std::ofstream(name) << "taken";
    cam().StartRec(TRecType::rtManual);
    EXPECT_FALSE(cam().Rec);
    EXPECT_EQ(cam().WriteIndex, 0u);
    EXPECT_NE(logText().find("FileExist"), std::string::npos);
    std::lock_guard lk(tree.m);
    EXPECT_TRUE(tree.events.empty());   // no start was reported
}

TEST_F(RecordControlTest, RotationThatCannotOpenTheNextFileEndsTheRecordingVisibly) {
    // The next name is taken by a file, or is a link into a folder that does
    // not exist (the open fails whoever runs the test).
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "name taken" : "open fails");
        cam().SetFileLim(kMinFileLim);
        cam().setUnitSize(1000000);
        cam().setGop(1);
        cam().StartRec(TRecType::rtManual);
        ASSERT_TRUE(cam().Rec) << logText();
        const std::string first = cam().WriteName;
        while (cam().Recorder().filePosition() <= kMinFileLim) cam().pushUnit();   // over the limit
        std::vector<fs::path> occupied;
        for (const fs::path& name : nextNames(home, 6)) {
            if (name.filename() == fs::path(first).filename()) continue;
            std::error_code ec;
            if (taken) std::ofstream(name) << "taken";
            else fs::create_symlink(home / "no such folder" / "x.264", name, ec);
            occupied.push_back(name);
        }
        const int icoBefore = tree.drawIco.load();
        cam().pushUnit();   // a key frame over the limit: rotation
        EXPECT_FALSE(cam().Rec);
        EXPECT_EQ(cam().WriteIndex, 0u);
        EXPECT_GT(tree.drawIco.load(), icoBefore);
        {
            std::lock_guard lk(tree.m);
            ASSERT_FALSE(tree.events.empty());
            EXPECT_EQ(tree.events.back(), "3|Station Cam1|");
        }
        EXPECT_NE(logText().find(taken ? "FileExist" : "| Section = TFileStream.Create("), std::string::npos)
            << logText();
        // Later units find a stopped camera; the first file kept every unit.
        cam().pushUnit();
        EXPECT_FALSE(cam().Rec);
        EXPECT_EQ(unitsOf(readFile(first)).times.size(), static_cast<std::size_t>(kMinFileLim / 1000000 + 1));
        for (const fs::path& name : occupied) fs::remove(name);
        std::lock_guard lk(tree.m);
        tree.events.clear();
    }
}

TEST_F(RecordControlTest, NoDiskWithRoomStopsAtRotationWithTheNormalStop) {
    cam().SetFileLim(5242880);
    cam().setUnitSize(1000000);
    cam().setGop(1);
    cam().StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam().Rec);
    for (int i = 0; i < 6; ++i) cam().pushUnit();
    const int icoBefore = tree.drawIco.load();
    setVaultdevInstance(0);   // no storage: the next preparation yields no name
    cam().pushUnit();
    EXPECT_FALSE(cam().Rec);
    EXPECT_EQ(cam().WriteIndex, 0u);
    EXPECT_GT(tree.drawIco.load(), icoBefore);
    std::lock_guard lk(tree.m);
    ASSERT_FALSE(tree.events.empty());
    EXPECT_EQ(tree.events.back(), "3|Station Cam1|");
}

TEST_F(RecordControlTest, WriteErrorIsLoggedWithItsSection) {
    cam().setUnitSize(kWriteBufferBytes + 1000);   // larger than the write buffer: written at once
    cam().StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam().Rec);
    const std::string name = cam().WriteName;
    // A file that can no longer be written: the disk under it is full.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full missing";
    ASSERT_TRUE(testing::fillDiskUnder(name));
    cam().pushUnit();
    EXPECT_TRUE(cam().Rec);   // the camera keeps its state
    const std::string log = logText();
    EXPECT_NE(log.find("Station : Cam1 | Write Name = " + name), std::string::npos) << log;
    EXPECT_NE(log.find("| Section = TFileStream.Write("), std::string::npos) << log;
    cam().StopRec(TRecType::rtManual);
}

TEST_F(RecordControlTest, FlushShowsTheGrowingFileInTheIndex) {
    cam().setUnitSize(20000);
    cam().StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam().Rec);
    for (int i = 0; i < 60; ++i) {
        clock.advance(40);
        cam().pushUnit();
    }
    cam().FlushRecFile();
    TRecordItem items[16] = {};
    const int n = GetRecordList(instance, "Station", "Cam1", items, 16, dateOf(now()));
    EXPECT_EQ(n, 1) << logText() << debugListing();
    cam().StopRec(TRecType::rtManual);
}

TEST_F(RecordControlTest, DeliveryThreadStopsWithinFortyMilliseconds) {
    cam().startStream(1000);   // a long interval: the thread is asleep when told
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto t0 = std::chrono::steady_clock::now();
    cam().stopStream();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 40);
}

} // namespace
} // namespace k3::camtest
