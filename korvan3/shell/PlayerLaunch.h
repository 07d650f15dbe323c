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
        std::string name;      // the source's own name (told for "local" sources)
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

// The player's arguments, one element per word of its command line:
//   /KORVAN3 [/FULLSCREEN] /LANG <UKR|ENG|RUS> /DRIVES <letters>
//   /SCREENSHOT_PATH <folder> /SKIN <name> /SCREEN_COUNT <n>
//   /USER <login> {/ALLOWED_CAM <camera> <source key>}   (or /USER admin)
//   {/SLABEL <source key> <label>} {/CLABEL <source key> <camera> <caption>}
//   {/LOCAL <server name>}   for every "local" source, so the player can tell
//                            which servers of its archive the "local" grants
//                            and labels belong to
// Every value is an element of its own, even when empty or when it holds
// blanks or quotes, so no caption can forge another item: the list goes to
// the program as its argument vector and is never joined and split again.
std::vector<std::string> buildPlayerArguments(const PlayerLaunchInput& in);

// The same list as one line for the log and for people: values with blanks
// or quotes in double quotes.
std::string playerArgumentsText(const std::vector<std::string>& args);

} // namespace k3
