// The plate template record (268 bytes, little-endian), read and written
// field by field:
//   0   56      not read by the library
//   56  20 × 10 elements: symbol byte (0 ends the list), 3 unused bytes,
//               then int32 x, y, w, h (the character's box)
//   256 4       int32 area-weighted mean of the box centres' x, scaled so that
//               the tallest box counts as 40 pixels (written by ACM_start)
//   260 4       the same for y
//   264 4       the name, NUL-terminated when shorter than 4 characters
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace k3::plate {

inline constexpr std::size_t kTemplateRecordSize = 268;
inline constexpr std::size_t kTemplateElements = 10;
inline constexpr std::size_t kTemplateElementsOffset = 56;
inline constexpr std::size_t kTemplateElementSize = 20;
inline constexpr std::size_t kTemplateCentreXOffset = 256;
inline constexpr std::size_t kTemplateCentreYOffset = 260;
inline constexpr std::size_t kTemplateNameOffset = 264;
inline constexpr std::size_t kTemplateNameSize = 4;

struct TemplateElement {
    char symbol = 0;
    std::int32_t x = 0, y = 0, w = 0, h = 0;
};

struct PlateTemplateRecord {
    std::vector<TemplateElement> elements;   // up to the first zero symbol, at most 10
    std::int32_t centreX = 0, centreY = 0;
    std::string name;                        // at most 4 characters

    // The symbols of the elements in order ("aa8888aa").
    std::string layout() const;
};

using TemplateBytes = std::span<std::uint8_t, kTemplateRecordSize>;
using ConstTemplateBytes = std::span<const std::uint8_t, kTemplateRecordSize>;

PlateTemplateRecord readTemplate(ConstTemplateBytes bytes);
// Writes elements (a zero symbol after the last when fewer than 10), the
// centres and the name; bytes 0..55 and the unused bytes are left as they are.
void writeTemplate(const PlateTemplateRecord& t, TemplateBytes bytes);

// Σ area·(x + w/2) and Σ area·(y + h/2), each divided by Σ area × 40 / H
// (H the tallest box), truncated. 0 when the boxes have no area.
void computeTemplateCentres(PlateTemplateRecord& t);

// A template of boxes 24 × 40 laid out in a row for the given layout, as an
// operator's tool would draw one for a plate without a picture.
PlateTemplateRecord templateForLayout(const std::string& layout, const std::string& name);

} // namespace k3::plate
