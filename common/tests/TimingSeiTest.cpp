/*
 * Tests helpers that put an int64 time, a unit number or an opaque stream header into H.264 SEI
 * NAL units and read them back. The tests cover round trips over edge values, emulation-prevention
 * bytes, rejection of truncated or foreign units, Annex B splitting and random corruption. When
 * ffmpeg and ffprobe are present, a real encoded stream gets a timing SEI before each frame and
 * must still decode with the same frame count. Writers emit a 4-byte start code and then the NAL,
 * which nalOf strips before the parsers see it. A replaced global operator new counts allocations
 * to check that writeTimingSei allocates nothing.
 */
#include "common/TimingSei.h"

#include "TestDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <new>
#include <random>
#include <sstream>

// GCC cannot see that the replaced global new/delete below pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts allocations so that the no-allocation promise of writeTimingSei is checked.
static std::atomic<long> g_allocs{0};
// Every new in the process passes through here, gtest's included; tests compare the counter just
// before and after one call, so only that call's allocations matter. A zero size is raised to 1 so
// that a null return from malloc(0) is not taken for failure.
void* operator new(std::size_t n) {
    ++g_allocs;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Both forms free what the malloc above returned; the sized form is replaced too because the
// compiler may call it instead of the unsized one.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace sei = k3::sei;

namespace {

// Expects a 4-byte start code at offset 0 and returns the NAL after it; the span points into unit,
// so unit must outlive it.
std::span<const std::uint8_t> nalOf(const std::vector<std::uint8_t>& unit) {
    std::size_t len = 0;
    std::size_t at = sei::findStartCode(unit, 0, &len);
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(len, 4u);
    return std::span<const std::uint8_t>(unit).subspan(len);
}

// No 00 00 0x (x <= 3) may occur after the start code.
void expectNoEmulation(std::span<const std::uint8_t> nal) {
    // Flags 00 00 followed by 00, 01 or 02 anywhere in the NAL; 00 00 03 is the
    // emulation-prevention pattern itself and is allowed.
    for (std::size_t i = 0; i + 2 < nal.size(); ++i)
        EXPECT_FALSE(nal[i] == 0 && nal[i + 1] == 0 && nal[i + 2] <= 3 && nal[i + 2] != 3) << "at " << i;
    // A final zero byte would read as the start of the next start code, so the last byte must be
    // nonzero.
    ASSERT_FALSE(nal.empty());
    EXPECT_NE(nal.back(), 0);
}

// Edge values: zero, plus and minus one, a large positive value, values whose bytes put zero runs
// next to small bytes (start-code-like without emulation prevention), and the int64 extremes.
const std::int64_t kValues[] = {0,
                                1,
                                -1,
                                1700000000123,
                                0x0000000300000000LL,
                                0x0000010000000000LL,
                                0x0001000200030000LL,
                                0x0300000000000003LL,
                                std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max()};

TEST(TimingSei, WriteParseRoundTripIncludingEmulationPrevention) {
    for (std::int64_t v : kValues) {
        std::uint8_t buf[sei::kMaxTimingSeiSize];
        long before = g_allocs.load();
        // The counter is read just before and after this call, so allocations elsewhere in the
        // loop do not count.
        std::size_t n = sei::writeTimingSei(buf, sizeof buf, v);
        EXPECT_EQ(g_allocs.load(), before) << "writeTimingSei allocated";
        ASSERT_GT(n, 0u);
        ASSERT_LE(n, sei::kMaxTimingSeiSize);
        std::vector<std::uint8_t> unit(buf, buf + n);
        auto nal = nalOf(unit);
        // The low five bits of the NAL header byte are nal_unit_type.
        EXPECT_EQ(nal[0] & 0x1F, sei::kNalSei);
        expectNoEmulation(nal);
        auto parsed = sei::parseTimingSei(nal);
        ASSERT_TRUE(parsed) << v;
        EXPECT_EQ(*parsed, v);
        // A timing SEI must never be taken for a stream header.
        EXPECT_FALSE(sei::parseStreamHeader(nal));
        // Too small a buffer: nothing written.
        EXPECT_EQ(sei::writeTimingSei(buf, n - 1, v), 0u);
    }
    std::vector<std::uint8_t> out{1, 2};
    sei::appendTimingSei(out, 42);
    EXPECT_EQ(out[0], 1);
    // appendTimingSei adds at the end and leaves earlier bytes alone; skipping the 2 prefix bytes
    // and the 4-byte start code reaches the NAL.
    EXPECT_EQ(*sei::parseTimingSei(std::span<const std::uint8_t>(out).subspan(2 + 4)), 42);
}

// Timing, record-start and unit-number SEIs share a layout: each parser
// takes only its own.
TEST(TimingSei, UnitNumberRoundTripAndNoConfusionWithTimes) {
    for (std::int64_t v : kValues) {
        std::uint8_t buf[sei::kMaxTimingSeiSize];
        const std::size_t n = sei::writeUnitNumberSei(buf, sizeof buf, v);
        ASSERT_GT(n, 0u);
        std::vector<std::uint8_t> unit(buf, buf + n);
        auto nal = nalOf(unit);
        expectNoEmulation(nal);
        EXPECT_EQ(sei::parseUnitNumberSei(nal), v);
        EXPECT_FALSE(sei::parseTimingSei(nal));
        EXPECT_FALSE(sei::parseRecordStartSei(nal));
    }
    std::vector<std::uint8_t> out;
    sei::appendTimingSei(out, 7);
    sei::appendUnitNumberSei(out, 8);
    std::vector<std::int64_t> times, numbers;
    // forEachNal hands each NAL in the buffer to the callback; since each parser accepts only its
    // own kind, each list ends up with one value.
    sei::forEachNal(out, [&](std::span<const std::uint8_t> nal) {
        if (auto t = sei::parseTimingSei(nal)) times.push_back(*t);
        if (auto u = sei::parseUnitNumberSei(nal)) numbers.push_back(*u);
    });
    EXPECT_EQ(times, std::vector<std::int64_t>{7});
    EXPECT_EQ(numbers, std::vector<std::int64_t>{8});
}

TEST(TimingSei, StreamHeaderRoundTrip) {
    // Sizes run from empty to several hundred bytes, with three adjacent sizes, so an off-by-one
    // in size coding would show.
    for (std::size_t size : {0u, 1u, 238u, 239u, 240u, 600u}) {
        std::vector<std::uint8_t> payload(size);
        // Zero when i is a multiple of 3, else i % 5, which is itself zero at multiples of 5. For
        // example, i = 5, 6, 7 gives 00 00 02, which needs emulation prevention.
        for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0 : i % 5);
        std::vector<std::uint8_t> unit;
        sei::appendStreamHeader(unit, payload);
        auto nal = nalOf(unit);
        expectNoEmulation(nal);
        auto back = sei::parseStreamHeader(nal);
        ASSERT_TRUE(back) << size;
        EXPECT_EQ(*back, payload);
        EXPECT_FALSE(sei::parseTimingSei(nal));
    }
}

TEST(TimingSei, RejectsForeignAndMalformedUnits) {
    std::uint8_t buf[sei::kMaxTimingSeiSize];
    std::size_t n = sei::writeTimingSei(buf, sizeof buf, 0x0000000300000000LL);
    // Drops the 4-byte start code, so index 0 is the NAL header byte.
    std::vector<std::uint8_t> nal(buf + 4, buf + n);
    // Every truncation is rejected.
    for (std::size_t len = 0; len < nal.size(); ++len)
        EXPECT_FALSE(sei::parseTimingSei(std::span<const std::uint8_t>(nal.data(), len))) << len;
    // Not an SEI, or forbidden bit set.
    auto bad = nal;
    // 0x65 gives NAL type 5, an IDR slice, not an SEI.
    bad[0] = 0x65;
    EXPECT_FALSE(sei::parseTimingSei(bad));
    bad = nal;
    // The top bit of the NAL header is forbidden_zero_bit.
    bad[0] |= 0x80;
    EXPECT_FALSE(sei::parseTimingSei(bad));
    // Another UUID (e.g. x264's own user data).
    bad = nal;
    bad[3] ^= 0x01;
    EXPECT_FALSE(sei::parseTimingSei(bad));
    // Wrong payload size for a timing message.
    bad = nal;
    bad[2] = 23;
    EXPECT_FALSE(sei::parseTimingSei(bad));
    // A start code inside the unit.
    bad = nal;
    // A 00 00 01 inside the NAL is a start code, which the writers never leave inside a unit.
    bad.insert(bad.begin() + 10, {0, 0, 1});
    EXPECT_FALSE(sei::parseTimingSei(bad));
    // Another SEI message before ours (recovery point, 1 byte) is skipped.
    std::vector<std::uint8_t> two{0x06, 0x06, 0x01, 0x84};
    two.insert(two.end(), nal.begin() + 1, nal.end());
    EXPECT_EQ(sei::parseTimingSei(two).value_or(-1), 0x0000000300000000LL);
}

TEST(TimingSei, FuzzedInputNeverCrashes) {
    // A fixed seed makes any failure repeat.
    std::mt19937 rng(12345);
    std::uint8_t buf[sei::kMaxTimingSeiSize];
    std::vector<std::uint8_t> header;
    sei::appendStreamHeader(header, std::vector<std::uint8_t>(300, 0));
    int accepted = 0;
    for (int iter = 0; iter < 20000; ++iter) {
        std::vector<std::uint8_t> data;
        // One input in three starts as a valid timing SEI, whose value is shifted to vary its byte
        // pattern, and one in three as a valid stream header. The rest are random bytes with extra
        // zeros, so the corruption reaches both the accepting and the rejecting paths.
        if (iter % 3 == 0) {
            std::size_t n = sei::writeTimingSei(buf, sizeof buf, static_cast<std::int64_t>(rng()) << (rng() % 40));
            data.assign(buf, buf + n);
        } else if (iter % 3 == 1) {
            data = header;
        } else {
            data.resize(rng() % 64);
            for (auto& b : data) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
        }
        // Corrupt: flips, truncation, extension.
        int edits = static_cast<int>(rng() % 4);
        for (int e = 0; e < edits && !data.empty(); ++e) {
            switch (rng() % 3) {
            case 0: data[rng() % data.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
            // Resizing to rng() % size always shrinks, possibly to empty, which ends the edits.
            case 1: data.resize(rng() % data.size()); break;
            default: data.push_back(static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : rng())); break;
            }
        }
        // Exact-size heap copy so that an overread would touch foreign memory.
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[data.size() ? data.size() : 1]);
        std::copy(data.begin(), data.end(), exact.get());
        std::span<const std::uint8_t> span(exact.get(), data.size());
        // Each NAL from forEachNal must be nonempty and lie wholly within the input span.
        sei::forEachNal(span, [&](std::span<const std::uint8_t> nal) {
            ASSERT_FALSE(nal.empty());
            ASSERT_GE(nal.data(), span.data());
            ASSERT_LE(nal.data() + nal.size(), span.data() + span.size());
            if (sei::parseTimingSei(nal)) ++accepted;
            (void)sei::parseStreamHeader(nal);
        });
        (void)sei::parseTimingSei(span);
        (void)sei::parseStreamHeader(span);
    }
    // Some timing SEIs must still parse, so the test cannot pass just because the parser rejects
    // everything.
    EXPECT_GT(accepted, 0);
}

