// The panels' live preview, driven with real press, drag and release events
// dispatched through the toolkit to the panels of a shown main window (needs
// an X server: run under Xvfb with DISPLAY set).
// GoogleTest first: the X11 headers define macros that clash with it.
#include <gtest/gtest.h>

// The window's back buffer is read back through the toolkit's window record.
#define FL_INTERNALS
#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "couleur.h"
#include "gui_support.h"
#include "imagecore.h"
#include "maininterface.h"
#include "traitement.h"

namespace {

constexpr int kW = 400, kH = 300;
using Pixels = std::vector<unsigned char>;

// Gradients in every channel, a grey band and a black corner, so that every
// adjustment changes most pixels and meets its special cases.
Pixels makePicture() {
    Pixels px(rgbaBytes(kW, kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            unsigned char* p = px.data() + (static_cast<size_t>(y) * kW + x) * 4;
            p[0] = static_cast<unsigned char>(x * 255 / kW);
            p[1] = static_cast<unsigned char>(y * 255 / kH);
            p[2] = static_cast<unsigned char>((x * 7 + y * 3) % 256);
            p[3] = 255;
            if (y >= 40 && y < 50)
                p[0] = p[1] = p[2] = static_cast<unsigned char>(x * 255 / kW);
            if (x < 12 && y < 12)
                p[0] = p[1] = p[2] = 0;
        }
    return px;
}

// A selected rectangle with a soft, partly selected border and one lone
// unselected hole, not covering the whole picture, so the view shows
// selected and unselected pixels side by side at every zoom tried.
std::vector<PixelBW> makeMask() {
    std::vector<PixelBW> mask(static_cast<size_t>(kW) * kH, PixelBW{0, 0});
    for (int y = 5; y < 160; ++y)
        for (int x = 8; x < 230; ++x) {
            const bool edge = x < 12 || y < 9;
            mask[static_cast<size_t>(y) * kW + x].alpha = edge ? 40 : 128;
        }
    mask[static_cast<size_t>(60) * kW + 60].alpha = 0;
    return mask;
}

class LivePreview : public ::testing::TestWithParam<double> {
  protected:
    void SetUp() override {
        requireDisplay();
        ui = std::make_unique<MainInterface>(0, nullptr);
        ui->mainWindow->show();
        pump();
        picture = makePicture();
        ImageData data{kW, kH, picture.data()};
        ui->setData(&data);
        mask = makeMask();
        pump();
    }
    void TearDown() override {
        ui.reset();
        pump();
    }

    ImageWidget* canvas() { return ui->scrollImage->canvas; }
    Pixels view() {
        const unsigned char* v = canvas()->getZoomPixels();
        return Pixels(v, v + rgbaBytes(canvas()->w(), canvas()->h()));
    }
    Pixels working() {
        const ImageData* d = ui->scrollImage->getData();
        return Pixels(d->pixels, d->pixels + rgbaBytes(d->width, d->height));
    }

    // Opens a panel with its button (which commits and empties the
    // selection), selects the test's region, and sets the zoom under test;
    // above 1 the view is scrolled away from the corner too.
    void openPanel(Fl_Button* button) {
        button->do_callback();
        canvas()->setSelection(mask.data());
        ui->scrollImage->setZoom(GetParam());
        if (GetParam() >= 1)
            canvas()->setOffset(37, 23);
        ui->mainWindow->redraw();
        pump();
    }

    // Mouse events at (x, y) of a panel, sent through the toolkit's own
    // dispatch from the main window: a press goes to the widget under the
    // pointer, drags and the release to the pushed widget.
    static void send(int event, Fl_Window* panel, int x, int y, bool button) {
        Fl_Window* top = panel->top_window();
        Fl::e_x = panel->x() + x;
        Fl::e_y = panel->y() + y;
        Fl::e_x_root = top->x_root() + Fl::e_x;
        Fl::e_y_root = top->y_root() + Fl::e_y;
        Fl::e_keysym = FL_Button + 1;
        Fl::e_state = button ? FL_BUTTON1 : 0;
        Fl::e_is_click = 0;
        Fl::handle(event, top);
    }
    static void press(Fl_Window* w, int x, int y) { send(FL_PUSH, w, x, y, true); }
    static void drag(Fl_Window* w, int x, int y) { send(FL_DRAG, w, x, y, true); }
    static void release(Fl_Window* w, int x, int y) { send(FL_RELEASE, w, x, y, false); }

    // A point on a horizontal slider, `f` of the way along it.
    static void along(Fl_Widget* s, double f, int& x, int& y) {
        x = s->x() + static_cast<int>(s->w() * f);
        y = s->y() + s->h() / 2;
    }
    // A point on the hue dial at `hue` (0..359): the dial runs clockwise
    // from 45 degrees (0) to 315 degrees (359), angles from straight down.
    static void onDial(Fl_Widget* dial, double hue, int& x, int& y) {
        const double angle = (45 + 270 * hue / 359.0) * M_PI / 180;
        x = dial->x() + dial->w() / 2 - static_cast<int>(std::lround(50 * std::sin(angle)));
        y = dial->y() + dial->h() / 2 + static_cast<int>(std::lround(50 * std::cos(angle)));
    }

    bool selectsSomething() const {
        return std::any_of(mask.begin(), mask.end(), [](PixelBW p) { return p.alpha != 0; });
    }
    void eachPanelHeldAndReleased();

    std::unique_ptr<MainInterface> ui;
    Pixels picture;
    std::vector<PixelBW> mask;
};

// While a control is held, the view shows the adjusted selection (the whole
// picture when nothing is selected) and the working image is untouched;
// after the release the view, rebuilt from the working image, holds exactly
// the bytes the preview showed.
void LivePreview::eachPanelHeldAndReleased() {
    struct Case {
        const char* name;
        Fl_Button* button;
        Fl_Widget* control;
        double from, to; // slider fractions, or dial hues
    };
    MainInterface* m = ui.get();
    const Case cases[] = {
        {"brightness", m->boutonBrillance, m->brillanceSlider1, 0.3, 0.8},
        {"contrast", m->boutonBrillance, m->brillanceSlider3, 0.6, 0.9},
        {"balance green intensity", m->boutonBalance, m->vertSlider2, 0.2, 0.85},
        {"hue correction", m->boutonTeinte, m->teinteSlider2, 0.4, 0.75},
        {"colouring hue dial", m->boutonColoration, m->teinteDial1, 200, 100},
        {"colouring saturation", m->boutonColoration, m->saturationSlider1, 0.1, 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openPanel(c.button);
        if (c.button == m->boutonColoration && c.control != m->saturationSlider1) {
            // Saturation typed first, so that the hue shows.
            m->saturationSpinner1->value(80);
            m->saturationSpinner1->do_callback();
        }
        Fl_Window* panel = c.control->window();
        ASSERT_TRUE(panel->shown());
        const bool dial = c.control == m->teinteDial1;
        int x0, y0, x1, y1;
        if (dial) {
            onDial(c.control, c.from, x0, y0);
            onDial(c.control, c.to, x1, y1);
        } else {
            along(c.control, c.from, x0, y0);
            along(c.control, c.to, x1, y1);
        }
        // There and back: the second gesture starts from an adjusted working
        // image, which the preview must not build on.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "there" : "back");
            const Pixels before = view(), work = working();
            press(panel, x0, y0);
            drag(panel, (x0 + x1) / 2, (y0 + y1) / 2);
            drag(panel, x1, y1);
            Fl::flush();
            EXPECT_EQ(Fl::pushed(), c.control);
            EXPECT_TRUE(canvas()->isPreviewing());
            EXPECT_EQ(working(), work) << "the working image changed before the release";
            const Pixels preview = view();
            EXPECT_NE(preview, before) << "the drag showed nothing";

            release(panel, x1, y1);
            pump();
            EXPECT_FALSE(canvas()->isPreviewing());
            EXPECT_NE(working(), work);
            EXPECT_EQ(view(), preview) << "the release made other pixels than the preview showed";
            // The bottom-right corner lies outside the test's selection.
            const size_t corner = rgbaBytes(kW, kH) - 4;
            EXPECT_EQ(std::memcmp(&working()[corner], &work[corner], 3) != 0, !selectsSomething());
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
    }
}

TEST_P(LivePreview, EachPanelShowsWhileHeldWhatTheReleaseMakes) {
    eachPanelHeldAndReleased();
}

TEST_P(LivePreview, WithNothingSelectedEachPanelShowsTheWholePicture) {
    mask.assign(mask.size(), PixelBW{0, 0});
    eachPanelHeldAndReleased();
}

INSTANTIATE_TEST_SUITE_P(Zooms, LivePreview, ::testing::Values(0.37, 1.0, 2.5),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "zoom" + std::to_string(static_cast<int>(info.param * 100));
                         });

class LivePreviewGesture : public LivePreview {};

// A slider let go where it was pressed runs no callback: the view goes back
// to the working image even though the preview at that value differs from
// it (here the selection changed since the last adjustment).
TEST_P(LivePreviewGesture, LettingGoWhereItWasPressedShowsTheWorkingImageAgain) {
    openPanel(ui->boutonBrillance);
    Fl_Slider* slider = ui->brillanceSlider1;
    Fl_Window* panel = slider->window();
    int x0, y0, x1, y1;
    along(slider, 0.8, x0, y0);
    along(slider, 0.3, x1, y1);
    press(panel, x0, y0);
    release(panel, x0, y0);
    pump();
    ASSERT_GT(slider->value(), 0.2);

    // A second region, not adjusted yet.
    std::vector<PixelBW> other(mask.size(), PixelBW{0, 0});
    for (int y = 170; y < 290; ++y)
        for (int x = 250; x < 390; ++x)
            other[static_cast<size_t>(y) * kW + x].alpha = 128;
    canvas()->setSelection(other.data());
    ui->scrollImage->setZoom(GetParam());
    pump();
    const Pixels before = view(), work = working();

    press(panel, x0, y0);
    drag(panel, x1, y1);
    drag(panel, x0, y0);
    Fl::flush();
    release(panel, x0, y0);
    pump();
    EXPECT_FALSE(canvas()->isPreviewing());
    EXPECT_EQ(working(), work);
    EXPECT_EQ(view(), before);
}

// The view scrolled while a slider is held: the preview follows the new
// view, not the one the gesture started in.
TEST_P(LivePreviewGesture, ScrollingWhileHeldPreviewsTheNewView) {
    openPanel(ui->boutonTeinte);
    Fl_Slider* slider = ui->teinteSlider2;
    Fl_Window* panel = slider->window();
    int x0, y0, x1, y1;
    along(slider, 0.2, x0, y0);
    along(slider, 0.7, x1, y1);
    press(panel, x0, y0);
    drag(panel, x1, y1);
    Fl::flush();
    canvas()->setOffset(61, 47);
    drag(panel, x1 + 5, y1);
    Fl::flush();
    const Pixels preview = view();
    release(panel, x1 + 5, y1);
    pump();
    EXPECT_EQ(view(), preview);
}

// Holding a spinner's arrow steps the value with the toolkit's repeat: the
// first step adjusts at once, the repeats only preview, and letting go makes
// the adjustment at the last value.
TEST_P(LivePreviewGesture, HeldSpinnerArrowPreviewsAndAdjustsOnceLetGo) {
    openPanel(ui->boutonBrillance);
    Fl_Spinner* spinner = ui->brillanceSpinner1;
    Fl_Widget* up = spinner->child(1);
    Fl_Window* panel = spinner->window();
    const int x = up->x() + up->w() / 2, y = up->y() + up->h() / 2;
    const Pixels base(ui->getMainImage()->pixels, ui->getMainImage()->pixels + rgbaBytes(kW, kH));
    auto adjusted = [&](double brightness) {
        Pixels from = base, to = working();
        ImageData b{kW, kH, from.data()}, w{kW, kH, to.data()};
        adjustLuminance(b, ui->scrollImage->getSelection(), w, {brightness, 0, 0});
        return to;
    };

    press(panel, x, y);
    EXPECT_DOUBLE_EQ(spinner->value(), 0.01);
    const Pixels firstStep = working();
    EXPECT_EQ(firstStep, adjusted(0.01));
    // The toolkit repeats after half a second, then every tenth.
    for (int i = 0; i < 100 && spinner->value() < 0.035; ++i)
        Fl::wait(0.02);
    ASSERT_GE(spinner->value(), 0.03);
    Fl::flush();
    EXPECT_TRUE(canvas()->isPreviewing());
    EXPECT_EQ(working(), firstStep);
    EXPECT_DOUBLE_EQ(ui->brillanceSlider1->value(), spinner->value());
    const Pixels preview = view();

    const double last = spinner->value();
    release(panel, x, y);
    for (int i = 0; i < 20 && canvas()->isPreviewing(); ++i)
        Fl::wait(0.02);
    EXPECT_FALSE(canvas()->isPreviewing());
    EXPECT_DOUBLE_EQ(spinner->value(), last);
    EXPECT_EQ(working(), adjusted(last));
    EXPECT_EQ(view(), preview);
}

// What the window shows while a slider is held is the preview's view,
// pixel for pixel, as drawn into the window's back buffer (where the
// toolkit draws; another window on the shared server cannot cover it).
TEST_P(LivePreviewGesture, TheWindowShowsThePreviewWhileHeld) {
    openPanel(ui->boutonColoration);
    ui->saturationSlider1->value(60);
    canvas()->setSelectionVisible(false);
    Fl_Slider* slider = ui->teinteSlider1;
    Fl_Window* panel = slider->window();
    int x0, y0, x1, y1;
    along(slider, 0.1, x0, y0);
    along(slider, 0.6, x1, y1);
    press(panel, x0, y0);
    drag(panel, x1, y1);
    Fl::flush();
    ASSERT_TRUE(canvas()->isPreviewing());
    ASSERT_FALSE(canvas()->isMouseInside());
    const Pixels preview = view();
    Fl_X* shown = Fl_X::i(ui->mainWindow);
    ASSERT_TRUE(shown && shown->other_xid) << "the main window draws through a back buffer";
    ImageWidget* c = canvas();
    fl_begin_offscreen(shown->other_xid);
    std::unique_ptr<unsigned char[]> px(fl_read_image(nullptr, c->x(), c->y(), c->w(), c->h()));
    fl_end_offscreen();
    release(panel, x1, y1);
    pump();
    ASSERT_NE(px, nullptr);
    int wrong = 0;
    for (size_t i = 0; i < static_cast<size_t>(c->w()) * c->h(); ++i)
        for (int k = 0; k < 3; ++k)
            if (px[i * 3 + k] != preview[i * 4 + k] && wrong++ < 5)
                ADD_FAILURE() << "pixel " << i << " channel " << k << ": " << int(px[i * 3 + k])
                              << " instead of " << int(preview[i * 4 + k]);
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Zooms, LivePreviewGesture, ::testing::Values(0.37, 2.5),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "zoom" + std::to_string(static_cast<int>(info.param * 100));
                         });

} // namespace
