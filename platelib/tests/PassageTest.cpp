// The passage rules: when a passage ends, what it reports, and when a plate
// is not reported again. Readings are fed as the reader would give them.
#include "Passage.h"

#include <gtest/gtest.h>

#include <climits>

using namespace k3::plate;

namespace {

constexpr int kHeight = 576;   // movement below 576 / 5 counts as standing still

Reading reading(const std::string& text, int score = 1500) { return {text, std::string(text.size(), '*'), score}; }
PlateRect at(int left, int bottom) { return {left, bottom - 40, left + 200, bottom}; }

} // namespace

TEST(Passage, AStillPlateEndsAfter850msAMovingOneAfter2000ms) {
    TPassage still;
    TPassage::Report r;
    for (int i = 0; i < 5; ++i) still.addReading(reading("AB1234CE"), at(100, 300), 0, 0, 1000 + 40 * i);
    EXPECT_FALSE(still.endIfOver(1160 + 850, kHeight, false, {}, r));
    EXPECT_TRUE(still.endIfOver(1160 + 851, kHeight, false, {}, r));
    EXPECT_EQ(r.text, "AB1234CE");
    EXPECT_EQ(r.readings, 5);
    EXPECT_EQ(still.count(), 0);   // a new passage begins

    TPassage moving;
    for (int i = 0; i < 5; ++i) moving.addReading(reading("AB1234CE"), at(100 + 60 * i, 200 + 60 * i), 0, 0, 1000 + 40 * i);
    EXPECT_FALSE(moving.endIfOver(1160 + 1500, kHeight, false, {}, r));
    EXPECT_FALSE(moving.endIfOver(1160 + 2000, kHeight, false, {}, r));
    EXPECT_TRUE(moving.endIfOver(1160 + 2001, kHeight, false, {}, r));
    EXPECT_EQ(r.direction, 1);   // the plate went down the frame

    TPassage empty;
    EXPECT_FALSE(empty.endIfOver(1000000, kHeight, false, {}, r));
}

TEST(Passage, MovementIsMeasuredWithinThePassage) {
    // A plate far from where the previous vehicle's was: its first readings
    // still count as standing still.
    TPassage p;
    TPassage::Report r;
    p.addReading(reading("AB1234CE"), at(600, 500), 0, 0, 0);
    p.addReading(reading("AB1234CE"), at(600, 500), 0, 0, 40);
    ASSERT_TRUE(p.endIfOver(1000, kHeight, false, {}, r));
    p.addReading(reading("KT9545BA"), at(20, 100), 0, 0, 2000);
    p.addReading(reading("KT9545BA"), at(20, 100), 0, 0, 2040);
    EXPECT_TRUE(p.endIfOver(2040 + 851, kHeight, false, {}, r));
    EXPECT_EQ(r.text, "KT9545BA");
}

TEST(Passage, TimesWrapAroundWithoutEndingEarlyOrNever) {
    TPassage p;
    TPassage::Report r;
    const std::uint32_t start = static_cast<std::uint32_t>(INT_MAX) - 100;   // the int clock overflows on the way
    for (std::uint32_t i = 0; i < 5; ++i) p.addReading(reading("AB1234CE"), at(100, 300), 0, 0, start + 40 * i);
    EXPECT_FALSE(p.endIfOver(start + 160 + 850, kHeight, false, {}, r));
    EXPECT_TRUE(p.endIfOver(start + 160 + 851, kHeight, false, {}, r));
    TPassage q;   // and the unsigned clock wrapping to 0
    for (std::uint32_t i = 0; i < 5; ++i) q.addReading(reading("AB1234CE"), at(100, 300), 0, 0, UINT32_MAX - 100 + 40 * i);
    EXPECT_FALSE(q.endIfOver(UINT32_MAX - 100 + 160 + 850, kHeight, false, {}, r));
    EXPECT_TRUE(q.endIfOver(UINT32_MAX - 100 + 160 + 851, kHeight, false, {}, r));
}

TEST(Passage, ReportsTheBestReadingAndDirection) {
    TPassage p;
    TPassage::Report r;
    EXPECT_TRUE(p.addReading(reading("AB1234CE", 1000), at(100, 400), 1, 5, 0));
    EXPECT_TRUE(p.addReading(reading("AB1234CE", 1800), at(110, 350), 3, -7, 40));
    EXPECT_FALSE(p.addReading(reading("AB1234CE", 1700), at(120, 300), 2, 9, 80));
    ASSERT_TRUE(p.endIfOver(80 + 2001, kHeight, false, {}, r));
    EXPECT_EQ(r.rect, at(110, 350));
    EXPECT_EQ(r.angle, 3);
    EXPECT_EQ(r.scale, -7);
    EXPECT_EQ(r.direction, -1);   // the plate went up the frame
    EXPECT_TRUE(r.reported);
}

TEST(Passage, TheReadingCountStopsAt199) {
    TPassage p;
    TPassage::Report r;
    for (int i = 0; i < 250; ++i) p.addReading(reading("AB1234CE"), at(100, 300), 0, 0, 40u * i);
    EXPECT_EQ(p.count(), 199);
    ASSERT_TRUE(p.endIfOver(40u * 249 + 851, kHeight, false, {}, r));
    EXPECT_EQ(r.readings, 199);
}

TEST(Passage, ARepeatedPlateIsReportedOnlyWhenForcedOrTurned) {
    TPassage p;
    TPassage::Report r;
    std::uint32_t now = 0;
    auto pass = [&](const std::string& text, int fromBottom, int toBottom, bool force) {
        p.addReading(reading(text), at(100, fromBottom), 0, 0, now);
        p.addReading(reading(text), at(100, toBottom), 0, 0, now + 40);
        now += 40 + 2001;
        EXPECT_TRUE(p.endIfOver(now, kHeight, force, {}, r));
        now += 1000;
        return r.reported;
    };
    EXPECT_TRUE(pass("1234", 200, 300, false));    // no report yet
    EXPECT_FALSE(pass("1234", 200, 300, false));   // the same plate, the same way
    EXPECT_TRUE(pass("1234", 200, 300, true));     // forced
    EXPECT_FALSE(pass("1235", 200, 300, false));   // one character off is the same plate
    EXPECT_TRUE(pass("1234", 300, 200, false));    // the other way
    EXPECT_TRUE(pass("5634", 200, 300, false));    // another plate
    // Not a plate: too few characters or digits.
    EXPECT_FALSE(pass("AB", 200, 300, true));
    EXPECT_FALSE(pass("ABCDE1", 200, 300, true));
}

TEST(Passage, TemplatesVoteByLayoutAndNameTheMatch) {
    PlateTemplateRecord ua = templateForLayout("aa8888aa", "UA");
    PlateTemplateRecord other = templateForLayout("a888aa88", "RU");
    TPassage p;
    TPassage::Report r;
    p.addReading({"AB1234CE", "aa8888aa", 1500}, at(100, 300), 0, 0, 0);
    p.addReading({"AB1234CE", "aa8888aa", 1500}, at(100, 300), 0, 0, 40);
    p.addReading({"A81234CE", "********", 1500}, at(100, 300), 0, 0, 80);
    ASSERT_TRUE(p.endIfOver(80 + 851, kHeight, false, {other, ua}, r));
    EXPECT_EQ(r.text, "AB1234CE");
    EXPECT_EQ(r.layout, "aa8888aa");
    EXPECT_EQ(r.templateName, "UA");
}
