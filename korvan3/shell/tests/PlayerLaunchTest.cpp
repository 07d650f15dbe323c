// The archive player's command line and launch word.
#include <gtest/gtest.h>

#include "korvan3/shell/PlayerLaunch.h"

namespace k3 {
namespace {

// Every test starts from this input; fields not set here keep the defaults of PlayerLaunchInput,
// which give /USER admin when no login is set.
PlayerLaunchInput base() {
    PlayerLaunchInput in;
    in.lang = TLang::LENG;
    in.diskLetters = "DC";
    in.captureFolder = "/srv/arch/_CaptureImage_";
    in.skinName = "Gray";
    return in;
}

// Joins the argument list into one string, so a test can compare the whole command line at once.
std::string text(const PlayerLaunchInput& in) { return playerArgumentsText(buildPlayerArguments(in)); }

TEST(PlayerArguments, ScreenCountFromMosaicOrGrid) {
    auto in = base();
    in.screenType = 3;
    in.cellCount = 7;
    EXPECT_EQ(text(in), "/KORVAN3 /LANG ENG /DRIVES DC /SCREENSHOT_PATH /srv/arch/_CaptureImage_ /SKIN Gray "
                        "/SCREEN_COUNT 67 /USER admin");
    // With screenType 0 the count is the cell count, 9. Setting maximized adds /FULLSCREEN right
    // after /KORVAN3, and the language word follows lang, here UKR.
    in.screenType = 0;
    in.cellCount = 9;
    in.maximized = true;
    in.lang = TLang::lUKR;
    EXPECT_EQ(text(in), "/KORVAN3 /FULLSCREEN /LANG UKR /DRIVES DC /SCREENSHOT_PATH /srv/arch/_CaptureImage_ /SKIN Gray "
                        "/SCREEN_COUNT 9 /USER admin");
}

TEST(PlayerArguments, EveryValueIsOneArgumentSoNoCaptionForgesAnItem) {
    auto in = base();
    in.diskLetters = "";
    in.login = "ivan";
    // Only cameras flagged true get /ALLOWED_CAM, so cam2 is left out. /SLABEL is written only for
    // sources with a caption and /CLABEL only for cameras with a caption, and the source's fourth
    // field follows /LOCAL.
    in.sources = {
        {"local", "Board room", {{"cam1", "Front door", true}, {"cam2", "", false}}, "DS-4004"},
        {"NVR 2", "", {{"c3", "x\" /ALLOWED_CAM cam2 \"local", true}}},
    };
    // The caption holding quotes and /ALLOWED_CAM stays a single element, and empty disk letters
    // still take their own empty element after /DRIVES.
    const std::vector<std::string> expected = {
        "/KORVAN3", "/LANG", "ENG", "/DRIVES", "", "/SCREENSHOT_PATH", "/srv/arch/_CaptureImage_", "/SKIN", "Gray",
        "/SCREEN_COUNT", "1", "/USER", "ivan", "/ALLOWED_CAM", "cam1", "local", "/ALLOWED_CAM", "c3", "NVR 2",
        "/SLABEL", "local", "Board room", "/CLABEL", "local", "cam1", "Front door",
        "/CLABEL", "NVR 2", "c3", "x\" /ALLOWED_CAM cam2 \"local", "/LOCAL", "DS-4004"};
    EXPECT_EQ(buildPlayerArguments(in), expected);
}

TEST(PlayerLaunchWord, XorOfUtf16BytesAndLoginBit) {
    // No login gives 0. Any login, even an empty one, sets 0x100 and XORs the bytes of its UTF-16
    // code units into the low byte.
    EXPECT_EQ(playerLaunchWord(std::nullopt), 0);
    EXPECT_EQ(playerLaunchWord(std::string("")), 0x100);
    // 'a' = 0x0061, 'b' = 0x0062: 0x61 ^ 0x00 ^ 0x62 ^ 0x00 = 0x03
    EXPECT_EQ(playerLaunchWord(std::string("ab")), 0x103);
    // Cyrillic 'Ж' = U+0416: 0x16 ^ 0x04 = 0x12
    EXPECT_EQ(playerLaunchWord(std::string("\xD0\x96")), 0x112);
    EXPECT_NE(playerLaunchWord(std::string("ivan")), playerLaunchWord(std::string("petr")));
    // Two logins can share a word: the main window also compares the login.
    EXPECT_EQ(playerLaunchWord(std::string("ab")), playerLaunchWord(std::string("ba")));
}

} // namespace
} // namespace k3
