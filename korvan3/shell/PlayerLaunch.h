// How the archive player program is started: its launch word (which decides
// whether a running player can be reused) and its command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvan3/core/Vocabulary.h"

namespace k3 {

// bits 0-7: exclusive-or of every byte of the login as UTF-16 (two bytes per
// character); bit 8: a login is in use. No login gives 0.
std::uint16_t playerLaunchWord(const std::optional<std::string>& loginUtf8);

struct PlayerLaunchInput {
    struct Camera {
        std::string name;
        std::string caption;
        bool allowed = true;   // not locked and not an archive camera
    };
    struct Source {
        std::string key;       // "local" for the boards of this PC, else the source's name
        std::string label;     // FSLabel
        std::vector<Camera> cameras;
    };

    bool maximized = false;
    TLang lang = TLang::lRUS;
    std::string diskLetters;
    std::string captureFolder;
    std::string skinName;
    int screenType = 0;        // mosaic type of the main multi-screen, 0 = square grid
    int cellCount = 1;
    std::optional<std::string> login;   // set when login is in use
    std::vector<Source> sources;
};

// The argument text, items separated by one blank.
std::string buildPlayerArguments(const PlayerLaunchInput& in);

// The clock-setting command of the IP devices: the helper's quoted path,
// " command set_time " and one "cam ..." group per IP device. nullopt when
// there is no device.
struct ClockSyncDevice {
    std::string url;
    int onvifPort = 80;
    std::string user;
    std::string password;
};
std::optional<std::string> buildClockSyncCommand(const std::string& helperPath,
                                                 const std::vector<ClockSyncDevice>& devices);

} // namespace k3
