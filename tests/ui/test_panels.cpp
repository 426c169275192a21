// The four adjustment panels driven through their real widgets in a shown
// main window (needs an X server: run under Xvfb with DISPLAY set).
// GoogleTest first: the X11 headers define macros that clash with it.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/x.H>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "callback.h"
#include "couleur.h"
#include "maininterface.h"
#include "traitement.h"

namespace {

constexpr int kW = 40, kH = 30;

// A picture with every kind of pixel: gradients in all three channels, a
// grey ramp on the first row and black in a corner; alpha varies.
std::vector<unsigned char> makePicture() {
    std::vector<unsigned char> px(kW * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            unsigned char* p = px.data() + (y * kW + x) * 4;
            p[0] = static_cast<unsigned char>(x * 6);
            p[1] = static_cast<unsigned char>(y * 8);
            p[2] = static_cast<unsigned char>(255 - x * 3 - y * 2);
            p[3] = static_cast<unsigned char>(200 + (x + y) % 50);
            if (y == 0)
                p[0] = p[1] = p[2] = static_cast<unsigned char>(x * 6);
        }
    std::memset(px.data() + ((kH - 1) * kW + kW - 1) * 4, 0, 3);
    return px;
}

// Mask of the rectangle [x0, x1) x [y0, y1).
std::vector<PixelBW> rectangle(int x0, int y0, int x1, int y1) {
    std::vector<PixelBW> mask(kW * kH, PixelBW{0, 0});
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            mask[y * kW + x].alpha = 128;
    return mask;
}

using Pixels = std::vector<unsigned char>;

class Panels : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (Xvfb) and DISPLAY";
        fl_open_display();
        ui = std::make_unique<MainInterface>(0, nullptr);
        ui->mainWindow->show();
        settle();
    }
    void TearDown() override {
        ui.reset();
        settle();
    }

    static void settle() {
        for (int i = 0; i < 5; ++i)
            Fl::wait(0.01);
    }

    // Installs the test picture (as a paste would, without a file) and
    // selects `mask`.
    void load(const std::vector<PixelBW>& mask) {
        Pixels px = makePicture();
        ImageData picture{kW, kH, px.data()};
        ui->setData(&picture);
        region = mask;
        select(region);
        ui->setModified(false);
    }
    // Opens a panel with its button, then selects the test's region (again,
    // when a panel was open before: the selection is kept across panels).
    void open(Fl_Button* button) {
        click(button);
        select(region);
    }
    void select(const std::vector<PixelBW>& mask) { ui->scrollImage->canvas->setSelection(mask.data()); }

    Pixels working() {
        const ImageData* d = ui->scrollImage->getData();
        return Pixels(d->pixels, d->pixels + d->width * d->height * 4);
    }
    Pixels base() {
        const ImageData* d = ui->getMainImage();
        return Pixels(d->pixels, d->pixels + d->width * d->height * 4);
    }
    bool nothingSelected() {
        const PixelBW* m = ui->scrollImage->getSelection();
        for (int i = 0; i < kW * kH; ++i)
            if (m[i].alpha != 0)
                return false;
        return true;
    }

    // What the working image must hold after `adjust` over the current
    // selection, starting from `start` and recomputing from the base image.
    Pixels expected(const Pixels& start,
                    const std::function<void(const ImageData&, const PixelBW*, ImageData&)>& adjust) {
        Pixels from = base(), to = start;
        ImageData b{kW, kH, from.data()}, w{kW, kH, to.data()};
        adjust(b, ui->scrollImage->getSelection(), w);
        return to;
    }
    LuminanceSettings luminanceNow() {
        return {ui->brillanceSlider1->value(), ui->brillanceSlider2->value(), ui->brillanceSlider3->value()};
    }
    ColorationSettings colorationNow() {
        return {ui->teinteSlider1->value(), ui->saturationSlider1->value()};
    }

    // A press, a drag and a release at (x, y), in the coordinates of the
    // widget's window.
    static void pressDragRelease(Fl_Widget* w, int x, int y, bool release = true) {
        Fl::e_x = x;
        Fl::e_y = y;
        Fl::e_keysym = FL_Button + 1;
        Fl::e_state = FL_BUTTON1;
        w->handle(FL_PUSH);
        w->handle(FL_DRAG);
        Fl::e_state = 0;
        if (release)
            w->handle(FL_RELEASE);
    }
    static void click(Fl_Widget* w) { pressDragRelease(w, w->x() + w->w() / 2, w->y() + w->h() / 2); }

    // Replaces the text of a spinner by typing `text` and Enter.
    static void type(Fl_Spinner* spinner, const char* text) {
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
    }

    std::unique_ptr<MainInterface> ui;
    std::vector<PixelBW> region;
};

