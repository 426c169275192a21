// The brush editor: the brush image for every size and shape, the sliders
// and buttons with their callback, and the shared ellipse staying inside
// the image.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <string>
#include <vector>

#include "brush.h"
#include "imagecore.h"

namespace {

// '#' for a pixel in the brush colour, '.' for a transparent one.
std::vector<std::string> picture(const ImageData* d) {
    std::vector<std::string> rows;
    const PixelRGBA* px = reinterpret_cast<const PixelRGBA*>(d->pixels);
    for (int y = 0; y < d->height; ++y) {
        std::string row;
        for (int x = 0; x < d->width; ++x) {
            const PixelRGBA p = px[x + y * d->width];
            if (p.r == 0 && p.g == 0 && p.b == 0 && p.a == 255)
                row += '#';
            else if (p.r == 255 && p.g == 255 && p.b == 255 && p.a == 0)
                row += '.';
            else
                row += '?';
        }
        rows.push_back(row);
    }
    return rows;
}

struct Editor : ::testing::Test {
    void SetUp() override {
        brush = new Brush(515, 60, 250, 250);
        brush->callback(count, this);
    }
    void TearDown() override { delete brush; }
    static void count(Fl_Widget*, void* data) { ++static_cast<Editor*>(data)->callbacks; }
    // Sets a size as a user's slider movement does.
    void setSize(int w, int h) {
        brush->hSlider->value(w);
        brush->hSlider->do_callback();
        brush->vSlider->value(h);
        brush->vSlider->do_callback();
    }

