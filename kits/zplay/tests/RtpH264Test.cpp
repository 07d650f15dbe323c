// Access units from RTP payloads: single NAL unit packets, STAP-A, FU-A,
// units ended by the marker or by a new time stamp, a fragment whose start
// was lost, parameter sets put in front of a key frame that lacks them, and
// time stamps that wrap.
#include <gtest/gtest.h>

#include "RtpH264.h"

namespace k3::zplay {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes annexB(std::initializer_list<Bytes> nals) {
    Bytes out;
    for (const Bytes& n : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

Bytes stapA(std::initializer_list<Bytes> nals) {
    Bytes out{24};
    for (const Bytes& n : nals) {
        out.push_back(static_cast<std::uint8_t>(n.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(n.size()));
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

// The NAL unit cut into FU-A fragments of `chunk` payload bytes.
std::vector<Bytes> fuA(const Bytes& nal, std::size_t chunk) {
    std::vector<Bytes> out;
    for (std::size_t pos = 1; pos < nal.size(); pos += chunk) {
        const std::size_t n = std::min(chunk, nal.size() - pos);
        Bytes f{static_cast<std::uint8_t>((nal[0] & 0xE0) | 28),
                static_cast<std::uint8_t>((nal[0] & 0x1F) | (pos == 1 ? 0x80 : 0) | (pos + n == nal.size() ? 0x40 : 0))};
        f.insert(f.end(), nal.begin() + static_cast<std::ptrdiff_t>(pos), nal.begin() + static_cast<std::ptrdiff_t>(pos + n));
        out.push_back(f);
    }
    return out;
}

const Bytes kSps{0x67, 0x42, 0xC0, 0x1E, 0xDA};
const Bytes kPps{0x68, 0xCE, 0x3C, 0x80};
const Bytes kIdr{0x65, 0x88, 0x84, 0x21, 0x43, 0x55, 0x66, 0x77, 0x10, 0x20};
const Bytes kP{0x41, 0x9A, 0x21, 0x02, 0x03};

TEST(RtpH264, UnitsFromEveryPacketKind) {
    RtpH264 d;
    d.reset({}, {});
    // Key frame: SPS and PPS aggregated, the IDR slice in fragments; the
    // last fragment carries the marker.
    EXPECT_FALSE(d.feed(stapA({kSps, kPps}), 1000, false));
    const auto frags = fuA(kIdr, 3);
    for (std::size_t i = 0; i < frags.size(); ++i)
        EXPECT_EQ(d.feed(frags[i], 1000, i + 1 == frags.size()), i + 1 == frags.size()) << i;
    EXPECT_EQ(Bytes(d.unit().begin(), d.unit().end()), annexB({kSps, kPps, kIdr}));
    EXPECT_TRUE(d.key());
    EXPECT_EQ(d.timestamp(), 1000);
    // A P slice in one packet.
    ASSERT_TRUE(d.feed(kP, 4600, true));
    EXPECT_EQ(Bytes(d.unit().begin(), d.unit().end()), annexB({kP}));
    EXPECT_FALSE(d.key());
    EXPECT_EQ(d.timestamp(), 4600);
}

TEST(RtpH264, ANewTimeStampEndsAUnitWithoutItsMarker) {
    RtpH264 d;
    d.reset({}, {});
    EXPECT_FALSE(d.feed(kP, 100, false));              // marker lost
    ASSERT_TRUE(d.feed(kP, 3700, false));              // the next picture begins
    EXPECT_EQ(Bytes(d.unit().begin(), d.unit().end()), annexB({kP}));
    EXPECT_EQ(d.timestamp(), 100);
    ASSERT_TRUE(d.feed(kP, 3700, true));
    EXPECT_EQ(d.timestamp(), 3700);
}

TEST(RtpH264, AFragmentWithoutItsBeginningIsDropped) {
    RtpH264 d;
    d.reset({}, {});
    const auto frags = fuA(kIdr, 4);
    ASSERT_GE(frags.size(), 3u);
    EXPECT_FALSE(d.feed(frags[1], 10, false));
    EXPECT_FALSE(d.feed(frags.back(), 10, true)) << "no slice in it: nothing handed out";
    ASSERT_TRUE(d.feed(kP, 20, true));
    EXPECT_EQ(Bytes(d.unit().begin(), d.unit().end()), annexB({kP}));
}

TEST(RtpH264, KeyFramesGetTheParameterSetsTheyLack) {
    RtpH264 d;
    d.reset(kSps, kPps);   // from the session description
    ASSERT_TRUE(d.feed(kIdr, 0, true));
    EXPECT_EQ(Bytes(d.unit().begin(), d.unit().end()), annexB({kSps, kPps, kIdr}));
    // In-band sets replace them.
    const Bytes sps2{0x67, 0x4D, 0x40, 0x28};
    EXPECT_FALSE(d.feed(sps2, 3600, false));
    EXPECT_FALSE(d.feed(kPps, 3600, false));
    ASSERT_TRUE(d.feed(kIdr, 3600, true));
    EXPECT_EQ(Bytes(d.unit().begin(), d.unit().end()), annexB({sps2, kPps, kIdr}));
    ASSERT_TRUE(d.feed(kIdr, 7200, true));
    EXPECT_EQ(Bytes(d.unit().begin(), d.unit().end()), annexB({sps2, kPps, kIdr}));
    EXPECT_EQ(d.parameterSets(), annexB({sps2, kPps}));
}

TEST(RtpH264, TimeStampsUnwrap) {
    RtpH264 d;
    d.reset({}, {});
    ASSERT_TRUE(d.feed(kP, 0xFFFFF000u, true));
    ASSERT_TRUE(d.feed(kP, 0x00000E10u, true));
    EXPECT_EQ(d.timestamp(), 0xFFFFF000ll + 0x1000 + 0xE10);
}

} // namespace
} // namespace k3::zplay
