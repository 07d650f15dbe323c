// Language files read raw: quotes kept for comma text, names without regard
// to case, UTF-8 whatever the code page, anything else through the code page.
#include <gtest/gtest.h>

#include <fstream>

#include "common/CodePage.h"
#include "common/LangFile.h"
#include "testsupport/TempDir.h"

namespace k3 {
namespace {

TEST(LangFile, KeepsQuotesAndFindsNamesWithoutRegardToCase) {
    const TLangFile f = TLangFile::FromText(
        "\xEF\xBB\xBF; comment\n[GlobalLabels]\r\ns_Login=\"LOG IN\"\r\n  btn1 = \"Caption=A b\",\"Hint=c\"  \n"
        "s_Login=second\n[Other]\nkey=v\n[globallabels]\nlate=x\n");
    EXPECT_EQ(f.Value("GlobalLabels", "s_Login"), "\"LOG IN\"");
    EXPECT_EQ(f.Value("GLOBALLABELS", "BTN1"), "\"Caption=A b\",\"Hint=c\"");
    EXPECT_EQ(f.ReadText("GlobalLabels", "s_Login", ""), "LOG IN");   // a plain text: quotes dropped
    EXPECT_FALSE(f.ValueExists("GlobalLabels", "late"));             // the first section of a name counts
    EXPECT_FALSE(f.ValueExists("Other", "s_Login"));
    EXPECT_EQ(f.ReadString("Missing", "key", "def"), "def");
    EXPECT_EQ(f.Keys("globallabels"), (std::vector<std::string>{"s_Login", "btn1", "s_Login"}));
}

TEST(LangFile, ReadsUtf8AlwaysAndOtherFilesThroughTheCodePage) {
    k3::testing::TempDir dir("k3langfile");
    setCodePageForTesting("CP1251");
    std::ofstream(dir / "utf8.lng", std::ios::binary) << "[Calendar_UKR]\nMonth_1=Січень\n";
    std::ofstream(dir / "cp1251.lng", std::ios::binary) << "[Calendar_RUS]\nMonth_1=\xDF\xED\xE2\xE0\xF0\xFC\n";
    const auto utf8 = TLangFile::Open(dir / "utf8.lng");
    const auto ansi = TLangFile::Open(dir / "cp1251.lng");
    setCodePageForTesting("UTF-8");
    ASSERT_TRUE(utf8 && ansi);
    EXPECT_EQ(utf8->ReadText("Calendar_UKR", "Month_1", ""), "Січень");
    EXPECT_EQ(ansi->ReadText("Calendar_RUS", "Month_1", ""), "Январь");
    EXPECT_FALSE(TLangFile::Open(dir / "missing.lng"));
    EXPECT_TRUE(isValidUtf8("plain ascii"));
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));        // overlong
    EXPECT_FALSE(isValidUtf8("\xE2\x82"));        // cut short
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));    // surrogate
}

} // namespace
} // namespace k3