    Brush* brush = nullptr;
    int callbacks = 0;
};

TEST_F(Editor, StartsAsA25PixelBlackSquareWithItsControls) {
    const ImageData* d = brush->getData();
    EXPECT_EQ(d->width, 25);
    EXPECT_EQ(d->height, 25);
    for (const std::string& row : picture(d))
        EXPECT_EQ(row, std::string(25, '#'));
    EXPECT_EQ(brush->x(), 515);
    EXPECT_EQ(brush->hSlider->x(), 515 + 20);
    EXPECT_EQ(brush->hSlider->y(), 60 + 170);
    EXPECT_EQ(brush->vSlider->minimum(), 4);
    EXPECT_EQ(brush->vSlider->maximum(), 150);
    EXPECT_EQ(brush->hSlider->value(), 25);
    EXPECT_EQ(brush->boutonEllipse->box(), FL_THIN_DOWN_BOX);
    const PixelRGBA* c = brush->getCouleur();
    EXPECT_EQ(c->r + c->g + c->b, 0);
    EXPECT_EQ(c->a, 255);
    EXPECT_EQ(callbacks, 0);
}

TEST_F(Editor, EllipsePictures) {
    struct Case {
        int w, h;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {9,
         9,
         {"...###...", "..#####..", ".#######.", "#########", "#########", "#########", ".#######.",
          "..#####..", "...###..."}},
        // The centre row's three pixels, one above and one below.
        {4, 4, {"....", "..#.", ".###", "..#."}},
        // Even sizes: a 7 x 5 ellipse leaving the first row and column clear.
        {8, 6, {"........", "...###..", "..#####.", ".#######", "..#####.", "...###.."}},
    };
    for (const Case& c : cases) {
        setSize(c.w, c.h);
        brush->setEllipse();
        EXPECT_EQ(picture(brush->getData()), c.rows) << c.w << "x" << c.h;
    }
}

TEST_F(Editor, RectangleOfAnySizeIsFullyOpaque) {
    for (auto size : {std::make_pair(4, 150), std::make_pair(150, 4), std::make_pair(37, 81)}) {
        setSize(size.first, size.second);
        brush->setRectangle();
        for (const std::string& row : picture(brush->getData()))
            ASSERT_EQ(row, std::string(size.first, '#'));
    }
}

TEST_F(Editor, EveryEllipseSizeStaysInsideAndReachesItsBox) {
    // Plotted points (centred, y up) must land inside the picture and reach
    // its last row; round brushes also reach the last column (flat ones
    // stop a little short of their tips, as the midpoint stepping does).
    auto check = [](int w, int h) {
        const long a = (w - 1) / 2, b = (h - 1) / 2;
        long maxX = 0, minY = h, maxY = 0;
        bool inside = true;
        midpointEllipse(a, b, [&](long long x, long long y) {
            const long long col = x + w / 2, row = h / 2 - y;
            inside = inside && col >= 0 && col < w && row >= 0 && row < h;
            maxX = std::max<long>(maxX, col);
            minY = std::min<long>(minY, row);
            maxY = std::max<long>(maxY, row);
        });
        EXPECT_TRUE(inside) << w << "x" << h;
        EXPECT_EQ(minY, h % 2 ? 0 : 1) << w << "x" << h;
        EXPECT_EQ(maxY, h - 1) << w << "x" << h;
        if (w == h) {
            EXPECT_EQ(maxX, w - 1) << w << "x" << h;
        }
    };
    for (int s = 4; s <= 150; ++s) {
        check(s, s);
        for (int other : {4, 5, 6, 7, 25, 149, 150})
            check(s, other), check(other, s);
    }
    // First row and column of an even size stay clear in the picture.
    setSize(150, 150);
    brush->setEllipse();
    const std::vector<std::string> rows = picture(brush->getData());
    EXPECT_EQ(rows[0], std::string(150, '.'));
    for (const std::string& row : rows)
        ASSERT_EQ(row[0], '.');
    EXPECT_EQ(rows[75], "." + std::string(149, '#'));
}

TEST_F(Editor, SlidersAndButtonsRunTheCallbackAfterRebuilding) {
    int seenWidth = 0;
    brush->callback(
        [](Fl_Widget* w, void* data) { *static_cast<int*>(data) = static_cast<Brush*>(w)->getData()->width; },
        &seenWidth);
    brush->hSlider->value(60.9); // truncated, never rounded
    brush->hSlider->do_callback();
    EXPECT_EQ(seenWidth, 60);
    EXPECT_EQ(brush->getData()->width, 60);

    brush->callback(count, this);
    brush->vSlider->value(33);
    brush->vSlider->do_callback();
    EXPECT_EQ(brush->getData()->height, 33);
    EXPECT_EQ(callbacks, 1);
    brush->boutonEllipse->do_callback();
    EXPECT_EQ(callbacks, 2);
    EXPECT_EQ(picture(brush->getData())[0][0], '.');
    brush->boutonRectangle->do_callback();
    EXPECT_EQ(callbacks, 3);
    EXPECT_EQ(picture(brush->getData())[0][0], '#');

    // From outside the shape changes without the callback.
    brush->setEllipse();
    EXPECT_EQ(picture(brush->getData())[0][0], '.');
    brush->setRectangle();
    EXPECT_EQ(picture(brush->getData())[0][0], '#');
    EXPECT_EQ(callbacks, 3);
}

TEST_F(Editor, SliderDragRunsTheCallbackOncePerNewValue) {
    // A real drag on the horizontal slider, in a shown window.
    Fl_Window win(0, 0, 800, 600);
    win.end();
    win.add(brush);
    win.show();
    Fl::flush();
    Fl_Slider* s = brush->hSlider;
    const int y = s->y() + s->h() / 2;
    Fl::e_x = s->x() + s->w() / 2;
    Fl::e_y = y;
    s->handle(FL_PUSH);
    const int before = callbacks;
    const int first = brush->getData()->width;
    Fl::e_x += 15;
    s->handle(FL_DRAG);
    const int moved = callbacks - before;
    const int second = brush->getData()->width;
    EXPECT_NE(second, first);
    Fl::e_x += 0;
    s->handle(FL_DRAG); // same place: no new value
    EXPECT_EQ(callbacks - before, moved);
    s->handle(FL_RELEASE);
    EXPECT_EQ(brush->getData()->width, static_cast<int>(s->value()));
    win.remove(brush);
    win.hide();
}

} // namespace
