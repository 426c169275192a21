// Mask rasterising, flood fill, brush shrinking and the cursor picture,
// without a display.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "masque.h"

namespace {

struct Mask {
    int w, h;
    std::vector<PixelBW> px;
    Mask(int W, int H) : w(W), h(H), px(static_cast<size_t>(W) * H, PixelBW{0, 0}) {}
    MaskRef ref() { return MaskRef{px.data(), w, h}; }
    int at(int x, int y) const { return px[x + static_cast<size_t>(y) * w].alpha; }
    int count(int level) const {
        int n = 0;
        for (const PixelBW& p : px)
            n += p.alpha == level;
        return n;
    }
};

// The fill as first designed: pixels are marked when popped from a stack of
// at most width x height points, neighbours pushed right, left, down, up.
// Used as the reference for which pixels a fill must reach.
void referenceFill(Mask& m, int x, int y, int level) {
    std::vector<int> stack;
    const size_t cap = 2 * m.px.size();
    auto push = [&](int px, int py) {
        if (stack.size() + 1 >= cap)
            return;
        stack.push_back(px);
        stack.push_back(py);
    };
    if (x < 0 || x >= m.w || y < 0 || y >= m.h || m.at(x, y) != 0)
        return;
    push(x, y);
    while (stack.size() >= 2) {
        const int py = stack.back();
        stack.pop_back();
        const int px = stack.back();
        stack.pop_back();
        m.px[px + static_cast<size_t>(py) * m.w].alpha = static_cast<unsigned char>(level);
        if (px + 1 < m.w && m.at(px + 1, py) == 0)
            push(px + 1, py);
        if (px - 1 >= 0 && m.at(px - 1, py) == 0)
            push(px - 1, py);
        if (py + 1 < m.h && m.at(px, py + 1) == 0)
            push(px, py + 1);
        if (py - 1 >= 0 && m.at(px, py - 1) == 0)
            push(px, py - 1);
    }
}

std::vector<std::pair<int, int>> pointsAt(const Mask& m, int level) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            if (m.at(x, y) == level)
                out.emplace_back(x, y);
    return out;
}

} // namespace

TEST(MaskSegment, PlotsTheBresenhamLineBothEndsIncluded) {
    struct Case {
        int x0, y0, x1, y1;
        std::vector<std::pair<int, int>> points; // worked out by hand, in (x, y) order of rows
    };
    const Case cases[] = {
        {3, 3, 3, 3, {{3, 3}}},
        {1, 1, 5, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}},
        {5, 1, 1, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}},
        {2, 4, 2, 1, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},
        // dx 4 > dy 2: e starts at 2; y steps after the 1st and 3rd x step.
        {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        // dy 4 > dx 1 going up-left: e starts at 2; x steps at the 2nd y step.
        {6, 6, 5, 2, {{5, 2}, {5, 3}, {5, 4}, {6, 5}, {6, 6}}},
        // A tie runs along y.
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
    };
    for (const Case& c : cases) {
        Mask m(8, 8);
        maskSegment(m.ref(), c.x0, c.y0, c.x1, c.y1, 50);
        auto got = pointsAt(m, 50);
        const std::set<std::pair<int, int>> want(c.points.begin(), c.points.end());
        const std::set<std::pair<int, int>> have(got.begin(), got.end());
        EXPECT_EQ(have, want) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

TEST(MaskSegment, ClipsAtTheImageEdges) {
    Mask m(10, 10);
    maskSegment(m.ref(), -20, 5, 30, 5, 50);
    EXPECT_EQ(m.count(50), 10);
    maskSegment(m.ref(), -5, -5, -1, 40, 50); // wholly outside
    EXPECT_EQ(m.count(50), 10);
}

TEST(MaskRectangle, FillsBetweenCornersInAnyOrderAndClips) {
    Mask m(20, 20);
    maskRectangle(m.ref(), 8, 9, 3, 4, 128);
    EXPECT_EQ(m.count(128), 6 * 6);
    EXPECT_EQ(m.at(3, 4), 128);
    EXPECT_EQ(m.at(8, 9), 128);
    EXPECT_EQ(m.at(9, 9), 0);
    maskRectangle(m.ref(), 5, 5, 6, 6, 0);
    EXPECT_EQ(m.count(128), 36 - 4);

    Mask edge(20, 20);
    maskRectangle(edge.ref(), -100, 15, 1000000, 1000000, 128);
    EXPECT_EQ(edge.count(128), 20 * 5);
    maskRectangle(edge.ref(), -10, -10, -1, -1, 128);
    EXPECT_EQ(edge.count(128), 100);
}

TEST(MaskEllipse, MatchesTheBrushEllipseAroundItsCentre) {
    // Radius 4 both ways: the 9 x 9 picture of the brush editor, centred.
    const char* rows[] = {"...###...", "..#####..", ".#######.", "#########", "#########",
                          "#########", ".#######.", "..#####..", "...###..."};
    Mask m(15, 15);
    maskEllipse(m.ref(), 4, 4, 6, 7, 50);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x) {
            const int row = y - 3, col = x - 2;
            const bool in = row >= 0 && row < 9 && col >= 0 && col < 9 && rows[row][col] == '#';
            EXPECT_EQ(m.at(x, y), in ? 50 : 0) << x << "," << y;
        }
}

