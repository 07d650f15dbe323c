// Names of the archive tree: "<disk dir>/_RecordVideo_/•<server>_<YYMMDD>/<camera>/",
// record file names "%.2d%.2d%.2d%d%s.264", the "YYMMDD" date key, the check that
// keeps outside names inside the archive root, and the case-insensitive name
// rules of the catalogue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/DateTime.h"

namespace vaultdev {

inline constexpr const char* kRecordRoot = "_RecordVideo_";
inline constexpr const char* kBullet = "\xE2\x80\xA2";   // U+2022, UTF-8

// "YYMMDD" of the calendar day of t.
std::string dateKey(k3::TDateTime t);
// "•<server>_<YYMMDD>".
std::string dayDirName(const std::string& server, k3::TDateTime date);
// "HHMMSS" + type digit + extension character + ".264".
std::string recordFileName(unsigned h, unsigned m, unsigned s, unsigned type, char exChar);

// A server or camera name may become a directory name: not empty, not "." or
// "..", no '/', '\\' or control character.
bool isSafeName(std::string_view name);

// parent/name, or the entry of parent whose name equals `name` ignoring case
// when the exact one does not exist (names are case-insensitive in this
// archive, as on the file systems it was designed for).
std::filesystem::path childIgnoringCase(const std::filesystem::path& parent, const std::string& name);

// A server or camera name as a key or section name of the catalogue, and
// back. Names that an INI file keeps as they are (not empty, no surrounding
// blanks, not beginning with ';', '#', '[' or '%', no '=', ']' or control
// character, not named like a disk's section "Drive_X") are written
// unchanged, so catalogues of earlier versions read the same. Any other name
// is written as '%' followed by the name with those characters as %XX. A
// key is read back as escaped only when escaping its reading gives the key
// again; any other key is taken literally.
std::string catalogueKey(std::string_view name);
std::string nameOfCatalogueKey(std::string_view key);

// Case-insensitive comparison of UTF-8 names (letters of every script), as
// the catalogue uses.
bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool lessIgnoreCase(std::string_view a, std::string_view b);
// Sorted case-insensitively, duplicates (ignoring case) dropped; the first spelling wins.
void sortUniqueIgnoreCase(std::vector<std::string>& names);

} // namespace vaultdev
