// The canvas's selection tools, overlay and brush cursor, driven with real
// events on a real window (needs an X server: DISPLAY).
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/extensions/Xfixes.h>

#include <cstring>
#include <queue>
#include <vector>

#include "scrollimage.h"

namespace {

class Canvas : public ::testing::Test {
  protected:
    // The canvas sits at (10, 20) in its window, so window and widget
    // coordinates differ.
    static constexpr int kX = 10, kY = 20, kW = 300, kH = 200;

    void SetUp() override {
        win = new Fl_Window(0, 0, 420, 320, "canvas test");
        canvas = new ImageWidget(kX, kY, kW, kH);
        canvas->callback(countCallback, this);
        win->end();
        win->show();
        // Wait until the server maps the window, so that drawing reaches it.
        XWindowAttributes attr;
        do {
            Fl::wait(0.01);
            XGetWindowAttributes(fl_display, fl_xid(win), &attr);
        } while (attr.map_state != IsViewable);
        Fl::flush();
    }
    void TearDown() override { delete win; }

    static void countCallback(Fl_Widget*, void* data) { ++static_cast<Canvas*>(data)->callbacks; }

    // Takes a white w x h picture and shows it at `zoom` (the scrolled view
    // follows a zoom change with a resize and scrolls back to the origin).
    void load(int w, int h, double zoom = 1.0) {
        std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4, 255);
        ImageData d{w, h, px.data()};
        canvas->setData(&d);
        canvas->setZoom(zoom);
        canvas->setOffset(0, 0);
        canvas->resize(kX, kY, kW, kH);
    }

    // `button` is the mouse button of a press, `state` the modifier keys.
    int send(int event, int wx, int wy, int clicks = 0, int button = FL_LEFT_MOUSE, int state = 0) {
        Fl::e_x = wx;
        Fl::e_y = wy;
        Fl::e_clicks = clicks;
        Fl::e_keysym = FL_Button + button;
        Fl::e_state = state;
        return canvas->handle(event);
    }
    // Window position of image point (ix, iy) at zoom 1 and offset 0.
    int wx(int ix) const { return kX + canvas->getMarginX() + ix; }
    int wy(int iy) const { return kY + canvas->getMarginY() + iy; }

    // Press at the first point, drag through the middle ones, release at the
    // last, all image points at zoom 1.
    void stroke(const std::vector<std::pair<int, int>>& pts, int button = FL_LEFT_MOUSE, int state = 0) {
        send(FL_PUSH, wx(pts.front().first), wy(pts.front().second), 0, button, state);
        for (size_t i = 1; i < pts.size(); ++i)
            send(FL_DRAG, wx(pts[i].first), wy(pts[i].second), 0, button, state);
        send(FL_RELEASE, wx(pts.back().first), wy(pts.back().second), 0, button, state);
    }

    int level(int x, int y) { return canvas->getSelection()[canvas->getIndice(x, y)].alpha; }
    int count(int lvl) {
        const ImageData* d = canvas->getData();
        int n = 0;
        for (int i = 0; i < d->width * d->height; ++i)
            n += canvas->getSelection()[i].alpha == lvl;
        return n;
    }
    int overlayAlpha(int sx, int sy) { return canvas->getOverlayPixels()[(sy * kW + sx) * 2 + 1]; }
    int overlayGrey(int sx, int sy) { return canvas->getOverlayPixels()[(sy * kW + sx) * 2]; }

    void giveBrush(int w, int h) {
        std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4, 0);
        for (size_t i = 3; i < px.size(); i += 4)
            px[i] = 255;
        ImageData b{w, h, px.data()};
        canvas->setCurseur(&b);
    }

    Fl_Window* win = nullptr;
    ImageWidget* canvas = nullptr;
    int callbacks = 0;
};

using P = std::pair<int, int>;

