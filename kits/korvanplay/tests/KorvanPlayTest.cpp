// The C entry points as the storage library calls them: open, measure, close,
// from several recording threads at once, with paths as the archive names them.
#include "korvanplay/KorvanPlay.h"
#include "TestStreams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace {

using k3::play::test::Bytes;
namespace test = k3::play::test;

// Each test gets a fresh directory holding a 3 s encoded stream with one timing SEI per unit. It
// is stored under folder names that carry a bullet and Cyrillic, so the C entry points must pass
// such paths through unchanged.
class KorvanPlayApi : public ::testing::Test {
protected:
    void SetUp() override {
        const Bytes stream = test::encodeTestStream(dir_.path(), 3.0);
        ASSERT_FALSE(stream.empty());
        // 75 times 90 ms apart: the last is 74 × 90 = 6660 ms after the first. Adding one 90 ms
        // interval gives 6750 ms, which rounds to the 7 s that the tests expect from _GetFileTime.
        std::vector<std::int64_t> times = test::evenTimes(75, 1'706'700'000'000, 90);   // 6.75 s
        // The archive's own layout: a day folder named with a bullet, a camera below.
        const auto camDir = dir_.path() / "\u2022Server1_240131" / "Камера 1";
        std::filesystem::create_directories(camDir);
        file_ = camDir / "1405091a.264";
        test::writeBytes(file_, test::withTimingSeis(stream, times).bytes);
    }
    test::TempDir dir_;
    std::filesystem::path file_;
};

TEST_F(KorvanPlayApi, OpenMeasureClose) {
    const std::uint32_t h = _OpenFile(file_.c_str());
    ASSERT_NE(h, 0u);
    // Asked twice: a second query on the same handle must give the same answer.
    EXPECT_EQ(_GetFileTime(h), 7);
    EXPECT_EQ(_GetFileTime(h), 7);
    EXPECT_EQ(_CloseFile(h), 1);
    // After a close the handle is dead. Queries give −1 and a second close gives 0.
    EXPECT_EQ(_GetFileTime(h), -1);
    EXPECT_EQ(_CloseFile(h), 0);
}

TEST(KorvanPlay, BadHandles) {
    // Zero, a number never handed out, and the largest 32-bit value must all fail exactly as a
    // closed handle does.
    for (std::uint32_t h : {0u, 1234567u, 0xFFFFFFFFu}) {
        EXPECT_EQ(_GetFileTime(h), -1) << h;
        EXPECT_EQ(_CloseFile(h), 0) << h;
    }
}

TEST(KorvanPlay, UnopenableFilesGiveNoHandle) {
    test::TempDir dir;
    test::writeBytes(dir / "empty.264", {});
    Bytes noise(64 * 1024);
    std::mt19937 rng(1);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    test::writeBytes(dir / "noise.264", noise);
    // An empty path, a missing file, a directory, a zero-byte file, and 64 KiB of random bytes
    // that may hold a stray start code must each yield handle 0.
    const std::string paths[] = {"", (dir / "missing.264").string(), dir.path().string(),
                                 (dir / "empty.264").string(), (dir / "noise.264").string()};
    for (const auto& p : paths) EXPECT_EQ(_OpenFile(p.c_str()), 0u) << p;
    // A null path must be refused, not dereferenced.
    EXPECT_EQ(_OpenFile(nullptr), 0u);
}

TEST_F(KorvanPlayApi, EachOpenGetsItsOwnHandle) {
    const std::uint32_t a = _OpenFile(file_.c_str());
    const std::uint32_t b = _OpenFile(file_.c_str());
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(_CloseFile(a), 1);
    const std::uint32_t c = _OpenFile(file_.c_str());
    EXPECT_NE(c, a);   // a stale handle must not reach somebody else's file
    EXPECT_EQ(_GetFileTime(b), 7);
    EXPECT_EQ(_CloseFile(b), 1);
    EXPECT_EQ(_CloseFile(c), 1);
}

// Four threads each run 25 open–measure–close rounds on the same file. Any failed open, wrong time
// or failed close is counted, and the count must stay 0.
TEST_F(KorvanPlayApi, RecordingThreadsMeasureAtOnce) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                const std::uint32_t h = _OpenFile(file_.c_str());
                if (h == 0 || _GetFileTime(h) != 7 || _CloseFile(h) != 1) ++wrong;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
