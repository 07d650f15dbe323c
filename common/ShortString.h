// Short strings (String[N]): one length byte followed by N bytes of 8-bit text
// in the station's code page. In memory names are UTF-8 std::string; the
// conversion and the cut at a character boundary happen here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace k3 {

// Writes `text` as String[capacity] into dst[0 .. capacity]; text longer than
// `capacity` bytes in the code page is cut at a character boundary. Unused
// bytes after the text are zeroed.
void writeShortString(std::uint8_t* dst, std::size_t capacity, std::string_view utf8);

// Reads a String[capacity] at src; a length byte above capacity is clamped.
std::string readShortString(const std::uint8_t* src, std::size_t capacity);

// The raw bytes (length byte plus text) that writeShortString would produce,
// for comparing signatures byte by byte.
bool shortStringEquals(const std::uint8_t* src, std::size_t capacity, std::string_view utf8);

// The same record holding UTF-8 bytes, for what is a path of this machine
// rather than text of a file or wire format (a path must survive code pages
// that lack some of its characters). Cut at a character boundary.
void writeShortStringUtf8(std::uint8_t* dst, std::size_t capacity, std::string_view utf8);
std::string readShortStringUtf8(const std::uint8_t* src, std::size_t capacity);

// Cuts UTF-8 text so that its code-page form has at most `maxBytes` bytes.
std::string cutToAnsiLength(std::string_view utf8, std::size_t maxBytes);

} // namespace k3