TEST_F(Panels, BrightnessSliderAndSpinnerMirrorAndRecomputeFromTheBase) {
    load(rectangle(5, 5, 25, 20));
    open(ui->boutonBrillance);
    ASSERT_TRUE(ui->brillanceWindow->shown());
    const Pixels original = working();
    Fl_Slider* slider = ui->brillanceSlider1;

    // Nothing happens while the slider is held.
    pressDragRelease(slider, slider->x() + slider->w() * 3 / 4, slider->y() + slider->h() / 2, false);
    EXPECT_EQ(ui->brillanceSpinner1->value(), 0);
    EXPECT_EQ(working(), original);
    slider->handle(FL_RELEASE);

    EXPECT_NEAR(slider->value(), 0.5, 0.1);
    EXPECT_EQ(ui->brillanceSpinner1->value(), slider->value());
    const Pixels brightened =
        expected(original, [&](auto& b, auto* m, auto& w) { adjustLuminance(b, m, w, luminanceNow()); });
    EXPECT_EQ(working(), brightened);
    EXPECT_NE(working(), original);
    EXPECT_TRUE(ui->getModified());

    type(ui->brillanceSpinner1, "-0.25");
    EXPECT_DOUBLE_EQ(ui->brillanceSpinner1->value(), -0.25);
    EXPECT_DOUBLE_EQ(slider->value(), -0.25);
    EXPECT_EQ(working(), expected(original, [](auto& b, auto* m, auto& w) {
                  adjustLuminance(b, m, w, {-0.25, 0, 0});
              }));
    EXPECT_EQ(base(), original);
}

TEST_F(Panels, DialSetsTheHueSpinnerAndSliderAndRecolours) {
    load(rectangle(0, 0, kW, kH / 2));
    open(ui->boutonColoration);
    type(ui->saturationSpinner1, "80");
    ASSERT_EQ(ui->saturationSlider1->value(), 80);
    const Pixels before = working();

    // The dial runs from 45 degrees (0) to 315 degrees (359), clockwise from
    // straight down; 120 sits at about 135 degrees, up and to the left.
    Fl_Dial* dial = ui->teinteDial1;
    const double angle = (45 + 270 * 120 / 359.0) * M_PI / 180;
    const int cx = dial->x() + dial->w() / 2, cy = dial->y() + dial->h() / 2;
    pressDragRelease(dial, cx - static_cast<int>(std::lround(60 * std::sin(angle))),
                     cy + static_cast<int>(std::lround(60 * std::cos(angle))));
    EXPECT_NEAR(dial->value(), 120, 2);
    EXPECT_EQ(ui->teinteSpinner1->value(), dial->value());
    EXPECT_EQ(ui->teinteSlider1->value(), dial->value());
    EXPECT_EQ(working(), expected(before, [&](auto& b, auto* m, auto& w) {
                  adjustColoration(b, m, w, colorationNow());
              }));
    EXPECT_NE(working(), before);
}

