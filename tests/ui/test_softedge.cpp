// The "Soft edge" control through the real main window with real events
// (needs an X server: run under Xvfb with DISPLAY set): typed and stepped
// into the document, the wand taking a gradient's edge partly, "See
// selection" showing the weights, and a slider's live preview and its
// result blended by them.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/x.H>

#include <cstdlib>
#include <memory>
#include <vector>

#include "callback.h"
#include "feather.h"
#include "feather_support.h"
#include "maininterface.h"

namespace {

constexpr int kW = 40, kH = 30;
using Pixels = std::vector<unsigned char>;

// A red bonnet fading into grass: columns 0..7 (200, 20, 20), then the red
// falls by 10 a column to 150 at column 12, grass from 13 on.
unsigned char redAt(int x) { return static_cast<unsigned char>(x < 8 ? 200 : x <= 12 ? 200 - 10 * (x - 7) : 30); }

class SoftEdge : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (Xvfb) and DISPLAY";
        fl_open_display();
        ui = std::make_unique<MainInterface>(0, nullptr);
        ui->mainWindow->show();
        settle();
        Pixels px(kW * kH * 4);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                unsigned char* p = px.data() + (y * kW + x) * 4;
                p[0] = redAt(x);
                p[1] = x <= 12 ? 20 : 160;
                p[2] = x <= 12 ? 20 : 60;
                p[3] = 255;
            }
        ImageData picture{kW, kH, px.data()};
        ui->setData(&picture);
        settle();
    }
    void TearDown() override {
        ui.reset();
        settle();
    }
    static void settle(int rounds = 5) {
        for (int i = 0; i < rounds; ++i)
            Fl::wait(0.01);
    }

    ImageWidget* canvas() { return ui->scrollImage->canvas; }
    Document& doc() { return ui->document(); }
    double zoom() { return canvas()->getZoomFacteur(); }
    int eventX(int x) { return canvas()->x() + canvas()->getMarginX() + static_cast<int>((x + 0.5) * zoom()); }
    int eventY(int y) { return canvas()->y() + canvas()->getMarginY() + static_cast<int>((y + 0.5) * zoom()); }

    // Mouse events sent through the toolkit's dispatch from the main window.
    void send(int event, int x, int y, bool button) {
        Fl::e_x = x;
        Fl::e_y = y;
        Fl::e_x_root = ui->mainWindow->x_root() + x;
        Fl::e_y_root = ui->mainWindow->y_root() + y;
        Fl::e_keysym = FL_Button + 1;
        Fl::e_state = button ? FL_BUTTON1 : 0;
        Fl::e_is_click = 0;
        Fl::handle(event, ui->mainWindow);
    }
    // A widget's window coordinates (panels are windows of their own).
    static int winX(Fl_Widget* w) { return w->x() + (w->window() && w->window()->parent() ? w->window()->x() : 0); }
    static int winY(Fl_Widget* w) { return w->y() + (w->window() && w->window()->parent() ? w->window()->y() : 0); }
    void click(int x, int y) {
        send(FL_PUSH, x, y, true);
        send(FL_RELEASE, x, y, false);
        settle();
    }
    void click(Fl_Widget* w) { click(winX(w) + w->w() / 2, winY(w) + w->h() / 2); }

    // Types `text` into the field of a spinner, then Tab.
    static void typeInto(Fl_Spinner* spinner, const char* text) {
        Fl_Input* input = static_cast<Fl_Input*>(spinner->child(0));
        input->take_focus();
        input->position(0, input->size());
        char key[2] = {0, 0};
        for (const char* c = text; *c; ++c) {
            key[0] = *c;
            Fl::e_text = key;
            Fl::e_length = 1;
            Fl::e_keysym = static_cast<unsigned char>(*c);
            input->handle(FL_KEYBOARD);
        }
        Fl::e_text = const_cast<char*>("");
        Fl::e_length = 0;
        Fl::e_keysym = FL_Enter;
        input->handle(FL_KEYBOARD);
        Fl::focus(nullptr);
        settle();
    }

    Pixels working() const {
        const ImageData* d = ui->document().workingImage();
        return Pixels(d->pixels, d->pixels + rgbaBytes(d->width, d->height));
    }
    // What the view shows at picture pixel (x, y).
    const unsigned char* shown(int x, int y) {
        const int vx = eventX(x) - canvas()->x(), vy = eventY(y) - canvas()->y();
        return canvas()->getZoomPixels() + (vy * canvas()->w() + vx) * 4;
    }
    std::vector<PixelBW> mask() const {
        return std::vector<PixelBW>(ui->document().mask(), ui->document().mask() + kW * kH);
    }

    std::unique_ptr<MainInterface> ui;
};