TEST_F(Canvas, FreehandStrokesSelectWhatTheyEnclose) {
    struct Case {
        const char* name;
        std::vector<P> path;
        int traced, filled;
    };
    const Case cases[] = {
        // The diamond |x - 20| + |y - 20| <= 10 holds 221 pixels, 40 on its
        // edge. Releasing at (20, 11) adds the segment to (20, 10), whose
        // pixels inside the diamond become outline too.
        {"diamond closed by a segment", {{20, 10}, {30, 20}, {20, 30}, {10, 20}, {20, 11}}, 41, 176},
        {"diamond closed by the path", {{20, 10}, {30, 20}, {20, 30}, {10, 20}, {20, 10}}, 40, 181},
        // Started at the leftmost point and heading right along the edge.
        {"square from its top-left corner", {{10, 10}, {30, 10}, {30, 30}, {10, 30}, {10, 11}}, 80, 19 * 19},
        {"square from its bottom-left corner, up first",
         {{10, 30}, {10, 10}, {30, 10}, {30, 30}, {11, 30}},
         80,
         19 * 19},
        // A stroke that encloses nothing selects only its line.
        {"open vertical stroke", {{10, 5}, {10, 40}}, 36, 0},
        // A press and release without moving selects nothing.
        {"single click", {{20, 20}}, 0, 0},
    };
    for (const Case& c : cases) {
        load(50, 50);
        canvas->setSelectionMode(SELECT_FREEHAND);
        stroke(c.path);
        EXPECT_EQ(count(TRACE_LEVEL), c.traced) << c.name;
        EXPECT_EQ(count(128), c.filled) << c.name;
        EXPECT_TRUE(canvas->getOutline().empty()) << c.name;
    }
    // Nothing of the diamond's fill leaks outside it.
    load(50, 50);
    stroke({{20, 10}, {30, 20}, {20, 30}, {10, 20}, {20, 11}});
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 50; ++x) {
            if (std::abs(x - 20) + std::abs(y - 20) > 10) {
                ASSERT_EQ(level(x, y), 0) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(level(20, 11), TRACE_LEVEL);
    EXPECT_EQ(level(11, 20), 128);
    // A stroke leaving the picture still selects the part inside it.
    load(50, 50);
    stroke({{40, 10}, {70, 10}, {70, 30}, {40, 30}, {40, 11}});
    EXPECT_EQ(count(128), 9 * 19); // columns 41..49, rows 11..29
}

TEST_F(Canvas, FreehandOutlineRecordsEveryDragPoint) {
    load(50, 50);
    send(FL_PUSH, wx(5), wy(5));
    send(FL_DRAG, wx(9), wy(7));
    send(FL_DRAG, wx(12), wy(3));
    const std::vector<OutlinePoint>& o = canvas->getOutline();
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].x, 5);
    EXPECT_EQ(o[0].index, 0);
    EXPECT_EQ(o[2].x, 12);
    EXPECT_EQ(o[2].y, 3);
    EXPECT_EQ(o[2].index, 2);
    send(FL_RELEASE, wx(12), wy(3));
}

TEST_F(Canvas, DoubleClickFillsTheRegionUnderThePointer) {
    load(50, 50);
    canvas->setSelectionMode(SELECT_PIXEL);
    stroke({{20, 10}, {30, 20}, {20, 30}, {10, 20}, {20, 10}});
    ASSERT_EQ(count(TRACE_LEVEL), 40);
    ASSERT_EQ(count(128), 0);

    canvas->setSelectionMode(SELECT_FREEHAND);
    EXPECT_EQ(send(FL_PUSH, wx(20), wy(20), 1), 1);
    EXPECT_EQ(Fl::event_clicks(), 0);
    EXPECT_EQ(count(128), 181);
    send(FL_RELEASE, wx(20), wy(20));
    EXPECT_EQ(count(128), 181);
    EXPECT_EQ(count(TRACE_LEVEL), 40);

    // On a selected pixel nothing happens.
    send(FL_PUSH, wx(20), wy(10), 1);
    send(FL_RELEASE, wx(20), wy(10));
    EXPECT_EQ(count(128), 181);
    EXPECT_EQ(count(TRACE_LEVEL), 40);
}

TEST_F(Canvas, DragAfterADoubleClickPressOnlyTraces) {
    load(50, 50);
    canvas->setSelectionMode(SELECT_FREEHAND);
    send(FL_PUSH, wx(5), wy(5), 1); // fills the whole empty image
    send(FL_DRAG, wx(8), wy(5));
    EXPECT_TRUE(canvas->getOutline().empty());
    send(FL_RELEASE, wx(8), wy(5));
    EXPECT_EQ(count(TRACE_LEVEL), 4);
    EXPECT_EQ(count(128), 2500 - 4);
}

