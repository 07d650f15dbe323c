// The geometry of a multi-screen, free of any window: how a requested cell
// count becomes a grid or a mosaic, where every cell of an arrangement lies,
// the 4:3 fitted picture of a cell and the digital-zoom steps of the wheel.
// The widgets only apply what these functions compute, so every rule here is
// checked by table tests without a display.
#pragma once

#include <cstdint>
#include <vector>

namespace k3 {

struct TCellRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const TCellRect&) const = default;
};

// SetCount's reading of a value: 1 … 64 square grids, 65 … 74 the mosaics
// 1 … 10 (above 74: mosaic 1), 0 and anything negative one cell.
struct TScreenChoice {
    int count = 1;
    int type = 0;   // 0 square grid, 1 … 10 mosaic
    bool operator==(const TScreenChoice&) const = default;
};
TScreenChoice chooseScreens(std::int64_t value);

inline constexpr int kMosaicCount = 10;
inline constexpr int kMosaicValueBase = 64;   // SetCount value of mosaic t is 64 + t
inline constexpr int kMaxGridCells = 64;
// Cells of mosaic 1 … 10 (0 for anything else).
int mosaicCellCount(int type);
// The layout menu's caption of mosaic 1 … 10 (empty for anything else).
const char* mosaicCaption(int type);

// Divisions of the unit grid: the square root of the count for a grid, 3, 4
// or 5 for the mosaics, 1 for an unknown type.
int gridDivisions(int type, int count);

struct TScreenArrangement {
    std::vector<TCellRect> cells;   // by cell index; cells the rules leave out stay empty
    int SmalLogoW = 0;
    int SmalLogoH = 0;
};
// Positions of `count` cells of the given type in a multi-screen of
// width × height: margin and gaps of `gap` pixels (2 in the live view, 1 in
// the layout preview), unit cells of the grid divisions.
inline constexpr int kScreenGap = 2;
TScreenArrangement arrangeScreens(int type, int count, int width, int height, int gap = kScreenGap);

// Rounding to nearest with halves to even, as every geometry rule here uses.
int roundHalfEven(double v);

// The 4:3 picture fitted into a cell of W × H, in the cell's coordinates.
TCellRect proportionalRect(int W, int H);

inline constexpr double kZoomStep = 1.35;
inline constexpr int kZoomMaxWidth = 3000;   // no further zoom-in from this width on
// One wheel step in (out) of the zoom panel `panel` (cell coordinates) with the
// cursor at p (panel coordinates): the point under the cursor stays in place.
// Zooming out also pulls the panel back over the whole W × H cell.
TCellRect zoomInRect(const TCellRect& panel, int px, int py);
TCellRect zoomOutRect(const TCellRect& panel, int px, int py, int W, int H);

} // namespace k3
