// The backup program's command line for the file the archive panel plays:
// "LANG <code> Back_Color <n> Font_Color <n> "<path>"". The program is started
// without a shell, so the items go to it as separate arguments and the path
// arrives exactly as it is, blanks and quotes included; the one-line text is
// kept for the log.
#pragma once

#include <QColor>

#include <cstdint>
#include <string>
#include <vector>

#include "korvan3/core/Vocabulary.h"

namespace k3 {

struct TBackupCommand {
    std::string lang;            // "UKR", "ENG" or "RUS"
    std::uint32_t backColor = 0; // colours as the backup program reads them: 0x00BBGGRR
    std::uint32_t fontColor = 0;
    std::string file;            // full path of the played file (UTF-8)

    // The arguments, in order, as the program receives them.
    std::vector<std::string> arguments() const;
    // The same as one text, items separated by single blanks, the path in
    // double quotes (what an operator would type; for the log).
    std::string commandLine() const;
};

// "UKR", "ENG", "RUS".
std::string langCode(TLang lang);
// A colour in the blue-green-red order of the backup program's switches.
std::uint32_t toBgr(const QColor& c);

} // namespace k3