// The box tools add to what is selected (or take away with the right
// button); while dragging, only the last box stays.
TEST_F(Canvas, RectangleRubberBandAddsOnlyTheLastRectangle) {
    load(50, 50);
    canvas->setSelectionMode(SELECT_RECTANGLE);
    stroke({{30, 30}, {32, 31}}); // a first rectangle, kept: 3 x 2
    stroke({{5, 5}, {20, 30}, {10, 10}});
    EXPECT_EQ(count(128), 36 + 6);
    EXPECT_EQ(level(5, 5), 128);
    EXPECT_EQ(level(10, 10), 128);
    EXPECT_EQ(level(11, 10), 0);
    EXPECT_EQ(level(32, 31), 128);
    int x0, x1, y0, y1;
    canvas->getSelectionRectangle(&x0, &x1, &y0, &y1);
    EXPECT_EQ(std::vector<int>({x0, x1, y0, y1}), std::vector<int>({5, 10, 5, 10}));

    // Dragged up and to the left with the right button: taken away.
    stroke({{10, 10}, {2, 2}, {8, 8}}, FL_RIGHT_MOUSE);
    EXPECT_EQ(count(128), 36 - 9 + 6);
    EXPECT_EQ(level(8, 8), 0);
    EXPECT_EQ(level(10, 10), 0);
    EXPECT_EQ(level(7, 7), 128);
    canvas->getSelectionRectangle(&x0, &x1, &y0, &y1);
    EXPECT_EQ(std::vector<int>({x0, x1, y0, y1}), std::vector<int>({10, 8, 10, 8}));

    // Shift keeps it square.
    canvas->clearSelection();
    stroke({{20, 20}, {30, 24}}, FL_LEFT_MOUSE, FL_SHIFT);
    EXPECT_EQ(count(128), 11 * 11);
    EXPECT_EQ(level(30, 30), 128);
}

TEST_F(Canvas, EllipseRubberBandErasesThePreviousEllipse) {
    load(50, 50);
    canvas->setSelectionMode(SELECT_ELLIPSE);
    send(FL_PUSH, wx(10), wy(10));
    EXPECT_EQ(count(128), 0);
    send(FL_DRAG, wx(30), wy(20));
    EXPECT_EQ(level(30, 15), 128); // centre (20, 15), radii (10, 5), filled
    EXPECT_EQ(level(20, 15), 128);
    EXPECT_EQ(level(20, 10), 128);
    send(FL_DRAG, wx(14), wy(12));
    send(FL_RELEASE, wx(14), wy(12));
    // Centre (12, 11), radii (2, 1): rows 10 and 12 span 11..13, row 11
    // spans 10..14.
    EXPECT_EQ(count(128), 11);
    for (int x = 10; x <= 14; ++x)
        EXPECT_EQ(level(x, 11), 128);
    EXPECT_EQ(level(11, 10), 128);
    EXPECT_EQ(level(10, 10), 0);
}

TEST_F(Canvas, PixelModeFastDragStaysConnected) {
    load(50, 50);
    canvas->setSelectionMode(SELECT_PIXEL);
    stroke({{0, 0}, {40, 7}, {3, 45}});
    // 41 pixels to (40, 7), then 39 to (3, 45), sharing one.
    EXPECT_EQ(count(TRACE_LEVEL), 79);
    // One 8-connected piece from (0, 0).
    std::vector<char> seen(2500, 0);
    std::queue<P> todo;
    todo.push({0, 0});
    seen[0] = 1;
    int reached = 0;
    while (!todo.empty()) {
        const P p = todo.front();
        todo.pop();
        ++reached;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = p.first + dx, y = p.second + dy;
                if (x < 0 || y < 0 || x >= 50 || y >= 50 || seen[x + y * 50] || level(x, y) == 0)
                    continue;
                seen[x + y * 50] = 1;
                todo.push({x, y});
            }
    }
    EXPECT_EQ(reached, 79);
    EXPECT_EQ(level(3, 45), TRACE_LEVEL);
}

