// The scrolled view under a real X server, driven through the toolkit's own
// event dispatch: every pixel can be scrolled into view, and the wheel moves
// the picture with the knob.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <cstring>
#include <memory>
#include <vector>

#include "callback.h"
#include "gui_support.h"
#include "maininterface.h"
#include "scrollimage.h"

namespace {

// A picture whose every pixel names its own place: red and blue hold the low
// and high bytes of the column, green and alpha those of the row. The view's
// grey (alpha 255) cannot be taken for a pixel of a picture lower than 65280.
std::vector<unsigned char> coordinatePicture(int w, int h) {
    std::vector<unsigned char> px(rgbaBytes(w, h));
    for (int y = 0; y < h; ++y) {
        unsigned char* p = &px[rgbaBytes(w, y)];
        for (int x = 0; x < w; ++x, p += 4) {
            p[0] = static_cast<unsigned char>(x & 0xFF);
            p[1] = static_cast<unsigned char>(y & 0xFF);
            p[2] = static_cast<unsigned char>(x >> 8);
            p[3] = static_cast<unsigned char>(y >> 8);
        }
    }
    return px;
}

struct Shown {
    int maxX = -1, maxY = -1;
};

// The largest image column and row the canvas shows anywhere.
Shown shownExtent(const ImageWidget* c) {
    Shown s;
    const unsigned char* v = c->getZoomPixels();
    for (int i = 0; i < c->w() * c->h(); ++i, v += 4) {
        if (v[3] == 255)
            continue; // grey
        s.maxX = std::max(s.maxX, v[0] | v[2] << 8);
        s.maxY = std::max(s.maxY, v[1] | v[3] << 8);
    }
    return s;
}

// The image point shown at the canvas's middle.
std::pair<int, int> shownAtMiddle(const ImageWidget* c) {
    const unsigned char* v = c->getZoomPixels() + rgbaBytes(c->w(), c->h() / 2) + (c->w() / 2) * 4;
    return {v[0] | v[2] << 8, v[1] | v[3] << 8};
}

class ScrollView : public ::testing::Test {
  protected:
    void open(int viewW, int viewH) {
        requireDisplay();
        win = std::make_unique<Fl_Window>(0, 0, viewW, viewH, "scroll test");
        view = new ScrollImage(0, 0, viewW, viewH);
        view->end();
        win->end();
        win->show();
        pump();
    }
    void load(int w, int h, double zoom) {
        std::vector<unsigned char> px = coordinatePicture(w, h);
        ImageData d{w, h, px.data()};
        view->setData(d);
        view->setZoom(zoom);
    }
    // Mouse events through the toolkit's dispatch, as the server sends them.
    void mouse(int event, int x, int y) {
        Fl::e_x = Fl::e_x_root = x;
        Fl::e_y = Fl::e_y_root = y;
        Fl::e_state = event == FL_RELEASE ? 0 : FL_BUTTON1;
        Fl::e_keysym = FL_Button + 1;
        Fl::handle(event, win.get());
    }
    void wheel(int x, int y, int dx, int dy) {
        Fl::e_x = Fl::e_x_root = x;
        Fl::e_y = Fl::e_y_root = y;
        Fl::e_dx = dx;
        Fl::e_dy = dy;
        Fl::e_state = 0;
        Fl::handle(FL_MOUSEWHEEL, win.get());
    }
    // Presses the knob at the start of the bar and drags it far past the end.
    void dragKnobToEnd(Fl_Scrollbar* bar) {
        const bool vertical = bar->type() == FL_VERTICAL;
        const int arrow = vertical ? bar->w() : bar->h();
        const int x = vertical ? bar->x() + bar->w() / 2 : bar->x() + arrow + 2;
        const int y = vertical ? bar->y() + arrow + 2 : bar->y() + bar->h() / 2;
        mouse(FL_PUSH, x, y);
        mouse(FL_DRAG, vertical ? x : x + 5000, vertical ? y + 5000 : y);
        mouse(FL_RELEASE, vertical ? x : x + 5000, vertical ? y + 5000 : y);
    }

    std::unique_ptr<Fl_Window> win;
    ScrollImage* view = nullptr;
};

} // namespace

