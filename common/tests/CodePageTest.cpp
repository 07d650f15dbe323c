#include "common/CodePage.h"
#include "common/ShortString.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace {

class CodePageTest : public ::testing::Test {
protected:
    void TearDown() override { k3::setCodePageForTesting("UTF-8"); }
};

TEST_F(CodePageTest, EnvironmentOverrideIsHonoured) {
    // The first decision of this process reads KORVAN3_CODEPAGE.
    ::setenv("KORVAN3_CODEPAGE", "CP1251", 1);
    EXPECT_EQ(k3::codePageName(), "CP1251");
    EXPECT_FALSE(k3::codePageIsUtf8());
    ::unsetenv("KORVAN3_CODEPAGE");
}

TEST_F(CodePageTest, Cp1251RoundTrip) {
    k3::setCodePageForTesting("CP1251");
    const std::string utf8 = "Камера №1 – вход";
    std::string ansi = k3::toAnsi(utf8);
    EXPECT_EQ(ansi.size(), 16u);   // one byte per character
    EXPECT_EQ(static_cast<unsigned char>(ansi[0]), 0xCA);   // К
    EXPECT_EQ(k3::fromAnsi(ansi), utf8);
    // Every byte of CP1251 except the one hole (0x98) maps and comes back.
    std::string all;
    for (int b = 1; b < 256; ++b)
        if (b != 0x98) all += static_cast<char>(b);
    EXPECT_EQ(k3::toAnsi(k3::fromAnsi(all)), all);
}

TEST_F(CodePageTest, UnmappableAndInvalidBytes) {
    k3::setCodePageForTesting("CP1251");
    EXPECT_EQ(k3::toAnsi("a漢b"), "a?b");
    EXPECT_EQ(k3::toAnsi("a\xFF" "b"), "a?b");   // invalid UTF-8
    EXPECT_EQ(k3::fromAnsi("a\x98" "b"), "a\xEF\xBF\xBD" "b");   // undefined in CP1251
    k3::setCodePageForTesting("UTF-8");
    EXPECT_TRUE(k3::codePageIsUtf8());
    EXPECT_EQ(k3::toAnsi("ok ё"), "ok ё");
    EXPECT_EQ(k3::fromAnsi("a\xC3"), "a\xEF\xBF\xBD");   // truncated sequence
    EXPECT_EQ(k3::toAnsi("a\xC3"), "a?");
}

TEST_F(CodePageTest, CutAtCharacterBoundaries) {
    k3::setCodePageForTesting("UTF-8");
    // "Жук" is 6 bytes in UTF-8: a cut at 5 must not leave half of "к".
    EXPECT_EQ(k3::cutToAnsiLength("Жук", 5), "Жу");
    EXPECT_EQ(k3::cutToAnsiLength("Жук", 6), "Жук");
    EXPECT_EQ(k3::cutToAnsiLength("Жук", 1), "");
    EXPECT_EQ(k3::cutToAnsiLength("a€b", 3), "a");   // € is 3 bytes
    EXPECT_EQ(k3::cutToAnsiLength("a€b", 4), "a€");

    k3::setCodePageForTesting("CP1251");
    // In CP1251 every Cyrillic letter is one byte: the cut counts code-page bytes.
    EXPECT_EQ(k3::cutToAnsiLength("Жук", 2), "Жу");
    EXPECT_EQ(k3::cutToAnsiLength("Жукбанк", 5), "Жукба");
}

TEST_F(CodePageTest, ShortStringsInBothCodePages) {
    for (const char* cp : {"UTF-8", "CP1251"}) {
        k3::setCodePageForTesting(cp);
        std::array<std::uint8_t, 11> rec;
        rec.fill(0xEE);
        k3::writeShortString(rec.data(), 10, "Двор-камера");   // String[10]
        std::string back = k3::readShortString(rec.data(), 10);
        const bool utf8 = std::string(cp) == "UTF-8";
        EXPECT_EQ(back, utf8 ? "Двор-" : "Двор-камер") << cp;
        EXPECT_LE(rec[0], 10);
        for (std::size_t i = 1 + rec[0]; i < rec.size(); ++i) EXPECT_EQ(rec[i], 0) << "byte " << i << " not zeroed";
        EXPECT_TRUE(k3::shortStringEquals(rec.data(), 10, "Двор-камера"));
        EXPECT_FALSE(k3::shortStringEquals(rec.data(), 10, "Двор"));

        // A damaged length byte is clamped to the capacity.
        rec[0] = 200;
        EXPECT_LE(k3::readShortString(rec.data(), 10).size(), 30u);
    }
    std::array<std::uint8_t, 9> sig{};
    k3::writeShortString(sig.data(), 8, "K3TREE");
    EXPECT_EQ(sig[0], 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sig.data() + 1), 6), "K3TREE");
    EXPECT_EQ(sig[7], 0);
    EXPECT_EQ(sig[8], 0);
}

} // namespace
