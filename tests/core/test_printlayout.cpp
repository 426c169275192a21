// Layout rules of the print window, without a display.
#include <gtest/gtest.h>

#include <vector>

#include "printlayout.h"

namespace {

void expectRect(const PrintRect& r, int x, int y, int w, int h) {
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.w, w);
    EXPECT_EQ(r.h, h);
}

} // namespace

TEST(PrintLayout, StartingRectangleOnTheFullPage) {
    struct Case {
        int srcW, srcH, x, y, w, h;
    } cases[] = {
        {1000, 500, 2, 2, 306, 153}, // wide: half the width, 306 / 2
        {500, 1000, 2, 2, 198, 396}, // upright: half the height, 396 * 0.5
        {800, 800, 2, 2, 396, 396},  // square counts as upright
        {100000, 1, 2, 2, 306, 1},   // 306 / 100000 truncates to 0: kept at 1
        {1, 100000, 2, 2, 1, 396},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH);
        expectRect(startingPrintRect(c.srcW, c.srcH, 612, 792), c.x, c.y, c.w, c.h);
    }
}

// The page is scaled by one factor and centred on the printable area, so the
// printed picture keeps the preview's proportions and place.
TEST(PrintLayout, PrintedRectangleOnThePrintableArea) {
    // 576 / 612 = 0.9412 < 756 / 792: the page is 745.4 high, 5.29 below the top.
    expectRect(printedRect({2, 2, 306, 153}, 612, 792, 576, 756), 1, 7, 288, 144);
    expectRect(printedRect({100, 200, 306, 153}, 612, 792, 576, 756), 94, 193, 288, 144);
    // A rectangle beyond the page keeps its offset.
    expectRect(printedRect({-10, -10, 612, 792}, 612, 792, 576, 756), -10, -5, 576, 745);
    // A one-pixel side on a smaller printable area still prints one point;
    // there the page is 231.8 wide, 34.1 from the left.
    expectRect(printedRect({0, 0, 1, 1}, 612, 792, 300, 300), 34, 0, 1, 1);
}

