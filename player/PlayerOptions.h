// The archive player's command line, as the main window builds it:
//   /KORVAN3 [/FULLSCREEN] /LANG <UKR|ENG|RUS> /DRIVES <letters>
//   /SCREENSHOT_PATH <folder> /SKIN <name> /SCREEN_COUNT <n>
//   /USER <login> [/ALLOWED_CAM <camera> <source key> ...]
//   [/SLABEL <source key> "<label>"] [/CLABEL <source key> <camera> "<caption>"]
//   [/LOCAL <server name> ...]  (the archive names of the station's boards)
// Items arrive as separate arguments, and a switch takes its fixed number of
// values as they are (a caption "/ALLOWED_CAM x y" stays a caption). Only a
// single argument holding a whole line is split as a command line is
// (blanks separate, double quotes group). The source key is
// "local" for the capture boards of the station, else the source's name.
//
// "/USER admin" sees every camera; any other user sees only the cameras
// named by /ALLOWED_CAM (none when there is none). A grant keyed "local"
// holds for the servers named by /LOCAL only: the key does not say which
// archive server a board is, and guessing could show a camera of another
// source that the user may not see.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace k3::player {

struct PlayerOptions {
    bool korvan3 = false;
    bool fullScreen = false;
    std::string lang = "RUS";
    std::string drives;
    std::string screenshotPath;
    std::string skin;
    int screenCount = 4;
    std::string user = "admin";
    std::set<std::pair<std::string, std::string>> allowedCams;   // (camera, source key)
    std::set<std::string> localServers;                          // archive names of the "local" sources
    std::map<std::string, std::string> sourceLabels;             // key -> label
    std::map<std::pair<std::string, std::string>, std::string> cameraCaptions;   // (key, camera) -> caption
    std::vector<std::string> files;                              // record files named outside any switch

    static PlayerOptions Parse(const std::vector<std::string>& args);

    bool admin() const { return user == "admin"; }
    // Whether the user may see camera `cam` of the server `server` (the
    // archive's server name).
    bool allowed(const std::string& server, const std::string& cam) const;
    std::string serverLabel(const std::string& server) const;
    std::string cameraCaption(const std::string& server, const std::string& cam) const;
};

} // namespace k3::player
