// The archive player's command line and launch word.
#include <gtest/gtest.h>

#include "korvan3/shell/PlayerLaunch.h"
#include "platform/Process.h"

namespace k3 {
namespace {

PlayerLaunchInput base() {
    PlayerLaunchInput in;
    in.lang = TLang::LENG;
    in.diskLetters = "DC";
    in.captureFolder = "/srv/arch/_CaptureImage_";
    in.skinName = "Gray";
    return in;
}

TEST(PlayerArguments, ScreenCountFromMosaicOrGrid) {
    auto in = base();
    in.screenType = 3;
    in.cellCount = 7;
    EXPECT_EQ(buildPlayerArguments(in),
              "/KORVAN3 /LANG ENG /DRIVES DC /SCREENSHOT_PATH /srv/arch/_CaptureImage_ /SKIN Gray "
              "/SCREEN_COUNT 67 /USER admin");
    in.screenType = 0;
    in.cellCount = 9;
    in.maximized = true;
    in.lang = TLang::lUKR;
    EXPECT_EQ(buildPlayerArguments(in),
              "/KORVAN3 /FULLSCREEN /LANG UKR /DRIVES DC /SCREENSHOT_PATH /srv/arch/_CaptureImage_ /SKIN Gray "
              "/SCREEN_COUNT 9 /USER admin");
}

TEST(PlayerArguments, UserAllowedCamerasAndLabels) {
    auto in = base();
    in.login = "ivan";
    in.sources = {
        {"local", "Board room", {{"cam1", "Front door", true}, {"cam2", "", false}}},
        {"NVR 2", "", {{"c3", "say \"hi\"", true}}},
    };
    const std::string args = buildPlayerArguments(in);
    EXPECT_NE(args.find("/USER ivan /ALLOWED_CAM cam1 local /ALLOWED_CAM c3 NVR 2"), std::string::npos) << args;
    EXPECT_EQ(args.find("cam2 local"), std::string::npos);
    EXPECT_NE(args.find(" /SLABEL local \"Board room\" /CLABEL local cam1 \"Front door\""), std::string::npos) << args;
    EXPECT_NE(args.find(" /CLABEL NVR 2 c3 \"say \"hi\"\""), std::string::npos) << args;
    EXPECT_EQ(args.find("  "), std::string::npos) << "items are separated by exactly one blank";

    // A label with blanks arrives as one argument.
    const auto argv = platform::splitCommandLine(args);
    EXPECT_NE(std::find(argv.begin(), argv.end(), "Board room"), argv.end());
}

TEST(PlayerLaunchWord, XorOfUtf16BytesAndLoginBit) {
    EXPECT_EQ(playerLaunchWord(std::nullopt), 0);
    EXPECT_EQ(playerLaunchWord(std::string("")), 0x100);
    // 'a' = 0x0061, 'b' = 0x0062: 0x61 ^ 0x00 ^ 0x62 ^ 0x00 = 0x03
    EXPECT_EQ(playerLaunchWord(std::string("ab")), 0x103);
    // Cyrillic 'Ж' = U+0416: 0x16 ^ 0x04 = 0x12
    EXPECT_EQ(playerLaunchWord(std::string("\xD0\x96")), 0x112);
    EXPECT_NE(playerLaunchWord(std::string("ivan")), playerLaunchWord(std::string("petr")));
}

TEST(ClockSyncCommand, EmptyCredentialsBecomeOneBlank) {
    EXPECT_FALSE(buildClockSyncCommand("/opt/k3/k3onvif", {}));
    const auto cmd = buildClockSyncCommand("/opt/k3/k3onvif", {{"10.0.0.5", 8080, "", ""}, {"cam.local", 80, "admin", "pw"}});
    ASSERT_TRUE(cmd);
    EXPECT_EQ(*cmd, "\"/opt/k3/k3onvif\" command set_time cam \"10.0.0.5\" \"8080\" \" \" \" \" "
                    "cam \"cam.local\" \"80\" \"admin\" \"pw\" ");
}

} // namespace
} // namespace k3
