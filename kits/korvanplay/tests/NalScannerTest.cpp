// The block-wise scanner must see exactly the units that a walk over the
// whole buffer sees, wherever the block boundaries fall.
#include "NalScanner.h"
#include "TestStreams.h"

#include "common/TimingSei.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>

namespace k3::play {
namespace {

using test::Bytes;

// What the test keeps of each reported unit: where its payload begins, its size, the copied head,
// and whether the scanner marked it as the unit that runs to end of file.
struct Seen {
    std::uint64_t payloadOffset;
    std::uint64_t size;
    Bytes head;
    bool endsAtEof;
};

// Scans the whole file with the given block size. When `ok` is passed, it receives the scanner's
// own return value, so a test can tell an error from an empty file.
std::vector<Seen> scanFile(const std::filesystem::path& file, std::size_t blockBytes, bool* ok = nullptr) {
    std::vector<Seen> seen;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    const bool r = scanNalUnits(
        fd,
        [&](const NalUnit& n) {
            seen.push_back({n.payloadOffset, n.size, Bytes(n.head.begin(), n.head.end()), n.endsAtEof});
        },
        blockBytes);
    ::close(fd);
    if (ok) *ok = r;
    return seen;
}

// The reference result, from forEachNal over the whole buffer in memory. Offsets count from the
// buffer start, heads are cut to kNalHeadBytes as the scanner keeps them, and only the last unit
// is marked as ending at end of file.
std::vector<Seen> expectedUnits(const Bytes& stream) {
    std::vector<Seen> out;
    sei::forEachNal(std::span<const std::uint8_t>(stream), [&](std::span<const std::uint8_t> nal) {
        const std::size_t n = std::min(nal.size(), kNalHeadBytes);
        out.push_back({static_cast<std::uint64_t>(nal.data() - stream.data()), nal.size(),
                       Bytes(nal.begin(), nal.begin() + static_cast<std::ptrdiff_t>(n)), false});
    });
    if (!out.empty()) out.back().endsAtEof = true;
    return out;
}

// Units of every shape the scanner must cope with: 3- and 4-byte start codes,
// trailing zero bytes, units shorter and longer than the head it keeps,
// emulation-prevented zeros, junk before the first start code.
Bytes syntheticStream() {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> nonZero(1, 255);
    // The junk's final zero joins the first 0,0,1 into a four-byte start code.
    Bytes s = {0x12, 0x34, 0x00};
    const std::size_t sizes[] = {1, 2, 5, 47, 255, 256, 257, 1000, 3, 70000, 9, 1};
    int i = 0;
    for (std::size_t size : sizes) {
        // Odd-numbered units get an extra leading zero, which gives a four-byte start code.
        if (i % 2) s.push_back(0);
        s.insert(s.end(), {0, 0, 1});
        // The header byte gives types 1 to 12 in turn (i runs 0 to 11), always with the top bit
        // clear.
        s.push_back(static_cast<std::uint8_t>(0x60 | (1 + i % 12)));
        for (std::size_t k = 1; k < size; ++k) {
            // Every 97th payload byte starts an emulation-prevented 0,0,3,0. `k += 3` plus the
            // loop's `++k` accounts for all four bytes, so the unit keeps its listed size. The
            // guard keeps the insert inside the unit.
            if (k % 97 == 0 && k + 3 < size) {
                s.insert(s.end(), {0, 0, 3, 0});
                k += 3;
            } else {
                s.push_back(static_cast<std::uint8_t>(nonZero(rng)));
            }
        }
        // Only unit 0 (1 byte) and unit 3 (47 bytes) meet both tests. Both walks must treat these
        // two zeros the same way.
        if (i % 3 == 0 && size < 256) s.insert(s.end(), {0, 0});   // trailing_zero_8bits
        ++i;
    }
    return s;
}

// The count is checked with ASSERT first, so a mismatch stops before unequal vectors are indexed.
void expectSame(const std::vector<Seen>& got, const std::vector<Seen>& want, std::size_t block) {
    ASSERT_EQ(got.size(), want.size()) << "block " << block;
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(block) + " unit " + std::to_string(i));
        EXPECT_EQ(got[i].payloadOffset, want[i].payloadOffset);
        EXPECT_EQ(got[i].size, want[i].size);
        EXPECT_EQ(got[i].head, want[i].head);
        EXPECT_EQ(got[i].endsAtEof, want[i].endsAtEof);
    }
}

// Blocks of 1 to 7 bytes split every start code and header. 255, 256 and 257 sit around the units
// of those sizes. 1 << 20 takes the whole stream in one read.
TEST(NalScanner, FindsTheSameUnitsWhateverTheBlockSize) {
    test::TempDir dir;
    const Bytes stream = syntheticStream();
    test::writeBytes(dir / "s.264", stream);
    const auto want = expectedUnits(stream);
    // Twelve is the length of `sizes`: each entry becomes exactly one unit, and the junk before
    // the first start code yields none.
    ASSERT_EQ(want.size(), 12u);
    for (std::size_t block : {1, 2, 3, 4, 5, 7, 64, 255, 256, 257, 4099, 1 << 20})
        expectSame(scanFile(dir / "s.264", block), want, block);
}

TEST(NalScanner, EncoderOutputAcrossBlocks) {
    test::TempDir dir;
    const Bytes stream = test::encodeTestStream(dir.path(), 1.0);
    ASSERT_FALSE(stream.empty());
    test::writeBytes(dir / "e.264", stream);
    const auto want = expectedUnits(stream);
    // The same comparison on real encoder output, from an odd 13-byte block up to a 4 MiB one.
    for (std::size_t block : {13, 1000, 4096, 1 << 22}) expectSame(scanFile(dir / "e.264", block), want, block);
}

TEST(NalScanner, InputsWithoutUnits) {
    test::TempDir dir;
    // Empty input, lone zeros, a bare start code with no header byte, a four-byte start code
    // followed only by zeros, and bytes with no start code. Each must yield no units and still
    // return true, because an empty result is not an error.
    const Bytes cases[] = {{}, {0}, {0, 0}, {0, 0, 1}, {0, 0, 0, 1, 0, 0}, {1, 2, 3, 4, 5}};
    for (const Bytes& c : cases) {
        test::writeBytes(dir / "c.264", c);
        bool ok = false;
        EXPECT_TRUE(scanFile(dir / "c.264", 2, &ok).empty()) << c.size();
        EXPECT_TRUE(ok);
    }
}

TEST(NalScanner, ReportsReadErrors) {
    test::TempDir dir;
    // Reading a directory descriptor fails with EISDIR, so the scanner must return false rather
    // than report a file without units.
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(scanNalUnits(fd, [](const NalUnit&) {}));
    ::close(fd);
}

} // namespace
} // namespace k3::play
