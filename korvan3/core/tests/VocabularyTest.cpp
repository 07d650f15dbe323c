// The shared records keep their exact byte layout; the plan slot lookup and
// the add-on kind mask follow the rules the files and add-ons rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "common/CodePage.h"
#include "korvan3/core/CamStruct.h"
#include "korvan3/core/Vocabulary.h"
#include "korvan3/core/WeekPlan.h"

namespace k3 {
namespace {

// The record is 120 bytes. Name takes a length byte at offset 2 and 20 characters from offset 3,
// and SLabel's length byte follows at 23. Server's length byte is at 44, CType's ordinal at 65 (13
// for ctZPLAY), State at 80, the flags at 88 to 90 and FileLim as eight little-endian bytes at 96.
// The window and screen indices sit at 104 and 105, arTime and brTime as four-byte little-endian
// values at 108 and 112, and the last flags and Resolution at 116 to 119.
TEST(CamStruct, WritesEveryFieldAtItsOffset) {
    TCamStruct s;
    s.Selected = true;
    s.showName = false;
    s.Name = "Cam1";
    s.SLabel = "Gate";
    s.Server = "DS4016";
    s.CType = TCamType::ctZPLAY;
    s.State = 3;
    s.Displayed = true;
    s.Proportional = true;
    s.Rec = true;
    s.FileLim = 0x0102030405060708LL;
    s.WindowIndex = 7;
    s.ScreenIndex = 1;
    s.arTime = 15000;
    s.brTime = -2;
    s.subChannel = true;
    s.Transmit = true;
    s.Resolution = 0xAB;
    s.Buffered = true;

    const auto b = s.toBytes();
    ASSERT_EQ(b.size(), 120u);
    const std::uint8_t expectedHead[] = {1, 0, 4, 'C', 'a', 'm', '1'};
    EXPECT_TRUE(std::equal(std::begin(expectedHead), std::end(expectedHead), b.begin()));
    EXPECT_EQ(b[23], 4);
    EXPECT_EQ(b[24], 'G');
    EXPECT_EQ(b[44], 6);
    EXPECT_EQ(b[45], 'D');
    EXPECT_EQ(b[65], 13);
    EXPECT_EQ(b[80], 3);
    EXPECT_EQ(b[88], 1);
    EXPECT_EQ(b[89], 1);
    EXPECT_EQ(b[90], 1);
    const std::uint8_t fileLim[] = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_TRUE(std::equal(std::begin(fileLim), std::end(fileLim), b.begin() + 96));
    EXPECT_EQ(b[104], 7);
    EXPECT_EQ(b[105], 1);
    EXPECT_EQ(b[108], 0x98);   // 15000 = 0x3A98
    EXPECT_EQ(b[109], 0x3A);
    EXPECT_EQ(b[112], 0xFE);   // -2
    EXPECT_EQ(b[115], 0xFF);
    EXPECT_EQ(b[116], 1);
    EXPECT_EQ(b[117], 1);
    EXPECT_EQ(b[118], 0xAB);
    EXPECT_EQ(b[119], 1);
    // Unused ranges are zero.
    for (std::size_t i : {66u, 71u, 81u, 83u, 91u, 95u, 106u, 107u}) EXPECT_EQ(b[i], 0) << i;

    // A full round trip must give back every byte, so fields that fromBytes does not restore would
    // show up here as a byte mismatch.
    const TCamStruct back = TCamStruct::fromBytes(b);
    EXPECT_EQ(back.toBytes(), b);
    EXPECT_EQ(back.Name, "Cam1");
    EXPECT_EQ(back.FileLim, s.FileLim);
    EXPECT_EQ(back.brTime, -2);
}

// A 30-character name keeps only its first 20 characters. The length byte is written as 20, so
// byte 23 (SLabel's length) stays 0, and the name never spills into the next field.
TEST(CamStruct, LongNamesAreCutToTwentyAndReservedStateSurvives) {
    TCamStruct s;
    s.Name = std::string(30, 'x');
    s.State = 8;   // reserved ordinal: read back as is
    const auto b = s.toBytes();
    EXPECT_EQ(b[2], 20);
    EXPECT_EQ(b[23], 0);   // SLabel follows directly, untouched by the long name
    const TCamStruct back = TCamStruct::fromBytes(b);
    EXPECT_EQ(back.Name, std::string(20, 'x'));
    EXPECT_EQ(back.State, 8);
}

// fromBytes takes the lesser of the length byte and the field width. Here 255 becomes 20, so the
// read stops at offset 22 and never reaches the label.
TEST(CamStruct, DamagedLengthByteIsClampedNotOverread) {
    TCamStruct::Bytes b{};
    b[2] = 0xFF;   // claims 255 characters in a 20-character field
    std::fill(b.begin() + 3, b.begin() + 23, 'a');
    EXPECT_EQ(TCamStruct::fromBytes(b).Name, std::string(20, 'a'));
}

// There are 48 half-hour slots per day, and day 1 starts at slot 0. A slot is (day-1)*48 + hour*2,
// plus 1 only when minute > 30, so minute 30 still belongs to the first half. For example, day 7,
// 23:30 gives 6*48 + 46 = 334, and 23:59 gives 335, the last of the 336 slots.
TEST(WeekPlan, SlotLookup) {
    struct Case { int day, hour, minute, index; };
    const Case cases[] = {
        {1, 0, 0, 0}, {1, 0, 30, 0}, {1, 0, 31, 1}, {1, 23, 59, 47},
        {2, 0, 0, 48}, {7, 23, 30, 334}, {7, 23, 59, 335},
    };
    for (const auto& c : cases) EXPECT_EQ(TWeekPlan::indexOf(c.day, c.hour, c.minute), c.index);

    // 2026-12-14 is a Monday; 2026-12-20 a Sunday.
    EXPECT_EQ(TWeekPlan::indexAt(encodeDateTime({2026, 12, 14, 0, 30, 59, 999})), 0);
    // Seconds and milliseconds do not move a time into the next slot: 0:30:59.999 is still slot 0,
    // and the next slot begins at minute 31.
    EXPECT_EQ(TWeekPlan::indexAt(encodeDateTime({2026, 12, 14, 0, 31, 0, 0})), 1);
    EXPECT_EQ(TWeekPlan::indexAt(encodeDateTime({2026, 12, 20, 23, 59, 59, 0})), 335);
}

// Each layer is one bit of the slot's byte. Setting both layers gives bits 0 and 3, and clearing
// one leaves the other untouched.
TEST(WeekPlan, LayersAreIndependentBits) {
    TWeekPlan p;
    p.setLayer(10, planbit::kSchedule, true);
    p.setLayer(10, planbit::kMark, true);
    EXPECT_EQ(p.bytes[10], 0b1001);
    p.setLayer(10, planbit::kSchedule, false);
    EXPECT_FALSE(p.layerOn(10, planbit::kSchedule));
    EXPECT_TRUE(p.layerOn(10, planbit::kMark));
}

// The mask bit number is the kind's ordinal, which is 13 for ctZPLAY. Bit 45 equals 32 + 13, so
// the last check shows that a set high-half bit does not stand in for the same kind. A zero mask
// accepts nothing.
TEST(CamKindMask, LowThirtyTwoBitsDecide) {
    EXPECT_TRUE(camKindAccepted(kAllCamKinds, TCamType::ctZPLAY));
    EXPECT_TRUE(camKindAccepted(std::int64_t{1} << 13, TCamType::ctZPLAY));
    EXPECT_FALSE(camKindAccepted(std::int64_t{1} << 13, TCamType::ctIPcam));
    EXPECT_FALSE(camKindAccepted(std::int64_t{1} << 45, TCamType::ctZPLAY));   // high half ignored
    EXPECT_FALSE(camKindAccepted(0, TCamType::ctRunTime));
}

TEST(BoardType, ReadBackTags) {
    // The tag table: which section tags have a class that reads them back.
    const std::pair<std::uint8_t, bool> tags[] = {
        {0, true},  {1, false}, {2, true},  {3, true},   {4, true},    {5, true},    {6, false},
        {7, true},  {8, true},  {9, true},  {10, false}, {11, false},  {127, false}, {255, false},
    };
    // The tag goes into the message so that a failure names the tag that broke.
    for (const auto& [tag, readBack] : tags) EXPECT_EQ(boardTypeIsReadBack(tag), readBack) << int(tag);
}

} // namespace
} // namespace k3
