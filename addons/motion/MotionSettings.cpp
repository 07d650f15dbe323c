// Reading and writing the motion add-on's per-camera settings.
#include "MotionSettings.h"

#include <QSettings>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace k3::motion {

namespace {
// A name as one file-name component.
std::string component(const std::string& s) {
    std::string out;
    // Path separators, NUL and the colon become underscores, so a source or camera name cannot add
    // folders to the path or break the file name.
    for (char c : s) out += (c == '/' || c == '\\' || c == '\0' || c == ':') ? '_' : c;
    // An empty name becomes a single underscore, so the file name always has both parts.
    return out.empty() ? "_" : out;
}
} // namespace

std::string TMotionSettings::maskText() const {
    std::string text;
    for (int row = 0; row < kGridRows; ++row) {
        unsigned bits = 0;
        for (int col = 0; col < kGridCols; ++col)
            if (cell(col, row)) bits |= 1u << (kGridCols - 1 - col);
        char digits[8];
        // The value is at most 0xFFFF, so four digits and the terminator fit.
        std::snprintf(digits, sizeof digits, "%04X", bits);
        text += digits;
    }
    return text;
}

bool TMotionSettings::setMaskText(const std::string& text) {
    // Only text of exactly 48 characters is accepted, four per row.
    if (text.size() != static_cast<std::size_t>(kGridRows * 4)) return false;
    std::bitset<kGridCols * kGridRows> m;
    for (int row = 0; row < kGridRows; ++row) {
        char* end = nullptr;
        const std::string part = text.substr(static_cast<std::size_t>(row * 4), 4);
        const unsigned long bits = std::strtoul(part.c_str(), &end, 16);
        // strtoul has to consume all four characters, so a single non-hex character makes the
        // whole text rejected.
        if (!end || *end) return false;
        for (int col = 0; col < kGridCols; ++col)
            m.set(static_cast<std::size_t>(row * kGridCols + col), (bits >> (kGridCols - 1 - col)) & 1u);
    }
    // The mask is replaced only once every row has parsed, so rejected text leaves it unchanged.
    mask = m;
    return true;
}

std::filesystem::path stationHome() {
    if (const char* home = std::getenv("KORVAN3_HOME"); home && *home) return home;
    const char* user = std::getenv("HOME");
    return std::filesystem::path(user ? user : ".") / ".local" / "share" / "korvan3";
}

std::filesystem::path settingsFile(const std::string& source, const std::string& camera) {
    return stationHome() / "Addons" / "Motion" / (component(source) + "_" + component(camera) + ".ini");
}

TMotionSettings loadSettings(const std::string& source, const std::string& camera) {
    TMotionSettings s;
    const std::filesystem::path file = settingsFile(source, camera);
    std::error_code ec;
    // A missing file, or one whose existence cannot be checked, gives the defaults: sensitivity 50
    // and every cell on.
    if (!std::filesystem::exists(file, ec)) return s;
    QSettings ini(QString::fromStdString(file.string()), QSettings::IniFormat);
    s.sensitivity = std::clamp(ini.value("Motion/Sensitivity", kDefaultSensitivity).toInt(), 1, 100);
    // A missing or malformed mask is rejected by setMaskText, which leaves every cell on.
    s.setMaskText(ini.value("Motion/Mask").toString().toStdString());
    return s;
}

bool saveSettings(const std::string& source, const std::string& camera, const TMotionSettings& s) {
    const std::filesystem::path file = settingsFile(source, camera);
    std::error_code ec;
    // A failure here is not reported at this point; it shows up through the status check after
    // sync.
    std::filesystem::create_directories(file.parent_path(), ec);
    QSettings ini(QString::fromStdString(file.string()), QSettings::IniFormat);
    ini.setValue("Motion/Sensitivity", s.sensitivity);
    ini.setValue("Motion/Mask", QString::fromStdString(s.maskText()));
    ini.sync();
    return ini.status() == QSettings::NoError;
}

} // namespace k3::motion
