/*
 * Tests conversion between a list of strings and one comma-separated text. toCommaText quotes an
 * item only when it is empty or holds a blank, tab, comma or quote, and it doubles inner quotes.
 * fromCommaText splits on commas and on unquoted blanks, undoes the quoting and keeps empty items.
 * The second test pins how hand-written values read, including malformed quoting.
 */
#include "common/CommaText.h"

#include <gtest/gtest.h>

using k3::fromCommaText;
using k3::toCommaText;
namespace {

TEST(CommaText, QuotesOnlyWhatNeedsItAndReadsItBack) {
    const std::vector<std::string> items = {
        "/srv/a/1405091a.264", "/media/My Disk/x.264", "a,b", "say \"hi\"", "", "\xE2\x80\xA2Srv_240131"};
    const std::string text = toCommaText(items);
    // Traced: say "hi" becomes "say ""hi""", with each inner quote doubled and the whole item
    // quoted.
    EXPECT_EQ(text, "/srv/a/1405091a.264,\"/media/My Disk/x.264\",\"a,b\",\"say \"\"hi\"\"\",\"\","
                    "\xE2\x80\xA2Srv_240131");
    EXPECT_EQ(fromCommaText(text), items);
    EXPECT_TRUE(fromCommaText("").empty());
    EXPECT_EQ(toCommaText({"tab\there"}), "\"tab\there\"");
    // A lone empty item must be written as "" because an empty text reads back as no items at all.
    EXPECT_EQ(toCommaText({""}), "\"\"");
    const std::vector<std::vector<std::string>> lists = {
        {"LOGIN"}, {"LOG IN"}, {"a", "", "b"}, {"a", ""}, {""}, {"Caption=A b", "Hint="}, {}, {"x,y"}, {"\x01"}};
    for (const auto& l : lists) EXPECT_EQ(fromCommaText(toCommaText(l)), l) << toCommaText(l);
}

// How hand-written values (the language files') read.
TEST(CommaText, SplitsBlanksCommasQuotesAndEmptyItems) {
    struct Case {
        std::string text;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"LOGIN", {"LOGIN"}},
        {"LOG IN", {"LOG", "IN"}},                        // an unquoted blank ends an item
        {"\"LOG IN\"", {"LOG IN"}},
        {"\"Caption=A b\",\"Hint=c, d\"", {"Caption=A b", "Hint=c, d"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},                                 // a comma that ends the text
        {"a, ", {"a"}},
        {",a", {"", "a"}},
        {"   a  ,  b   ", {"a", "b"}},                     // blanks around items and commas
        {"a\tb", {"a", "b"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},            // doubled quotes are one
        {"\"\"", {""}},
        {"", {}},
        {"  ", {}},
        {"\"", {""}},                                      // a lone quote: one empty item
        {"\"unclosed text", {"unclosed text"}},            // every character kept
        {"\"x y\"z", {"x y", "z"}},
        {"\xD0\xA7\xD0\xB0\xD1\x81,\"\xD0\x94\xD0\xB0\xD1\x82\xD0\xB0 \xD1\x96\"", {"\xD0\xA7\xD0\xB0\xD1\x81", "\xD0\x94\xD0\xB0\xD1\x82\xD0\xB0 \xD1\x96"}},
    };
    // The streamed text names the failing input.
    for (const Case& c : cases) EXPECT_EQ(fromCommaText(c.text), c.items) << c.text;
}

} // namespace
