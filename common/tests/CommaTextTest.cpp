#include "common/CommaText.h"

#include <gtest/gtest.h>

using k3::toCommaText;
namespace {

TEST(CommaText, QuotesOnlyWhatNeedsItAndReadsItBack) {
    const std::vector<std::string> items = {
        "/srv/a/1405091a.264", "/media/My Disk/x.264", "a,b", "say \"hi\"", "", "\xE2\x80\xA2Srv_240131"};
    const std::string text = toCommaText(items);
    EXPECT_EQ(text, "/srv/a/1405091a.264,\"/media/My Disk/x.264\",\"a,b\",\"say \"\"hi\"\"\",\"\","
                    "\xE2\x80\xA2Srv_240131");
    EXPECT_EQ(k3::fromCommaText(text), items);
    EXPECT_TRUE(k3::fromCommaText("").empty());
}

} // namespace