// Every mirror callback copies into the right partners and runs its panel's
// adjustment: a table over all of them, fired through the widgets.
TEST_F(Panels, EveryMirrorCopiesIntoItsPartnersAndRunsItsAdjustment) {
    struct Row {
        const char* name;
        std::function<void(double)> set; // the control that fires
        Fl_Widget* source;
        std::vector<std::function<double()>> partners;
        Fl_Window* panel;
        double v;
    };
    MainInterface* m = nullptr;
    load(rectangle(3, 3, 30, 25));
    m = ui.get();
    auto slider = [](Fl_Valuator* s) { return std::function<void(double)>([s](double v) { s->value(v); }); };
    auto spinner = [](Fl_Spinner* s) { return std::function<void(double)>([s](double v) { s->value(v); }); };
    auto of = [](auto* w) { return std::function<double()>([w] { return w->value(); }); };
    const std::vector<Row> rows = {
        {"brillance1",
         slider(m->brillanceSlider1),
         m->brillanceSlider1,
         {of(m->brillanceSpinner1)},
         m->brillanceWindow,
         0.31},
        {"brillance2",
         slider(m->brillanceSlider2),
         m->brillanceSlider2,
         {of(m->brillanceSpinner2)},
         m->brillanceWindow,
         -0.4},
        {"brillance3",
         slider(m->brillanceSlider3),
         m->brillanceSlider3,
         {of(m->brillanceSpinner3)},
         m->brillanceWindow,
         0.77},
        {"brillanceSpinner1",
         spinner(m->brillanceSpinner1),
         m->brillanceSpinner1,
         {of(m->brillanceSlider1)},
         m->brillanceWindow,
         -0.12},
        {"brillanceSpinner2",
         spinner(m->brillanceSpinner2),
         m->brillanceSpinner2,
         {of(m->brillanceSlider2)},
         m->brillanceWindow,
         0.2},
        {"brillanceSpinner3",
         spinner(m->brillanceSpinner3),
         m->brillanceSpinner3,
         {of(m->brillanceSlider3)},
         m->brillanceWindow,
         -0.6},
        {"rougeSlider1",
         slider(m->rougeSlider1),
         m->rougeSlider1,
         {of(m->rougeSpinner1)},
         m->balanceWindow,
         0.5},
        {"vertSlider1",
         slider(m->vertSlider1),
         m->vertSlider1,
         {of(m->vertSpinner1)},
         m->balanceWindow,
         -0.3},
        {"bleuSlider1",
         slider(m->bleuSlider1),
         m->bleuSlider1,
         {of(m->bleuSpinner1)},
         m->balanceWindow,
         0.15},
        {"rougeSlider2",
         slider(m->rougeSlider2),
         m->rougeSlider2,
         {of(m->rougeSpinner2)},
         m->balanceWindow,
         -0.7},
        {"vertSlider2", slider(m->vertSlider2), m->vertSlider2, {of(m->vertSpinner2)}, m->balanceWindow, 0.9},
        {"bleuSlider2",
         slider(m->bleuSlider2),
         m->bleuSlider2,
         {of(m->bleuSpinner2)},
         m->balanceWindow,
         0.33},
        {"rougeSpinner1",
         spinner(m->rougeSpinner1),
         m->rougeSpinner1,
         {of(m->rougeSlider1)},
         m->balanceWindow,
         -0.21},
        {"vertSpinner1",
         spinner(m->vertSpinner1),
         m->vertSpinner1,
         {of(m->vertSlider1)},
         m->balanceWindow,
         0.44},
        {"bleuSpinner1",
         spinner(m->bleuSpinner1),
         m->bleuSpinner1,
         {of(m->bleuSlider1)},
         m->balanceWindow,
         -0.55},
        {"rougeSpinner2",
         spinner(m->rougeSpinner2),
         m->rougeSpinner2,
         {of(m->rougeSlider2)},
         m->balanceWindow,
         0.66},
        {"vertSpinner2",
         spinner(m->vertSpinner2),
         m->vertSpinner2,
         {of(m->vertSlider2)},
         m->balanceWindow,
         -0.08},
        {"bleuSpinner2",
         spinner(m->bleuSpinner2),
         m->bleuSpinner2,
         {of(m->bleuSlider2)},
         m->balanceWindow,
         0.99},
        {"teinteSlider2",
         slider(m->teinteSlider2),
         m->teinteSlider2,
         {of(m->teinteSpinner2)},
         m->teinteWindow,
         0.5},
        {"saturationSlider2",
         slider(m->saturationSlider2),
         m->saturationSlider2,
         {of(m->saturationSpinner2)},
         m->teinteWindow,
         -0.35},
        {"teinteSpinner2",
         spinner(m->teinteSpinner2),
         m->teinteSpinner2,
         {of(m->teinteSlider2)},
         m->teinteWindow,
         -0.9},
        {"saturationSpinner2",
         spinner(m->saturationSpinner2),
         m->saturationSpinner2,
         {of(m->saturationSlider2)},
         m->teinteWindow,
         0.6},
        {"teinte1",
         slider(m->teinteSlider1),
         m->teinteSlider1,
         {of(m->teinteSpinner1), of(m->teinteDial1)},
         m->colorationWindow,
         200},
        {"teinteDial1",
         slider(m->teinteDial1),
         m->teinteDial1,
         {of(m->teinteSpinner1), of(m->teinteSlider1)},
         m->colorationWindow,
         45},
        {"teinteSpinner1",
         spinner(m->teinteSpinner1),
         m->teinteSpinner1,
         {of(m->teinteSlider1), of(m->teinteDial1)},
         m->colorationWindow,
         300},
        {"saturation1",
         slider(m->saturationSlider1),
         m->saturationSlider1,
         {of(m->saturationSpinner1)},
         m->colorationWindow,
         70},
        {"saturationSpinner1",
         spinner(m->saturationSpinner1),
         m->saturationSpinner1,
         {of(m->saturationSlider1)},
         m->colorationWindow,
         40},
    };
    for (const Row& row : rows) {
        const Pixels start = working();
        ui->setModified(false);
        row.set(row.v);
        row.source->do_callback();
        for (const auto& partner : row.partners)
            EXPECT_EQ(partner(), row.v) << row.name;
        const BalanceSettings balance{
            {m->rougeSlider1->value(), m->vertSlider1->value(), m->bleuSlider1->value()},
            {m->rougeSlider2->value(), m->vertSlider2->value(), m->bleuSlider2->value()}};
        const TeinteSettings teinte{m->teinteSlider2->value(), m->saturationSlider2->value()};
        Pixels want;
        if (row.panel == m->brillanceWindow)
            want =
                expected(start, [&](auto& b, auto* k, auto& w) { adjustLuminance(b, k, w, luminanceNow()); });
        else if (row.panel == m->balanceWindow)
            want = expected(start, [&](auto& b, auto* k, auto& w) { adjustBalance(b, k, w, balance); });
        else if (row.panel == m->teinteWindow)
            want = expected(start, [&](auto& b, auto* k, auto& w) { adjustTeinte(b, k, w, teinte); });
        else
            want = expected(start,
                            [&](auto& b, auto* k, auto& w) { adjustColoration(b, k, w, colorationNow()); });
        EXPECT_EQ(working(), want) << row.name;
        // Modified exactly when the picture differs from the one marked saved.
        EXPECT_EQ(ui->getModified(), working() != start) << row.name;
    }
}

