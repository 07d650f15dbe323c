// The tree-file record of a network board client source: after the 56-byte
// source header comes this 64-byte client record, then per camera the
// 120-byte camera record, one stream-type byte and the 336-byte record plan.
// Unused bytes are written as zero and ignored when read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace k3 {

struct TNetClientRecord {
    static constexpr std::size_t kSize = 64;
    static constexpr std::size_t kTextLen = 20;      // String[20]
    static constexpr std::size_t kAddressLen = 16;   // String[16]

    std::string UserName;
    std::string PassWord;   // plain text, as the file has always kept it
    std::string Address;    // written, never read back (the header's name is the address)
    std::int32_t port = 0;

    using Bytes = std::array<std::uint8_t, kSize>;
    Bytes toBytes() const;
    static TNetClientRecord fromBytes(std::span<const std::uint8_t, kSize> bytes);
};

namespace netclientrec {
constexpr std::size_t UserName = 0, PassWord = 21, Address = 42, unused = 59, port = 60;
static_assert(PassWord == UserName + 1 + TNetClientRecord::kTextLen);
static_assert(unused == Address + 1 + TNetClientRecord::kAddressLen);
static_assert(port + 4 == TNetClientRecord::kSize);
} // namespace netclientrec

// A camera section after its 120-byte camera record: the stream type byte and the plan.
constexpr std::size_t kNetCamTailSize = 1 + 336;

} // namespace k3
