// The tree-file records of IP devices: the 198-byte device record after the
// source header and the 359-byte IP camera record inside every camera
// section. Unused bytes are written as zero and ignored when read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace k3 {

struct TZPlayDeviceRecord {
    static constexpr std::size_t kSize = 198;
    static constexpr std::size_t kTextLen = 30;   // String[30]

    std::string host;
    std::uint32_t port = 0;
    std::string userName;
    std::string passWord;   // plain text, as the file has always kept it

    using Bytes = std::array<std::uint8_t, kSize>;
    Bytes toBytes() const;
    static TZPlayDeviceRecord fromBytes(std::span<const std::uint8_t, kSize> bytes);
};

namespace zplaydevice {
constexpr std::size_t host = 0, port = 31, userName = 35, passWord = 66, unused = 97;
static_assert(port == host + 1 + TZPlayDeviceRecord::kTextLen);
static_assert(passWord == userName + 1 + TZPlayDeviceRecord::kTextLen);
static_assert(unused + 101 == TZPlayDeviceRecord::kSize);
} // namespace zplaydevice

struct TZPlayCamRecord {
    static constexpr std::size_t kSize = 359;
    static constexpr std::size_t kUriLen = 255;   // String[255]

    std::uint8_t Channel = 0;
    std::uint8_t SubChannel = 0;
    std::string uri;
    std::uint8_t SubStreamCount = 0;   // nested sections that follow
    std::uint8_t Protocol = 0;

    using Bytes = std::array<std::uint8_t, kSize>;
    Bytes toBytes() const;
    static TZPlayCamRecord fromBytes(std::span<const std::uint8_t, kSize> bytes);
};

namespace zplaycam {
constexpr std::size_t Channel = 0, SubChannel = 1, uri = 2, SubStreamCount = 258, Protocol = 259,
                      unused = 260;
static_assert(SubStreamCount == uri + 1 + TZPlayCamRecord::kUriLen);
static_assert(unused + 99 == TZPlayCamRecord::kSize);
} // namespace zplaycam

} // namespace k3