TEST_F(Canvas, BrushStampsAreClippedAndDragsRefreshOnlyTheStrokeArea) {
    load(50, 50);
    giveBrush(25, 25);
    canvas->setSelectionMode(SELECT_BRUSH);
    send(FL_PUSH, wx(40), wy(40));
    EXPECT_EQ(count(128), 100);
    canvas->allumePixel(30, 5, TRACE_LEVEL); // not yet in the overlay
    send(FL_DRAG, wx(-10), wy(40));
    EXPECT_EQ(count(128), 50 * 10); // stamped all the way, clipped at the edges
    const int mx = canvas->getMarginX(), my = canvas->getMarginY();
    EXPECT_EQ(overlayAlpha(mx + 0, my + 40), 128);
    EXPECT_EQ(overlayAlpha(mx + 20, my + 49), 128);
    EXPECT_EQ(overlayAlpha(mx + 30, my + 5), 0) << "a brush drag refreshes only the stroke's area";
    send(FL_RELEASE, wx(-10), wy(40));
    EXPECT_EQ(overlayAlpha(mx + 30, my + 5), TRACE_LEVEL);
    EXPECT_EQ(overlayAlpha(mx + 40, my + 40), 128);
}

TEST_F(Canvas, FastBrushDragIsOneBand) {
    // Two drag events 30 pixels apart on the diagonal with a 10 x 10 brush:
    // rows 0..9 hold y + 10 pixels, rows 10..30 19, rows 31..39 49 - y.
    load(50, 50);
    giveBrush(10, 10);
    canvas->setSelectionMode(SELECT_BRUSH);
    stroke({{0, 0}, {30, 30}});
    EXPECT_EQ(count(128), 145 + 21 * 19 + 126);
    for (int k = 0; k <= 30; ++k)
        ASSERT_EQ(level(k + 9, k), 128) << k;
    EXPECT_EQ(level(20, 0), 0);
}

TEST_F(Canvas, RightButtonOrCtrlTakesAwayWithEveryTool) {
    struct Case {
        const char* name;
        int mode;
        int button, state;
        std::vector<P> path;
        int removed;
    };
    const Case cases[] = {
        {"brush, right button", SELECT_BRUSH, FL_RIGHT_MOUSE, 0, {{5, 5}, {25, 5}}, 30 * 10},
        {"brush, ctrl", SELECT_BRUSH, FL_LEFT_MOUSE, FL_CTRL, {{5, 5}}, 10 * 10},
        {"freehand, right button",
         SELECT_FREEHAND,
         FL_RIGHT_MOUSE,
         0,
         {{10, 10}, {30, 10}, {30, 30}, {10, 30}},
         21 * 21},
        {"freehand, ctrl",
         SELECT_FREEHAND,
         FL_LEFT_MOUSE,
         FL_CTRL,
         {{10, 10}, {10, 20}, {20, 20}, {20, 10}},
         11 * 11},
        {"freehand click", SELECT_FREEHAND, FL_RIGHT_MOUSE, 0, {{10, 10}}, 0},
        {"pixel, right button", SELECT_PIXEL, FL_RIGHT_MOUSE, 0, {{0, 0}, {9, 0}}, 10},
        // The whole white picture is one colour.
        {"wand, right button", SELECT_WAND, FL_RIGHT_MOUSE, 0, {{3, 3}}, 2500},
    };
    for (const Case& c : cases) {
        load(50, 50);
        giveBrush(10, 10);
        canvas->toutSelectionner();
        canvas->setSelectionMode(c.mode);
        stroke(c.path, c.button, c.state);
        EXPECT_EQ(count(0), c.removed) << c.name;
        EXPECT_EQ(count(128), 2500 - c.removed) << c.name;
        EXPECT_FALSE(canvas->isTakingAway()) << c.name;
        // The next plain stroke adds again.
        stroke(c.path);
        EXPECT_EQ(count(0), 0) << c.name;
    }
}

