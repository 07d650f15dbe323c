// The time-field check of the backup program.
#include "arcsaver/UiConfig.h"

namespace k3::arcsaver {

std::optional<std::string> UI::CheckTime(const std::string& text)
{
    if (text.size() != 8) return std::nullopt;
    std::string t = text;
    static const int kDigits[] = {0, 1, 3, 4, 6, 7};
    for (int i : kDigits) {
        if (t[i] == ' ' || t[i] == '_') {
            t[i] = '0';
            return t;
        }
    }
    if (t[0] > '2') { t[0] = '2'; return t; }
    if (t[0] == '2' && t[1] > '3') { t[1] = '3'; return t; }
    if (t[3] > '5') { t[3] = '5'; return t; }
    if (t[6] > '5') { t[6] = '5'; return t; }
    return std::nullopt;
}

std::string UI::FixTime(std::string text)
{
    // At most one correction per digit position and rule: a handful of rounds.
    for (int round = 0; round < 16; ++round) {
        std::optional<std::string> next = CheckTime(text);
        if (!next) break;
        text = std::move(*next);
    }
    return text;
}

} // namespace k3::arcsaver
