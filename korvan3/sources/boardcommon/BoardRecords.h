// The tree-file records of the capture-board sources (both kinds share them)
// and the start record of their streaming servers.
//
// After the 56-byte source header a board source writes its serving record;
// every camera section is the 120-byte camera record, the channel record
// below and the 336-byte record plan. Unused bytes are written as zero and
// ignored when read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace k3 {

// The serving settings of a board source, 152 bytes.
struct TBoardServingRecord {
    static constexpr std::size_t kSize = 152;
    static constexpr std::size_t kTextLen = 20;   // String[20]

    std::string UserName;
    std::string PassWord;   // plain text, as the file has always kept it
    std::int32_t Port = 0;
    bool FServer = false;

    using Bytes = std::array<std::uint8_t, kSize>;
    Bytes toBytes() const;
    static TBoardServingRecord fromBytes(std::span<const std::uint8_t, kSize> bytes);
};

namespace boardserving {
constexpr std::size_t UserName = 0, PassWord = 21, Port = 44, FServer = 48, unused = 49;
static_assert(PassWord == UserName + 1 + TBoardServingRecord::kTextLen);
static_assert(unused + 103 == TBoardServingRecord::kSize);
} // namespace boardserving

// One channel's encoder and motion settings, 120 bytes.
struct TBoardChannelRecord {
    static constexpr std::size_t kSize = 120;

    std::int32_t Channel = 0;
    std::int32_t Threshold = 0;
    std::int32_t iGrade = 0;
    std::int32_t FfrRate = 0;

    using Bytes = std::array<std::uint8_t, kSize>;
    Bytes toBytes() const;
    static TBoardChannelRecord fromBytes(std::span<const std::uint8_t, kSize> bytes);
};

namespace boardchannel {
constexpr std::size_t Channel = 0, Threshold = 4, iGrade = 8, FfrRate = 12, unused = 16;
static_assert(unused + 104 == TBoardChannelRecord::kSize);
} // namespace boardchannel

// The record handed to the streaming server's start: one byte per channel
// slot (50 for every existing channel), the channel count right after the
// slots, and the 32-bit value 2 four bytes further on.
std::vector<std::uint8_t> boardStartRecord(std::size_t recordSize, std::size_t channelSlots, int channelCount);

} // namespace k3