TEST_F(Canvas, WandAddsTheRegionOrWithShiftEverySimilarPixel) {
    // A white picture with two red squares apart and a black bar
    // between them.
    load(50, 50);
    ImageData* d = canvas->getData();
    auto paint = [&](int x0, int y0, int x1, int y1, unsigned char r, unsigned char g, unsigned char b) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                unsigned char* p = d->pixels + (y * d->width + x) * 4;
                p[0] = r;
                p[1] = g;
                p[2] = b;
            }
    };
    paint(5, 5, 14, 14, 200, 20, 20);   // 100 pixels
    paint(30, 30, 37, 37, 220, 40, 10); // 64 pixels, 20 away from the first red
    paint(0, 20, 49, 22, 0, 0, 0);      // 150 pixels splitting the white
    canvas->setSelectionMode(SELECT_WAND);
    EXPECT_EQ(canvas->getTolerance(), 32);

    stroke({{7, 7}});
    EXPECT_EQ(count(128), 100);
    stroke({{7, 7}}, FL_LEFT_MOUSE, FL_SHIFT);
    EXPECT_EQ(count(128), 164);
    canvas->setTolerance(19);
    canvas->clearSelection();
    stroke({{7, 7}}, FL_LEFT_MOUSE, FL_SHIFT);
    EXPECT_EQ(count(128), 100);
    // The white above the bar, around the first square: 50 x 20 - 100.
    stroke({{0, 0}});
    EXPECT_EQ(count(128), 1000);
    EXPECT_EQ(level(7, 7), 128);
    EXPECT_EQ(level(0, 23), 0);
    // Ctrl with Shift takes every similar pixel away.
    stroke({{40, 45}}, FL_LEFT_MOUSE, FL_CTRL | FL_SHIFT);
    EXPECT_EQ(count(128), 100);
    canvas->setTolerance(300);
    EXPECT_EQ(canvas->getTolerance(), 255);
}

TEST_F(Canvas, PointerMapsThroughZoomOffsetAndMargins) {
    // Zoom 2 with an offset, no margins: truncation of view / 2.
    load(400, 300, 2.0);
    canvas->setOffset(30, 40);
    ASSERT_EQ(canvas->getMarginX(), 0);
    canvas->setSelectionMode(SELECT_PIXEL);
    send(FL_PUSH, kX + 11, kY + 7);
    EXPECT_EQ(level(35, 43), TRACE_LEVEL);
    send(FL_DRAG, kX + 41, kY + 7);
    send(FL_RELEASE, kX + 41, kY + 7);
    EXPECT_EQ(count(TRACE_LEVEL), 16); // (35, 43) to (50, 43)
    EXPECT_EQ(level(50, 43), TRACE_LEVEL);

    // Zoom 0.5: 100 x 80 shows as 50 x 40, centred with margins 125, 80.
    load(100, 80, 0.5);
    ASSERT_EQ(canvas->getMarginX(), 125);
    ASSERT_EQ(canvas->getMarginY(), 80);
    send(FL_PUSH, kX + 125 + 21, kY + 80 + 9);
    send(FL_RELEASE, kX + 125 + 21, kY + 80 + 9);
    EXPECT_EQ(level(42, 18), TRACE_LEVEL);
    send(FL_PUSH, kX + 125 - 3, kY + 80 + 5); // image (-6, 10): ignored
    send(FL_RELEASE, kX + 125 - 3, kY + 80 + 5);
    EXPECT_EQ(count(TRACE_LEVEL), 1);

    // Zoom 2 with margins: one screen pixel left of the image truncates to
    // column 0 for the pixel tool but floors to -1 for the brush stamp.
    load(100, 80, 2.0);
    ASSERT_EQ(canvas->getMarginX(), 50);
    ASSERT_EQ(canvas->getMarginY(), 20);
    send(FL_PUSH, kX + 50 - 1, kY + 20 + 4);
    send(FL_RELEASE, kX + 50 - 1, kY + 20 + 4);
    EXPECT_EQ(level(0, 2), TRACE_LEVEL);
    canvas->clearSelection();
    giveBrush(4, 4);
    canvas->setSelectionMode(SELECT_BRUSH);
    send(FL_PUSH, kX + 50 - 1, kY + 20 + 4);
    send(FL_RELEASE, kX + 50 - 1, kY + 20 + 4);
    EXPECT_EQ(count(128), 3 * 4); // columns -1..2, rows 2..5
    EXPECT_EQ(level(2, 5), 128);
    EXPECT_EQ(level(3, 5), 0);
}

TEST_F(Canvas, CallbackRunsOncePerLeaveOnly) {
    load(50, 50);
    send(FL_ENTER, wx(1), wy(1));
    EXPECT_TRUE(canvas->isMouseInside());
    send(FL_MOVE, wx(2), wy(2));
    stroke({{20, 10}, {30, 20}, {20, 30}});
    EXPECT_EQ(callbacks, 0);
    send(FL_LEAVE, 0, 0);
    EXPECT_FALSE(canvas->isMouseInside());
    EXPECT_EQ(callbacks, 1);
    send(FL_ENTER, wx(1), wy(1));
    send(FL_LEAVE, 0, 0); // nothing changed: still runs
    EXPECT_EQ(callbacks, 2);
}