TEST(TimingSei, ForEachNalSplitsAnnexB) {
    const std::vector<std::uint8_t> buf{0x00, 0x00, 0x00, 0x01, 0x67, 0xAA, 0x00, 0x00, 0x01, 0x68, 0xBB, 0x00,
                                        0x00, 0x00, 0x00, 0x01, 0x65, 0x01, 0x02, 0x00, 0x00, 0x01};
    std::vector<std::vector<std::uint8_t>> nals;
    sei::forEachNal(buf, [&](std::span<const std::uint8_t> n) { nals.emplace_back(n.begin(), n.end()); });
    ASSERT_EQ(nals.size(), 3u);
    EXPECT_EQ(nals[0], (std::vector<std::uint8_t>{0x67, 0xAA}));
    EXPECT_EQ(nals[1], (std::vector<std::uint8_t>{0x68, 0xBB}));
    EXPECT_EQ(nals[2], (std::vector<std::uint8_t>{0x65, 0x01, 0x02}));
    std::size_t len = 7;
    EXPECT_EQ(sei::findStartCode(std::span<const std::uint8_t>(buf.data(), 2), 0, &len), 2u);
    EXPECT_EQ(len, 0u);
}

// Runs a shell command and returns its standard output; empty when popen fails.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char b[256];
    while (std::fgets(b, sizeof b, p)) out += b;
    ::pclose(p);
    return out;
}

