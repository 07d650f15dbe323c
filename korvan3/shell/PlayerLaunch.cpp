// Launch word and command lines of the programs the main window starts.
#include "korvan3/shell/PlayerLaunch.h"

#include <cstdio>

namespace k3 {

namespace {

// UTF-8 to UTF-16 code units; invalid bytes count as U+FFFD.
std::u16string toUtf16(const std::string& s) {
    // Decodes by lead byte, 1 to 4 bytes per code point; a lead byte whose sequence would run past
    // the end becomes U+FFFD and only that byte is skipped.
    std::u16string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        char32_t cp = 0xFFFD;
        std::size_t n = 1;
        if (c < 0x80) cp = c;
        else if ((c >> 5) == 0x6 && i + 1 < s.size()) { cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F); n = 2; }
        else if ((c >> 4) == 0xE && i + 2 < s.size()) { cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F); n = 3; }
        else if ((c >> 3) == 0x1E && i + 3 < s.size()) {
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            n = 4;
        }
        i += n;
        // Code points above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD83D then 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

} // namespace

std::uint16_t playerLaunchWord(const std::optional<std::string>& login) {
    if (!login) return 0;
    std::uint8_t x = 0;
    // Each UTF-16 unit folds in its low and high byte; login A is 0x0041, so x = 0x41 and the word
    // is 0x141.
    for (char16_t u : toUtf16(*login)) x ^= static_cast<std::uint8_t>(u & 0xFF) ^ static_cast<std::uint8_t>(u >> 8);
    return static_cast<std::uint16_t>(x | 0x100);
}

std::vector<std::string> buildPlayerArguments(const PlayerLaunchInput& in) {
    std::vector<std::string> args;
    args.emplace_back("/KORVAN3");
    if (in.maximized) args.emplace_back("/FULLSCREEN");
    static const char* kLang[] = {"UKR", "ENG", "RUS"};
    const auto lang = static_cast<unsigned>(in.lang);
    // The language indexes kLang by its underlying value; any value past the table gives RUS.
    args.insert(args.end(), {"/LANG", lang < 3 ? kLang[lang] : "RUS"});
    args.insert(args.end(), {"/DRIVES", in.diskLetters});
    args.insert(args.end(), {"/SCREENSHOT_PATH", in.captureFolder});
    args.insert(args.end(), {"/SKIN", in.skinName});
    // A non-square mosaic is sent as 64 plus its type (type 3 gives 67); a square grid sends its
    // cell count.
    args.insert(args.end(),
                {"/SCREEN_COUNT", std::to_string(in.screenType != 0 ? 64 + in.screenType : in.cellCount)});
    if (in.login) {
        args.insert(args.end(), {"/USER", *in.login});
        // Camera grants are listed only with a login; without one the player is told the admin
        // user and gets no camera list.
        for (const auto& src : in.sources)
            for (const auto& cam : src.cameras)
                if (cam.allowed) args.insert(args.end(), {"/ALLOWED_CAM", cam.name, src.key});
    } else {
        args.insert(args.end(), {"/USER", "admin"});
    }
    for (const auto& src : in.sources) {
        if (!src.label.empty()) args.insert(args.end(), {"/SLABEL", src.key, src.label});
        for (const auto& cam : src.cameras)
            if (!cam.caption.empty()) args.insert(args.end(), {"/CLABEL", src.key, cam.name, cam.caption});
    }
    // Runs after all labels, so the /LOCAL items come last.
    for (const auto& src : in.sources)
        if (src.key == "local" && !src.name.empty()) args.insert(args.end(), {"/LOCAL", src.name});
    return args;
}

std::string playerArgumentsText(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out += ' ';
        // Empty values are quoted too, so they stay visible as a pair of quotes in the text.
        const bool quote = a.empty() || a.find_first_of(" \t\"") != std::string::npos;
        out += quote ? "\"" + a + "\"" : a;
    }
    return out;
}

} // namespace k3
