// UI: the check of the backup program's time fields ("HH:MM:SS", edit mask
// "99:99:99"). After each change one digit at most is corrected and the text
// written back, which runs the check again until nothing is left to correct.
#pragma once

#include <optional>
#include <string>

namespace k3::arcsaver {

class UI {
public:
    // The corrected text when one digit needed correcting, else nullopt: a
    // blank becomes "0"; a first hour digit above 2 becomes "2"; a second
    // hour digit above 3 becomes "3" when the first is "2"; a first minute or
    // second digit above 5 becomes "5".
    static std::optional<std::string> CheckTime(const std::string& text);
    // The text corrected until the check leaves it as it is.
    static std::string FixTime(std::string text);
};

} // namespace k3::arcsaver
