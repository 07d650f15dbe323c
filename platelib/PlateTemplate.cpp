/*
 * Moves plate template records between their fixed 268-byte form and PlateTemplateRecord through
 * RecordReader and RecordWriter at the offsets of PlateTemplate.h, and derives the centre fields
 * from the element boxes. templateForLayout builds a record from a layout string alone and
 * computes its centres the same way.
 */
#include "PlateTemplate.h"

#include "common/LittleEndian.h"

#include <algorithm>

namespace k3::plate {

std::string PlateTemplateRecord::layout() const {
    std::string s;
    for (const auto& e : elements) s.push_back(e.symbol);
    return s;
}

PlateTemplateRecord readTemplate(ConstTemplateBytes bytes) {
    RecordReader r(bytes);
    PlateTemplateRecord t;
    for (std::size_t k = 0; k < kTemplateElements; ++k) {
        const std::size_t at = kTemplateElementsOffset + kTemplateElementSize * k;
        const auto symbol = r.get<std::uint8_t>(at);
        // A zero symbol ends the list; with none among the ten, all ten are read. Each int32
        // follows the symbol byte and its 3 unused bytes.
        if (symbol == 0) break;
        TemplateElement e;
        e.symbol = static_cast<char>(symbol);
        e.x = r.get<std::int32_t>(at + 4);
        e.y = r.get<std::int32_t>(at + 8);
        e.w = r.get<std::int32_t>(at + 12);
        e.h = r.get<std::int32_t>(at + 16);
        t.elements.push_back(e);
    }
    t.centreX = r.get<std::int32_t>(kTemplateCentreXOffset);
    t.centreY = r.get<std::int32_t>(kTemplateCentreYOffset);
    // The name field holds 4 bytes; a name of 4 characters has no room for
    // its terminator, so the field's end is the name's end as well.
    for (std::size_t i = 0; i < kTemplateNameSize; ++i) {
        const auto c = r.get<std::uint8_t>(kTemplateNameOffset + i);
        if (c == 0) break;
        t.name.push_back(static_cast<char>(c));
    }
    return t;
}

void writeTemplate(const PlateTemplateRecord& t, TemplateBytes bytes) {
    RecordWriter w(bytes);
    const std::size_t n = std::min(t.elements.size(), kTemplateElements);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t at = kTemplateElementsOffset + kTemplateElementSize * k;
        const auto& e = t.elements[k];
        w.put<std::uint8_t>(at, static_cast<std::uint8_t>(e.symbol));
        w.put<std::int32_t>(at + 4, e.x);
        w.put<std::int32_t>(at + 8, e.y);
        w.put<std::int32_t>(at + 12, e.w);
        w.put<std::int32_t>(at + 16, e.h);
    }
    // A full list of ten gets no terminator, and readTemplate then stops after the tenth element.
    if (n < kTemplateElements) w.put<std::uint8_t>(kTemplateElementsOffset + kTemplateElementSize * n, 0);
    w.put<std::int32_t>(kTemplateCentreXOffset, t.centreX);
    w.put<std::int32_t>(kTemplateCentreYOffset, t.centreY);
    // Names longer than 4 are cut and shorter ones padded with zeros; exactly 4 characters leave
    // no terminator.
    for (std::size_t i = 0; i < kTemplateNameSize; ++i)
        w.put<std::uint8_t>(kTemplateNameOffset + i, i < t.name.size() ? static_cast<std::uint8_t>(t.name[i]) : 0);
}

void computeTemplateCentres(PlateTemplateRecord& t) {
    double sumArea = 0, sumX = 0, sumY = 0;
    std::int32_t tallest = 0;
    for (const auto& e : t.elements) {
        const double area = double(e.w) * double(e.h);
        sumArea += area;
        sumX += area * (e.x + e.w / 2.0);
        sumY += area * (e.y + e.h / 2.0);
        tallest = std::max(tallest, e.h);
    }
    // Boxes without area (or without height) have no centre; 0 rather than a
    // division by zero.
    const double divisor = tallest > 0 ? sumArea * 40.0 / tallest : 0.0;
    if (divisor == 0.0) {
        t.centreX = t.centreY = 0;
        return;
    }
    auto truncated = [](double v) {
        // Clamping first keeps the conversion to int32 defined for quotients outside its range.
        v = std::clamp(v, -2147483648.0, 2147483647.0);
        return static_cast<std::int32_t>(v);
    };
    // Example: ten boxes at x = 0, 10, …, 90, each 10 × 40. Every area is 400, Σ area is 4000 and
    // Σ area·(x + 5) is 200000. With the tallest box 40 the divisor is 4000, so centreX is 50; Σ
    // area·20 is 80000, so centreY is 20.
    t.centreX = truncated(sumX / divisor);
    t.centreY = truncated(sumY / divisor);
}

PlateTemplateRecord templateForLayout(const std::string& layout, const std::string& name) {
    PlateTemplateRecord t;
    std::int32_t x = 0;
    // Layouts are cut to 10 symbols and names to 4, the limits of the record.
    for (char c : layout.substr(0, kTemplateElements)) {
        // Boxes are 24 wide with a 4-pixel gap: for "aa8888aa", x runs 0, 28, …, 196, which gives
        // centreX 110 and centreY 20.
        t.elements.push_back({c, x, 0, 24, 40});
        x += 28;
    }
    t.name = name.substr(0, kTemplateNameSize);
    computeTemplateCentres(t);
    return t;
}

} // namespace k3::plate