TEST(MaskEllipse, LargeRadiiClipWithoutOverflow) {
    Mask m(40, 30);
    maskEllipse(m.ref(), 90000, 90000, 20, 15, 128);
    EXPECT_EQ(m.count(128), 40 * 30);
    Mask off(40, 30);
    maskEllipse(off.ref(), 5, 5, -50, -50, 128);
    EXPECT_EQ(off.count(128), 0);
}

TEST(MaskStamp, WritesOnlyPaintedBrushPixelsInsideTheImage) {
    // 4 x 3 brush with a transparent top-left corner.
    std::vector<unsigned char> brush(4 * 3 * 4, 0);
    for (int i = 1; i < 12; ++i)
        brush[i * 4 + 3] = 128;
    struct Case {
        int ix, iy, expected;
    };
    const Case cases[] = {
        {2, 2, 11},  // wholly inside
        {8, 8, 3},   // bottom-right corner: 2 x 2 inside, less the clear corner
        {-2, -1, 4}, // top-left: columns 2..3 of rows 1..2 land inside
        {10, 0, 0},  // wholly right of the image
        {-4, 3, 0},  // wholly left
    };
    for (const Case& c : cases) {
        Mask m(10, 10);
        maskStamp(m.ref(), brush.data(), 4, 3, c.ix, c.iy, 128);
        EXPECT_EQ(m.count(128), c.expected) << c.ix << "," << c.iy;
    }
    Mask m(10, 10);
    maskStamp(m.ref(), brush.data(), 4, 3, 0, 0, 128);
    EXPECT_EQ(m.at(0, 0), 0);
    EXPECT_EQ(m.at(1, 0), 128);
}

TEST(FillStack, PushAndPopFollowTheirLimits) {
    FillStack s;
    int x = 0, y = 0;
    EXPECT_EQ(s.push(1, 2), -1) << "no room before a reset";
    s.reset(6); // room for 3 points
    EXPECT_EQ(s.pop(&x, &y), -1);
    EXPECT_EQ(s.push(1, 2), 0);
    EXPECT_EQ(s.push(3, 4), 0);
    EXPECT_EQ(s.push(5, 6), 0);
    EXPECT_EQ(s.push(7, 8), -1);
    EXPECT_EQ(s.top(), 6u);
    EXPECT_EQ(s.pop(&x, &y), 0);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(s.pop(&x, &y), 0);
    EXPECT_EQ(s.pop(&x, &y), 0);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(s.pop(&x, &y), -1);
}

TEST(MaskFill, FillsTheFourConnectedUnselectedRegion) {
    // A closed ring with a gap only diagonally: 4-connectivity keeps the
    // fill inside.
    Mask m(12, 10);
    maskRectangle(m.ref(), 2, 2, 8, 2, 50);
    maskRectangle(m.ref(), 2, 7, 8, 7, 50);
    maskRectangle(m.ref(), 2, 2, 2, 7, 50);
    maskRectangle(m.ref(), 8, 2, 8, 6, 50);
    m.px[8 + 7 * 12].alpha = 0; // (8,7) touches the inside only diagonally
    FillStack s;
    maskFill(m.ref(), 5, 5, 128, s);
    EXPECT_EQ(m.count(128), 5 * 4);
    EXPECT_EQ(m.at(8, 7), 0);
    EXPECT_EQ(m.at(1, 1), 0);
    EXPECT_EQ(s.top(), 0u);
}