TEST_F(Canvas, WholeMaskOperations) {
    load(30, 20);
    canvas->toutSelectionner();
    EXPECT_EQ(count(128), 600);
    int r[4];
    canvas->getSelectionRectangle(&r[0], &r[1], &r[2], &r[3]);
    EXPECT_EQ(std::vector<int>(r, r + 4), std::vector<int>({0, 29, 0, 19}));
    EXPECT_EQ(canvas->nbAretes(3, 7, 4), 5);
    EXPECT_EQ(canvas->nbAretes(7, 3, 4), 0);
    canvas->clearSelection();
    EXPECT_EQ(count(0), 600);
    canvas->getSelectionRectangle(&r[0], &r[1], &r[2], &r[3]);
    EXPECT_EQ(std::vector<int>(r, r + 4), std::vector<int>({0, 0, 0, 0}));

    // The grey of an unselected element means nothing and is kept; a
    // selected element's grey is the part of its pixel left out (0: whole).
    std::vector<PixelBW> mask(600, PixelBW{7, 0});
    mask[5] = PixelBW{0, 50};
    canvas->setSelection(mask.data());
    EXPECT_EQ(canvas->getSelection()[4].grey, 7);
    EXPECT_EQ(canvas->nbAretes(0, 29, 0), 1);
    EXPECT_EQ(overlayAlpha(canvas->getMarginX() + 5, canvas->getMarginY()), 50);
}

TEST_F(Canvas, OverlayAlphaFollowsTheMaskAtEveryZoom) {
    // Levels: 128 in the top-left quarter, 50 in the bottom-right one.
    std::vector<PixelBW> mask(100 * 80, PixelBW{0, 0});
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            mask[x + y * 100].alpha = (x < 50 && y < 40) ? 128 : (x >= 50 && y >= 40) ? 50 : 0;
    struct Probe {
        int sx, sy, alpha;
    };
    struct Case {
        double zoom;
        int marginX, marginY;
        std::vector<Probe> probes; // widget pixels and the level they show
    };
    const Case cases[] = {
        {2.0,
         50,
         20,
         {{50, 20, 128},
          {51, 21, 128},
          {149, 99, 128},
          {150, 100, 50},
          {249, 179, 50},
          {150, 20, 0},
          {49, 20, 0},
          {250, 100, 0},
          {100, 180, 0}}},
        {0.5,
         125,
         80,
         {{125, 80, 128},
          {149, 99, 128},
          {150, 100, 50},
          {174, 119, 50},
          {150, 80, 0},
          {124, 80, 0},
          {175, 110, 0},
          {160, 120, 0}}},
    };
    for (const Case& c : cases) {
        load(100, 80, c.zoom);
        ASSERT_EQ(canvas->getMarginX(), c.marginX);
        ASSERT_EQ(canvas->getMarginY(), c.marginY);
        canvas->setSelection(mask.data());
        for (const Probe& p : c.probes)
            EXPECT_EQ(overlayAlpha(p.sx, p.sy), p.alpha)
                << "zoom " << c.zoom << " at " << p.sx << "," << p.sy;
        // The checkerboard never moves.
        EXPECT_EQ(overlayGrey(50, 20), 0);
        EXPECT_EQ(overlayGrey(51, 20), 255);
        canvas->clearSelection();
        for (const Probe& p : c.probes)
            EXPECT_EQ(overlayAlpha(p.sx, p.sy), 0);
    }
}

TEST_F(Canvas, OverlayIsDrawnWhileInsideOrWhenAskedFor) {
    load(50, 50);
    canvas->toutSelectionner();
    const int sx = kX + canvas->getMarginX() + 10, sy = kY + canvas->getMarginY() + 10;
    // Draw into an off-screen picture, so that no other window can cover
    // what we read back.
    auto readRow = [&]() {
        win->make_current();
        Fl_Offscreen off = fl_create_offscreen(win->w(), win->h());
        fl_begin_offscreen(off);
        canvas->draw();
        unsigned char px[6];
        fl_read_image(px, sx, sy, 2, 1);
        fl_end_offscreen();
        fl_delete_offscreen(off);
        return std::vector<int>({px[0], px[3]});
    };
    // The X server's own pointer may have entered the window while it was
    // shown: start from outside.
    send(FL_LEAVE, 0, 0);
    EXPECT_EQ(readRow(), std::vector<int>({255, 255}));
    send(FL_ENTER, sx, sy);
    // White under a half-strength checkerboard: one pixel grey, one white.
    const std::vector<int> inside = readRow();
    EXPECT_EQ(std::min(inside[0], inside[1]), 127);
    EXPECT_EQ(std::max(inside[0], inside[1]), 255);
    send(FL_LEAVE, 0, 0);
    EXPECT_EQ(readRow(), std::vector<int>({255, 255}));
    canvas->setSelectionVisible(true);
    EXPECT_EQ(readRow(), inside);
}

