// Measuring record files: encoder output as it is (picture count), the same
// pictures behind timing SEIs (the times win), files cut while being
// written, and input that is no video at all.
#include "RecordFile.h"
#include "TestStreams.h"

#include "common/TimingSei.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <sys/stat.h>

namespace k3::play {
namespace {

using test::Bytes;

constexpr std::int64_t kStartMs = 1'706'700'000'000;   // some afternoon in 2024

// `count` times from kStartMs whose steps vary (1:3:0.5:2) but span exactly spanMs.
std::vector<std::int64_t> irregularTimes(std::size_t count, std::int64_t spanMs) {
    const double weights[] = {1.0, 3.0, 0.5, 2.0};
    std::vector<double> cum(count, 0.0);
    for (std::size_t i = 1; i < count; ++i) cum[i] = cum[i - 1] + weights[i % 4];
    std::vector<std::int64_t> t(count);
    for (std::size_t i = 0; i < count; ++i)
        t[i] = kStartMs + std::llround(static_cast<double>(spanMs) * cum[i] / cum[count - 1]);
    return t;
}

// Offset of the first NAL unit of `type` (its header byte), or the size.
std::size_t firstNal(const Bytes& b, int type) {
    std::size_t at = b.size();
    sei::forEachNal(std::span<const std::uint8_t>(b), [&](std::span<const std::uint8_t> nal) {
        if (at == b.size() && (nal[0] & 0x1F) == type) at = static_cast<std::size_t>(nal.data() - b.data());
    });
    return at;
}

std::size_t timingSeiSize() {
    Bytes b;
    sei::appendTimingSei(b, kStartMs);
    return b.size();
}

class RecordFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        stream_ = test::encodeTestStream(dir_.path(), 3.0);
        ASSERT_FALSE(stream_.empty());
        ASSERT_EQ(test::accessUnitOffsets(stream_).size(), 75u);
    }
    std::unique_ptr<RecordFile> openBytes(const Bytes& b, const std::string& name = "f.264") {
        test::writeBytes(dir_ / name, b);
        return RecordFile::open(dir_ / name);
    }
    test::TempDir dir_;
    Bytes stream_;   // 3 s at 25 fps, 75 pictures
};

TEST_F(RecordFileTest, WithoutTimingCountsPicturesAtTheSpsRate) {
    struct Case {
        const char* rate;
        double seconds;
        std::uint64_t pictures;
        std::int32_t expected;   // at 25 fps, 20 pictures would round to 1 s
    };
    const Case cases[] = {{"25", 3.0, 75, 3}, {"10", 2.0, 20, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const auto rf = openBytes(c.pictures == 75 ? stream_ : test::encodeTestStream(dir_.path(), c.seconds, c.rate));
        ASSERT_TRUE(rf);
        EXPECT_EQ(rf->pictureCount(), c.pictures);
        EXPECT_EQ(rf->accessUnits().size(), c.pictures);
        EXPECT_EQ(rf->playTimeSeconds(), c.expected);
    }
}

TEST_F(RecordFileTest, IndexesAccessUnitsAsTheEncoderWroteThem) {
    const auto rf = openBytes(stream_);
    ASSERT_TRUE(rf);
    const auto offsets = test::accessUnitOffsets(stream_);
    const auto& units = rf->accessUnits();
    ASSERT_EQ(units.size(), offsets.size());
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i].offset, offsets[i]) << i;
        EXPECT_EQ(units[i].offset, end) << i;   // units tile the file
        end = units[i].offset + units[i].size;
        EXPECT_EQ(units[i].key, i % 25 == 0) << i;
        EXPECT_TRUE(units[i].hasPicture);
        EXPECT_FALSE(units[i].timeMs);
    }
    EXPECT_EQ(end, stream_.size());
}

TEST_F(RecordFileTest, TimingSeisWinOverThePictureCount) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> times;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"irregular over 7 s", irregularTimes(75, 7000), 7},
        {"even 40 ms", test::evenTimes(75, kStartMs, 40), 3},
        {"rounds down below half", irregularTimes(75, 1460), 1},   // 1460 + 19.7
        {"rounds up from half", irregularTimes(75, 1490), 2},      // 1490 + 20.1
        {"beyond the 16-bit index field", irregularTimes(75, 70'000'000), 70946},
        // A clock set back or standing still says nothing; the pictures do.
        {"clock set back", test::evenTimes(75, kStartMs, -40), 3},
        {"clock standing", test::evenTimes(75, kStartMs, 0), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rf = openBytes(test::withTimingSeis(stream_, c.times).bytes);
        ASSERT_TRUE(rf);
        EXPECT_EQ(rf->playTimeSeconds(), c.expected);
        ASSERT_EQ(rf->accessUnits().size(), 75u);
        for (std::size_t i = 0; i < 75; ++i) EXPECT_EQ(rf->accessUnits()[i].timeMs, c.times[i]) << i;
    }
}