TEST_F(Panels, OpeningAPanelCommitsTheWorkingImageAndZeroesItsControls) {
    load(rectangle(0, 0, 20, 20));
    open(ui->boutonColoration);
    type(ui->teinteSpinner1, "240");
    type(ui->saturationSpinner1, "90");
    const Pixels coloured = working();
    ASSERT_NE(coloured, base());

    ui->brillanceSlider2->value(0.4); // left over from an earlier visit
    ui->brillanceSpinner2->value(0.4);
    click(ui->boutonBrillance);
    EXPECT_TRUE(ui->brillanceWindow->shown());
    EXPECT_FALSE(ui->colorationWindow->shown());
    EXPECT_EQ(base(), coloured);
    EXPECT_EQ(working(), coloured);
    EXPECT_TRUE(std::equal(region.begin(), region.end(), ui->scrollImage->getSelection(),
                           [](PixelBW a, PixelBW b) { return a.alpha == b.alpha; }))
        << "another panel keeps the selection";
    EXPECT_EQ(ui->brillanceSlider2->value(), 0);
    EXPECT_EQ(ui->brillanceSpinner2->value(), 0);

    // Back to Coloring: the hue is kept, the saturation starts again at 0.
    click(ui->boutonColoration);
    EXPECT_TRUE(ui->colorationWindow->shown());
    EXPECT_FALSE(ui->brillanceWindow->shown());
    EXPECT_EQ(ui->teinteSlider1->value(), 240);
    EXPECT_EQ(ui->teinteDial1->value(), 240);
    EXPECT_EQ(ui->teinteSpinner1->value(), 240);
    EXPECT_EQ(ui->saturationSlider1->value(), 0);
    EXPECT_EQ(ui->saturationSpinner1->value(), 0);
}