TEST(MaskFill, SeedOutsideOrSelectedFillsNothing) {
    FillStack s;
    for (auto seed :
         {std::make_pair(-1, 0), std::make_pair(0, -1), std::make_pair(10, 0), std::make_pair(0, 10)}) {
        Mask m(10, 10);
        maskFill(m.ref(), seed.first, seed.second, 128, s);
        EXPECT_EQ(m.count(128), 0);
    }
    Mask m(10, 10);
    m.px[33].alpha = 50;
    maskFill(m.ref(), 3, 3, 128, s);
    EXPECT_EQ(m.count(128), 0);
    EXPECT_EQ(m.count(50), 1);
}

TEST(MaskFill, FromTheBottomRowReachesTheTopRow) {
    Mask m(37, 23);
    FillStack s;
    maskFill(m.ref(), 0, 22, 128, s);
    EXPECT_EQ(m.count(128), 37 * 23);
}

TEST(MaskFill, AgreesWithTheMarkOnPopStackFillOnRandomMasks) {
    // Random walls of every density, seeds everywhere: the filled set must
    // be exactly the reference fill's.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const int w = 1 + static_cast<int>(rng() % 40), h = 1 + static_cast<int>(rng() % 40);
        const unsigned density = rng() % 70;
        Mask m(w, h);
        for (PixelBW& p : m.px)
            p.alpha = (rng() % 100 < density) ? 50 : 0;
        const int sx = static_cast<int>(rng() % w), sy = static_cast<int>(rng() % h);
        Mask want = m;
        referenceFill(want, sx, sy, 128);
        FillStack s;
        maskFill(m.ref(), sx, sy, 128, s);
        ASSERT_EQ(pointsAt(m, 128), pointsAt(want, 128)) << "round " << round;
        ASSERT_EQ(pointsAt(m, 50), pointsAt(want, 50));
    }
}

TEST(MaskFill, WholeImageFromACornerStaysFarBelowTheStackLimit) {
    Mask m(2000, 2000);
    FillStack s;
    maskFill(m.ref(), 0, 0, 128, s);
    EXPECT_EQ(m.count(128), 2000 * 2000);
    EXPECT_EQ(s.capacity(), 2u * 2000 * 2000);
    EXPECT_LT(s.peak(), 64u);
}

TEST(MaskFill, CombOfColumnsKeepsEveryTooth) {
    // Teeth one pixel wide hanging from a full top row: many runs per row,
    // each reached once.
    Mask m(201, 60);
    for (int x = 1; x < 201; x += 2)
        maskRectangle(m.ref(), x, 1, x, 59, 50);
    FillStack s;
    maskFill(m.ref(), 0, 59, 128, s);
    EXPECT_EQ(m.count(128), 201 * 60 - 100 * 59);
}

// Corners joined in order; maskOutline closes the last back to the first.
std::vector<OutlinePoint> polygon(const std::vector<std::pair<int, int>>& corners) {
    std::vector<OutlinePoint> out;
    for (const auto& c : corners)
        out.push_back(OutlinePoint{c.first, c.second, static_cast<int>(out.size())});
    return out;
}

// The same closed outline started at each corner and run both ways.
std::vector<std::vector<OutlinePoint>> everyStart(const std::vector<std::pair<int, int>>& corners) {
    std::vector<std::vector<OutlinePoint>> out;
    const size_t n = corners.size();
    for (size_t start = 0; start < n; ++start) {
        for (int dir : {1, -1}) {
            std::vector<std::pair<int, int>> c;
            for (size_t k = 0; k < n; ++k)
                c.push_back(corners[(start + n + dir * static_cast<long>(k)) % n]);
            out.push_back(polygon(c));
        }
    }
    return out;
}

