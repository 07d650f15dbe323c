// The index layout and its lock-free reader: exact header bytes, damaged
// files, other data offsets, busy pointers, and corrupted input.
#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>
#include <thread>

#include "IndexFile.h"
#include "TestSupport.h"
#include "common/LittleEndian.h"

using namespace vaultdev;
using namespace vdtest;

namespace {

// An index image with data offset d and the given slots (second, type, 16-bit duration, pointer).
struct Slot { std::uint32_t second; std::uint8_t type; std::uint16_t duration; std::uint32_t pointer; };

// Header: text at 0, signature at 8, 28 at 12, data offset d at 16 and file size at 20. From d
// come 86400 type bytes, then 16-bit durations at d+86400, then 3-byte pointers at d+259200. For
// d=64 and second 10, these sit at 74, 86484 and 259294.
std::vector<std::uint8_t> image(std::uint32_t d, const std::vector<Slot>& slots) {
    std::vector<std::uint8_t> img(idx::kInitialSize(d), 0);
    std::memcpy(img.data(), "KVI_0.00", 8);
    k3::storeLE<std::uint32_t>(img.data() + 8, idx::kSignature);
    k3::storeLE<std::uint32_t>(img.data() + 12, 28);
    k3::storeLE<std::uint32_t>(img.data() + 16, d);
    k3::storeLE<std::uint32_t>(img.data() + 20, idx::kInitialSize(d));
    for (const Slot& s : slots) {
        img[d + s.second] = s.type;
        k3::storeLE<std::uint16_t>(img.data() + d + 86400 + 2 * s.second, s.duration);
        // Only the low 24 bits of the pointer are stored, least significant byte first.
        img[d + 259200 + 3 * s.second] = static_cast<std::uint8_t>(s.pointer);
        img[d + 259200 + 3 * s.second + 1] = static_cast<std::uint8_t>(s.pointer >> 8);
        img[d + 259200 + 3 * s.second + 2] = static_cast<std::uint8_t>(s.pointer >> 16);
    }
    return img;
}

void write(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<TRecordItem> read(const fs::path& p, std::size_t max = 86400) {
    std::vector<TRecordItem> out;
    // The letter 'D' comes back in the top byte of Duration, and max caps how many items are
    // appended. The last argument governs re-reading a busy pointer: 1 here, 20 in the
    // busy-pointer test and 0 in the corrupted-index test.
    readSlotTable(p, 'D', out, max, 1);
    return out;
}

} // namespace

TEST(IndexFile, NewImageHasTheExactHeader) {
    // Bytes 24–27 are zero, the text fills 28–59, and everything after it is zero, so a fresh file
    // records nothing.
    auto img = makeIndexImage();
    ASSERT_EQ(img.size(), 518656u);
    EXPECT_EQ(std::string(img.begin(), img.begin() + 8), "KVI_0.00");
    EXPECT_EQ(k3::loadLE<std::uint32_t>(&img[8]), 0x12B71585u);
    EXPECT_EQ(k3::loadLE<std::uint32_t>(&img[12]), 28u);
    EXPECT_EQ(k3::loadLE<std::uint32_t>(&img[16]), 64u);
    EXPECT_EQ(k3::loadLE<std::uint32_t>(&img[20]), 518656u);
    EXPECT_EQ(k3::loadLE<std::uint32_t>(&img[24]), 0u);
    EXPECT_EQ(std::string(img.begin() + 28, img.begin() + 60), "Korvan video info file v.m = 0.0");
    EXPECT_TRUE(std::all_of(img.begin() + 60, img.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(IndexFile, ListsClosedSlotsInSecondOrderAndSkipsOpenOnes) {
    TempDir t;
    const fs::path f = t.path() / "Video.idx";
    // Duration kOpen marks a recording still in progress, so second 100 is left out.
    write(f, image(64, {{0, 1, 5, 0}, {100, 3, idx::kOpen, 0}, {86399, 2, 7, 0}}));
    auto items = read(f);
    ASSERT_EQ(items.size(), 2u);
    // Items pack type << 24 | second and letter << 24 | duration.
    EXPECT_EQ(items[0].RecTimeAndChar, (1u << 24) | 0u);
    EXPECT_EQ(items[0].Duration, (std::uint32_t('D') << 24) | 5u);
    EXPECT_EQ(items[1].RecTimeAndChar, (2u << 24) | 86399u);
    EXPECT_EQ(items[1].Duration, (std::uint32_t('D') << 24) | 7u);
}

TEST(IndexFile, DamagedHeadersAndShortFilesYieldNothing) {
    struct Case { const char* what; std::function<void(std::vector<std::uint8_t>&)> damage; std::size_t expected; };
    // The version digits and the low signature word are not checked, but the leading text, the
    // signature's high word and complete arrays are. Cutting the file one byte short of 64 + 6 ×
    // 86400 loses the slot.
    const std::vector<Case> cases = {
        {"intact", [](auto&) {}, 1},
        {"other version digits", [](auto& b) { std::memcpy(b.data(), "KVI_9.99", 8); }, 1},
        {"wrong magic", [](auto& b) { b[2] = 'X'; }, 0},
        {"wrong signature high word", [](auto& b) { b[11] = 0x13; }, 0},
        {"low signature word ignored", [](auto& b) { b[8] = 0; b[9] = 0; }, 1},
        {"arrays cut short", [](auto& b) { b.resize(64 + 518399); }, 0},
        {"header cut short", [](auto& b) { b.resize(20); }, 0},
        {"data offset beyond the file", [](auto& b) { k3::storeLE<std::uint32_t>(b.data() + 16, 0xFFFFFFF0u); }, 0},
    };
    TempDir t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto img = image(64, {{10, 1, 3, 0}});
        c.damage(img);
        write(t.path() / "Video.idx", img);
        EXPECT_EQ(read(t.path() / "Video.idx").size(), c.expected);
    }
    // A file that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(read(t.path() / "missing.idx").empty());
}

TEST(IndexFile, ReadsAnyDataOffset) {
    TempDir t;
    for (std::uint32_t d : {28u, 64u, 128u, 1000u}) {
        SCOPED_TRACE(d);
        write(t.path() / "Video.idx", image(d, {{42, 2, 9, 0}}));
        auto items = read(t.path() / "Video.idx");
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].RecTimeAndChar & 0xFFFFFF, 42u);
        EXPECT_EQ(items[0].Duration & 0xFFFFFF, 9u);
    }
}

TEST(IndexFile, LongDurationComesFromTheExtensionBlock) {
    TempDir t;
    // With duration kLong, the pointer is a 256-byte block number. Block 518656/256 = 2026 starts
    // right after the initial image and holds the 32-bit duration 70000. Block 0x7FFF lies far
    // past the end of the file.
    auto img = image(64, {{1, 1, idx::kLong, 518656 / 256}, {2, 1, idx::kLong, 0x7FFF}});
    img.resize(518656 + 256, 0);
    k3::storeLE<std::uint32_t>(img.data() + 518656, 70000);
    write(t.path() / "Video.idx", img);
    auto items = read(t.path() / "Video.idx");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Duration & 0xFFFFFF, 70000u);
    EXPECT_EQ(items[1].Duration & 0xFFFFFF, 0u);   // block beyond the end of the file
}

