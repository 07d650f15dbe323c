// TCamStruct: the 120-byte camera record written raw into the camera tree
// file at the start of every camera section.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/DateTime.h"
#include "korvan3/core/Vocabulary.h"

namespace k3 {

struct TCamStruct {
    static constexpr std::size_t kSize = 120;
    static constexpr std::size_t kNameLen = 20;   // String[20]

    bool Selected = false;
    bool showName = false;
    std::string Name;
    std::string SLabel;
    std::string Server;
    TCamType CType = TCamType::ctRunTime;
    TDateTime Date = 0;            // not written by this system
    std::uint8_t State = 0;        // TCamState ordinal, kept raw (8 survives)
    std::int32_t DetState = 0;     // not written by this system
    bool Displayed = false;
    bool Proportional = false;
    bool Rec = false;
    std::int64_t FileLim = 0;
    std::uint8_t WindowIndex = 0;  // meaningful only when Displayed
    std::uint8_t ScreenIndex = 0;  // meaningful only when Displayed
    std::int32_t arTime = 0;       // after-record time, ms
    std::int32_t brTime = 0;       // pre-record length, s
    bool subChannel = false;
    bool Transmit = false;
    std::uint8_t Resolution = 0;
    bool Buffered = false;

    using Bytes = std::array<std::uint8_t, kSize>;
    // Unused bytes are written as zero.
    Bytes toBytes() const;
    static TCamStruct fromBytes(std::span<const std::uint8_t, kSize> bytes);
};

// Field offsets, the layout of the file.
namespace camstruct {
constexpr std::size_t Selected = 0, showName = 1, Name = 2, SLabel = 23, Server = 44, CType = 65,
                      Date = 72, State = 80, DetState = 84, Displayed = 88, Proportional = 89,
                      Rec = 90, FileLim = 96, WindowIndex = 104, ScreenIndex = 105, arTime = 108,
                      brTime = 112, subChannel = 116, Transmit = 117, Resolution = 118,
                      Buffered = 119;
static_assert(Buffered + 1 == TCamStruct::kSize);
static_assert(SLabel == Name + 1 + TCamStruct::kNameLen && Server == SLabel + 1 + TCamStruct::kNameLen);
} // namespace camstruct

} // namespace k3
