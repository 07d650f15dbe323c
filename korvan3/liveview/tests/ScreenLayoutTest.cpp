// Grid and mosaic geometry, the fitted picture and the zoom steps, as tables.
#include "korvan3/liveview/ScreenLayout.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace k3 {
namespace {

TEST(ScreenLayoutTest, ChoosesCountAndType)
{
    struct Case {
        long long value;
        TScreenChoice expected;
    };
    const Case cases[] = {
        {0, {1, 0}},   {-7, {1, 0}},  {1, {1, 0}},   {2, {4, 0}},    {4, {4, 0}},    {5, {9, 0}},
        {9, {9, 0}},   {10, {16, 0}}, {16, {16, 0}}, {17, {25, 0}},  {50, {64, 0}},  {64, {64, 0}},
        {65, {6, 1}},  {66, {6, 2}},  {67, {8, 3}},  {68, {8, 4}},   {69, {10, 5}},  {70, {10, 6}},
        {71, {10, 7}}, {72, {13, 8}}, {73, {8, 9}},  {74, {14, 10}}, {75, {6, 1}},   {80, {6, 1}},
        {1LL << 40, {6, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseScreens(c.value), c.expected) << "value " << c.value;
}

TEST(ScreenLayoutTest, MosaicCaptions)
{
    const char* captions[] = {"1+5", " 5+1", "1+7", "7+1", "2+8", "4+2+4", "8+2", "6+1+6", "4+4", "2+12"};
    for (int t = 1; t <= kMosaicCount; ++t) EXPECT_STREQ(mosaicCaption(t), captions[t - 1]);
    EXPECT_STREQ(mosaicCaption(0), "");
    EXPECT_STREQ(mosaicCaption(11), "");
}

TEST(ScreenLayoutTest, GridDivisions)
{
    const std::pair<std::pair<int, int>, int> cases[] = {
        {{0, 1}, 1}, {{0, 4}, 2}, {{0, 64}, 8}, {{1, 6}, 3}, {{2, 6}, 3},  {{3, 8}, 4}, {{8, 13}, 4},
        {{9, 8}, 5}, {{10, 14}, 5}, {{11, 6}, 1}, {{-1, 6}, 1},
    };
    for (const auto& [in, n] : cases) EXPECT_EQ(gridDivisions(in.first, in.second), n) << in.first;
}

// Square grids: unit cells, 2-pixel margin and gaps, row-major order.
TEST(ScreenLayoutTest, SquareGrids)
{
    struct Case {
        int count, width, height;
        int w, h;
    };
    const Case cases[] = {
        {1, 800, 600, 796, 596},
        {4, 800, 600, 397, 297},
        {9, 800, 600, 264, 197},
        {16, 1000, 500, 247, 122},
        {64, 1920, 1080, 237, 132},
    };
    for (const Case& c : cases) {
        const TScreenArrangement a = arrangeScreens(0, c.count, c.width, c.height);
        ASSERT_EQ(a.cells.size(), static_cast<std::size_t>(c.count));
        EXPECT_EQ(a.SmalLogoW, c.w);
        EXPECT_EQ(a.SmalLogoH, c.h);
        const int n = gridDivisions(0, c.count);
        for (int i = 0; i < c.count; ++i) {
            const int col = i % n, row = i / n;
            EXPECT_EQ(a.cells[i], (TCellRect{2 + col * (c.w + 2), 2 + row * (c.h + 2), c.w, c.h}))
                << c.count << " cells, cell " << i;
        }
    }
}

TEST(ScreenLayoutTest, TinyViewKeepsCellsAtLeastOnePixel)
{
    const TScreenArrangement a = arrangeScreens(0, 4, 3, 3);
    EXPECT_EQ(a.SmalLogoW, 1);
    EXPECT_EQ(a.SmalLogoH, 1);
    EXPECT_EQ(a.cells[0], (TCellRect{2, 2, 1, 1}));
}

// Every mosaic in a view whose unit cell is 100 × 50 (so the expected
// rectangles read straight from the table: column c at 2 + 102c, row r at
// 2 + 52r, spans add the gaps).
TEST(ScreenLayoutTest, Mosaics)
{
    struct Cell {
        int col, row, spanC = 1, spanR = 1;
    };
    struct Case {
        int type;
        std::vector<Cell> cells;   // by index
    };
    const std::vector<Case> cases = {
        {1, {{0, 0, 2, 2}, {2, 0}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}},
        {2, {{0, 0}, {1, 0, 2, 2}, {0, 1}, {0, 2}, {1, 2}, {2, 2}}},
        {3, {{0, 0, 3, 3}, {3, 0}, {3, 1}, {3, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}}},
        {4, {{0, 0}, {0, 1}, {0, 2}, {1, 0, 3, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 3}}},
        {5, {{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}}},
        {6, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1, 2, 2}, {2, 1, 2, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}}},
        {7, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {0, 2, 2, 2}, {2, 2, 2, 2}}},
        {8, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1, 2, 2}, {3, 1}, {0, 2}, {3, 2},
             {0, 3}, {1, 3}, {2, 3}, {3, 3}}},
        {9, {{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 2, 2}, {4, 0}, {4, 1}, {4, 2}, {4, 3}}},
        {10, {{0, 0, 2, 2}, {2, 0, 2, 2}, {4, 0}, {4, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2},
              {0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}}},
    };
    for (const Case& c : cases) {
        const int n = gridDivisions(c.type, 0);
        const int rows = c.type >= 9 ? 4 : n;
        const int width = 2 + n * 102, height = 2 + rows * 52;
        const TScreenArrangement a = arrangeScreens(c.type, mosaicCellCount(c.type), width, height);
        ASSERT_EQ(a.cells.size(), c.cells.size()) << "type " << c.type;
        EXPECT_EQ(a.SmalLogoW, 100) << "type " << c.type;
        EXPECT_EQ(a.SmalLogoH, 50) << "type " << c.type;
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            const Cell& e = c.cells[i];
            EXPECT_EQ(a.cells[i], (TCellRect{2 + e.col * 102, 2 + e.row * 52, e.spanC * 100 + 2 * (e.spanC - 1),
                                             e.spanR * 50 + 2 * (e.spanR - 1)}))
                << "type " << c.type << ", cell " << i;
        }
    }
}

