// Drawing of the simulated inputs' pictures (TestPicture.h). A 5 x 7 font of
// our own, scaled up, keeps the burned-in text readable after QCIF scaling.
#include "TestPicture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>

#include "BoardTypes.h"

namespace k3::boards {
namespace {

// Each font pixel becomes a 4 x 4 square, so a glyph covers 20 x 28 screen pixels. The pen moves
// by kAdvance = (5 + 1) * 4 = 24 pixels, which leaves one font pixel of gap between characters.
constexpr int kCell = 4;                 // screen pixels per font pixel
constexpr int kGlyphW = 5, kGlyphH = 7;
constexpr int kAdvance = (kGlyphW + 1) * kCell;

// Rows of 5 bits, most significant bit left.
using Glyph = std::array<std::uint8_t, kGlyphH>;

// Returns a pointer into function-local static tables, so the result stays valid after the call. A
// space returns null, so putGlyph draws nothing for it, but burnText still advances the pen. Every
// character without its own glyph, lower-case letters included, gets the hollow block.
const Glyph* glyphOf(char c) {
    static const Glyph digits[10] = {
        {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
        {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
        {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
        {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
        {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
    };
    static const Glyph colon = {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00};
    static const Glyph dot = {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C};
    static const Glyph dash = {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00};
    static const Glyph slash = {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10};
    static const Glyph block = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};   // any other letter
    if (c >= '0' && c <= '9') return &digits[c - '0'];
    switch (c) {
    case ':': return &colon;
    case '.': return &dot;
    case '-': return &dash;
    case '/': return &slash;
    case ' ': return nullptr;
    default: return &block;
    }
}

// Writes only the Y plane and leaves chroma as the scene left it. Unlit font pixels are painted
// 16, so each character sits in a dark 20 x 28 box and does not show through to the gradient.
void putGlyph(const PlaneView& p, int x, int y, char c) {
    const Glyph* g = glyphOf(c);
    if (!g) return;
    for (int row = 0; row < kGlyphH; ++row) {
        for (int col = 0; col < kGlyphW; ++col) {
            // Column 0 reads bit 4 and column 4 reads bit 0. For example, the row value 0x11
            // lights columns 0 and 4.
            const bool on = ((*g)[row] >> (kGlyphW - 1 - col)) & 1;
            const int x0 = x + col * kCell, y0 = y + row * kCell;
            // A dark outline around lit pixels would cost more than it helps:
            // white on the mid-grey gradient reads fine.
            const std::uint8_t luma = on ? 235 : 16;
            for (int yy = y0; yy < y0 + kCell; ++yy) {
                // Clipping is done per screen pixel, so text may start at negative coordinates or
                // run past the right or bottom edge; the part outside is simply skipped.
                if (yy < 0 || yy >= p.height) continue;
                std::uint8_t* row8 = p.y + static_cast<std::ptrdiff_t>(yy) * p.strideY;
                for (int xx = x0; xx < x0 + kCell; ++xx)
                    if (xx >= 0 && xx < p.width) row8[xx] = luma;
            }
        }
    }
}

// Appends the text of one clock code.
int expandCode(std::uint16_t code, const std::tm& tm, char* out) {
    // Writes two decimal digits and returns the count written. The extra % 10 keeps the tens digit
    // a single character even when v is 100 or more.
    auto two = [&](int v) { out[0] = char('0' + (v / 10) % 10); out[1] = char('0' + v % 10); return 2; };
    switch (code) {
    case OSD_YEAR2: return two(tm.tm_year % 100);
    // tm_mon counts from 0, so January becomes "01".
    case OSD_MONTH2: return two(tm.tm_mon + 1);
    case OSD_DAY: return two(tm.tm_mday);
    case OSD_HOUR24: return two(tm.tm_hour);
    case OSD_MINUTE: return two(tm.tm_min);
    case OSD_SECOND: return two(tm.tm_sec);
    // Any other clock code writes nothing and returns 0. The character then disappears and the pen
    // does not move.
    default: return 0;
    }
}

// Milliseconds are cut to whole seconds. localtime_r writes into the caller's tm instead of the
// one static buffer that localtime shares.
std::tm localTime(std::int64_t wallMs) {
    const std::time_t t = static_cast<std::time_t>(wallMs / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// The rectangle is clamped to the plane first. Chroma covers the half-resolution cells that any
// covered pixel touches: x = 3, w = 4 gives luma columns 3..6 and chroma columns 1..3 (3 / 2 = 1
// up to (7 + 1) / 2 = 4, exclusive).
void fillRect(const PlaneView& p, int x, int y, int w, int h, std::uint8_t luma, std::uint8_t u, std::uint8_t v) {
    const int x0 = std::clamp(x, 0, p.width), x1 = std::clamp(x + w, 0, p.width);
    const int y0 = std::clamp(y, 0, p.height), y1 = std::clamp(y + h, 0, p.height);
    for (int yy = y0; yy < y1; ++yy) std::memset(p.y + static_cast<std::ptrdiff_t>(yy) * p.strideY + x0, luma, x1 - x0);
    for (int yy = y0 / 2; yy < (y1 + 1) / 2; ++yy) {
        std::memset(p.u + static_cast<std::ptrdiff_t>(yy) * p.strideU + x0 / 2, u, (x1 + 1) / 2 - x0 / 2);
        std::memset(p.v + static_cast<std::ptrdiff_t>(yy) * p.strideV + x0 / 2, v, (x1 + 1) / 2 - x0 / 2);
    }
}

} // namespace

void drawScene(const PlaneView& p, std::int64_t tMs, int channel, bool moving, Region region) {
    // A gradient of slope 1/4 per pixel drifting 1 pixel per 40 ms: a frame
    // changes each pixel by less than one grey level.
    const int drift = static_cast<int>(tMs / 40);
    for (int yy = 0; yy < p.height; ++yy) {
        std::uint8_t* row = p.y + static_cast<std::ptrdiff_t>(yy) * p.strideY;
        for (int xx = 0; xx < p.width; ++xx) {
            // The wave rises from 0 to 127 and falls back, so luma stays in 48..175. For example,
            // x + y + drift = 600 gives s = 150, folded to 105, which yields luma 153.
            const int s = ((xx + yy + drift) >> 2) & 255;   // a triangle wave: no edge that jumps
            row[xx] = static_cast<std::uint8_t>(48 + (s < 128 ? s : 255 - s));
        }
    }
    // The tint depends on the channel, so channels look different. Channel 1 gives U = 96 + 37 =
    // 133 and V = 160 - 53 = 107.
    const std::uint8_t tintU = static_cast<std::uint8_t>(96 + (channel * 37) % 64);
    const std::uint8_t tintV = static_cast<std::uint8_t>(160 - (channel * 53) % 64);
    for (int yy = 0; yy < (p.height + 1) / 2; ++yy) {
        std::memset(p.u + static_cast<std::ptrdiff_t>(yy) * p.strideU, tintU, (p.width + 1) / 2);
        std::memset(p.v + static_cast<std::ptrdiff_t>(yy) * p.strideV, tintV, (p.width + 1) / 2);
    }
    if (!moving) return;
    // A region with zero or negative width or height stands for the whole picture.
    if (region.width <= 0 || region.height <= 0) region = {0, 0, p.width, p.height};
    // The block bounces with 8 pixels per 40 ms on both axes.
    const int side = std::max(16, std::min({96, region.width, region.height}));
    // The floor of 1 keeps the modulo in bounce from dividing by zero when the block is as large
    // as the region.
    const int rangeX = std::max(1, region.width - side), rangeY = std::max(1, region.height - side);
    // tMs / 5 moves the block 8 pixels per 40 ms horizontally. The vertical motion uses 3/4 of
    // that distance, so the two axes bounce at different periods.
    const std::int64_t step = tMs / 5;   // pixels travelled
    auto bounce = [](std::int64_t s, int range) {
        // Folds the distance into a back-and-forth position. With range 304 and s = 500, m = 500,
        // which is past 304, so the position is 608 - 500 = 108.
        const std::int64_t m = s % (2 * range);
        return static_cast<int>(m < range ? m : 2 * range - m);
    };
    // Positions are relative to the region's corner. fillRect clips whatever part falls outside
    // the picture.
    fillRect(p, region.x + bounce(step, rangeX), region.y + bounce(step * 3 / 4, rangeY), side, side, 235, 90, 240);
}

// Fills the whole picture with one flat YUV colour, so no gradient, block or text shows through.
void drawNoSignal(const PlaneView& p) { fillRect(p, 0, 0, p.width, p.height, 41, 240, 110); }

// Each input code can emit zero to two characters into buf, and the pen advances 24 pixels per
// emitted character. A clock code therefore takes two cells.
void burnText(const PlaneView& p, int x, int y, std::span<const std::uint16_t> text, std::int64_t wallMs) {
    const std::tm tm = localTime(wallMs);
    int pen = x;
    for (std::uint16_t c : text) {
        char buf[4];
        int n = 0;
        // Codes from 0x9000 up are clock codes. ASCII is drawn as it is; any other code becomes
        // '#', which glyphOf draws as the block.
        if (c >= 0x9000) n = expandCode(c, tm, buf);
        else if (c < 0x80) buf[n++] = static_cast<char>(c);
        else buf[n++] = '#';
        for (int i = 0; i < n; ++i, pen += kAdvance) putGlyph(p, pen, y, buf[i]);
    }
}

void burnDefaultText(const PlaneView& p, int channel, std::int64_t wallMs) {
    // Channels are shown counted from 1, as two digits: channel 0 shows "01" and channel 11 shows
    // "12". From channel 99 on, the hundreds digit is dropped.
    const std::array<std::uint16_t, 2> number = {static_cast<std::uint16_t>('0' + (channel + 1) / 10 % 10),
                                                 static_cast<std::uint16_t>('0' + (channel + 1) % 10)};
    burnText(p, 8, 8, number, wallMs);
    // Only the first five entries are set; first(5) keeps the zero-filled tail out of burnText.
    // The line sits 8 pixels above the bottom edge: on a 576-row picture it starts at row 576 - 8
    // - 28 = 540.
    const std::array<std::uint16_t, 8> clock = {OSD_HOUR24, ':', OSD_MINUTE, ':', OSD_SECOND};
    burnText(p, 8, p.height - 8 - kGlyphH * kCell, std::span(clock).first(5), wallMs);
}

} // namespace k3::boards
