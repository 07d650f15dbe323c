// Voting one plate text out of a passage's readings.
#include "Voting.h"

#include <gtest/gtest.h>

using namespace k3::plate;

TEST(Voting, ByPositionTakesTheMajorityOfEachPosition) {
    EXPECT_EQ(voteByPosition({"AB1234CE", "AB1234CE", "A81234CE"}), "AB1234CE");
    // A tie goes to the first symbol in the order letters, then digits.
    EXPECT_EQ(voteByPosition({"B8", "8B"}), "BB");
    // Below the quorum a position is unknown; unknown positions at the end go.
    EXPECT_EQ(voteByPosition({"AB12", "AB12", "AB12", "AB12", "AB12", "AB1234CE"}, 20, 0.2), "AB12");
    EXPECT_EQ(voteByPosition({"AB12", "XB12", "YB12", "ZB12", "WB12", "VB12"}, 20, 0.2), "*B12");
    EXPECT_EQ(voteByPosition({}), "");
}

TEST(Voting, ByLayoutFollowsTheMajorityLayoutAndTheRulesForI) {
    struct Case {
        std::vector<VoteInput> readings;
        std::string layout, text;
        int agreeing;
    };
    const std::vector<Case> cases = {
        // The layout most readings share wins; readings of another layout do not vote.
        {{{"AB1234CE", "aa8888aa"}, {"AB1234CE", "aa8888aa"}, {"A1234CE", "a8888aa"}}, "aa8888aa", "AB1234CE", 2},
        // Later characters in ascending order win ties ("C" after "B").
        {{{"AB1234CE", "aa8888aa"}, {"AC1234CE", "aa8888aa"}}, "aa8888aa", "AC1234CE", 1},
        // "I" needs more than twice the votes of the current choice ...
        {{{"AH1234CE", "aa8888aa"}, {"AI1234CE", "aa8888aa"}, {"AI1234CE", "aa8888aa"}}, "aa8888aa", "AH1234CE", 1},
        {{{"AH1234CE", "aa8888aa"}, {"AI1234CE", "aa8888aa"}, {"AI1234CE", "aa8888aa"}, {"AI1234CE", "aa8888aa"}},
         "aa8888aa", "AI1234CE", 3},
        // ... and keeps its place against a later character with less than half its votes.
        {{{"AI1234CE", "aa8888aa"}, {"AI1234CE", "aa8888aa"}, {"AI1234CE", "aa8888aa"}, {"AT1234CE", "aa8888aa"}},
         "aa8888aa", "AI1234CE", 3},
        {{{"AI1234CE", "aa8888aa"}, {"AI1234CE", "aa8888aa"}, {"AT1234CE", "aa8888aa"}}, "aa8888aa", "AT1234CE", 1},
        // A digit where the layout wants a letter does not count.
        {{{"A11234CE", "aa8888aa"}, {"A11234CE", "aa8888aa"}, {"AI1234CE", "aa8888aa"}}, "aa8888aa", "AI1234CE", 1},
        // Nothing matched a template: unknown characters as long as the longest reading.
        {{{"AB1234CE", "********"}, {"AB1234CF", "********"}, {"AB1234", "******"}}, "********", "AB1234CF", 1},
    };
    for (const Case& c : cases) {
        const LayoutVote v = voteByLayout(c.readings);
        EXPECT_EQ(v.layout, c.layout) << c.text;
        EXPECT_EQ(v.text, c.text);
        EXPECT_EQ(v.agreeing, c.agreeing) << c.text;
    }
}

TEST(Voting, AlignmentLinesReadingsUpWithTheReference) {
    std::vector<VoteInput> r = {
        {"AB1234CE", "aa8888aa"},   // the reference: closest to the others
        {"AB1234CE", "aa8888aa"},
        {"AB1284CE", "aa8888aa"},
        {"XAB1234CE", "*********"},  // junk in front
        {"B1234CE", "*******"},      // first character lost
        {"AB1234CE7", "*********"},  // junk behind
    };
    alignReadings(r);
    EXPECT_EQ(r[2].text, "AB1284CE");   // readings without "*" stay
    EXPECT_EQ(r[3].text, "AB1234CE");
    EXPECT_EQ(r[3].layout, "aa8888aa");
    EXPECT_EQ(r[4].text, "*B1234CE");
    EXPECT_EQ(r[5].text, "AB1234CE");
    const LayoutVote v = voteByLayout(r);
    EXPECT_EQ(v.text, "AB1234CE");
    EXPECT_EQ(v.agreeing, 4);

    std::vector<VoteInput> none = {{"AB1234", "******"}};
    alignReadings(none);   // no reference: left alone
    EXPECT_EQ(none[0].text, "AB1234");
}

TEST(Voting, EditDistance) {
    EXPECT_EQ(levenshtein("1234", "1234"), 0);
    EXPECT_EQ(levenshtein("1234", "1284"), 1);
    EXPECT_EQ(levenshtein("AB1234CE", "B1234C"), 2);
    EXPECT_EQ(levenshtein("", "ABC"), 3);
}
