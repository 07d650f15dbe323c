// Grid and mosaic geometry of the multi-screen; see ScreenLayout.h.
#include "korvan3/liveview/ScreenLayout.h"

#include <algorithm>
#include <cmath>

namespace k3 {
namespace {

// A cell of a mosaic placed on the unit grid.
struct TPlaced {
    // Index is the cell's place in the arrangement; col and row are its top-left unit of the grid,
    // and the spans say how many units it covers, one by default.
    int index;
    int col;
    int row;
    int spanC = 1;
    int spanR = 1;
};

// A run of cells that flows row by row like a square grid (mosaics 5 and 7).
struct TFlow {
    // A first of -1 means the mosaic has no flowing run; arrangeScreens only flows when first is
    // at least 0.
    int first = -1;
    int last = -1;
    int col = 0;
    int row = 0;
};

// Count is the mosaic's number of cells; the cells are placed one by one, then the optional flow
// fills in the rest.
struct TMosaic {
    int count;
    const char* caption;
    std::vector<TPlaced> cells;
    TFlow flow;
};

// Cells numbered upward from firstIndex along one row: rowOf(3, 2, 0, 2) places cells 3, 4 and 5
// at columns 0, 1 and 2 of row 2.
std::vector<TPlaced> rowOf(int firstIndex, int row, int firstCol, int lastCol)
{
    std::vector<TPlaced> v;
    for (int c = firstCol; c <= lastCol; ++c) v.push_back({firstIndex + c - firstCol, c, row});
    return v;
}

// The same as rowOf but down one column: columnOf(1, 3, 0, 2) places cells 1, 2 and 3 at rows 0, 1
// and 2 of column 3.
std::vector<TPlaced> columnOf(int firstIndex, int col, int firstRow, int lastRow)
{
    std::vector<TPlaced> v;
    for (int r = firstRow; r <= lastRow; ++r) v.push_back({firstIndex + r - firstRow, col, r});
    return v;
}

std::vector<TPlaced> join(std::initializer_list<std::vector<TPlaced>> parts)
{
    std::vector<TPlaced> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

const std::vector<TMosaic>& mosaics()
{
    // The entry for mosaic t sits at position t - 1, so the order of the rows is the type
    // numbering. For example, "1+5" on the 3 × 3 grid puts cell 0 over 2 × 2 units, cells 1 and 2
    // down column 2, and cells 3 … 5 along the bottom row.
    static const std::vector<TMosaic> table = {
        {6, "1+5", join({{{0, 0, 0, 2, 2}, {1, 2, 0}, {2, 2, 1}}, rowOf(3, 2, 0, 2)}), {}},
        {6, " 5+1", join({{{0, 0, 0}, {2, 0, 1}, {1, 1, 0, 2, 2}}, rowOf(3, 2, 0, 2)}), {}},
        {8, "1+7", join({{{0, 0, 0, 3, 3}}, columnOf(1, 3, 0, 2), rowOf(4, 3, 0, 3)}), {}},
        {8, "7+1", join({columnOf(0, 0, 0, 2), {{3, 1, 0, 3, 3}}, rowOf(4, 3, 0, 3)}), {}},
        {10, "2+8", {{0, 0, 0, 2, 2}, {1, 2, 0, 2, 2}}, {2, 9, 0, 2}},
        {10, "4+2+4", join({rowOf(0, 0, 0, 3), {{4, 0, 1, 2, 2}, {5, 2, 1, 2, 2}}, rowOf(6, 3, 0, 3)}), {}},
        {10, "8+2", {{8, 0, 2, 2, 2}, {9, 2, 2, 2, 2}}, {0, 7, 0, 0}},
        {13, "6+1+6",
         join({rowOf(0, 0, 0, 3), {{4, 0, 1}, {6, 3, 1}, {7, 0, 2}, {8, 3, 2}, {5, 1, 1, 2, 2}},
               rowOf(9, 3, 0, 3)}),
         {}},
        {8, "4+4", join({{{0, 0, 0, 2, 2}, {1, 2, 0, 2, 2}, {2, 0, 2, 2, 2}, {3, 2, 2, 2, 2}}, columnOf(4, 4, 0, 3)}), {}},
        {14, "2+12",
         join({{{0, 0, 0, 2, 2}, {1, 2, 0, 2, 2}, {2, 4, 0}, {3, 4, 1}}, rowOf(4, 2, 0, 4), rowOf(9, 3, 0, 4)}),
         {}},
    };
    return table;
}

const TMosaic* mosaic(int type)
{
    // Any type outside 1 … kMosaicCount gives nullptr, so callers fall back to 0 cells, an empty
    // caption or an empty arrangement.
    if (type < 1 || type > kMosaicCount) return nullptr;
    return &mosaics()[static_cast<std::size_t>(type - 1)];
}

// Integer square root, exact for the small values the grids use.
std::int64_t isqrt(std::int64_t v)
{
    // The double square root can land one off for large values; the two loops move r to the exact
    // floor, so r * r <= v < (r + 1) * (r + 1).
    std::int64_t r = static_cast<std::int64_t>(std::sqrt(static_cast<double>(v)));
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

} // namespace

int roundHalfEven(double v)
{
    // Ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. The clamp keeps the
    // conversion to int inside int's range.
    const double r = std::nearbyint(v);   // default rounding mode: to nearest, ties to even
    return static_cast<int>(std::clamp(r, -2147483648.0, 2147483647.0));
}

TScreenChoice chooseScreens(std::int64_t value)
{
    if (value > kMaxGridCells) {
        // 65 … 74 select mosaic value - 64 (70 gives mosaic 6, "4+2+4", 10 cells); anything larger
        // falls back to mosaic 1.
        const int type = value > kMosaicValueBase + kMosaicCount ? 1 : static_cast<int>(value - kMosaicValueBase);
        return {mosaicCellCount(type), type};
    }
    if (value < 1) return {1, 0};   // a damaged file is the only source of negatives: one cell
    // This is the smallest square holding value cells. For value 5, isqrt(4) = 2, so k = 3 and
    // there are 9 cells; for 4, isqrt(3) = 1, so k = 2 and there are 4; for 1, k = 1.
    const int k = static_cast<int>(isqrt(value - 1)) + 1;
    return {k * k, 0};
}

int mosaicCellCount(int type)
{
    const TMosaic* m = mosaic(type);
    return m ? m->count : 0;
}

const char* mosaicCaption(int type)
{
    const TMosaic* m = mosaic(type);
    return m ? m->caption : "";
}

int gridDivisions(int type, int count)
{
    // For a grid, the rounded square root of the count, never below 1: count 9 gives 3 and count 0
    // gives 1.
    if (type == 0) return std::max(1, roundHalfEven(std::sqrt(static_cast<double>(std::max(count, 0)))));
    if (type == 1 || type == 2) return 3;
    if (type >= 3 && type <= 8) return 4;
    if (type == 9 || type == 10) return 5;
    return 1;
}

TScreenArrangement arrangeScreens(int type, int count, int width, int height, int gap)
{
    TScreenArrangement a;
    // One slot per cell; a negative count leaves the list empty.
    a.cells.resize(static_cast<std::size_t>(std::max(count, 0)));
    const int g = gap;
    const int n = gridDivisions(type, count);
    // n unit cells and n + 1 gaps, counting both margins, share the width: at 800 wide with gap 2
    // and n = 3, w = (800 - 8) / 3 = 264.
    int w = std::max(1, (width - g * (n + 1)) / n);
    int h = std::max(1, (height - g * (n + 1)) / n);
    a.SmalLogoW = w;
    a.SmalLogoH = h;
    // Mosaics 9 and 10 use five columns but only four rows, so their unit height is four rows over
    // five gaps.
    if (type == 9) {
        h = (height - 5 * g) / 4;
        a.SmalLogoH = h;
        h = std::max(1, h);
    } else if (type == 10) {
        h = (height - 5 * g) / 4;
        w = (width - 6 * g) / 5;
        a.SmalLogoW = w;
        a.SmalLogoH = h;
    }

    // Indices outside 0 … count-1 are skipped. A spanning cell also covers the gaps it crosses:
    // col 0 with span 2, w 264 and g 2 gives x 2 and width 530.
    auto place = [&](int index, int col, int row, int spanC, int spanR) {
        if (index < 0 || index >= count) return;
        a.cells[static_cast<std::size_t>(index)] = {g + col * (w + g), g + row * (h + g),
                                                    spanC * w + g * (spanC - 1), spanR * h + g * (spanR - 1)};
    };
    // Row-by-row flow; the square grid wraps when a cell would pass the right
    // edge, the mosaics' runs already when it would reach it.
    auto flow = [&](int first, int last, int col, int row, bool wrapAtEdge) {
        int x = g + col * (w + g);
        int y = g + row * (h + g);
        for (int i = first; i <= last && i < count; ++i) {
            if (i >= 0) a.cells[static_cast<std::size_t>(i)] = {x, y, w, h};
            x += w + g;
            // Wrapping goes back to column 0, not to the run's start column. In the 3 × 3 example,
            // after cell 2 x = 800 and 800 + 264 passes 800, so cell 3 opens row 1.
            if (wrapAtEdge ? x + w >= width : x + w > width) {
                x = g;
                y += h + g;
            }
        }
    };

    if (type == 0) {
        flow(0, count - 1, 0, 0, false);
        return a;
    }
    const TMosaic* m = mosaic(type);
    // An unknown type leaves every cell as an empty rectangle.
    if (!m) return a;
    for (const TPlaced& p : m->cells) place(p.index, p.col, p.row, p.spanC, p.spanR);
    // The flow run comes after the fixed cells and fills the units they left free, as in "2+8",
    // where cells 2 … 9 flow from row 2.
    if (m->flow.first >= 0) flow(m->flow.first, m->flow.last, m->flow.col, m->flow.row, true);
    return a;
}

TCellRect proportionalRect(int W, int H)
{
    // For a wide cell, first try the full height at 4:3. W 800, H 500 gives w4 667, which fits, so
    // the result is {66, 0, 667, 500}; W 600 gives w4 667, which is too wide, so it falls back to
    // the full width at height 450, {0, 25, 600, 450}.
    if (H < W) {
        const int w4 = roundHalfEven(H * 1.3333333333);
        if (W < w4) {
            const int h3 = roundHalfEven(3.0 * W / 4.0);
            return {0, (H - h3) / 2, W, h3};
        }
        return {(W - w4) / 2, 0, w4, H};
    }
    // A square or tall cell fits the width: 400 × 400 gives height 300 at top 50.
    const int h3 = roundHalfEven(3.0 * W / 4.0);
    return {0, (H - h3) / 2, W, h3};
}

TCellRect zoomInRect(const TCellRect& panel, int px, int py)
{
    TCellRect r = panel;
    // The panel grows by 1.35 and moves so the cursor point stays put. Panel {0, 0, 400, 300} with
    // px 100 gives width 540 and left 100 - 135 = -35, and -35 + 135 = 100 keeps the same cell x.
    r.width = roundHalfEven(panel.width * kZoomStep);
    r.height = roundHalfEven(panel.height * kZoomStep);
    r.left = panel.left + px - roundHalfEven(px * kZoomStep);
    r.top = panel.top + py - roundHalfEven(py * kZoomStep);
    return r;
}

TCellRect zoomOutRect(const TCellRect& panel, int px, int py, int W, int H)
{
    TCellRect r = panel;
    r.width = roundHalfEven(panel.width / kZoomStep);
    r.height = roundHalfEven(panel.height / kZoomStep);
    r.left = panel.left + px - roundHalfEven(px / kZoomStep);
    r.top = panel.top + py - roundHalfEven(py / kZoomStep);
    // Zooming out may not reveal the cell's background: the left and top edges are kept at or
    // above the cell's origin, and the right and bottom edges at or past W and H.
    if (r.left > 0) r.left = 0;
    if (r.top > 0) r.top = 0;
    if (r.left + r.width < W) r.left = W - r.width;
    if (r.top + r.height < H) r.top = H - r.height;
    return r;
}

} // namespace k3