TEST(PrintLayout, PageTurnsToTheWayThePaperLies) {
    struct Case {
        const char* what;
        PrintRect r;
        int pageW, pageH, printableW, printableH;
        bool turned;
        PrintRect printed;
    } cases[] = {
        // Seen from the page the paper is 768 x 588: 768 / 827 = 0.9287, the
        // page is 535.8 high, 26.08 below the top. Box (92, 72, 371, 185)
        // before the turn; its bottom-left corner lands at the top-left,
        // (588 - 72 - 185, 92).
        {"landscape on portrait", {100, 50, 400, 200}, 827, 577, 588, 768, true, {331, 92, 185, 371}},
        {"landscape on landscape", {100, 50, 400, 200}, 827, 577, 768, 588, false, {92, 72, 371, 185}},
        // 588 / 612 = 0.9608: box (1, 5, 294, 147) before the turn.
        {"portrait on landscape", {2, 2, 306, 153}, 612, 792, 768, 588, true, {616, 1, 147, 294}},
        {"portrait on portrait", {2, 2, 306, 153}, 612, 792, 588, 768, false, {1, 5, 294, 147}},
        {"square is portrait", {0, 0, 100, 100}, 500, 500, 588, 768, false, {0, 90, 117, 117}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PrintPlacement p = placeOnPrinter(c.r, c.pageW, c.pageH, c.printableW, c.printableH);
        EXPECT_EQ(p.turned, c.turned);
        expectRect(p.rect, c.printed.x, c.printed.y, c.printed.w, c.printed.h);
    }
}

TEST(PrintLayout, PrintedResolution) {
    struct Case {
        int points, pixels, sent;
    } cases[] = {
        {288, 1200, 1200}, // 4 inches of 1200 pixels: 300 dpi, all of them
        {288, 6000, 1200}, // more than 300 dpi: 300
        {288, 500, 500},   // its own 125 dpi
        {288, 100, 288},   // below one per point: one per point
        {1, 1, 1},         {100000, 250000, 250000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printedPixels(c.points, c.pixels), c.sent) << c.points << " points, " << c.pixels;
}

TEST(PrintLayout, TurnedBufferIsAQuarterClockwise) {
    // A 3 x 2 source numbered by its red byte: 0 1 2 / 3 4 5.
    std::vector<unsigned char> src(3 * 2 * 4, 255);
    for (int k = 0; k < 6; ++k)
        src[4 * k] = static_cast<unsigned char>(k);
    const ImageData source{3, 2, src.data()};
    struct Case {
        int w, h;
        bool turned;
        std::vector<int> reds;
    } cases[] = {
        {3, 2, false, {0, 1, 2, 3, 4, 5}},
        // Turned, 2 wide and 3 high: each row is a column read upwards.
        {3, 2, true, {3, 0, 4, 1, 5, 2}},
        // Scaled to 6 x 2 first (columns 0 0 1 1 2 2), then turned.
        {6, 2, true, {3, 0, 3, 0, 4, 1, 4, 1, 5, 2, 5, 2}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> out(c.w * c.h * 4, 0);
        printBuffer(source, c.w, c.h, c.turned, out.data());
        for (int k = 0; k < c.w * c.h; ++k)
            EXPECT_EQ(out[4 * k], c.reds[k])
                << c.w << "x" << c.h << (c.turned ? " turned" : "") << " at " << k;
    }
}

TEST(PrintLayout, PictureStaysOnThePage) {
    struct Case {
        const char* what;
        PrintRect r, kept;
    } cases[] = {
        {"on the page", {10, 10, 306, 153}, {10, 10, 306, 153}},
        {"off the left", {-1000, 50, 306, 153}, {-286, 50, 306, 153}},
        {"off the right", {5000, 50, 306, 153}, {592, 50, 306, 153}},
        {"off the top", {50, -1000, 306, 153}, {50, -133, 306, 153}},
        {"off the bottom", {50, 5000, 306, 153}, {50, 772, 306, 153}},
        {"small: all of it stays", {-100, 900, 5, 5}, {0, 787, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrintRect r = c.r;
        keepOnPage(r, 612, 792);
        expectRect(r, c.kept.x, c.kept.y, c.kept.w, c.kept.h);
    }
}

TEST(PrintLayout, WindowForScreenHeightAndTurns) {
    PrintWindowLayout small = printWindowLayout(849);
    EXPECT_EQ(small.windowW, 392);
    EXPECT_EQ(small.windowH, 540);
    expectRect(small.page, 5, 35, 382, 495);
    PrintWindowLayout full = printWindowLayout(850);
    EXPECT_EQ(full.windowW, 622);
    EXPECT_EQ(full.windowH, 837);
    expectRect(full.page, 5, 35, 612, 792);

    // Portrait 622 x 837 turns into 837 x 622, and back.
    expectRect(turnedPageArea(622, 837), 5, 35, 827, 577);
    expectRect(turnedPageArea(837, 622), 5, 35, 612, 792);
    expectRect(turnedPageArea(540, 392), 5, 35, 382, 495);
}

TEST(PrintLayout, WhatAPressGrabs) {
    // Rectangle (2, 2, 306, 153): right edge 308, bottom edge 155, centre (155, 78).
    const PrintRect r{2, 2, 306, 153};
    struct Case {
        const char* what;
        int px, py;
        bool moving, both, width, height;
    } cases[] = {
        {"inside", 100, 50, true, false, false, false},
        {"on the left edge", 2, 50, false, false, false, false},
        {"on the right edge", 308, 50, false, false, false, false},
        {"corner handle", 318, 165, false, true, false, false},
        {"corner handle far end", 327, 174, false, true, false, false},
        {"beyond the corner handle", 328, 165, false, false, false, false},
        {"right handle top", 318, 68, false, false, true, false},
        {"right handle bottom", 318, 88, false, false, true, false},
        {"beside the right handle", 318, 89, false, false, false, false},
        {"bottom handle", 145, 165, false, false, false, true},
        {"bottom handle right end", 165, 170, false, false, false, true},
        {"outside", 500, 500, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PrintGrab g = grabAt(r, 155, 78, c.px, c.py);
        EXPECT_EQ(g.moving, c.moving);
        EXPECT_EQ(g.resizingBoth, c.both);
        EXPECT_EQ(g.resizingWidth, c.width);
        EXPECT_EQ(g.resizingHeight, c.height);
    }
    // A small rectangle whose centre handles overlap the corner handle: both hold.
    const PrintGrab g = grabAt({0, 0, 4, 4}, 2, 2, 10, 10);
    EXPECT_TRUE(g.resizingBoth);
    EXPECT_TRUE(g.resizingWidth);
    EXPECT_TRUE(g.resizingHeight);
}

TEST(PrintLayout, DragsMoveAndStretch) {
    const PrintGrab none{false, false, false, false};
    const PrintGrab move{true, false, false, false};
    const PrintGrab corner{false, true, false, false};
    const PrintGrab width{false, false, true, false};
    const PrintGrab height{false, false, false, true};
    struct Case {
        const char* what;
        PrintGrab grab;
        int dx, dy;
        PrintRect expected;
        bool resized;
    } cases[] = {
        {"move", move, 10, 20, {12, 22, 306, 153}, false},
        {"move off the page", move, -50, -60, {-48, -58, 306, 153}, false},
        {"corner", corner, 10, 20, {2, 2, 316, 173}, true},
        {"width only", width, 10, 20, {2, 2, 316, 153}, true},
        {"height only", height, 10, 20, {2, 2, 306, 173}, true},
        {"nothing grabbed", none, 10, 20, {2, 2, 306, 153}, false},
        {"shrink stops at one pixel", corner, -400, -400, {2, 2, 1, 1}, true},
        {"width stops at one pixel", width, -306, 0, {2, 2, 1, 153}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrintRect r{2, 2, 306, 153};
        EXPECT_EQ(applyDrag(r, c.grab, c.dx, c.dy), c.resized);
        expectRect(r, c.expected.x, c.expected.y, c.expected.w, c.expected.h);
    }
    // At one pixel a further shrink changes nothing, and growing starts again at once.
    PrintRect r{0, 0, 1, 1};
    EXPECT_FALSE(applyDrag(r, corner, -5, -5));
    expectRect(r, 0, 0, 1, 1);
    EXPECT_TRUE(applyDrag(r, corner, 3, 4));
    expectRect(r, 0, 0, 4, 5);
}

TEST(PrintLayout, ScaledCopyTakesNearestPixels) {
    // A 3 x 2 source whose pixels are numbered by their red byte.
    std::vector<unsigned char> src(3 * 2 * 4);
    for (int k = 0; k < 6; ++k) {
        src[4 * k] = static_cast<unsigned char>(k);
        src[4 * k + 1] = 10;
        src[4 * k + 2] = 20;
        src[4 * k + 3] = 255;
    }
    const ImageData source{3, 2, src.data()};
    struct Case {
        int w, h;
        std::vector<int> reds;
    } cases[] = {
        // Columns floor(j / 2 * 3) = 0, 1; rows floor(i / 4 * 2) = 0, 0, 1, 1.
        {2, 4, {0, 1, 0, 1, 3, 4, 3, 4}},
        // Columns floor(j / 6 * 3) = 0, 0, 1, 1, 2, 2; one row: row 0.
        {6, 1, {0, 0, 1, 1, 2, 2}},
        {1, 1, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        std::vector<unsigned char> out(c.w * c.h * 4, 0xEE);
        scaleRGBA(source, c.w, c.h, out.data());
        for (int k = 0; k < c.w * c.h; ++k) {
            EXPECT_EQ(out[4 * k], c.reds[k]) << "pixel " << k;
            EXPECT_EQ(out[4 * k + 1], 10);
            EXPECT_EQ(out[4 * k + 2], 20);
            EXPECT_EQ(out[4 * k + 3], 255);
        }
    }
}
