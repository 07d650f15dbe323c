// The 268-byte plate template record: exact bytes both ways, the name's
// 4-byte field, a list that fills all ten elements, the centres.
#include "PlateTemplate.h"
#include "platelib.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace k3::plate;

namespace {

using Record = std::array<std::uint8_t, kTemplateRecordSize>;

void putI32(Record& r, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

// "a8" with boxes (1,2,3,4) and (-5,6,7,8), centres 0x01020304 / -2, name "UA".
Record handMade() {
    Record r{};
    for (std::size_t i = 0; i < 56; ++i) r[i] = static_cast<std::uint8_t>(0xA0 + i % 16);   // not ours to read
    r[56] = 'a';
    r[57] = 0x11, r[58] = 0x22, r[59] = 0x33;   // unused bytes
    putI32(r, 60, 1), putI32(r, 64, 2), putI32(r, 68, 3), putI32(r, 72, 4);
    r[76] = '8';
    putI32(r, 80, -5), putI32(r, 84, 6), putI32(r, 88, 7), putI32(r, 92, 8);
    r[96] = 0;
    putI32(r, 256, 0x01020304);
    putI32(r, 260, -2);
    r[264] = 'U', r[265] = 'A';
    return r;
}

} // namespace

TEST(PlateTemplate, ReadsAndWritesTheRecordByteForByte) {
    const Record bytes = handMade();
    const PlateTemplateRecord t = readTemplate(bytes);
    EXPECT_EQ(t.layout(), "a8");
    ASSERT_EQ(t.elements.size(), 2u);
    EXPECT_EQ(t.elements[1].x, -5);
    EXPECT_EQ(t.elements[1].h, 8);
    EXPECT_EQ(t.centreX, 0x01020304);
    EXPECT_EQ(t.centreY, -2);
    EXPECT_EQ(t.name, "UA");

    Record again = bytes;   // the bytes the writer does not own stay as they were
    std::memset(again.data() + 56, 0x5A, kTemplateRecordSize - 56);
    writeTemplate(t, again);
    // Elements after the end marker and the unused bytes are not the writer's.
    for (std::size_t i = 0; i < kTemplateRecordSize; ++i) {
        const bool unused = (i >= 57 && i < 60) || (i >= 77 && i < 80) || (i >= 97 && i < 256);
        if (!unused) {
            EXPECT_EQ(again[i], bytes[i]) << "byte " << i;
        }
    }

    // The C header's struct is the same record.
    TPlateTemplate c{};
    std::memcpy(&c, bytes.data(), sizeof c);
    EXPECT_EQ(c.elements[1].x, -5);
    EXPECT_EQ(c.centreX, 0x01020304);
    EXPECT_EQ(std::string(c.name, 2), "UA");
}

TEST(PlateTemplate, NameAndElementListStopAtTheirFields) {
    Record r{};
    for (std::size_t k = 0; k < kTemplateElements; ++k) r[56 + 20 * k] = k % 2 ? '8' : 'a';   // no end marker
    std::memcpy(r.data() + 264, "ABCD", 4);                                                     // no terminator
    const PlateTemplateRecord t = readTemplate(r);
    EXPECT_EQ(t.layout(), "a8a8a8a8a8");
    EXPECT_EQ(t.name, "ABCD");

    PlateTemplateRecord full = t;
    full.name = "LONGNAME";
    writeTemplate(full, r);
    EXPECT_EQ(readTemplate(r).name, "LONG");
    EXPECT_EQ(readTemplate(r).layout(), "a8a8a8a8a8");
}

TEST(PlateTemplate, CentresAreAreaWeightedAndScaledToTheTallestBox) {
    PlateTemplateRecord t;
    // Areas 10×20 = 200 and 20×40 = 800; centres (5, 10) and (30, 20); H = 40.
    t.elements = {{'a', 0, 0, 10, 20}, {'8', 20, 0, 20, 40}};
    computeTemplateCentres(t);
    // Σ area·cx = 200·5 + 800·30 = 25000; divisor = 1000 × 40 / 40 = 1000.
    EXPECT_EQ(t.centreX, 25);
    EXPECT_EQ(t.centreY, 18);   // (200·10 + 800·20) / 1000 = 18
    t.elements = {{'a', 0, 0, 24, 80}};   // taller boxes scale the result up: 12 × 80 / 40
    computeTemplateCentres(t);
    EXPECT_EQ(t.centreX, 24);
    t.elements = {{'a', 5, 5, 0, 0}};     // no area: no centre, no division by zero
    computeTemplateCentres(t);
    EXPECT_EQ(t.centreX, 0);
    EXPECT_EQ(t.centreY, 0);
}