// A record-start SEI in front: the file's time counts from it.
Bytes withStart(std::int64_t startMs, const Bytes& rest) {
    Bytes b(sei::kMaxTimingSeiSize);
    b.resize(sei::writeRecordStartSei(b.data(), b.size(), startMs));
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

TEST_F(RecordFileTest, PlayingTimeCountsFromTheStartSecond) {
    // 3 s of pictures 40 ms apart; the index slot's second lies after the
    // first picture (pre-record), at it, or before it (the file waited for
    // its key frame); one start far off is not believed.
    struct Case {
        std::int64_t startOffsetMs;
        std::int32_t expected;
    };
    for (const Case& c : {Case{1000, 2}, Case{2000, 1}, Case{0, 3}, Case{-1000, 4}, Case{-7'200'000, 3}}) {
        SCOPED_TRACE(c.startOffsetMs);
        const auto rf = openBytes(withStart(kStartMs + c.startOffsetMs,
                                            test::withTimingSeis(stream_, test::evenTimes(75, kStartMs, 40)).bytes));
        ASSERT_TRUE(rf);
        EXPECT_EQ(rf->playTimeSeconds(), c.expected);
        EXPECT_EQ(rf->startMs().has_value(), c.startOffsetMs != -7'200'000);
        ASSERT_EQ(rf->accessUnits().size(), 75u);
        EXPECT_EQ(rf->accessUnits()[0].timeMs, kStartMs);
    }
}

TEST_F(RecordFileTest, MeasuringReadsHeadAndTailAndAgreesWithTheWholeFile) {
    // A file of some megabytes: the 3 s stream again and again behind timing
    // SEIs and a start second, and the same without timing SEIs.
    Bytes big;
    while (big.size() < (3u << 20)) big.insert(big.end(), stream_.begin(), stream_.end());
    const std::size_t units = test::accessUnitOffsets(big).size();
    const Bytes timed = withStart(kStartMs + 1000, test::withTimingSeis(big, test::evenTimes(units, kStartMs, 40)).bytes);
    for (const Bytes* b : {&timed, static_cast<const Bytes*>(&big)}) {
        test::writeBytes(dir_ / "big.264", *b);
        const auto whole = RecordFile::open(dir_ / "big.264");
        const auto measured = RecordFile::measure(dir_ / "big.264");
        ASSERT_TRUE(whole && measured);
        EXPECT_EQ(measured->playTimeSeconds(), whole->playTimeSeconds());
        EXPECT_EQ(measured->startMs(), whole->startMs());
        EXPECT_EQ(measured->complete(), b == &big) << "without timing SEIs the whole file is read";
    }
    const auto seconds = static_cast<std::int32_t>(units / 25);
    EXPECT_EQ(RecordFile::open(dir_ / "big.264")->playTimeSeconds(), seconds);
    test::writeBytes(dir_ / "big.264", timed);
    EXPECT_EQ(RecordFile::measure(dir_ / "big.264")->playTimeSeconds(), seconds - 1);
}

TEST_F(RecordFileTest, FileStillBeingWrittenIsMeasuredUpToItsEnd) {
    const test::TimedStream timed = test::withTimingSeis(stream_, test::evenTimes(75, kStartMs, 80));
    const auto& sei = timed.seiOffsets;
    struct Case {
        const char* name;
        std::size_t size;
        std::int32_t expected;
    };
    // 50 whole timing units are 50 x 80 ms = 4 s; all 75 are 6 s.
    const Case cases[] = {
        {"whole file", timed.bytes.size(), 6},
        {"inside the slice of unit 49", (sei[49] + sei[50]) / 2, 4},
        {"inside the timing SEI of unit 50", sei[50] + 10, 4},
        {"just after the start code of SEI 50", sei[50] + 4, 4},
        {"just after SEI 50", sei[50] + timingSeiSize(), 4},
        {"inside the first key frame", firstNal(timed.bytes, 5) + 50, 0},   // one picture: 40 ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes cut(timed.bytes.begin(), timed.bytes.begin() + static_cast<std::ptrdiff_t>(c.size));
        const auto rf = openBytes(cut);
        ASSERT_TRUE(rf);
        EXPECT_EQ(rf->playTimeSeconds(), c.expected);
    }
}

TEST_F(RecordFileTest, NoVideoNoFile) {
    std::mt19937 rng(3);
    auto randomBytes = [&](std::size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        return b;
    };
    Bytes onlySeis;
    for (int i = 0; i < 10; ++i) sei::appendTimingSei(onlySeis, kStartMs + 40 * i);
    const Bytes headersOnly(stream_.begin(), stream_.begin() + static_cast<std::ptrdiff_t>(firstNal(stream_, 5) - 4));
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"random 1 KiB", randomBytes(1024)},
        {"random 4 MiB", randomBytes(4u << 20)},
        {"timing units only", onlySeis},
        {"start codes only", {0, 0, 1, 0, 0, 1, 0, 0, 0, 1}},
        {"parameter sets without a picture", headersOnly},
    };
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(openBytes(bytes)) << name;
    EXPECT_FALSE(RecordFile::open(dir_ / "missing.264"));
    EXPECT_FALSE(RecordFile::open(dir_.path()));
    ASSERT_EQ(::mkfifo((dir_ / "fifo.264").c_str(), 0600), 0);
    EXPECT_FALSE(RecordFile::open(dir_ / "fifo.264"));   // returns at once, no writer needed
}

TEST_F(RecordFileTest, DamagedFilesNeverCrash) {
    const Bytes timed = test::withTimingSeis(stream_, irregularTimes(75, 7000)).bytes;
    std::mt19937 rng(5);
    for (int round = 0; round < 150; ++round) {
        Bytes b = timed;
        if (round % 2 == 0) {
            for (int k = 0; k < 20; ++k) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
        } else {
            b.resize(rng() % b.size());
        }
        const auto rf = openBytes(b);
        if (rf) {
            EXPECT_GE(rf->playTimeSeconds(), 0);
        }
    }
}

} // namespace
} // namespace k3::play