// With the knobs at the ends of their bars, the picture's last column and
// row are on screen, whatever the zoom.
TEST_F(ScrollView, EveryPixelCanBeScrolledIntoView) {
    struct Case {
        int w, h, viewW, viewH;
        double zoom;
    } cases[] = {
        {6000, 4000, 780, 560, 0.25},  // was 53 columns and rows short
        {2400, 1600, 300, 200, 0.125}, // was 137 short
        {2000, 1500, 500, 460, 0.3},   {2000, 1500, 500, 460, 0.5}, {1000, 1000, 500, 460, 1.0},
        {300, 200, 500, 460, 3.0},     {5000, 4500, 500, 460, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.zoom);
        open(c.viewW, c.viewH);
        load(c.w, c.h, c.zoom);
        ASSERT_TRUE(view->isHShown() && view->isVShown());
        dragKnobToEnd(view->getHScrollbar());
        dragKnobToEnd(view->getVScrollbar());
        EXPECT_EQ(view->getHScrollbar()->value(), view->getHScrollbar()->maximum());
        EXPECT_EQ(view->getVScrollbar()->value(), view->getVScrollbar()->maximum());
        const Shown s = shownExtent(view->canvas);
        EXPECT_EQ(s.maxX, c.w - 1);
        EXPECT_EQ(s.maxY, c.h - 1);
    }
}

TEST_F(ScrollView, WheelScrollsThePictureWithTheKnob) {
    open(500, 460);
    load(2000, 1500, 1.0);
    ImageWidget* c = view->canvas;
    Fl_Scrollbar* vbar = view->getVScrollbar();
    Fl_Scrollbar* hbar = view->getHScrollbar();

    wheel(200, 200, 0, 2); // over the picture: down
    EXPECT_GT(vbar->value(), 0);
    EXPECT_EQ(c->getOffsetY(), vbar->value());
    EXPECT_EQ(shownAtMiddle(c).second, c->getOffsetY() + 220);
    const int down = c->getOffsetY();
    wheel(490, 200, 0, -1); // over the vertical bar: back up a notch
    EXPECT_LT(c->getOffsetY(), down);
    EXPECT_GT(c->getOffsetY(), 0);
    EXPECT_EQ(c->getOffsetY(), vbar->value());
    wheel(200, 200, 3, 0); // sideways
    EXPECT_GT(c->getOffsetX(), 0);
    EXPECT_EQ(c->getOffsetX(), hbar->value());

    // Far past the ends it stops there, with the last pixel in view.
    wheel(200, 200, 1000, 1000);
    EXPECT_EQ(vbar->value(), vbar->maximum());
    EXPECT_EQ(hbar->value(), hbar->maximum());
    EXPECT_EQ(shownExtent(c).maxX, 1999);
    EXPECT_EQ(shownExtent(c).maxY, 1499);
    wheel(200, 200, -1000, -1000);
    EXPECT_EQ(c->getOffsetX(), 0);
    EXPECT_EQ(c->getOffsetY(), 0);

    // A wide picture has only the horizontal bar: the wheel moves along it.
    load(3000, 200, 1.0);
    ASSERT_TRUE(view->isHShown());
    ASSERT_FALSE(view->isVShown());
    wheel(200, 200, 0, 1);
    EXPECT_GT(c->getOffsetX(), 0);
    EXPECT_EQ(c->getOffsetY(), 0);

    // A picture that fits has nothing to scroll.
    load(100, 100, 1.0);
    wheel(200, 200, 2, 2);
    EXPECT_EQ(c->getOffsetX(), 0);
    EXPECT_EQ(c->getOffsetY(), 0);
}