TEST_F(Panels, PressingTheShownPanelsButtonKeepsItsAdjustment) {
    load(rectangle(10, 10, 30, 30));
    open(ui->boutonTeinte);
    type(ui->teinteSpinner2, "0.5");
    const Pixels adjusted = working();
    ASSERT_NE(adjusted, base());
    click(ui->boutonTeinte);
    EXPECT_EQ(base(), adjusted);
    EXPECT_EQ(ui->teinteSlider2->value(), 0);
    EXPECT_EQ(ui->teinteSpinner2->value(), 0);
}

TEST_F(Panels, AcceptThenResetRestoresTheAcceptedImage) {
    load(rectangle(0, 0, 15, 15));
    const Pixels original = base();
    open(ui->boutonBalance);
    type(ui->rougeSpinner1, "0.5");
    const Pixels accepted = working();
    click(ui->boutonAccept);
    EXPECT_EQ(base(), accepted);
    EXPECT_TRUE(nothingSelected());
    // The accepted picture holds the change: the controls are at rest.
    EXPECT_EQ(ui->rougeSlider1->value(), 0);
    EXPECT_EQ(ui->rougeSpinner1->value(), 0);

    select(rectangle(10, 10, 40, 30));
    type(ui->bleuSpinner2, "-0.8");
    ASSERT_NE(working(), accepted);
    ui->setModified(false);
    click(ui->boutonReset);
    EXPECT_EQ(working(), accepted);
    EXPECT_NE(working(), original);
    EXPECT_FALSE(nothingSelected()) << "Reset keeps the selection";
    EXPECT_EQ(ui->scrollImage->getSelection()[10 * kW + 39].alpha, 128);
    EXPECT_EQ(ui->scrollImage->getSelection()[0].alpha, 0);
    EXPECT_EQ(ui->rougeSlider1->value(), 0);
    EXPECT_EQ(ui->bleuSpinner2->value(), 0);
    // The picture marked saved had the change; the reset one has not.
    EXPECT_TRUE(ui->getModified());
}

// After a new selection the first adjustment stays, the second region gets
// the same settings, and Reset removes both, outside any selection too.
TEST_F(Panels, NewSelectionKeepsAdjustedPixelsUntilReset) {
    load(rectangle(0, 0, 10, 10));
    const Pixels original = base();
    open(ui->boutonBrillance);
    type(ui->brillanceSpinner1, "0.6");
    const Pixels first = working();
    click(ui->boutonNewSelection);
    EXPECT_TRUE(nothingSelected());
    EXPECT_EQ(working(), first);
    EXPECT_EQ(base(), original);

    select(rectangle(20, 10, 30, 20));
    ui->scrollImage->canvas->handle(FL_LEAVE); // the pointer leaves the canvas
    const Pixels both = working();
    EXPECT_EQ(both, expected(first, [](auto& b, auto* m, auto& w) {
                  adjustLuminance(b, m, w, {0.6, 0, 0});
              }));
    EXPECT_NE(both, first);

    click(ui->boutonReset);
    EXPECT_EQ(working(), original);
    EXPECT_EQ(ui->brillanceSlider1->value(), 0);
}

