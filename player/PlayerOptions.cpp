// The archive player's command line.
#include "player/PlayerOptions.h"

#include <algorithm>
#include <charconv>

#include "platform/Process.h"

namespace k3::player {

namespace {

const std::set<std::string>& switches()
{
    static const std::set<std::string> s = {"/KORVAN3", "/FULLSCREEN", "/LANG", "/DRIVES", "/SCREENSHOT_PATH",
                                            "/SKIN", "/SCREEN_COUNT", "/USER", "/ALLOWED_CAM", "/SLABEL", "/CLABEL", "/LOCAL"};
    return s;
}

std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

bool isSwitch(const std::string& s) { return switches().count(upper(s)) != 0; }

} // namespace

PlayerOptions PlayerOptions::Parse(const std::vector<std::string>& args)
{
    // Flatten: an argument that starts with a switch and holds blanks is a
    // piece of command line.
    std::vector<std::string> t;
    for (const std::string& arg : args) {
        const std::size_t first = arg.find_first_not_of(' ');
        const std::string a = first == std::string::npos ? std::string() : arg.substr(first);
        const std::size_t blank = a.find(' ');
        if (!a.empty() && a[0] == '/' && blank != std::string::npos && isSwitch(a.substr(0, blank))) {
            for (std::string& w : platform::splitCommandLine(a)) t.push_back(std::move(w));
        } else {
            t.push_back(arg);
        }
    }
    PlayerOptions o;
    // The values of a switch: the next arguments, unless one is a switch.
    auto value = [&](std::size_t& i) -> std::string {
        if (i + 1 < t.size() && !isSwitch(t[i + 1])) return t[++i];
        return {};
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        const std::string s = upper(t[i]);
        if (s == "/KORVAN3") o.korvan3 = true;
        else if (s == "/FULLSCREEN") o.fullScreen = true;
        else if (s == "/LANG") o.lang = upper(value(i));
        else if (s == "/DRIVES") o.drives = upper(value(i));
        else if (s == "/SCREENSHOT_PATH") o.screenshotPath = value(i);
        else if (s == "/SKIN") o.skin = value(i);
        else if (s == "/SCREEN_COUNT") {
            const std::string v = value(i);
            int n = 0;
            if (std::from_chars(v.data(), v.data() + v.size(), n).ec == std::errc() && n > 0) o.screenCount = n;
        } else if (s == "/USER") {
            o.user = value(i);
        } else if (s == "/ALLOWED_CAM") {
            std::string cam = value(i);
            std::string key = value(i);
            if (!cam.empty()) o.allowedCams.emplace(std::move(cam), std::move(key));
        } else if (s == "/LOCAL") {
            std::string server = value(i);
            if (!server.empty()) o.localServers.insert(std::move(server));
        } else if (s == "/SLABEL") {
            std::string key = value(i);
            std::string label = value(i);
            if (!key.empty()) o.sourceLabels[key] = label;
        } else if (s == "/CLABEL") {
            std::string key = value(i);
            std::string cam = value(i);
            std::string caption = value(i);
            if (!key.empty() && !cam.empty()) o.cameraCaptions[{key, cam}] = caption;
        } else if (!t[i].empty() && t[i][0] != '/' && t[i][0] != '-') {
            o.files.push_back(t[i]);
        }
    }
    return o;
}

bool PlayerOptions::allowed(const std::string& server, const std::string& cam) const
{
    if (admin()) return true;
    if (allowedCams.count({cam, server})) return true;
    return localServers.count(server) != 0 && allowedCams.count({cam, "local"}) != 0;
}

std::string PlayerOptions::serverLabel(const std::string& server) const
{
    auto it = sourceLabels.find(server);
    if (it == sourceLabels.end() && localServers.count(server)) it = sourceLabels.find("local");
    return it == sourceLabels.end() || it->second.empty() ? server : it->second;
}

std::string PlayerOptions::cameraCaption(const std::string& server, const std::string& cam) const
{
    auto it = cameraCaptions.find({server, cam});
    if (it == cameraCaptions.end() && localServers.count(server)) it = cameraCaptions.find({"local", cam});
    return it == cameraCaptions.end() || it->second.empty() ? cam : it->second;
}

} // namespace k3::player
