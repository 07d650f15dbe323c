// Launch word and command lines of the programs the main window starts.
#include "korvan3/shell/PlayerLaunch.h"

#include <cstdio>

namespace k3 {

namespace {

// UTF-8 to UTF-16 code units; invalid bytes count as U+FFFD.
std::u16string toUtf16(const std::string& s) {
    std::u16string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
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

std::string format(const char* fmt, const std::string& a, const std::string& b, const std::string& c = {}) {
    std::string out;
    // Small fixed patterns only: "%s" placeholders filled in order.
    const std::string* args[] = {&a, &b, &c};
    int next = 0;
    for (const char* p = fmt; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && next < 3) { out += *args[next++]; ++p; }
        else out += *p;
    }
    return out;
}

} // namespace

std::uint16_t playerLaunchWord(const std::optional<std::string>& login) {
    if (!login) return 0;
    std::uint8_t x = 0;
    for (char16_t u : toUtf16(*login)) x ^= static_cast<std::uint8_t>(u & 0xFF) ^ static_cast<std::uint8_t>(u >> 8);
    return static_cast<std::uint16_t>(x | 0x100);
}

std::string buildPlayerArguments(const PlayerLaunchInput& in) {
    std::vector<std::string> items;
    items.emplace_back("/KORVAN3");
    if (in.maximized) items.emplace_back("/FULLSCREEN");
    static const char* kLang[] = {"UKR", "ENG", "RUS"};
    const auto lang = static_cast<unsigned>(in.lang);
    items.emplace_back(std::string("/LANG ") + (lang < 3 ? kLang[lang] : "RUS"));
    items.emplace_back("/DRIVES " + in.diskLetters);
    items.emplace_back("/SCREENSHOT_PATH " + in.captureFolder);
    items.emplace_back("/SKIN " + in.skinName);
    items.emplace_back("/SCREEN_COUNT " + std::to_string(in.screenType != 0 ? 64 + in.screenType : in.cellCount));
    if (in.login) {
        std::string user = "/USER " + *in.login;
        for (const auto& src : in.sources)
            for (const auto& cam : src.cameras)
                if (cam.allowed) user += " /ALLOWED_CAM " + cam.name + " " + src.key;
        items.push_back(std::move(user));
    } else {
        items.emplace_back("/USER admin");
    }
    std::string labels;
    for (const auto& src : in.sources) {
        if (!src.label.empty()) labels += format(" /SLABEL %s \"%s\"", src.key, src.label);
        for (const auto& cam : src.cameras)
            if (!cam.caption.empty()) labels += format(" /CLABEL %s %s \"%s\"", src.key, cam.name, cam.caption);
    }
    if (!labels.empty()) items.push_back(std::move(labels));

    std::string out;
    for (const auto& item : items) {
        if (!out.empty() && item.front() != ' ') out += ' ';
        out += item;
    }
    return out;
}

std::optional<std::string> buildClockSyncCommand(const std::string& helperPath,
                                                 const std::vector<ClockSyncDevice>& devices) {
    if (devices.empty()) return std::nullopt;
    std::string cmd = "\"" + helperPath + "\" command set_time ";
    for (const auto& d : devices) {
        const std::string user = d.user.empty() ? " " : d.user;
        const std::string pass = d.password.empty() ? " " : d.password;
        cmd += "cam \"" + d.url + "\" \"" + std::to_string(d.onvifPort) + "\" \"" + user + "\" \"" + pass + "\" ";
    }
    return cmd;
}

} // namespace k3