std::vector<std::uint8_t> readAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

int countFrames(const std::filesystem::path& file) {
    std::string out = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                          "-of default=nokey=1:noprint_wrappers=1 '" + file.string() + "' 2>/dev/null");
    // ffprobe prints only the frame count; -1 when it printed nothing.
    return out.empty() ? -1 : std::atoi(out.c_str());
}

TEST(TimingSei, RealStreamStaysDecodableWithInsertedSeis) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0 || std::system("ffprobe -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    k3test::TempDir dir;
    auto src = dir.path() / "in.264";
    // One second of test pattern at 25 fps with a GOP of 10, written as raw Annex B H.264 so that
    // forEachNal can split it at start codes.
    std::string cmd = "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=25 -t 1 -c:v libx264 "
                      "-preset ultrafast -g 10 -bsf:v h264_mp4toannexb -f h264 '" + src.string() + "' 2>&1";
    if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(src)) GTEST_SKIP() << "ffmpeg cannot encode H.264";
    const int frames = countFrames(src);
    ASSERT_GT(frames, 0);

    auto in = readAll(src);
    std::vector<std::uint8_t> out;
    const std::vector<std::uint8_t> hdr{0, 0, 0, 1, 0x40, 0x00, 0x00, 0x02};   // opaque kit bytes
    sei::appendStreamHeader(out, hdr);
    int slices = 0;
    std::int64_t clock = 1700000000000;
    sei::forEachNal(in, [&](std::span<const std::uint8_t> nal) {
        int type = nal[0] & 0x1F;
        // Types 1 and 5 are slices. first_mb_in_slice is the first Exp-Golomb field, and a 0 codes
        // as a single 1 bit, so bit 7 of the next byte marks the first slice of a picture.
        bool firstSlice = (type == 1 || type == 5) && nal.size() > 1 && (nal[1] & 0x80);   // first_mb_in_slice == 0
        if (firstSlice) {
            ++slices;
            // A timing SEI goes right before each picture's first slice, and the clock steps by 40
            // per frame.
            sei::appendTimingSei(out, clock);
            clock += 40;
        }
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    });
    EXPECT_EQ(slices, frames);   // forEachNal found every frame that ffprobe counts

    auto dst = dir.path() / "out.264";
    {
        std::ofstream f(dst, std::ios::binary);
        f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    }
    // The decoder must skip the inserted SEIs and still count every frame.
    EXPECT_EQ(countFrames(dst), frames);

    int timings = 0, headers = 0;
    std::int64_t expect = 1700000000000;
    // On reading back, the times must come in order, 40 apart, and the single header must equal
    // hdr.
    sei::forEachNal(out, [&](std::span<const std::uint8_t> nal) {
        if (auto t = sei::parseTimingSei(nal)) {
            EXPECT_EQ(*t, expect);
            expect += 40;
            ++timings;
        } else if (auto h = sei::parseStreamHeader(nal)) {
            EXPECT_EQ(*h, hdr);
            ++headers;
        }
    });
    EXPECT_EQ(timings, frames);
    EXPECT_EQ(headers, 1);
}

} // namespace