TEST(MaskOutline, SelectsWhatTheOutlineEnclosesWhereverItStarts) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> corners;
        int edge, inside; // counted by hand on a 50 x 50 mask
    };
    const Case cases[] = {
        // 21 x 21 pixels with a 80-pixel border.
        {"square", {{10, 10}, {30, 10}, {30, 30}, {10, 30}}, 80, 19 * 19},
        // A U: the 31 x 31 box less its notch of 9 columns by 20 rows
        // (781 pixels), 160 of them on the border.
        {"concave U",
         {{10, 10}, {40, 10}, {40, 40}, {30, 40}, {30, 20}, {20, 20}, {20, 40}, {10, 40}},
         160,
         781 - 160},
        // One row of 29 pixels between two long edges.
        {"sliver", {{10, 10}, {40, 10}, {40, 12}, {10, 12}}, 64, 29},
        // A bow tie crossing at (20, 20): two triangles of 81 pixels; the
        // diagonals share their middle, the sides share their ends.
        {"figure eight", {{10, 10}, {30, 30}, {30, 10}, {10, 30}}, 41 + 19 + 19, 81 + 81},
        // Partly beyond the top-left corner: columns and rows 0..19 are
        // inside, the border in the mask is row 20 (0..20) and column 20.
        {"beyond the corner", {{-10, -10}, {20, -10}, {20, 20}, {-10, 20}}, 21 + 20, 400},
        // All around the mask: everything is inside.
        {"around everything", {{-5, -5}, {54, -5}, {54, 54}, {-5, 54}}, 0, 2500},
    };
    for (const Case& c : cases) {
        for (const std::vector<OutlinePoint>& outline : everyStart(c.corners)) {
            Mask m(50, 50);
            const int enclosed = maskOutline(m.ref(), outline, 128, 50);
            const std::string where = std::string(c.name) + " from (" + std::to_string(outline[0].x) + ", " +
                                      std::to_string(outline[0].y) + ") to (" + std::to_string(outline[1].x) +
                                      ", " + std::to_string(outline[1].y) + ")";
            EXPECT_EQ(enclosed, c.inside) << where;
            EXPECT_EQ(m.count(128), c.inside) << where;
            EXPECT_EQ(m.count(50), c.edge) << where;
        }
    }
}

TEST(MaskOutline, EdgesAreTheSegmentsTheCanvasTraces) {
    // A diamond given point by point: the edge pixels are exactly the
    // segments' pixels, the last one closing the outline.
    const std::vector<OutlinePoint> outline = polygon({{20, 10}, {33, 21}, {21, 34}, {7, 19}});
    Mask traced(50, 50);
    for (size_t i = 0; i < outline.size(); ++i) {
        const OutlinePoint& a = outline[i];
        const OutlinePoint& b = outline[(i + 1) % outline.size()];
        maskSegment(traced.ref(), a.x, a.y, b.x, b.y, 50);
    }
    Mask m(50, 50);
    maskOutline(m.ref(), outline, 128, 50);
    EXPECT_EQ(pointsAt(m, 50), pointsAt(traced, 50));
    // Nothing enclosed touches the outside of the traced diamond.
    for (const auto& p : pointsAt(m, 128))
        EXPECT_EQ(traced.at(p.first, p.second), 0);
    EXPECT_EQ(m.at(20, 20), 128);
    EXPECT_EQ(m.at(0, 0), 0);
}

TEST(MaskOutline, ClicksChangeNothingAndTakingAwayClearsTheInside) {
    Mask m(20, 20);
    maskRectangle(m.ref(), 0, 0, 19, 19, 128);
    // No two distinct points: no outline at all.
    EXPECT_EQ(maskOutline(m.ref(), {}, 0, 0), 0);
    EXPECT_EQ(maskOutline(m.ref(), polygon({{5, 5}}), 0, 0), 0);
    EXPECT_EQ(maskOutline(m.ref(), polygon({{5, 5}, {5, 5}, {5, 5}}), 0, 0), 0);
    EXPECT_EQ(m.count(128), 400);
    // Level 0 for both takes the square and its border away, nothing else.
    EXPECT_EQ(maskOutline(m.ref(), polygon({{2, 2}, {6, 2}, {6, 6}, {2, 6}}), 0, 0), 9);
    EXPECT_EQ(m.count(0), 25);
    EXPECT_EQ(m.at(1, 1), 128);
    EXPECT_EQ(m.at(7, 7), 128);
    // A stroke that goes and comes back encloses nothing: only its line.
    Mask line(20, 20);
    EXPECT_EQ(maskOutline(line.ref(), polygon({{3, 3}, {15, 3}}), 128, 50), 0);
    EXPECT_EQ(line.count(50), 13);
}

