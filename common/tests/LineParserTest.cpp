/*
 * Checks TLineParser, which splits its line at every occurrence of the splitter into Items. The
 * table covers lines and splitters with AllowEmpty both on and off. Further tests check that
 * changing the splitter splits the same line again, and that the locked variant keeps one result
 * per user when four threads share it. Items is read straight after SetLine or SetSplitter, so
 * each of those calls redoes the split itself.
 */
#include "common/LineParser.h"

#include <gtest/gtest.h>

#include <thread>

using k3::TLineParser;

namespace {

// One table row: the line, the splitter, whether empty pieces are kept, and the pieces expected in
// order.
struct SplitCase {
    std::string line, splitter;
    bool allowEmpty;
    std::vector<std::string> items;
};

class SplitTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, Splits) {
    const SplitCase& c = GetParam();
    TLineParser p(c.splitter);
    // AllowEmpty is set before SetLine because Items is read right after SetLine, with no further
    // call in between.
    p.AllowEmpty = c.allowEmpty;
    p.SetLine(c.line);
    EXPECT_EQ(p.Items, c.items) << "line '" << c.line << "' at '" << c.splitter << "'";
}

// In "a::b:::c" the search goes on after each match, so ":::" gives one split and leaves a single
// ":" at the front of the last piece.
INSTANTIATE_TEST_SUITE_P(
    Splitter, SplitTable,
    ::testing::Values(
        // The classic examples ("¤" is two bytes in UTF-8: a multi-byte splitter).
        SplitCase{"a¤ b ¤¤c", "¤", true, {"a", " b ", "", "c"}},
        SplitCase{"a¤ b ¤¤c", "¤", false, {"a", " b ", "c"}},
        SplitCase{"a/b/", "/", true, {"a", "b", ""}},
        SplitCase{"a/b/", "/", false, {"a", "b"}},
        SplitCase{"/a", "/", true, {"", "a"}},
        SplitCase{"/a/b", "/", false, {"a", "b"}},
        SplitCase{"a/b/", "/", false, {"a", "b"}},
        // Empty line or splitter: no items.
        SplitCase{"", "/", true, {}},
        SplitCase{"abc", "", true, {}},
        // No splitter in the line: the whole line.
        SplitCase{"abc", "/", true, {"abc"}},
        // Only separators.
        SplitCase{"/", "/", true, {"", ""}},
        SplitCase{"//", "/", false, {}},
        // Multi-character splitter, overlapping candidates.
        SplitCase{"a::b:::c", "::", true, {"a", "b", ":c"}},
        SplitCase{"x--y", "--", true, {"x", "y"}}));

TEST(LineParser, SetSplitterSplitsAgainAndResultStays) {
    TLineParser p(",");
    p.SetLine("a,b;c");
    EXPECT_EQ(p.Items, (std::vector<std::string>{"a", "b;c"}));
    p.SetSplitter(";");
    EXPECT_EQ(p.Items, (std::vector<std::string>{"a,b", "c"}));
    EXPECT_EQ(p.Line(), "a,b;c");
    EXPECT_EQ(p.Splitter(), ";");
    p.SetLine("");
    EXPECT_TRUE(p.Items.empty());
}

TEST(LineParser, ThreadSafeVariantSerialisesUsers) {
    k3::TLineParserThreadSafe p("|");
    std::vector<std::thread> ts;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                std::string s = std::to_string(t) + "|" + std::to_string(i);
                // Lock is held across SetLine and the check of Items, so another thread cannot
                // replace Items in between; bad counts any result that mixes two threads' lines.
                p.Lock();
                p.SetLine(s);
                if (p.Items.size() != 2 || p.Items[0] != std::to_string(t) || p.Items[1] != std::to_string(i)) ++bad;
                p.UnLock();
            }
        });
    for (auto& th : ts) th.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
