// "ms_%d.o": exact bytes, round trip, and damaged or foreign files.
#include "korvan3/liveview/MultiScreenFile.h"

#include "common/AtomicFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vector>

namespace k3 {
namespace {

// Builds the 30 bytes the writer must produce. They are a version byte 1, a length byte 14 and the
// 14 signature letters, then six zero bytes that fill the header to 22 bytes, then type and count
// as four bytes each.
std::vector<std::uint8_t> expectedBytes(std::int32_t type, std::int32_t count)
{
    std::vector<std::uint8_t> b = {1, 14, 'K', '3', 'M', 'u', 'l', 't', 'i', ' ', 'S', 'c', 'r', 'e', 'e', 'n',
                                   0, 0, 0, 0, 0, 0};
    for (std::int32_t v : {type, count})
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    return b;
}

class MultiScreenFileTest : public ::testing::Test {
protected:
    // Stops the test at once if the temporary directory could not be made; folder then holds that
    // directory's path.
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); folder = tmp_.path().toStdString(); }
    std::filesystem::path folder;

private:
    QTemporaryDir tmp_;
};

TEST_F(MultiScreenFileTest, NamesTheFileAfterTheMonitor)
{
    EXPECT_EQ(multiScreenFilePath("/x", 0), std::filesystem::path("/x/ms_0.o"));
    EXPECT_EQ(multiScreenFilePath("/x", 12), std::filesystem::path("/x/ms_12.o"));
}

TEST_F(MultiScreenFileTest, WritesTheExactBytes)
{
    // The last case checks that a negative type and the largest int32 count keep all four bytes
    // through write and read.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{8, 13}, {0, 25}, {-1, 0x7FFFFFFF}};
    for (const auto& [type, count] : cases) {
        const auto file = multiScreenFilePath(folder, 3);
        ASSERT_TRUE(writeMultiScreenFile(file, {type, count}));
        const auto bytes = readWholeFile(file);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, expectedBytes(type, count));
        EXPECT_EQ(readMultiScreenFile(file), (TMultiScreenRecord{type, count}));
    }
}

TEST_F(MultiScreenFileTest, IgnoresTheUnusedSignatureBytesOnReading)
{
    auto bytes = expectedBytes(4, 8);
    // Sets bytes 16 to 21 to 0xB0 to 0xB5; decoding must still return type 4 and count 8.
    for (std::size_t i = 16; i < 22; ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    EXPECT_EQ(decodeMultiScreenFile(bytes), (TMultiScreenRecord{4, 8}));
}

TEST_F(MultiScreenFileTest, RejectsDamagedOrForeignContent)
{
    struct Case {
        const char* what;
        std::size_t offset;   // byte to change, or the size to cut to
        bool cut;
    };
    // Flipping bit 0x20 turns a letter such as 'K' into 'k'. Cutting to 29 or 22 bytes drops part
    // or all of the eight value bytes.
    const Case cases[] = {
        {"version", 0, false},   {"length byte", 1, false}, {"first letter", 2, false},
        {"last letter", 15, false}, {"short file", 29, true}, {"header only", 22, true},
        {"empty file", 0, true},
    };
    for (const Case& c : cases) {
        auto bytes = expectedBytes(0, 4);
        if (c.cut) bytes.resize(c.offset);
        else bytes[c.offset] ^= 0x20;
        const auto file = folder / "damaged.o";
        ASSERT_TRUE(writeFileAtomically(file, std::span<const std::uint8_t>(bytes)));
        EXPECT_FALSE(readMultiScreenFile(file)) << c.what;
    }
    // A file that does not exist also reads as an empty result.
    EXPECT_FALSE(readMultiScreenFile(folder / "missing.o"));
}

TEST_F(MultiScreenFileTest, CountValueRestoresTheArrangement)
{
    // The expected values fit type + 64 for a non-zero type and the plain count for type 0, so {8,
    // 13} gives 8 + 64 = 72.
    EXPECT_EQ(multiScreenCountValue({8, 13}), 72);
    EXPECT_EQ(multiScreenCountValue({0, 25}), 25);
    EXPECT_EQ(multiScreenCountValue({0x7FFFFFFF, 1}), 0x7FFFFFFFLL + 64);   // no overflow
}

} // namespace
} // namespace k3
