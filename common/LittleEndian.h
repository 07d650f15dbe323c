// Explicit little-endian field access for the raw station records and wire
// formats. Every fixed-size record is read and written field by field through
// these helpers, never by casting a pointer onto a struct.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

namespace k3 {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

template <typename T>
    requires std::is_arithmetic_v<T>
inline void storeLE(std::uint8_t* dst, T value) {
    using U = std::conditional_t<sizeof(T) == 1, std::uint8_t,
              std::conditional_t<sizeof(T) == 2, std::uint16_t,
              std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
    U bits = std::bit_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) dst[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

template <typename T>
    requires std::is_arithmetic_v<T>
inline T loadLE(const std::uint8_t* src) {
    using U = std::conditional_t<sizeof(T) == 1, std::uint8_t,
              std::conditional_t<sizeof(T) == 2, std::uint16_t,
              std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
    U bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<U>(static_cast<U>(src[i]) << (8 * i));
    return std::bit_cast<T>(bits);
}

// A fixed-size record image being written: every put names its offset, so the
// code reads like the layout table it implements.
class RecordWriter {
public:
    explicit RecordWriter(std::span<std::uint8_t> bytes) : bytes_(bytes) {}
    template <typename T> void put(std::size_t offset, T value) { storeLE(bytes_.data() + offset, value); }
    void putBool(std::size_t offset, bool value) { bytes_[offset] = value ? 1 : 0; }
    void putBytes(std::size_t offset, const void* src, std::size_t n) { std::memcpy(bytes_.data() + offset, src, n); }
    std::span<std::uint8_t> bytes() const { return bytes_; }

private:
    std::span<std::uint8_t> bytes_;
};

class RecordReader {
public:
    explicit RecordReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    template <typename T> T get(std::size_t offset) const { return loadLE<T>(bytes_.data() + offset); }
    bool getBool(std::size_t offset) const { return bytes_[offset] != 0; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::span<const std::uint8_t> bytes_;
};

} // namespace k3
