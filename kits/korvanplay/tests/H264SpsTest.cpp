// SPS fields from real encoder output, and damaged SPS units.
#include "H264Sps.h"
#include "TestStreams.h"

#include "common/TimingSei.h"

#include <gtest/gtest.h>

#include <random>

namespace k3::play {
namespace {

using test::Bytes;

// Keeps only the first unit whose low five header bits give type 7; once `sps` is filled, later
// SPS units are passed over. An empty result means the stream held none, which each caller asserts
// against.
Bytes firstSps(const Bytes& stream) {
    Bytes sps;
    sei::forEachNal(std::span<const std::uint8_t>(stream), [&](std::span<const std::uint8_t> nal) {
        if (sps.empty() && (nal[0] & 0x1F) == 7) sps.assign(nal.begin(), nal.end());
    });
    return sps;
}

TEST(H264Sps, ReadsSizeAndFrameRateOfEncoderOutput) {
    struct Case {
        const char* rate;
        const char* size;
        double fps;
        int width, height;
    };
    // Each case encodes its own stream from the rate and size strings. Frame rates are compared
    // within 1e-6, so 30000/1001 (about 29.97) must come out of the SPS exactly, not rounded.
    const Case cases[] = {
        {"25", "320x240", 25.0, 320, 240},
        {"30000/1001", "320x240", 30000.0 / 1001.0, 320, 240},
        {"5", "176x100", 5.0, 176, 100},   // height cropped from 112
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const Bytes sps = firstSps(test::encodeTestStream(dir.path(), 0.4, c.rate, c.size));
        ASSERT_FALSE(sps.empty());
        const auto info = parseSps(sps);
        ASSERT_TRUE(info);
        EXPECT_NEAR(info->frameRate, c.fps, 1e-6);
        EXPECT_EQ(info->width, c.width);
        EXPECT_EQ(info->height, c.height);
        EXPECT_TRUE(info->frameMbsOnly);
    }
}

TEST(H264Sps, CutOrGarbledUnitsNeverReadPastTheirEnd) {
    test::TempDir dir;
    const Bytes sps = firstSps(test::encodeTestStream(dir.path(), 0.2));
    ASSERT_GT(sps.size(), 8u);
    // Every prefix: either rejected, or accepted without a frame rate once the
    // timing fields are cut off; the whole unit yields one.
    for (std::size_t n = 0; n < sps.size(); ++n) {
        // The lengths run from 0 to size−1, so the whole unit never enters this loop. A prefix may
        // be rejected or accepted without a rate, but any rate it does give must be the true 25,
        // never a value read from cut-off timing fields.
        const Bytes cut(sps.begin(), sps.begin() + static_cast<std::ptrdiff_t>(n));
        const auto info = parseSps(cut);
        if (info && info->frameRate > 0) {
            EXPECT_NEAR(info->frameRate, 25.0, 1e-6);
        }
    }
    // A fixed seed, so every run applies the same damage. Only the absence of crashes and
    // over-reads is tested; the results are discarded.
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        Bytes b = sps;
        // Flips three random bits, never in byte 0, so the header still says SPS and the parser
        // goes on into the damaged fields.
        for (int k = 0; k < 3; ++k) b[1 + rng() % (b.size() - 1)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        (void)parseSps(b);
        Bytes r(1 + rng() % 64);
        for (auto& x : r) x = static_cast<std::uint8_t>(rng());
        // A header byte whose low five bits are 7 with the top bit clear, so random bodies of 1 to
        // 64 bytes reach the field parser.
        r[0] = 0x67;
        (void)parseSps(r);
    }
}

TEST(H264Sps, RejectsOtherUnits) {
    // Even a lone header byte with nothing after it must be refused, as must an empty span.
    const Bytes cases[] = {{}, {0x67}, {0x68, 0x42, 0x00, 0x1e, 0xff}, {0xE7, 0x42, 0x00, 0x1e, 0xff},
                           {0x67, 0x07, 0x00, 0x1e, 0xff}};   // PPS, forbidden bit, unknown profile
    for (const Bytes& b : cases) EXPECT_FALSE(parseSps(b)) << b.size();
}

} // namespace
} // namespace k3::play