// Should two panels ever be shown, the document's pending adjustment (the
// panel opened last) is the one the pointer leaving the canvas applies; the
// colouring accepted when Brightness/Contrast opened is at rest.
TEST_F(Panels, TwoShownPanelsBrightnessComesFirst) {
    load(rectangle(5, 5, 35, 25));
    open(ui->boutonColoration);
    type(ui->saturationSpinner1, "50");
    open(ui->boutonBrillance);
    ui->colorationWindow->show();
    type(ui->brillanceSpinner3, "0.5");
    ASSERT_TRUE(ui->brillanceWindow->shown() && ui->colorationWindow->shown());

    select(rectangle(0, 0, 5, 5));
    const Pixels start = working();
    ui->scrollImage->canvas->handle(FL_LEAVE);
    EXPECT_EQ(working(), expected(start, [](auto& b, auto* m, auto& w) {
                  adjustLuminance(b, m, w, {0, 0, 0.5});
              }));

    click(ui->boutonReset);
    EXPECT_EQ(ui->brillanceSlider3->value(), 0);
    EXPECT_EQ(ui->brillanceSpinner3->value(), 0);
    EXPECT_EQ(ui->saturationSlider1->value(), 0);
    EXPECT_EQ(ui->saturationSpinner1->value(), 0);
}

TEST_F(Panels, PointerLeavingRunsColouringWhenNoPanelIsShown) {
    load(rectangle(0, 0, kW / 2, kH));
    type(ui->teinteSpinner1, "100");
    type(ui->saturationSpinner1, "100");
    select(rectangle(0, 0, kW, kH));
    const Pixels start = working();
    ui->scrollImage->canvas->handle(FL_LEAVE);
    EXPECT_EQ(working(), expected(start, [](auto& b, auto* m, auto& w) {
                  adjustColoration(b, m, w, {100, 100});
              }));
    EXPECT_TRUE(ui->getModified());
}

// The pointer leaving the canvas applies the shown panel to the selection
// only once one of its controls has moved since the panel was shown, or
// since the last "Accept" or "Reset": untouched settings (saturation 0 after
// a load) must not turn a fresh outline grey.
TEST_F(Panels, LeavingTheCanvasAppliesThePanelOnlyOnceAControlMoved) {
    load(rectangle(0, 0, kW / 2, kH));
    const Pixels original = working();
    ui->scrollImage->canvas->handle(FL_LEAVE);
    EXPECT_EQ(working(), original);
    EXPECT_FALSE(ui->getModified());

    open(ui->boutonBrillance);
    ui->scrollImage->canvas->handle(FL_LEAVE);
    EXPECT_EQ(working(), original);

    type(ui->brillanceSpinner1, "0.5");
    const Pixels once = working();
    ASSERT_NE(once, original);
    // The selection moves to the right half: the left half, taken out of
    // it, goes back to the accepted picture, and the leave gives the right
    // half the pending change.
    select(rectangle(kW / 2, 0, kW, kH));
    ui->scrollImage->canvas->handle(FL_LEAVE);
    EXPECT_EQ(working(), expected(original, [](auto& b, auto* m, auto& w) {
                  adjustLuminance(b, m, w, {0.5, 0, 0});
              }));

    // After "Accept" and after "Reset" the controls count as untouched again.
    const std::pair<Fl_Button*, const char*> steps[] = {{ui->boutonAccept, "0.3"}, {ui->boutonReset, "0.4"}};
    for (const auto& [b, value] : steps) {
        type(ui->brillanceSpinner1, value);
        ASSERT_TRUE(ui->getPanelMoved());
        click(b);
        select(rectangle(0, 0, kW, kH));
        const Pixels before = working();
        ui->scrollImage->canvas->handle(FL_LEAVE);
        EXPECT_EQ(working(), before) << b->label();
    }
}