// "Zoom +", "Zoom -" and the zoom menu keep the image point at the middle of
// the view in place, as far as the picture's edges allow; "Auto" fits.
TEST(ZoomCommands, KeepTheMiddleOfTheView) {
    requireDisplay();
    MainInterface ui(0, nullptr);
    ui.mainWindow->show();
    pump();
    std::vector<unsigned char> px = coordinatePicture(4000, 3000);
    ImageData d{4000, 3000, px.data()};
    ui.setData(&d);
    ScrollImage* view = ui.scrollImage;
    view->setZoom(1.0);
    ImageWidget* c = view->canvas;
    auto press = [&](Fl_Widget* button) {
        Fl::e_x = Fl::e_x_root = button->x() + button->w() / 2;
        Fl::e_y = Fl::e_y_root = button->y() + button->h() / 2;
        Fl::e_state = FL_BUTTON1;
        Fl::e_keysym = FL_Button + 1;
        Fl::handle(FL_PUSH, ui.mainWindow);
        Fl::e_state = 0;
        Fl::handle(FL_RELEASE, ui.mainWindow);
    };
    auto expectNear = [](std::pair<int, int> got, std::pair<int, int> want, int slack) {
        EXPECT_NEAR(got.first, want.first, slack);
        EXPECT_NEAR(got.second, want.second, slack);
    };
    // Scroll to a detail away from the corners with the wheel.
    Fl::e_x = c->x() + 50;
    Fl::e_y = c->y() + 50;
    Fl::e_dx = 30;
    Fl::e_dy = 25;
    Fl::handle(FL_MOUSEWHEEL, ui.mainWindow);
    const std::pair<int, int> detail = shownAtMiddle(c);
    ASSERT_GT(detail.first, 1000);
    ASSERT_GT(detail.second, 900);

    // One screen pixel is 1 / zoom image pixels: the middle may move by that.
    press(ui.boutonZoomPlus);
    ASSERT_DOUBLE_EQ(c->getZoomFacteur(), 2.0);
    expectNear(shownAtMiddle(c), detail, 1);
    EXPECT_EQ(view->getHScrollbar()->value(), c->getOffsetX()); // the knobs follow
    EXPECT_EQ(view->getVScrollbar()->value(), c->getOffsetY());
    press(ui.boutonZoomMoins);
    press(ui.boutonZoomMoins);
    ASSERT_DOUBLE_EQ(c->getZoomFacteur(), 0.5);
    expectNear(shownAtMiddle(c), detail, 2);
    zoom300Cb(nullptr, &ui);
    expectNear(shownAtMiddle(c), detail, 1);
    zoom25Cb(nullptr, &ui);
    expectNear(shownAtMiddle(c), detail, 4);

    // Zooming out near the right and bottom edges stops at them.
    zoom200Cb(nullptr, &ui);
    Fl::e_x = c->x() + 50;
    Fl::e_y = c->y() + 50;
    Fl::e_dx = Fl::e_dy = 1000;
    Fl::handle(FL_MOUSEWHEEL, ui.mainWindow);
    ASSERT_EQ(shownExtent(c).maxX, 3999);
    zoom50Cb(nullptr, &ui);
    EXPECT_EQ(shownExtent(c).maxX, 3999);
    EXPECT_EQ(shownExtent(c).maxY, 2999);

    // "Auto" fits the whole picture, from its top-left corner.
    zoomAutoCb(nullptr, &ui);
    EXPECT_EQ(c->getOffsetX(), 0);
    EXPECT_EQ(c->getOffsetY(), 0);
}

// Ctrl+wheel over the picture zooms around the pointer: the pixel under it
// before is under it after, read back from the view itself.
TEST_F(ScrollView, CtrlWheelKeepsThePointedPixelUnderThePointer) {
    open(500, 460);
    ImageWidget* c = view->canvas;
    auto shownAt = [&](int x, int y) {
        const unsigned char* v = c->getZoomPixels() + rgbaBytes(c->w(), y - c->y()) + (x - c->x()) * 4;
        return std::make_pair(v[0] | v[2] << 8, v[1] | v[3] << 8);
    };
    auto ctrlWheel = [&](int x, int y, int dy) {
        Fl::e_x = Fl::e_x_root = x;
        Fl::e_y = Fl::e_y_root = y;
        Fl::e_dx = 0;
        Fl::e_dy = dy;
        Fl::e_state = FL_CTRL;
        Fl::handle(FL_MOUSEWHEEL, win.get());
        Fl::e_state = 0;
    };
    struct Case {
        double from;
        int scrollX, scrollY; // where the view starts
        int x, y;             // the pointer
        int dy;               // notches: up zooms in
        double to;
    };
    const Case cases[] = {
        {1.0, 0, 0, 100, 100, -1, 2.0},    {1.0, 700, 500, 250, 200, -1, 2.0},
        {2.0, 900, 700, 37, 411, 1, 1.0},  {1.0, 600, 600, 470, 20, 1, 0.5},
        {0.5, 200, 100, 123, 321, -1, 1.0}, {4.0, 1500, 1100, 333, 222, -1, 8.0},
        {8.0, 1700, 1300, 5, 5, 1, 4.0},    {2.0, 400, 300, 470, 430, -1, 4.0},
    };
    for (const Case& k : cases) {
        load(3000, 2000, k.from);
        view->scrollTo(k.scrollX, k.scrollY);
        const std::pair<int, int> before = shownAt(k.x, k.y);
        ctrlWheel(k.x, k.y, k.dy);
        EXPECT_DOUBLE_EQ(c->getZoomFacteur(), k.to) << k.from << " at " << k.x << "," << k.y;
        EXPECT_EQ(shownAt(k.x, k.y), before) << k.from << " to " << k.to << " at " << k.x << "," << k.y;
        EXPECT_EQ(view->getHScrollbar()->value(), c->getOffsetX()); // the knobs follow
        EXPECT_EQ(view->getVScrollbar()->value(), c->getOffsetY());
    }
    // Outside the picture (on a bar) Ctrl+wheel does not zoom.
    load(3000, 2000, 1.0);
    ctrlWheel(490, 100, -1);
    EXPECT_DOUBLE_EQ(c->getZoomFacteur(), 1.0);
}

