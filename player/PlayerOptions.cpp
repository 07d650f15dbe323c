// The archive player's command line.
#include "player/PlayerOptions.h"

#include <algorithm>
#include <charconv>

#include "platform/Process.h"

namespace k3::player {

namespace {

std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

} // namespace

// Switch names are matched case-insensitively; the values of /LANG and /DRIVES are upper-cased,
// and all other values are kept exactly as given.
PlayerOptions PlayerOptions::Parse(const std::vector<std::string>& args)
{
    // One argument holding a whole command line (typed in a shell) is split
    // as a command line; otherwise every argument is one item, as the main
    // window passes them, so a caption or label can never become a switch.
    const std::vector<std::string> t =
        args.size() == 1 && !args[0].empty() && args[0].find(' ') != std::string::npos
            ? platform::splitCommandLine(args[0])
            : args;
    PlayerOptions o;
    // A switch takes its fixed number of values, whatever they hold.
    auto value = [&](std::size_t& i) -> std::string { return i + 1 < t.size() ? t[++i] : std::string(); };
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
            // "67" gives 67, while "0", "-2" or "abc" leave the default of 4.
            if (std::from_chars(v.data(), v.data() + v.size(), n).ec == std::errc() && n > 0) o.screenCount = n;
        } else if (s == "/USER") {
            o.user = value(i);
        } else if (s == "/ALLOWED_CAM") {
            std::string cam = value(i);
            // Both values are always consumed, even when the camera is empty, so the items after
            // the grant stay aligned.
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
    // Grants are stored as (camera, source key), so the order here is reversed from the
    // parameters: allowed("Granted", "01") looks up ("01", "Granted").
    if (allowedCams.count({cam, server})) return true;
    // With "/ALLOWED_CAM 01 local /LOCAL DS-4004", allowed("DS-4004", "01") holds, but the same
    // camera on any server not named by /LOCAL does not.
    return localServers.count(server) != 0 && allowedCams.count({cam, "local"}) != 0;
}

std::string PlayerOptions::serverLabel(const std::string& server) const
{
    auto it = sourceLabels.find(server);
    // The exact server name wins over the "local" label; a missing or empty label falls back to
    // the server name itself.
    if (it == sourceLabels.end() && localServers.count(server)) it = sourceLabels.find("local");
    return it == sourceLabels.end() || it->second.empty() ? server : it->second;
}

std::string PlayerOptions::cameraCaption(const std::string& server, const std::string& cam) const
{
    auto it = cameraCaptions.find({server, cam});
    // The same precedence applies to captions, falling back to the camera name.
    if (it == cameraCaptions.end() && localServers.count(server)) it = cameraCaptions.find({"local", cam});
    return it == cameraCaptions.end() || it->second.empty() ? cam : it->second;
}

} // namespace k3::player
