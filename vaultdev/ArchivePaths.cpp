// Archive tree names and the catalogue's case rules.
#include "ArchivePaths.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace vaultdev {

std::string dateKey(k3::TDateTime t) {
    k3::DateParts p = k3::decodeDateTime(t);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", ((p.year % 100) + 100) % 100, p.month, p.day);
    return buf;
}

std::string dayDirName(const std::string& server, k3::TDateTime date) {
    return std::string(kBullet) + server + "_" + dateKey(date);
}

std::string recordFileName(unsigned h, unsigned m, unsigned s, unsigned type, char exChar) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2u%.2u%.2u%u%c.264", h, m, s, type, exChar);
    return buf;
}

bool isSafeName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    return true;
}

std::filesystem::path childIgnoringCase(const std::filesystem::path& parent, const std::string& name) {
    std::filesystem::path exact = parent / name;
    std::error_code ec;
    if (std::filesystem::exists(exact, ec)) return exact;
    for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (equalsIgnoreCase(n, name)) return it->path();
    }
    return exact;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool lessIgnoreCase(std::string_view a, std::string_view b) {
    int c = ::strncasecmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c != 0 ? c < 0 : a.size() < b.size();
}

void sortUniqueIgnoreCase(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return lessIgnoreCase(a, b); });
    names.erase(std::unique(names.begin(), names.end(), [](const auto& a, const auto& b) { return equalsIgnoreCase(a, b); }),
                names.end());
}

} // namespace vaultdev