TEST(MaskStampLine, FarApartPointsMakeOneBand) {
    // A 3 x 3 square brush from (0, 0) to (20, 10): every point between
    // the two stamps is covered, as when stamping at every pixel of the line.
    std::vector<unsigned char> brush(3 * 3 * 4, 255);
    Mask m(40, 30), want(40, 30);
    maskStampLine(m.ref(), brush.data(), 3, 3, 0, 0, 20, 10, 128);
    maskSegment(want.ref(), 0, 0, 20, 10, 1);
    for (const auto& p : pointsAt(want, 1))
        maskRectangle(want.ref(), p.first, p.second, p.first + 2, p.second + 2, 128);
    EXPECT_EQ(pointsAt(m, 128), pointsAt(want, 128));

    // A long line with a big brush spreads the stamps but leaves no gap:
    // a 100 x 100 square dragged across 3000 pixels covers the whole band.
    std::vector<unsigned char> big(100 * 100 * 4, 255);
    Mask wide(3200, 120);
    maskStampLine(wide.ref(), big.data(), 100, 100, 0, 10, 3000, 10, 128);
    EXPECT_EQ(wide.count(128), 3100 * 100);
}

TEST(BrushCursor, SizesAndShrinking) {
    struct Case {
        int bw, bh;
        double zoom;
        int brushW, brushH; // brush after fitting
        int cursorW, cursorH;
    };
    const Case cases[] = {
        {25, 25, 1, 25, 25, 25, 25},        {150, 150, 1, 64, 64, 64, 64}, {150, 150, 0.5, 128, 128, 64, 64},
        {150, 150, 0.25, 150, 150, 37, 37}, {150, 50, 1, 64, 21, 64, 21},  {50, 150, 1, 21, 64, 21, 64},
        {25, 25, 8, 8, 8, 64, 64},          {8, 8, 1, 8, 8, 8, 8}, // back at zoom 1 the shrunk brush stays
        {25, 25, 20, 4, 3, 80, 60},         {4, 4, 0.5, 4, 4, 4, 4},       {150, 150, 0.75, 85, 85, 63, 63},
        {64, 64, 1, 64, 64, 64, 64}, // 64 itself is allowed
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> mask(static_cast<size_t>(c.bw) * c.bh * 4, 128);
        int bw = c.bw, bh = c.bh;
        const BrushCursorShape shape = fitBrushCursor(mask, &bw, &bh, c.zoom);
        EXPECT_EQ(bw, c.brushW) << c.bw << "x" << c.bh << " @" << c.zoom;
        EXPECT_EQ(bh, c.brushH) << c.bw << "x" << c.bh << " @" << c.zoom;
        EXPECT_EQ(mask.size(), static_cast<size_t>(bw) * bh * 4);
        EXPECT_EQ(shape.width, c.cursorW) << c.bw << "x" << c.bh << " @" << c.zoom;
        EXPECT_EQ(shape.height, c.cursorH) << c.bw << "x" << c.bh << " @" << c.zoom;
        EXPECT_FALSE(shape.ellipse);
    }
}

TEST(BrushCursor, ShrinkingResamplesByNearestPixel) {
    // 150 x 150 with alpha = column index: the 64-wide result takes column
    // floor(j / 64 * 150).
    std::vector<unsigned char> mask(150 * 150 * 4);
    for (int i = 0; i < 150; ++i)
        for (int j = 0; j < 150; ++j)
            mask[(i * 150 + j) * 4 + 3] = static_cast<unsigned char>(j);
    int bw = 150, bh = 150;
    fitBrushCursor(mask, &bw, &bh, 1.0);
    ASSERT_EQ(bw, 64);
    EXPECT_EQ(mask[1 * 4 + 3], 2);
    EXPECT_EQ(mask[63 * 4 + 3], 147);
    EXPECT_EQ(mask[(10 * 64 + 30) * 4 + 3], 70);
}

TEST(BrushCursor, AboveZoom64TheBrushEmptiesAndStaysEmpty) {
    std::vector<unsigned char> mask(25 * 25 * 4, 128);
    int bw = 25, bh = 25;
    BrushCursorShape shape = fitBrushCursor(mask, &bw, &bh, 100.0);
    EXPECT_TRUE(bw == 0 || bh == 0);
    EXPECT_TRUE(mask.empty());
    EXPECT_EQ(shape.width, 4);
    EXPECT_EQ(shape.height, 4);
    // A second fit must not read from the empty mask.
    for (double z : {200.0, 100.0, 1.0, 0.25}) {
        shape = fitBrushCursor(mask, &bw, &bh, z);
        EXPECT_TRUE(bw == 0 || bh == 0);
        EXPECT_EQ(shape.width, 4);
        EXPECT_EQ(shape.height, 4);
    }
    Mask m(10, 10);
    maskStamp(m.ref(), mask.data(), bw, bh, 0, 0, 128);
    EXPECT_EQ(m.count(128), 0);
}

