/*
 * Converts between in-memory UTF-8 text and records of one length byte plus a fixed capacity.
 * Writers cut the text at a character boundary so its stored form fits, put the length in dst[0],
 * copy the bytes and zero the rest up to dst[capacity], so dst needs capacity + 1 bytes. Readers
 * clamp the length byte to the capacity. The plain variants go through the code page with toAnsi
 * and fromAnsi; the Utf8 variants store bytes unchanged, at most 255 of them.
 */
#include "common/ShortString.h"

#include "common/CodePage.h"

#include <algorithm>
#include <cstring>

namespace k3 {

std::size_t utf8CharLength(const unsigned char* p, std::size_t n);   // CodePage.cpp

std::string cutToAnsiLength(std::string_view utf8, std::size_t maxBytes) {
    // Under a UTF-8 code page the stored length equals the UTF-8 length, so no conversion is
    // needed to decide.
    if (utf8.size() <= maxBytes && codePageIsUtf8()) return std::string(utf8);
    const bool utf8Cp = codePageIsUtf8();
    if (!utf8Cp && toAnsi(utf8).size() <= maxBytes) return std::string(utf8);
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t i = 0, ansiLen = 0;
    while (i < utf8.size()) {
        std::size_t l = utf8CharLength(p + i, utf8.size() - i);
        if (l == 0) l = 1;   // an invalid byte becomes one '?'
        // Each character is converted alone to learn its stored size, e.g. a Cyrillic letter is 2
        // UTF-8 bytes but 1 byte in CP1251, so a limit of 10 keeps 10 such letters.
        std::size_t al = utf8Cp ? l : toAnsi(utf8.substr(i, l)).size();
        if (ansiLen + al > maxBytes) break;
        ansiLen += al;
        i += l;
    }
    return std::string(utf8.substr(0, i));
}

void writeShortString(std::uint8_t* dst, std::size_t capacity, std::string_view utf8) {
    const std::size_t cap = std::min<std::size_t>(capacity, 255);
    std::string ansi = toAnsi(cutToAnsiLength(utf8, cap));
    if (ansi.size() > cap) ansi.resize(cap);   // cannot happen; defensive
    dst[0] = static_cast<std::uint8_t>(ansi.size());
    std::memcpy(dst + 1, ansi.data(), ansi.size());
    std::memset(dst + 1 + ansi.size(), 0, capacity - ansi.size());
}

void writeShortStringUtf8(std::uint8_t* dst, std::size_t capacity, std::string_view utf8) {
    const std::size_t cap = std::min<std::size_t>(capacity, 255);
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t n = 0;
    while (n < utf8.size()) {
        std::size_t l = utf8CharLength(p + n, utf8.size() - n);
        if (l == 0) l = 1;
        // Stops before a character that would pass the limit, so a multibyte character is never
        // split.
        if (n + l > cap) break;
        n += l;
    }
    dst[0] = static_cast<std::uint8_t>(n);
    std::memcpy(dst + 1, utf8.data(), n);
    std::memset(dst + 1 + n, 0, capacity - n);
}

std::string readShortStringUtf8(const std::uint8_t* src, std::size_t capacity) {
    return std::string(reinterpret_cast<const char*>(src + 1), std::min<std::size_t>(src[0], capacity));
}

std::string readShortString(const std::uint8_t* src, std::size_t capacity) {
    std::size_t len = std::min<std::size_t>(src[0], capacity);
    return fromAnsi(std::string_view(reinterpret_cast<const char*>(src + 1), len));
}

bool shortStringEquals(const std::uint8_t* src, std::size_t capacity, std::string_view utf8) {
    const std::size_t cap = std::min<std::size_t>(capacity, 255);
    std::string ansi = toAnsi(cutToAnsiLength(utf8, cap));
    // Compares with the exact bytes writeShortString stores, so a record cut to capacity still
    // matches its longer original text.
    if (src[0] != ansi.size()) return false;
    return std::memcmp(src + 1, ansi.data(), ansi.size()) == 0;
}

} // namespace k3
