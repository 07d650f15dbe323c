// Access units: parameter sets in front of key frames, avcC packets turned
// into Annex B, damaged packets survived.
#include "AccessUnit.h"

#include "common/TimingSei.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using k3::zplay::AccessUnitAssembler;

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0xAB};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33};
const Bytes kSlice = {0x41, 0x9A, 0x02, 0x03};

Bytes annexB(std::initializer_list<Bytes> nals) {
    Bytes out;
    for (const auto& n : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

Bytes lengthPrefixed(std::initializer_list<Bytes> nals) {
    Bytes out;
    for (const auto& n : nals) {
        const auto len = static_cast<std::uint32_t>(n.size());
        out.insert(out.end(), {std::uint8_t(len >> 24), std::uint8_t(len >> 16), std::uint8_t(len >> 8), std::uint8_t(len)});
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

std::vector<Bytes> nalsOf(std::span<const std::uint8_t> unit) {
    std::vector<Bytes> out;
    k3::sei::forEachNal(unit, [&](std::span<const std::uint8_t> nal) { out.emplace_back(nal.begin(), nal.end()); });
    return out;
}

Bytes avcC() {
    Bytes e = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, std::uint8_t(kSps.size())};
    e.insert(e.end(), kSps.begin(), kSps.end());
    e.insert(e.end(), {1, 0, std::uint8_t(kPps.size())});
    e.insert(e.end(), kPps.begin(), kPps.end());
    return e;
}

} // namespace

TEST(AccessUnit, KeyFramesGetTheParameterSetsOfTheExtradata) {
    AccessUnitAssembler a;
    a.reset(annexB({kSps, kPps}));
    EXPECT_TRUE(a.haveParameterSets());

    const Bytes idr = annexB({kIdr});
    EXPECT_EQ(nalsOf(a.assemble(idr, false)), (std::vector<Bytes>{kSps, kPps, kIdr}));
    EXPECT_TRUE(a.lastWasKey());

    // Other units pass unchanged (the packet itself, not a copy).
    const Bytes p = annexB({kSlice});
    const auto unit = a.assemble(p, false);
    EXPECT_EQ(unit.data(), p.data());
    EXPECT_FALSE(a.lastWasKey());

    // A key frame that carries its own sets is not given a second pair.
    const Bytes full = annexB({kSps, kPps, kIdr});
    EXPECT_EQ(a.assemble(full, true).data(), full.data());
}

TEST(AccessUnit, InBandParameterSetsReplaceOlderOnes) {
    AccessUnitAssembler a;
    a.reset({});
    EXPECT_FALSE(a.haveParameterSets());
    const Bytes idr = annexB({kIdr});
    EXPECT_EQ(nalsOf(a.assemble(idr, true)), (std::vector<Bytes>{kIdr}));   // nothing known yet

    const Bytes newSps = {0x67, 0x64, 0x00, 0x28, 0x01};
    a.observe(annexB({newSps, kPps, kIdr}));
    EXPECT_EQ(nalsOf(a.assemble(idr, true)), (std::vector<Bytes>{newSps, kPps, kIdr}));
}

TEST(AccessUnit, LengthPrefixedPacketsBecomeAnnexB) {
    AccessUnitAssembler a;
    a.reset(avcC());
    EXPECT_TRUE(a.haveParameterSets());
    EXPECT_EQ(nalsOf(a.assemble(lengthPrefixed({kIdr}), true)), (std::vector<Bytes>{kSps, kPps, kIdr}));
    EXPECT_EQ(nalsOf(a.assemble(lengthPrefixed({kSlice, kSlice}), false)), (std::vector<Bytes>{kSlice, kSlice}));
}

TEST(AccessUnit, DamagedPacketsDoNotCrash) {
    std::mt19937 rng(7);
    for (int layout = 0; layout < 2; ++layout) {
        AccessUnitAssembler a;
        a.reset(layout == 0 ? annexB({kSps, kPps}) : avcC());
        for (int i = 0; i < 2000; ++i) {
            Bytes junk(rng() % 300);
            for (auto& b : junk) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
            const auto unit = a.assemble(junk, i % 3 == 0);
            // At most the packet (start codes for length prefixes) plus the two parameter
            // sets, which junk may have replaced (each no longer than a packet).
            EXPECT_LE(unit.size(), 5 * junk.size() + 2 * (4 + 300));
        }
        // Damaged extradata too.
        Bytes bad = avcC();
        bad[7] = 200;   // SPS longer than the record
        a.reset(bad);
        a.assemble(annexB({kIdr}), true);
    }
}
