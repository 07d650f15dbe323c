// The tree-file record of a DVR source: after the 56-byte source header comes
// this 176-byte DVR record, then per camera the 120-byte camera record and the
// 336-byte record plan. Unused bytes are written as zero and ignored when read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace k3 {

struct TDVRRecord {
    static constexpr std::size_t kSize = 176;
    static constexpr std::size_t kAddressLen = 25;   // String[25]
    static constexpr std::size_t kTextLen = 20;      // String[20]

    std::string ServerIP;
    std::string UserName;
    std::string PassWord;   // plain text, as the file has always kept it
    std::uint32_t Port = 0;

    using Bytes = std::array<std::uint8_t, kSize>;
    Bytes toBytes() const;
    static TDVRRecord fromBytes(std::span<const std::uint8_t, kSize> bytes);
};

namespace dvrrec {
constexpr std::size_t ServerIP = 0, UserName = 26, PassWord = 47, Port = 68, unused = 72;
static_assert(UserName == ServerIP + 1 + TDVRRecord::kAddressLen);
static_assert(PassWord == UserName + 1 + TDVRRecord::kTextLen);
static_assert(Port == PassWord + 1 + TDVRRecord::kTextLen);
static_assert(unused + 104 == TDVRRecord::kSize);
} // namespace dvrrec

} // namespace k3