TEST(BrushCursor, EllipseOnlyWhenTheCornerIsClearAndBothSidesExceedSix) {
    struct Case {
        int size;
        double zoom;
        bool cornerClear, ellipse;
    };
    const Case cases[] = {
        {25, 2, true, true}, {25, 2, false, false}, {7, 1, true, true},
        {6, 1, true, false}, {4, 0.5, true, false},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> mask(static_cast<size_t>(c.size) * c.size * 4, 128);
        if (c.cornerClear)
            mask[3] = 0;
        int bw = c.size, bh = c.size;
        EXPECT_EQ(fitBrushCursor(mask, &bw, &bh, c.zoom).ellipse, c.ellipse) << c.size << " @" << c.zoom;
    }
}

namespace {

// '#' for an opaque black cursor pixel, '.' for a clear one.
std::string cursorRow(const std::vector<unsigned char>& rgba, int w, int row) {
    std::string s;
    for (int j = 0; j < w; ++j) {
        const unsigned char* p = &rgba[(static_cast<size_t>(row) * w + j) * 4];
        EXPECT_EQ(p[0] + p[1] + p[2], 0);
        s += p[3] == 255 ? '#' : (p[3] == 0 ? '.' : '?');
    }
    return s;
}

} // namespace

TEST(CursorPicture, RectangleIsAFrameFivePixelsWide) {
    std::vector<unsigned char> rgba;
    buildCursorPicture(25, 25, false, rgba);
    ASSERT_EQ(rgba.size(), 25u * 25 * 4);
    for (int i = 0; i < 25; ++i) {
        const bool band = i < 5 || i > 19;
        EXPECT_EQ(cursorRow(rgba, 25, i),
                  band ? std::string(25, '#') : "#####" + std::string(15, '.') + "#####")
            << "row " << i;
    }
}

TEST(CursorPicture, SolidAtTwelveAndBelow) {
    for (auto size : {std::make_pair(12, 40), std::make_pair(40, 12), std::make_pair(4, 4)}) {
        std::vector<unsigned char> rgba;
        buildCursorPicture(size.first, size.second, false, rgba);
        for (int i = 0; i < size.second; ++i)
            EXPECT_EQ(cursorRow(rgba, size.first, i), std::string(size.first, '#'));
    }
    std::vector<unsigned char> rgba;
    buildCursorPicture(13, 13, false, rgba);
    EXPECT_EQ(cursorRow(rgba, 13, 6), "#####...#####");
}

TEST(CursorPicture, EllipseIsARingWithClearCorners) {
    std::vector<unsigned char> rgba;
    buildCursorPicture(50, 50, true, rgba);
    const std::string middle = cursorRow(rgba, 50, 25);
    EXPECT_EQ(middle, "#####" + std::string(40, '.') + "#####");
    EXPECT_EQ(cursorRow(rgba, 50, 0).substr(0, 10), std::string(10, '.'));
    EXPECT_EQ(cursorRow(rgba, 50, 0)[25], '#');
    EXPECT_EQ(cursorRow(rgba, 50, 49)[24], '#');
    EXPECT_EQ(cursorRow(rgba, 50, 25)[25], '.');
    // Solid disc when small.
    buildCursorPicture(10, 10, true, rgba);
    EXPECT_EQ(cursorRow(rgba, 10, 5), std::string(10, '#'));
    EXPECT_EQ(cursorRow(rgba, 10, 0)[0], '.');
}

namespace {

// A picture drawn with one letter per pixel, each letter a colour.
struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    ImageData data() { return ImageData{w, h, px.data()}; }
};

Picture drawn(const std::vector<std::string>& rows) {
    auto colour = [](char c) -> PixelRGBA {
        switch (c) {
        case 'r':
            return {200, 30, 30, 255};
        case 'R':
            return {215, 40, 20, 255}; // red, 15 away at most
        case 'b':
            return {20, 40, 200, 255};
        case 'w':
            return {250, 250, 250, 255};
        case 'k':
            return {0, 0, 0, 255};
        default:
            return {128, 128, 128, 0}; // grey, transparent
        }
    };
    Picture p;
    p.h = static_cast<int>(rows.size());
    p.w = static_cast<int>(rows[0].size());
    for (const std::string& row : rows) {
        for (char c : row) {
            const PixelRGBA v = colour(c);
            p.px.insert(p.px.end(), {v.r, v.g, v.b, v.a});
        }
    }
    return p;
}

} // namespace