// The picture can be moved by hand: Shift+wheel sideways, a drag with the
// middle button or with the left button while Space is held, and the arrow
// keys while the canvas has the focus. A left drag without Space selects.
TEST_F(ScrollView, MiddleDragSpaceDragArrowsAndShiftWheelMoveTheView) {
    open(500, 460);
    load(3000, 2000, 2.0);
    ImageWidget* c = view->canvas;
    c->setSelectionMode(SELECT_RECTANGLE);
    auto send = [&](int event, int x, int y, int button, int state) {
        Fl::e_x = Fl::e_x_root = x;
        Fl::e_y = Fl::e_y_root = y;
        Fl::e_keysym = FL_Button + button;
        Fl::e_state = state;
        Fl::e_clicks = 0;
        Fl::handle(event, win.get());
    };
    auto key = [&](int event, int keysym, const char* text) {
        Fl::e_keysym = keysym;
        Fl::e_text = const_cast<char*>(text);
        Fl::e_length = static_cast<int>(std::strlen(text));
        Fl::e_state = 0;
        return Fl::handle(event, win.get());
    };
    auto selected = [&] {
        int n = 0;
        for (int i = 0; i < 3000 * 2000; i += 97)
            n += c->getSelection()[i].alpha != 0;
        return n;
    };

    // Shift+wheel: sideways.
    Fl::e_x = 200;
    Fl::e_y = 200;
    Fl::e_dx = 0;
    Fl::e_dy = 3;
    Fl::e_state = FL_SHIFT;
    Fl::handle(FL_MOUSEWHEEL, win.get());
    Fl::e_state = 0;
    EXPECT_EQ(c->getOffsetX(), 60); // 3 notches of 40 screen pixels at zoom 2
    EXPECT_EQ(c->getOffsetY(), 0);

    // Middle drag: the picture follows the pointer, 100 screen pixels being
    // 50 picture pixels here.
    view->scrollTo(500, 400);
    send(FL_PUSH, 300, 300, FL_MIDDLE_MOUSE, FL_BUTTON2);
    send(FL_DRAG, 250, 200, FL_MIDDLE_MOUSE, FL_BUTTON2);
    send(FL_DRAG, 200, 100, FL_MIDDLE_MOUSE, FL_BUTTON2);
    send(FL_RELEASE, 200, 100, FL_MIDDLE_MOUSE, 0);
    EXPECT_EQ(c->getOffsetX(), 550);
    EXPECT_EQ(c->getOffsetY(), 500);
    EXPECT_EQ(view->getHScrollbar()->value(), 550);
    EXPECT_EQ(selected(), 0);
    EXPECT_EQ(Fl::focus(), c); // the press gave the canvas the focus

    // Space held: the left button pans; let go, it selects again.
    EXPECT_EQ(key(FL_KEYDOWN, ' ', " "), 1);
    send(FL_PUSH, 100, 100, FL_LEFT_MOUSE, FL_BUTTON1);
    send(FL_DRAG, 160, 140, FL_LEFT_MOUSE, FL_BUTTON1);
    send(FL_RELEASE, 160, 140, FL_LEFT_MOUSE, 0);
    EXPECT_EQ(c->getOffsetX(), 520);
    EXPECT_EQ(c->getOffsetY(), 480);
    EXPECT_EQ(selected(), 0);
    key(FL_KEYUP, ' ', " ");
    send(FL_PUSH, 100, 100, FL_LEFT_MOUSE, FL_BUTTON1);
    send(FL_DRAG, 300, 300, FL_LEFT_MOUSE, FL_BUTTON1);
    send(FL_RELEASE, 300, 300, FL_LEFT_MOUSE, 0);
    EXPECT_GT(selected(), 0);
    EXPECT_EQ(c->getOffsetX(), 520);

    // Arrow keys: 40 screen pixels a press, stopping at the ends.
    EXPECT_EQ(key(FL_KEYDOWN, FL_Right, ""), 1);
    EXPECT_EQ(c->getOffsetX(), 540);
    key(FL_KEYDOWN, FL_Down, "");
    key(FL_KEYDOWN, FL_Down, "");
    EXPECT_EQ(c->getOffsetY(), 520);
    key(FL_KEYDOWN, FL_Up, "");
    key(FL_KEYDOWN, FL_Left, "");
    EXPECT_EQ(c->getOffsetX(), 520);
    EXPECT_EQ(c->getOffsetY(), 500);
    for (int i = 0; i < 100; ++i)
        key(FL_KEYDOWN, FL_Left, "");
    EXPECT_EQ(c->getOffsetX(), 0);
    EXPECT_EQ(Fl::focus(), c); // the arrows did not move the focus away
}
