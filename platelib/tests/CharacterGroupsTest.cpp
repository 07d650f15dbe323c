// Look-alike letters and digits settled by the group they stand in.
#include "CharacterGroups.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace k3::plate;

namespace {

// Separated characters as the reader gets them: blocks 24 pixels wide and
// 40 high, 6 pixels apart, a space in `spaced` widening the gap to 20.
cv::Mat line(const std::string& spaced) {
    cv::Mat picture(60, 20 + 30 * static_cast<int>(spaced.size()), CV_8UC1, cv::Scalar(0));
    int x = 10;
    for (char c : spaced) {
        if (c == ' ') {
            x += 14;
            continue;
        }
        cv::rectangle(picture, cv::Rect(x, 10, 24, 40), cv::Scalar(255), cv::FILLED);
        x += 30;
    }
    return picture;
}

std::string unspaced(const std::string& spaced) {
    std::string s;
    for (char c : spaced)
        if (c != ' ') s.push_back(c);
    return s;
}

} // namespace

TEST(CharacterGroups, WideGapsSeparateGroups) {
    using Groups = std::vector<int>;
    EXPECT_EQ(characterGroups(line("AB 1234 CE")), (Groups{2, 4, 2}));
    EXPECT_EQ(characterGroups(line("AB1234CE")), (Groups{8}));
    EXPECT_EQ(characterGroups(line("1 758 KA 57")), (Groups{1, 3, 2, 2}));
    EXPECT_TRUE(characterGroups(cv::Mat(40, 100, CV_8UC1, cv::Scalar(0))).empty());
    EXPECT_TRUE(characterGroups(cv::Mat()).empty());
}

TEST(CharacterGroups, LookAlikesTakeTheKindOfTheirGroup) {
    struct Case {
        std::string read, settled;
    };
    const std::vector<Case> cases = {
        // A firm character gives the group its kind.
        {"A0 9774 TM", "AO9774TM"},
        {"AX 3123 B0", "AX3123BO"},
        {"AB 12S4 CE", "AB1254CE"},
        // A group of look-alikes only takes the other kind than its neighbours.
        {"1 758 KA 57", "I758KA57"},
        {"0 109 B0 77", "O109BO77"},
        {"X 285 11 44", "X285II44"},
        {"123 0BI 45", "123OBI45"},
        // Nothing to go by: left as read.
        {"AB 1234 CE", "AB1234CE"},
        {"AB1234CE", "AB1234CE"},   // one group: letters and digits side by side
        {"A7B2 345", "A7B2345"},    // firm letters and digits in one group
        {"B0 8", "B08"},            // only look-alikes
        {"AB 10 34", "AB1034"},     // neighbours of both kinds
    };
    for (const Case& c : cases) {
        std::string text = unspaced(c.read);
        settleLookAlikes(text, characterGroups(line(c.read)));
        EXPECT_EQ(text, c.settled) << c.read;
    }
    // Groups that do not account for every character: the engine joined or
    // split characters, so nothing is known of their groups.
    std::string split = "A09774TM1";
    settleLookAlikes(split, {2, 4, 2});
    EXPECT_EQ(split, "A09774TM1");

    EXPECT_EQ(lookAlikeTwin('O'), '0');
    EXPECT_EQ(lookAlikeTwin('1'), 'I');
    EXPECT_EQ(lookAlikeTwin('K'), 0);
}