TEST(SelectSimilar, MarksTheRegionsCountedByHand) {
    const std::vector<std::string> ring = {
        "wwwwwww", //
        "wrrrrrw", //
        "wrwwwrw", //
        "wrwwwrw", //
        "wrwwwrw", //
        "wrrrrrw", //
        "wwwwwww", //
    };
    // Two reds 15 apart: one region at tolerance 15, two at 14. Every edge
    // of the picture is touched by the 'r' cross.
    const std::vector<std::string> cross = {
        "wwrww", //
        "wwrww", //
        "rrRrr", //
        "wwrww", //
        "wwrww", //
    };
    const std::vector<std::string> chequer = {
        "rbrb", //
        "brbr", //
        "rbrb", //
    };
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        int x, y, tolerance;
        bool contiguous;
        int marked;
    };
    const Case cases[] = {
        {"ring", ring, 1, 1, 0, true, 16},
        {"hole inside the ring", ring, 3, 3, 0, true, 9},
        {"outside the ring", ring, 0, 0, 0, true, 24},
        {"outside and hole, not contiguous", ring, 0, 0, 0, false, 33},
        {"cross at tolerance 15 reaches every edge", cross, 2, 0, 15, true, 9},
        {"cross at tolerance 14 stops at the other red", cross, 2, 0, 14, true, 2},
        {"the other red alone", cross, 2, 2, 14, true, 1},
        {"chequer: diagonals do not connect", chequer, 0, 0, 0, true, 1},
        {"chequer, not contiguous", chequer, 0, 0, 0, false, 6},
        // Largest channel difference between white and red: 220.
        {"ring and white at 220", ring, 0, 0, 220, true, 49},
        {"ring and white at 219", ring, 0, 0, 219, true, 24},
        {"everything at 255", chequer, 1, 1, 255, true, 12},
    };
    for (const Case& c : cases) {
        Picture p = drawn(c.rows);
        ImageData d = p.data();
        std::vector<PixelBW> mask(static_cast<size_t>(p.w) * p.h, PixelBW{0, 0});
        EXPECT_EQ(selectSimilar(&d, mask.data(), c.x, c.y, c.tolerance, c.contiguous, 128), c.marked)
            << c.name;
        int selected = 0;
        for (const PixelBW& e : mask)
            selected += e.alpha == 128;
        EXPECT_EQ(selected, c.marked) << c.name;
        EXPECT_EQ(mask[c.x + c.y * p.w].alpha, 128) << c.name;
    }
}

TEST(SelectSimilar, GradientAtSeveralTolerances) {
    // Red steps of 10 from 0 to 90; green and blue fixed.
    Picture p;
    p.w = 10;
    p.h = 2;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x)
            p.px.insert(p.px.end(), {static_cast<unsigned char>(10 * x), 60, 90, 255});
    ImageData d = p.data();
    struct Case {
        int x, tolerance, first, last; // the columns selected, both rows
    };
    const Case cases[] = {
        {0, 0, 0, 0},  {0, 9, 0, 0},  {0, 10, 0, 1},  {0, 25, 0, 2},
        {5, 20, 3, 7}, {9, 35, 6, 9}, {4, 255, 0, 9},
    };
    for (const Case& c : cases) {
        for (bool contiguous : {true, false}) {
            std::vector<PixelBW> mask(20, PixelBW{0, 0});
            EXPECT_EQ(selectSimilar(&d, mask.data(), c.x, 1, c.tolerance, contiguous, 128),
                      2 * (c.last - c.first + 1))
                << c.x << " at " << c.tolerance;
            for (int x = 0; x < 10; ++x)
                EXPECT_EQ(mask[x].alpha != 0, x >= c.first && x <= c.last) << x;
        }
    }
}

TEST(SelectSimilar, CrossesSelectedPixelsAndLeavesThemAlone) {
    Picture p = drawn({"rrrrr", "bbbbb"});
    ImageData d = p.data();
    std::vector<PixelBW> mask(10, PixelBW{0, 0});
    mask[2].alpha = 50; // in the middle of the red row: the region goes past it
    mask[7].alpha = 128;
    EXPECT_EQ(selectSimilar(&d, mask.data(), 0, 0, 0, true, 128), 4);
    EXPECT_EQ(mask[2].alpha, 50);
    EXPECT_EQ(mask[4].alpha, 128);
    // Take-away counts what it unselects, the traced pixel included.
    EXPECT_EQ(unselectSimilar(&d, mask.data(), 4, 0, 0, true), 5);
    EXPECT_EQ(unselectSimilar(&d, mask.data(), 4, 0, 0, true), 0);
    EXPECT_EQ(mask[7].alpha, 128);
    EXPECT_EQ(unselectSimilar(&d, mask.data(), 0, 1, 0, false), 1);
    for (const PixelBW& e : mask)
        EXPECT_EQ(e.alpha, 0);
}