TEST_F(SoftEdge, TypedAndSteppedIntoTheDocument) {
    EXPECT_EQ(doc().softEdge(), 0);
    EXPECT_EQ(ui->softEdgeSpinner->value(), 0);
    typeInto(ui->softEdgeSpinner, "12");
    EXPECT_EQ(doc().softEdge(), 12);
    // The up arrow, clicked.
    Fl_Widget* up = ui->softEdgeSpinner->child(1);
    click(winX(up) + up->w() / 2, winY(up) + up->h() / 2);
    EXPECT_EQ(doc().softEdge(), 13);
    typeInto(ui->softEdgeSpinner, "500");
    EXPECT_EQ(doc().softEdge(), kMaxSoftEdge);
    typeInto(ui->softEdgeSpinner, "0");
    EXPECT_EQ(doc().softEdge(), 0);
    EXPECT_EQ(doc().selectionWeights(), nullptr);
}

TEST_F(SoftEdge, WandEdgesOverlayPreviewAndResultFollowTheWeights) {
    typeInto(ui->toleranceSpinner, "20");
    typeInto(ui->softEdgeSpinner, "4");
    click(ui->boutonWand);
    click(eventX(2), eventY(15));
    // Differences from the click 0 up to column 7, then 10, 20, 30, 40,
    // 50: a band of 20 beyond the tolerance takes the last two partly.
    const std::vector<PixelBW> m = mask();
    const unsigned parts[] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 134, 12, 0, 0};
    for (int x = 0; x < 14; ++x)
        EXPECT_EQ(selectionWeight(m[15 * kW + x]), parts[x]) << "column " << x;
    const std::vector<unsigned> weights = bruteWeights(m, kW, kH, 4);

    // "See selection": the overlay shows each pixel's weight at the
    // selection's level (128 for a whole pixel).
    ui->checkSelection->value(1);
    ui->checkSelection->do_callback();
    canvas()->updateZoomSelection();
    for (int x = 0; x < 16; ++x) {
        const int vx = eventX(x) - canvas()->x(), vy = eventY(15) - canvas()->y();
        const unsigned alpha = canvas()->getOverlayPixels()[(vy * canvas()->w() + vx) * 2 + 1];
        EXPECT_EQ(alpha, (weights[15 * kW + x] * 128 + 127) / 255) << "column " << x;
    }
    ui->checkSelection->value(0);
    ui->checkSelection->do_callback();

    // "Hue correction" dragged: the view shows the blend while it is held,
    // the working image holds it after the release.
    click(ui->boutonTeinte);
    Fl_Slider* slider = ui->teinteSlider2;
    const int sy = winY(slider) + slider->h() / 2;
    send(FL_PUSH, winX(slider) + slider->w() / 2, sy, true);
    send(FL_DRAG, winX(slider) + slider->w() / 4, sy, true);
    send(FL_DRAG, winX(slider) + slider->w() / 8, sy, true);
    Fl::flush();
    ASSERT_TRUE(canvas()->isPreviewing());
    const double value = slider->value();
    ASSERT_LT(value, -0.3);
    const Pixels base = working();
    Pixels adjusted = base;
    {
        Pixels in = base;
        ImageData b{kW, kH, in.data()}, k{kW, kH, adjusted.data()};
        AdjustmentRule::teinte({value, 0}).applyWhole(b, k);
    }
    const Pixels expected = blended(base, adjusted, weights);
    for (int x = 0; x < 20; ++x)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(shown(x, 15)[c], expected[(15 * kW + x) * 4 + c]) << "preview, column " << x;
    send(FL_RELEASE, winX(slider) + slider->w() / 8, sy, false);
    settle();
    EXPECT_EQ(working(), expected);
    // A weight between 0 and 255 shows as a colour between the two.
    EXPECT_NE(expected[(15 * kW + 10) * 4 + 2], base[(15 * kW + 10) * 4 + 2]);
    EXPECT_NE(expected[(15 * kW + 10) * 4 + 2], adjusted[(15 * kW + 10) * 4 + 2]);
}

} // namespace