TEST_F(Canvas, BrushFollowsZoomAndIgnoresAMissingPicture) {
    load(50, 50);
    giveBrush(25, 25);
    canvas->setZoom(8.0);
    EXPECT_EQ(canvas->getBrushWidth(), 8);
    EXPECT_EQ(canvas->getCursorWidth(), 64);
    canvas->setZoom(1.0);
    EXPECT_EQ(canvas->getBrushWidth(), 8);
    EXPECT_EQ(canvas->getCursorWidth(), 8);
    ImageData none{40, 40, nullptr};
    canvas->setCurseur(&none);
    EXPECT_EQ(canvas->getBrushWidth(), 8);
    // The brush mask's alpha is the selection level wherever the picture paints.
    giveBrush(6, 5);
    EXPECT_EQ(canvas->getBrushHeight(), 5);
    EXPECT_EQ(canvas->getBrushMask()[3], 128);
}

// The cursor the X server shows at the pointer.
struct ShownCursor {
    int w = 0, h = 0, xhot = -1, yhot = -1;
    std::vector<unsigned long> argb;
    unsigned long at(int x, int y) const { return argb[static_cast<size_t>(y) * w + x]; }
};

ShownCursor shownCursor() {
    ShownCursor c;
    XSync(fl_display, False);
    XFixesCursorImage* img = XFixesGetCursorImage(fl_display);
    if (!img)
        return c;
    c.w = img->width;
    c.h = img->height;
    c.xhot = img->xhot;
    c.yhot = img->yhot;
    c.argb.assign(img->pixels, img->pixels + c.w * c.h);
    XFree(img);
    return c;
}

TEST_F(Canvas, BrushCursorShownOverTheCanvasInBrushModeAndRestoredOnLeave) {
    int ev, err;
    if (!XFixesQueryExtension(fl_display, &ev, &err))
        GTEST_SKIP() << "X server without XFixes";
    load(200, 150);
    giveBrush(25, 25);
    const Window root = RootWindow(fl_display, fl_screen);

    // Pointer over the canvas, freehand tool: the default cursor.
    win->cursor(FL_CURSOR_DEFAULT);
    XWarpPointer(fl_display, None, root, 0, 0, 0, 0, wx(100), wy(70));
    send(FL_ENTER, wx(100), wy(70));
    const ShownCursor plain = shownCursor();
    ASSERT_FALSE(plain.argb.empty());

    // A mode change while inside does not swap the cursor.
    canvas->setSelectionMode(SELECT_BRUSH);
    EXPECT_EQ(shownCursor().argb, plain.argb);

    send(FL_LEAVE, 0, 0);
    send(FL_ENTER, wx(100), wy(70));
    const ShownCursor c = shownCursor();
    ASSERT_EQ(c.w, 25);
    ASSERT_EQ(c.h, 25);
    EXPECT_EQ(c.xhot, 0);
    EXPECT_EQ(c.yhot, 0);
    EXPECT_EQ(c.at(0, 0) & 0xffffffff, 0xff000000ul); // opaque black frame
    EXPECT_EQ(c.at(4, 12) & 0xffffffff, 0xff000000ul);
    EXPECT_EQ(c.at(24, 24) & 0xffffffff, 0xff000000ul);
    EXPECT_EQ(c.at(5, 5) >> 24, 0u); // see-through middle
    EXPECT_EQ(c.at(19, 19) >> 24, 0u);

    send(FL_LEAVE, 0, 0);
    EXPECT_EQ(shownCursor().argb, plain.argb);
    XWarpPointer(fl_display, None, root, 0, 0, 0, 0, 1000, 900);
    XSync(fl_display, False);
}

} // namespace
