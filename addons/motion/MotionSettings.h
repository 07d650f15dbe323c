// What the operator sets for one camera in the motion add-on's panel: the
// sensitivity and the zone mask (a grid over the picture; motion counts only
// in the cells that are on). Kept per camera in
// <station home>/Addons/Motion/<source>_<camera>.ini.
#pragma once

#include <bitset>
#include <filesystem>
#include <string>

namespace k3::motion {

inline constexpr int kGridCols = 16;
inline constexpr int kGridRows = 12;
inline constexpr int kDefaultSensitivity = 50;

struct TMotionSettings {
    int sensitivity = kDefaultSensitivity;   // 1 (least) … 100 (most)
    std::bitset<kGridCols * kGridRows> mask = std::bitset<kGridCols * kGridRows>().set();

    bool cell(int col, int row) const { return mask.test(static_cast<std::size_t>(row * kGridCols + col)); }
    void setCell(int col, int row, bool on) { mask.set(static_cast<std::size_t>(row * kGridCols + col), on); }

    // The mask as 48 hex digits, row by row (4 digits per row, column 0 the
    // highest bit); back again (false for text of another shape).
    std::string maskText() const;
    bool setMaskText(const std::string& text);
};

// The station home (KORVAN3_HOME, as the station sets it for the libraries
// it loads; else the user's default home).
std::filesystem::path stationHome();
std::filesystem::path settingsFile(const std::string& source, const std::string& camera);
TMotionSettings loadSettings(const std::string& source, const std::string& camera);
bool saveSettings(const std::string& source, const std::string& camera, const TMotionSettings& s);

} // namespace k3::motion
