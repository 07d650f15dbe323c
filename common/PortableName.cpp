// Names every file system takes.
#include "common/PortableName.h"

namespace k3 {

// Each byte is tested alone, so UTF-8 multibyte sequences (all bytes 0x80 and up) pass unchanged;
// only ASCII controls, DEL and the nine listed signs are replaced.
std::string portableName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        const bool refused = u < 0x20 || u == 0x7F || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
        out.push_back(refused ? '-' : c);
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.back() = '-';
    // Only an empty input gets here, since replacing never shortens the text; "." becomes "-" and
    // ".." becomes "--" in the loop above.
    if (out.empty()) out = "-";
    return out;
}

} // namespace k3