TEST(IndexFile, BusyPointerIsReadAgainAndSkippedWhenItStaysBusy) {
    TempDir t;
    const fs::path f = t.path() / "Video.idx";
    // Pointer 0xFF0001 counts as busy. With the short re-read it stays busy, so only second 6 is
    // listed.
    write(f, image(64, {{5, 1, 4, 0xFF0001}, {6, 1, 4, 0}}));
    auto items = read(f);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].RecTimeAndChar & 0xFFFFFF, 6u);

    // A writer that finishes linking while the reader waits.
    write(f, image(64, {{5, 1, 4, 0xFF0001}}));
    // After 15 ms the writer zeroes second 5's pointer. The reader's longer re-read of 20 then
    // sees the slot become readable.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(64 + 259200 + 3 * 5);
        const char zero[3] = {0, 0, 0};
        io.write(zero, 3);
    });
    std::vector<TRecordItem> out;
    readSlotTable(f, 'D', out, 10, 20);
    writer.join();
    EXPECT_EQ(out.size(), 1u);
}

TEST(IndexFile, StopsAtTheRoomGiven) {
    TempDir t;
    std::vector<Slot> slots;
    for (std::uint32_t s = 0; s < 100; ++s) slots.push_back({s * 10, 1, 1, 0});
    write(t.path() / "Video.idx", image(64, slots));
    // Each slot lies within the room given, and a room of 0 yields no items.
    EXPECT_EQ(read(t.path() / "Video.idx", 7).size(), 7u);
    EXPECT_EQ(read(t.path() / "Video.idx", 0).size(), 0u);
}

// Property: whatever bytes an index holds, the reader neither crashes nor
// changes the file, and every item it returns is a well-formed slot.
TEST(IndexFile, CorruptedIndexesAreReadSafelyAndNeverWritten) {
    TempDir t;
    const fs::path f = t.path() / "Video.idx";
    // A fixed seed makes every round reproducible.
    std::mt19937 rng(20240131);
    std::vector<Slot> slots;
    for (std::uint32_t s = 0; s < 86400; s += 97) slots.push_back({s, std::uint8_t(1 + s % 3), std::uint16_t(s % 70), 0});
    const auto base = image(64, slots);
    for (int round = 0; round < 60; ++round) {
        auto img = base;
        const int flips = 1 + static_cast<int>(rng() % 2000);
        for (int i = 0; i < flips; ++i) {
            // Bias towards the header and the pointer array, where damage hurts most.
            std::size_t pos = (rng() % 4 == 0) ? rng() % 24 : (rng() % 2 ? 64 + 259200 + rng() % 259200 : rng() % img.size());
            img[pos] = static_cast<std::uint8_t>(rng());
        }
        // Every fifth round also cuts the file to a random length, which may be zero.
        if (round % 5 == 0) img.resize(rng() % img.size());
        write(f, img);
        struct stat before {};
        ::stat(f.c_str(), &before);
        std::vector<TRecordItem> out;
        readSlotTable(f, 'E', out, 86400, 0);
        struct stat after {};
        ::stat(f.c_str(), &after);
        // Identical bytes and an unchanged modification time show that the reader never wrote to
        // the file.
        ASSERT_EQ(readAll(f), img) << "round " << round;
        EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
        EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
        std::uint32_t last = 0;
        // Every item has a second below 86400, a nonzero type and the letter 'E', and seconds
        // strictly rise.
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::uint32_t second = out[i].RecTimeAndChar & 0xFFFFFF;
            ASSERT_LT(second, 86400u);
            ASSERT_NE(out[i].RecTimeAndChar >> 24, 0u);
            ASSERT_EQ(out[i].Duration >> 24, std::uint32_t('E'));
            if (i > 0) {
                ASSERT_GT(second, last);
            }
            last = second;
        }
    }
}
