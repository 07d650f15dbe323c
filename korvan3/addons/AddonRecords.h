// The byte records that cross the add-on interface: the 124-byte information
// record an add-on fills (GetInfo), the values of GetInfoEx, the 162-byte
// camera record of the tree service, the answers of the camera-info service,
// the icon record, and the UTF-16 names add-ons hand over. Each is read or
// written field by field within the size given, never by casting memory.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "korvan3/core/Vocabulary.h"

namespace k3::addons {

inline constexpr std::size_t kInfoSize = 124;
inline constexpr std::size_t kInfoNameLen = 20;
inline constexpr std::size_t kInfoDescriptionLen = 100;
inline constexpr std::size_t kTreeRecordSize = 162;
inline constexpr std::size_t kTreeServerLen = 50;
inline constexpr std::size_t kTreeCamLen = 10;
inline constexpr int kIconSize = 16;
inline constexpr int kMaxIconSide = 256;

// What the information record says.
struct TAddonInfo {
    std::uint8_t DeviceType = 0;   // as the add-on wrote it (values above 5 are kept)
    bool ShowPanel = false;
    std::string Name;
    std::string Description;
};

TAddonInfo parseInfoRecord(std::span<const std::uint8_t, kInfoSize> record);
// The record an add-on of ours writes (the sample and the motion add-on).
void writeInfoRecord(std::span<std::uint8_t, kInfoSize> record, const TAddonInfo& info);

// One camera record of "GetTree" at dst (kTreeRecordSize bytes; bytes 62..161
// are not touched).
void writeTreeRecord(std::uint8_t* dst, const std::string& serverName, const std::string& camName);

// A length-prefixed answer of "GetCamInfo": out (size bytes) is zeroed, then
// the text in the code page is stored when it is not empty and its length
// byte and characters fit. True when stored.
bool storeCamInfoText(std::uint8_t* out, std::int32_t size, const std::string& utf8);

// The icon record of GetIco copied into a 16 x 16 picture; a blank picture
// when the record is missing or out of bounds.
struct TIconRecord {
    std::int32_t Width = 0, Height = 0, Stride = 0;
    const std::uint8_t* Pixels = nullptr;
};
QImage copyIcon(const TIconRecord* record);
QImage blankAddonIcon();

// A NUL-terminated UTF-16 string read up to its NUL, at most maxChars
// characters (nullopt for a null pointer or a string without NUL in reach).
std::optional<std::string> readUtf16Name(const char16_t* text, std::size_t maxChars);

} // namespace k3::addons