// The runs of mosaics 5 and 7 wrap already when the next cell would reach the
// right edge, the square grid only when it would pass it.
TEST(ScreenLayoutTest, FlowWrapsAtTheEdgeForMosaicsPastItForGrids)
{
    // Width 410: w = (410 - 10) div 4 = 100, four cells end exactly at x = 410 - 2.
    const TScreenArrangement grid = arrangeScreens(0, 16, 410, 210);
    EXPECT_EQ(grid.cells[4].left, 2);                     // fifth cell on the next row
    const TScreenArrangement m5 = arrangeScreens(5, 10, 410, 210);
    EXPECT_EQ(m5.cells[5], (TCellRect{308, 106, 100, 50}));
    EXPECT_EQ(m5.cells[6], (TCellRect{2, 158, 100, 50}));
    // Widths where the grid keeps a fifth cell on the row (it passes the
    // edge only when w exceeds the remainder): w = 1, remainder 3.
    const TScreenArrangement tiny = arrangeScreens(0, 16, 17, 17);
    EXPECT_EQ(tiny.cells[4].top, 2);
}

TEST(ScreenLayoutTest, MosaicsNineAndTenUseFourRows)
{
    // Height 111: h = (111 - 10) div 4 = 25 (the five-division rule would give 16).
    const TScreenArrangement m9 = arrangeScreens(9, 8, 512, 111);
    EXPECT_EQ(m9.SmalLogoH, 25);
    EXPECT_EQ(m9.cells[7], (TCellRect{2 + 4 * 102, 2 + 3 * 27, 100, 25}));
    // Too low a view: type 9 stores the raw value but places cells at least
    // 1 pixel high; type 10 stores and uses both raw values.
    const TScreenArrangement low9 = arrangeScreens(9, 8, 512, 6);
    EXPECT_EQ(low9.SmalLogoH, -1);
    EXPECT_EQ(low9.cells[4].height, 1);
    const TScreenArrangement low10 = arrangeScreens(10, 14, 10, 6);
    EXPECT_EQ(low10.SmalLogoW, 0);
    EXPECT_EQ(low10.SmalLogoH, -1);
}

TEST(ScreenLayoutTest, RoundsHalvesToEven)
{
    const std::pair<double, int> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {2.6, 3}};
    for (const auto& [v, r] : cases) EXPECT_EQ(roundHalfEven(v), r) << v;
}

TEST(ScreenLayoutTest, ProportionalPicture)
{
    struct Case {
        int W, H;
        TCellRect expected;
    };
    const Case cases[] = {
        {400, 300, {0, 0, 400, 300}},
        {800, 300, {200, 0, 400, 300}},
        {300, 400, {0, 87, 300, 225}},
        {400, 400, {0, 50, 400, 300}},
        {410, 320, {0, 6, 410, 308}},   // 4:3 of the height (427) is wider than the cell
        {1, 1, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(proportionalRect(c.W, c.H), c.expected) << c.W << "x" << c.H;
}

TEST(ScreenLayoutTest, ZoomKeepsThePointUnderTheCursor)
{
    const TCellRect cell{0, 0, 400, 300};
    const TCellRect in = zoomInRect(cell, 200, 100);
    EXPECT_EQ(in, (TCellRect{-70, -35, 540, 405}));
    // Back out at the same screen point: size and position return.
    const TCellRect out = zoomOutRect(in, 270, 135, 400, 300);
    EXPECT_EQ(out, cell);
}

TEST(ScreenLayoutTest, ZoomOutPullsThePanelBackOverTheCell)
{
    struct Case {
        TCellRect panel;
        int px, py;
        TCellRect expected;
    };
    const Case cases[] = {
        // Shrinking towards the bottom-right corner would move the panel right and down.
        {{-140, -70, 540, 405}, 539, 404, {0, 0, 400, 300}},
        // Shrinking at the top-left corner would leave gaps on the right and at the bottom.
        {{-300, -200, 729, 547}, 0, 0, {-140, -105, 540, 405}},
        // Only the right edge needs pulling back.
        {{-300, -200, 729, 547}, 600, 500, {-140, -70, 540, 405}},
    };
    for (const Case& c : cases) EXPECT_EQ(zoomOutRect(c.panel, c.px, c.py, 400, 300), c.expected);
}

} // namespace
} // namespace k3
