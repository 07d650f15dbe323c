// The recording protocol against the real storage library: rotation at the
// size limit with whole units, the 1100 ms spacing of file preparations, the
// pre-record ring, and a delivery path that allocates nothing per unit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <new>

#include "CamTestEnv.h"
#include "common/TimingSei.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/RecordControl.h"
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

TEST_F(RecordControlTest, RotatesAfterTheUnitThatPassesTheLimitAndSpacesPreparations) {
    cam().SetFileLim(5242880);
    cam().setUnitSize(100000);
    cam().StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam().Rec) << logText();

    std::vector<std::string> files{cam().WriteName};
    std::vector<std::uint32_t> prepTicks{cam().PrepNameTick};
    for (int i = 0; i < 53 * 3 + 1; ++i) {
        clock.advance(1);   // units arrive far faster than files may be prepared
        cam().pushUnit();
        if (files.back() != cam().WriteName) {
            files.emplace_back(cam().WriteName);
            prepTicks.push_back(cam().PrepNameTick);
        }
    }
    cam().StopRec(TRecType::rtManual);

    ASSERT_EQ(files.size(), 4u) << logText() << " rec=" << cam().Rec << " name=" << cam().WriteName << " pos=" << cam().Recorder().filePosition();
    for (std::size_t i = 1; i < prepTicks.size(); ++i)
        EXPECT_GE(prepTicks[i] - prepTicks[i - 1], kPrepareSpacingMs) << "file " << i;
    // 53 units make the first size above 5242880; that unit still belongs to
    // the file, the next one opens the new file.
    for (int i = 0; i < 3; ++i) {
        const auto bytes = readFile(files[i]);
        EXPECT_EQ(bytes.size(), 53u * 100000u) << files[i];
        EXPECT_EQ(seiTimes(bytes).size(), 53u);
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(bytes[0], 0);   // begins with a unit's start code
    }
    EXPECT_EQ(fs::file_size(files[3]), 100000u);
    EXPECT_EQ(cam().WriteIndex, 0u);
}

TEST_F(RecordControlTest, NewRecordingBeginsWithTheRingOldestSlotFirst) {
    cam().setUnitSize(2000);
    cam().SetBuffered(true);
    std::vector<std::int64_t> pushed;
    for (int i = 0; i < 100; ++i) {   // 10 s of units, one every 100 ms
        clock.advance(100);
        pushed.push_back(static_cast<std::int64_t>(clock.now() * kMsPerDay));
        cam().pushUnit();
    }
    EXPECT_EQ(cam().Recorder().ringStreamCount(), 4u);
    cam().StartRec(TRecType::rtAlarm);
    ASSERT_TRUE(cam().Rec);
    clock.advance(100);
    cam().pushUnit();   // first live unit follows the ring
    const std::string name = cam().WriteName;
    cam().StopRec(TRecType::rtAlarm);

    const auto times = seiTimes(readFile(name));
    ASSERT_GE(times.size(), 2u);
    // A slot lasts just over 1000 ms (11 units here): the ring holds between
    // three and four slots, contiguous and oldest first, then the live unit.
    const std::size_t ringUnits = times.size() - 1;
    EXPECT_GE(ringUnits, 3u * 11u);
    EXPECT_LE(ringUnits, 4u * 11u);
    std::vector<std::int64_t> expected(pushed.end() - static_cast<std::ptrdiff_t>(ringUnits), pushed.end());
    expected.push_back(pushed.back() + 100);
    EXPECT_EQ(times, expected);
}

TEST_F(RecordControlTest, RingIsEmptiedByTheCopyAndLowerBufferingTimeKeepsStreams) {
    cam().SetBuffered(true);
    clock.advance(10);
    cam().pushUnit();
    cam().StartRec(TRecType::rtManual);
    cam().StopRec(TRecType::rtManual);
    clock.advance(2000);
    cam().StartRec(TRecType::rtManual);   // nothing buffered since: file is empty
    const std::string name = cam().WriteName;
    cam().StopRec(TRecType::rtManual);
    EXPECT_EQ(fs::file_size(name), 0u);

    cam().bufferingTime = 2;
    cam().SetBuffered(true);
    EXPECT_EQ(cam().Recorder().ringStreamCount(), 4u);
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

TEST_F(RecordControlTest, ExistingFileAtStartIsLoggedAndNothingRecords) {
    // The library names a manual file "HHMMSS3a.264" after the second the
    // handle is made: occupy the names of the next few seconds.
    const TDateTime t = now();
    const DateParts d = decodeDateTime(t);
    char day[16];
    std::snprintf(day, sizeof day, "%02d%02d%02d", d.year % 100, d.month, d.day);
    const fs::path dir = home / "Archive" / "_RecordVideo_" / (std::string("\u2022Station_") + day) / "Cam1";
    fs::create_directories(dir);
    for (int s = 0; s < 5; ++s) {
        const DateParts p = decodeDateTime(t + s / 86400.0);
        char name[32];
        std::snprintf(name, sizeof name, "%02d%02d%02d3a.264", p.hour, p.minute, p.second);
        std::ofstream(dir / name) << "taken";
    }
    cam().StartRec(TRecType::rtManual);
    EXPECT_FALSE(cam().Rec);
    EXPECT_EQ(cam().WriteIndex, 0u);
    EXPECT_NE(logText().find("FileExist"), std::string::npos);
    std::lock_guard lk(tree.m);
    EXPECT_TRUE(tree.events.empty());   // no start was reported
}

TEST_F(RecordControlTest, NoDiskWithRoomStopsAtRotationWithTheNormalStop) {
    cam().SetFileLim(5242880);
    cam().setUnitSize(1000000);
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
    cam().StartRec(TRecType::rtManual);
    ASSERT_TRUE(cam().Rec);
    const std::string name = cam().WriteName;
    // A file that can no longer be written: its folder becomes a read-only
    // full device is not available here, so the open file is replaced by a
    // descriptor of /dev/full for this one unit.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "/dev/full missing";
    // The recording's descriptor is the newest one below `full`: swap it.
    int recFd = -1;
    for (int fd = full - 1; fd > 2; --fd) {
        char link[256] = {};
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
        if (n > 0 && fs::path(std::string(link, static_cast<std::size_t>(n))) == fs::path(name)) {
            recFd = fd;
            break;
        }
    }
    ASSERT_GE(recFd, 0);
    ::dup2(full, recFd);
    ::close(full);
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