// Only an adjustment that changes a pixel marks the document modified:
// settings at rest leave every pixel as it was, with nothing selected or
// with a selection, and so does a setting the picture cannot show (more
// brightness on a white picture).
TEST_F(Panels, AnAdjustmentThatChangesNoPixelLeavesTheDocumentUnmodified) {
    load(rectangle(0, 0, 0, 0));
    const Pixels start = working();
    ui->brillanceSlider1->value(0);
    luminanceChange(ui.get());
    EXPECT_EQ(working(), start);
    EXPECT_FALSE(ui->getModified());

    select(rectangle(0, 0, kW, kH));
    luminanceChange(ui.get());
    EXPECT_EQ(working(), start);
    EXPECT_FALSE(ui->getModified());

    ui->brillanceSlider1->value(0.5);
    luminanceChange(ui.get());
    EXPECT_NE(working(), start);
    EXPECT_TRUE(ui->getModified());

    Pixels white(kW * kH * 4, 255);
    ImageData picture{kW, kH, white.data()};
    ui->setData(&picture);
    ui->setModified(false);
    luminanceChange(ui.get());
    EXPECT_EQ(working(), white);
    EXPECT_FALSE(ui->getModified());
}

namespace {

// A control of each panel, and where the tests drag it (a fraction of the
// slider's length).
struct PanelDrag {
    const char* name;
    Fl_Button* MainInterface::*button;
    Fl_Slider* MainInterface::*slider;
    double at;
};
const PanelDrag kPanelDrags[] = {
    {"brightness", &MainInterface::boutonBrillance, &MainInterface::brillanceSlider1, 0.8},
    {"balance red intensity", &MainInterface::boutonBalance, &MainInterface::rougeSlider2, 0.7},
    {"hue correction", &MainInterface::boutonTeinte, &MainInterface::teinteSlider2, 0.35},
    {"colouring saturation", &MainInterface::boutonColoration, &MainInterface::saturationSlider1, 0.6},
};

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

// With nothing selected each panel adjusts the whole picture, exactly as
// with every pixel selected: the same bytes as "Select all" and then the
// same drag. The status line says so while nothing is selected.
TEST_F(Panels, WithNothingSelectedEachPanelAdjustsTheWholePicture) {
    load(rectangle(0, 0, 0, 0));
    const std::vector<PixelBW> all(kW * kH, PixelBW{0, 1});
    for (const PanelDrag& c : kPanelDrags) {
        SCOPED_TRACE(c.name);
        click(ui.get()->*c.button);
        Fl_Slider* slider = ui.get()->*c.slider;
        ASSERT_TRUE(slider->window()->shown());
        const Pixels start = base();
        EXPECT_TRUE(endsWith(ui->statusLine->value(), "   Whole picture")) << ui->statusLine->value();

        pressDragRelease(slider, slider->x() + static_cast<int>(slider->w() * c.at),
                         slider->y() + slider->h() / 2);
        ASSERT_NE(slider->value(), 0);
        const Pixels whole = working();
        // Every pixel's colour is recomputed: the kernel over a mask that
        // selects them all.
        Pixels from = start, expected = start;
        ImageData b{kW, kH, from.data()}, w{kW, kH, expected.data()};
        if (c.slider == &MainInterface::brillanceSlider1)
            adjustLuminance(b, all.data(), w, luminanceNow());
        else if (c.slider == &MainInterface::saturationSlider1)
            adjustColoration(b, all.data(), w, colorationNow());
        else if (c.slider == &MainInterface::teinteSlider2)
            adjustTeinte(b, all.data(), w, {ui->teinteSlider2->value(), ui->saturationSlider2->value()});
        else
            adjustBalance(b, all.data(), w, {{0, 0, 0}, {ui->rougeSlider2->value(), 0, 0}});
        EXPECT_EQ(whole, expected);
        EXPECT_NE(whole, start);
        EXPECT_TRUE(ui->getModified());

        // "Reset", "Select all", the same drag: the same bytes.
        click(ui->boutonReset);
        EXPECT_EQ(working(), start);
        click(ui->boutonToutSelectionner);
        EXPECT_FALSE(endsWith(ui->statusLine->value(), "Whole picture")) << ui->statusLine->value();
        pressDragRelease(slider, slider->x() + static_cast<int>(slider->w() * c.at),
                         slider->y() + slider->h() / 2);
        EXPECT_EQ(working(), whole);
        click(ui->boutonDeselect);
        EXPECT_TRUE(endsWith(ui->statusLine->value(), "   Whole picture")) << ui->statusLine->value();
    }
}

// A selection made and then taken away again with the right button is
// nothing selected: the status line says "Whole picture" again and the
// adjustment takes the whole picture.
TEST_F(Panels, ASelectionTakenAwayAgainIsNothingSelected) {
    load(rectangle(0, 0, 0, 0));
    open(ui->boutonBrillance);
    click(ui->boutonWand);
    ImageWidget* canvas = ui->scrollImage->canvas;
    ASSERT_EQ(canvas->getSelectionMode(), SELECT_WAND);
    const double zoom = canvas->getZoomFacteur();
    auto clickPicture = [&](int ix, int iy, int button) {
        Fl::e_x = canvas->x() + canvas->getMarginX() + static_cast<int>((ix + 0.5) * zoom);
        Fl::e_y = canvas->y() + canvas->getMarginY() + static_cast<int>((iy + 0.5) * zoom);
        Fl::e_keysym = FL_Button + button;
        Fl::e_state = button == FL_RIGHT_MOUSE ? FL_BUTTON3 : FL_BUTTON1;
        Fl::e_clicks = 0;
        canvas->handle(FL_PUSH);
        Fl::e_state = 0;
        canvas->handle(FL_RELEASE);
    };
    EXPECT_TRUE(endsWith(ui->statusLine->value(), "   Whole picture")) << ui->statusLine->value();
    clickPicture(20, 15, FL_LEFT_MOUSE);
    ASSERT_FALSE(nothingSelected());
    EXPECT_FALSE(endsWith(ui->statusLine->value(), "Whole picture")) << ui->statusLine->value();
    clickPicture(20, 15, FL_RIGHT_MOUSE);
    ASSERT_TRUE(nothingSelected());
    EXPECT_TRUE(endsWith(ui->statusLine->value(), "   Whole picture")) << ui->statusLine->value();

    const Pixels start = working();
    Fl_Slider* slider = ui->brillanceSlider1;
    pressDragRelease(slider, slider->x() + slider->w() / 4, slider->y() + slider->h() / 2);
    const Pixels after = working();
    // Darker everywhere a pixel had any colour to lose.
    for (int i = 0; i < kW * kH; ++i) {
        if (start[i * 4] | start[i * 4 + 1] | start[i * 4 + 2]) {
            ASSERT_NE(std::memcmp(&after[i * 4], &start[i * 4], 3), 0) << "pixel " << i;
        }
    }
}

TEST_F(Panels, WithoutAnImageNothingHappens) {
    for (Fl_Button* b : {ui->boutonBrillance, ui->boutonBalance, ui->boutonTeinte, ui->boutonColoration})
        click(b);
    for (Fl_Window* w : {ui->brillanceWindow, ui->balanceWindow, ui->teinteWindow, ui->colorationWindow})
        EXPECT_FALSE(w->shown());
    click(ui->boutonAccept);
    click(ui->boutonReset);
    click(ui->boutonNewSelection);
    ui->scrollImage->canvas->handle(FL_LEAVE);
    // The mirrors still work; the adjustment returns at once.
    ui->brillanceSpinner1->value(0.3);
    ui->brillanceSpinner1->do_callback();
    EXPECT_EQ(ui->brillanceSlider1->value(), 0.3);
    EXPECT_FALSE(ui->getModified());
    EXPECT_EQ(ui->getMainImage()->pixels, nullptr);
}

} // namespace