TEST(SelectSimilar, RefusedArgumentsDoNothing) {
    Picture p = drawn({"rrr", "rrr"});
    ImageData d = p.data();
    ImageData empty{3, 2, nullptr};
    std::vector<PixelBW> mask(6, PixelBW{0, 0});
    struct Case {
        const ImageData* image;
        PixelBW* mask;
        int x, y, tolerance;
        unsigned char level;
    };
    const Case cases[] = {
        {nullptr, mask.data(), 0, 0, 10, 128}, {&empty, mask.data(), 0, 0, 10, 128},
        {&d, nullptr, 0, 0, 10, 128},          {&d, mask.data(), -1, 0, 10, 128},
        {&d, mask.data(), 3, 0, 10, 128},      {&d, mask.data(), 0, 2, 10, 128},
        {&d, mask.data(), 0, -1, 10, 128},     {&d, mask.data(), 0, 0, -1, 128},
        {&d, mask.data(), 0, 0, 256, 128},     {&d, mask.data(), 0, 0, 10, 0},
    };
    for (const Case& c : cases) {
        for (bool contiguous : {true, false}) {
            EXPECT_EQ(selectSimilar(c.image, c.mask, c.x, c.y, c.tolerance, contiguous, c.level), 0);
            if (c.level != 0) {
                EXPECT_EQ(unselectSimilar(c.image, c.mask, c.x, c.y, c.tolerance, contiguous), 0);
            }
        }
    }
    for (const PixelBW& e : mask)
        EXPECT_EQ(e.alpha, 0);
}

TEST(SelectSimilar, AgreesWithAPlainSearchOnRandomPictures) {
    // Blotchy pictures of a few greys, widths around the 64-pixel words the
    // search keeps its bits in, seeds everywhere: the region must be exactly
    // what a pixel-by-pixel breadth-first search finds.
    std::mt19937 rng(11);
    const int widths[] = {1, 2, 63, 64, 65, 127, 128, 129, 200};
    for (int round = 0; round < 120; ++round) {
        const int w = widths[round % 9], h = 1 + static_cast<int>(rng() % 40);
        std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4, 255);
        for (size_t i = 0; i < px.size(); i += 4)
            px[i] = px[i + 1] = px[i + 2] = static_cast<unsigned char>(40 * (rng() % 4));
        ImageData d{w, h, px.data()};
        const int sx = static_cast<int>(rng() % w), sy = static_cast<int>(rng() % h);
        const int tolerance = static_cast<int>(rng() % 50);
        auto similar = [&](int x, int y) {
            const unsigned char* a = &px[(static_cast<size_t>(y) * w + x) * 4];
            const unsigned char* b = &px[(static_cast<size_t>(sy) * w + sx) * 4];
            return std::abs(a[0] - b[0]) <= tolerance;
        };
        std::vector<char> want(static_cast<size_t>(w) * h, 0);
        std::vector<std::pair<int, int>> todo = {{sx, sy}};
        want[sx + static_cast<size_t>(sy) * w] = 1;
        int wanted = 1;
        while (!todo.empty()) {
            const auto [x, y] = todo.back();
            todo.pop_back();
            const std::pair<int, int> next[] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
            for (const auto& [nx, ny] : next) {
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || want[nx + static_cast<size_t>(ny) * w] ||
                    !similar(nx, ny))
                    continue;
                want[nx + static_cast<size_t>(ny) * w] = 1;
                ++wanted;
                todo.emplace_back(nx, ny);
            }
        }
        std::vector<PixelBW> mask(static_cast<size_t>(w) * h, PixelBW{0, 0});
        ASSERT_EQ(selectSimilar(&d, mask.data(), sx, sy, tolerance, true, 128), wanted) << "round " << round;
        for (size_t i = 0; i < mask.size(); ++i)
            ASSERT_EQ(mask[i].alpha != 0, want[i] != 0) << "round " << round << " pixel " << i;
    }
}
