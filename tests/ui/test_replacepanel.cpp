// The Replace color panel, "Compare" and the pointer's pixel in the status
// line, driven through the real main window with real events (needs an X
// server: run under Xvfb with DISPLAY set).
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Color_Chooser.H>
#include <FL/Fl_Return_Button.H>
#include <FL/x.H>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "callback.h"
#include "maininterface.h"
#include "traitement.h"

namespace {

constexpr int kW = 40, kH = 30;
using Rgb = std::array<int, 3>;

// A red car on grass: columns 0..9 in shadow (90, 12, 14), 10..19 mid-tone
// (200, 30, 30), 20..24 highlight (250, 160, 160); the rest green
// (30, 160, 60).
Rgb carColour(int x) {
    if (x < 10)
        return {90, 12, 14};
    if (x < 20)
        return {200, 30, 30};
    if (x < 25)
        return {250, 160, 160};
    return {30, 160, 60};
}

class ReplaceColorPanel : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (Xvfb) and DISPLAY";
        fl_open_display();
        ui = std::make_unique<MainInterface>(0, nullptr);
        ui->mainWindow->show();
        settle();
        std::vector<unsigned char> px(kW * kH * 4);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const Rgb c = carColour(x);
                unsigned char* p = px.data() + (y * kW + x) * 4;
                p[0] = static_cast<unsigned char>(c[0]);
                p[1] = static_cast<unsigned char>(c[1]);
                p[2] = static_cast<unsigned char>(c[2]);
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
    // Window coordinates of the middle of picture pixel (x, y).
    int eventX(int x) {
        return canvas()->x() + canvas()->getMarginX() + static_cast<int>((x + 0.5) * zoom());
    }
    int eventY(int y) {
        return canvas()->y() + canvas()->getMarginY() + static_cast<int>((y + 0.5) * zoom());
    }
    double zoom() { return canvas()->getZoomFacteur(); }

    static void pointer(int x, int y, int state = 0) {
        Fl::e_x = x;
        Fl::e_y = y;
        Fl::e_x_root = x;
        Fl::e_y_root = y;
        Fl::e_state = state;
    }
    // Press and release at (x, y) in window coordinates.
    static void click(Fl_Widget* w, int x, int y) {
        pointer(x, y, FL_BUTTON1);
        Fl::e_keysym = FL_Button + 1;
        w->handle(FL_PUSH);
        pointer(x, y);
        w->handle(FL_RELEASE);
        settle();
    }
    static void click(Fl_Widget* w) { click(w, w->x() + w->w() / 2, w->y() + w->h() / 2); }
    void clickPicture(int x, int y) { click(canvas(), eventX(x), eventY(y)); }

    // Types `text` and Enter into a text field.
    static void type(Fl_Input* input, const char* text) {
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
        settle();
    }

    Rgb working(int x, int y) {
        const unsigned char* p = ui->document().workingImage()->pixels + (y * kW + x) * 4;
        return {p[0], p[1], p[2]};
    }
    // What the view shows at picture pixel (x, y).
    Rgb shown(int x, int y) {
        const int vx = eventX(x) - canvas()->x(), vy = eventY(y) - canvas()->y();
        const unsigned char* p = canvas()->getZoomPixels() + (vy * canvas()->w() + vx) * 4;
        return {p[0], p[1], p[2]};
    }
    std::vector<double> values() { return ui->document().valuesOf(findAdjustment(kReplaceColor)); }
    Rgb source() {
        const std::vector<double> v = values();
        return {int(v[kReplaceSource]), int(v[kReplaceSource + 1]), int(v[kReplaceSource + 2])};
    }
    Rgb target() {
        const std::vector<double> v = values();
        return {int(v[kReplaceTarget]), int(v[kReplaceTarget + 1]), int(v[kReplaceTarget + 2])};
    }

    // The car's mid-tone picked, #1E5AFF typed: the worked example.
    void recolourTheCar() {
        click(ui->boutonReplace);
        ASSERT_TRUE(ui->replaceWindow->visible());
        click(ui->pickSourceButton);
        ASSERT_TRUE(canvas()->isPicking());
        clickPicture(15, 4);
        type(ui->targetHexInput, "#1E5AFF");
    }

    std::unique_ptr<MainInterface> ui;
};

TEST_F(ReplaceColorPanel, PickedSourceAndTypedTargetRecolourTheCarKeepingItsShading) {
    recolourTheCar();
    EXPECT_EQ(source(), (Rgb{200, 30, 30}));
    EXPECT_FALSE(canvas()->isPicking()) << "one click picks";
    EXPECT_EQ(ui->pickSourceButton->value(), 0);
    EXPECT_EQ(ui->sourceSwatch->color(), fl_rgb_color(200, 30, 30));
    EXPECT_EQ(target(), (Rgb{30, 90, 255}));
    EXPECT_EQ(ui->targetSwatch->color(), fl_rgb_color(30, 90, 255));
    // A target chosen at range 0 brings the range to 50, and the slider shows it.
    EXPECT_EQ(values()[kReplaceRange], 50);
    EXPECT_EQ(ui->rangeSlider->value(), 50);
    // The hand-worked results of the core tests, on every row.
    for (int y : {0, 17, kH - 1}) {
        EXPECT_EQ(working(3, y), (Rgb{0, 42, 157})) << "shadow";
        EXPECT_EQ(working(12, y), (Rgb{30, 90, 255})) << "mid-tone";
        EXPECT_EQ(working(22, y), (Rgb{210, 222, 255})) << "highlight";
        EXPECT_EQ(working(30, y), (Rgb{30, 160, 60})) << "grass";
    }
    EXPECT_EQ(ui->document().baseImage()->pixels[0], 90) << "nothing accepted yet";

    // Text that is not a colour changes nothing and the field shows the target again.
    for (const char* bad : {"#1E5AF", "1E5AFG", "#1E5AFF0", "blue"}) {
        type(ui->targetHexInput, bad);
        EXPECT_EQ(target(), (Rgb{30, 90, 255})) << bad;
        Fl::focus(nullptr);
        ui->showReplaceColors();
        EXPECT_STREQ(ui->targetHexInput->value(), "#1E5AFF") << bad;
    }
    // Without "#", in lower case, with spaces: taken.
    type(ui->targetHexInput, " 1e5aff ");
    EXPECT_EQ(target(), (Rgb{30, 90, 255}));
    type(ui->targetHexInput, "#FFFFFF");
    EXPECT_EQ(target(), (Rgb{255, 255, 255}));
}

// The toolkit's colour chooser, opened by the target swatch: a timer sets
// the chooser's colour and presses its "OK" while the dialog runs.
void answerChooser(void* data) {
    Fl_Window* dialog = Fl::modal();
    if (!dialog) {
        Fl::repeat_timeout(0.05, answerChooser, data);
        return;
    }
    const bool accept = data != nullptr;
    for (int i = 0; i < dialog->children(); ++i) {
        Fl_Widget* child = dialog->child(i);
        if (Fl_Color_Chooser* chooser = dynamic_cast<Fl_Color_Chooser*>(child))
            chooser->rgb(0x1E / 255.0, 0x5A / 255.0, 1.0);
    }
    for (int i = 0; i < dialog->children(); ++i) {
        Fl_Button* button = dynamic_cast<Fl_Button*>(dialog->child(i));
        const bool ok = dynamic_cast<Fl_Return_Button*>(dialog->child(i)) != nullptr;
        if (button && ok == accept) {
            button->do_callback();
            return;
        }
    }
}

TEST_F(ReplaceColorPanel, TargetFromTheColourChooser) {
    click(ui->boutonReplace);
    // "Cancel" keeps the target.
    Fl::add_timeout(0.05, answerChooser, nullptr);
    click(ui->targetSwatch);
    EXPECT_EQ(target(), (Rgb{0, 0, 0}));
    Fl::add_timeout(0.05, answerChooser, ui.get());
    click(ui->targetSwatch);
    EXPECT_EQ(target(), (Rgb{30, 90, 255}));
    EXPECT_STREQ(ui->targetHexInput->value(), "#1E5AFF");
    EXPECT_EQ(values()[kReplaceRange], 50);
}

TEST_F(ReplaceColorPanel, SourceFromTheLastWandClick) {
    click(ui->boutonReplace);
    click(ui->boutonWand);
    clickPicture(22, 5); // the highlight, with the wand
    click(ui->wandSourceButton);
    EXPECT_EQ(source(), (Rgb{250, 160, 160}));
    // A new picture forgets the wand's click: "From wand" then changes nothing.
    std::vector<unsigned char> px(16, 0);
    ImageData other{2, 2, px.data()};
    ui->setData(&other);
    settle();
    const Rgb now = source();
    click(ui->wandSourceButton);
    EXPECT_EQ(source(), now);
}

TEST_F(ReplaceColorPanel, ShowMaskShowsTheWeightsLiveWithoutTouchingThePicture) {
    recolourTheCar();
    const std::vector<unsigned char> before(ui->document().workingImage()->pixels,
                                            ui->document().workingImage()->pixels + kW * kH * 4);
    click(ui->showMaskCheck);
    ASSERT_EQ(ui->showMaskCheck->value(), 1);
    settle();
    // Range 50: shadow, mid-tone and highlight change fully, the grass not.
    EXPECT_EQ(shown(3, 3), (Rgb{255, 255, 255}));
    EXPECT_EQ(shown(22, 3), (Rgb{255, 255, 255}));
    EXPECT_EQ(shown(30, 3), (Rgb{0, 0, 0}));
    // Dragging the range to about 30 shows the new mask at once: the
    // highlight (distance 23.9; at 30, t = 0.796, weight 0.3405) greys, the
    // shadow (12.8, under half) stays white.
    Fl_Slider* s = ui->rangeSlider;
    const int y = s->y() + s->h() / 2;
    auto xOf = [&](double v) {
        return s->x() + Fl::box_dx(s->box()) + static_cast<int>((s->w() - Fl::box_dw(s->box())) * v / 100);
    };
    pointer(xOf(50), y, FL_BUTTON1);
    Fl::e_keysym = FL_Button + 1;
    s->handle(FL_PUSH);
    pointer(xOf(30), y, FL_BUTTON1);
    s->handle(FL_DRAG);
    ASSERT_GT(s->value(), 25);
    ASSERT_LT(s->value(), 40);
    canvas()->redraw();
    settle();
    const double t = 23.879 / s->value(), u = 2 * (1 - t);
    const int grey = static_cast<int>(255 * u * u * (3 - 2 * u) + 0.5);
    EXPECT_EQ(shown(22, 3), (Rgb{grey, grey, grey}));
    EXPECT_EQ(shown(3, 3), (Rgb{255, 255, 255}));
    pointer(xOf(30), y);
    s->handle(FL_RELEASE);
    settle();
    // Released: the document takes the range, the mask stays shown.
    EXPECT_EQ(values()[kReplaceRange], s->value());
    EXPECT_EQ(shown(22, 3), (Rgb{grey, grey, grey}));
    // Mask off: the picture, as the document holds it.
    click(ui->showMaskCheck);
    EXPECT_EQ(shown(22, 3), working(22, 3));
    EXPECT_NE(shown(22, 3), (Rgb{grey, grey, grey}));
    EXPECT_EQ(shown(3, 3), (Rgb{0, 42, 157}));
    // Only the range moved the pixels; the toggle never did.
    click(ui->showMaskCheck);
    s->value(50);
    moveControl(ui.get(), s);
    const std::vector<unsigned char> after(ui->document().workingImage()->pixels,
                                           ui->document().workingImage()->pixels + kW * kH * 4);
    EXPECT_EQ(after, before);
    // Another panel: the mask goes.
    click(ui->boutonTeinte);
    EXPECT_EQ(shown(3, 3), working(3, 3));
}

TEST_F(ReplaceColorPanel, CompareShowsThePictureAsOpenedWhileHeld) {
    recolourTheCar();
    ui->document().accept();
    settle();
    const std::vector<unsigned char> work(ui->document().workingImage()->pixels,
                                          ui->document().workingImage()->pixels + kW * kH * 4);
    ASSERT_EQ(shown(12, 3), (Rgb{30, 90, 255}));
    // The button held down: the picture as it was opened, released: back.
    Fl_Button* b = ui->boutonCompare;
    pointer(b->x() + 5, b->y() + 5, FL_BUTTON1);
    Fl::e_keysym = FL_Button + 1;
    b->handle(FL_PUSH);
    settle();
    EXPECT_TRUE(canvas()->isComparing());
    EXPECT_EQ(shown(12, 3), (Rgb{200, 30, 30}));
    EXPECT_EQ(shown(3, 3), (Rgb{90, 12, 14}));
    EXPECT_EQ(shown(30, 3), (Rgb{30, 160, 60}));
    pointer(b->x() + 5, b->y() + 5);
    b->handle(FL_RELEASE);
    settle();
    EXPECT_FALSE(canvas()->isComparing());
    EXPECT_EQ(shown(12, 3), (Rgb{30, 90, 255}));

    // The backslash key, through the toolkit's dispatch to the window.
    ui->boutonAccept->take_focus();
    Fl::e_keysym = '\\';
    Fl::e_text = const_cast<char*>("\\");
    Fl::e_length = 1;
    Fl::e_state = 0;
    Fl::handle(FL_KEYBOARD, ui->mainWindow);
    settle();
    EXPECT_TRUE(canvas()->isComparing());
    EXPECT_EQ(shown(12, 3), (Rgb{200, 30, 30}));
    // Zooming while held keeps showing the original, at the new zoom.
    zoom200Cb(nullptr, ui.get());
    settle();
    EXPECT_EQ(shown(12, 3), (Rgb{200, 30, 30}));
    // The key's repeat (a release and a press at once) does not end it; a
    // release with no press after it does, a moment later.
    Fl::handle(FL_KEYUP, ui->mainWindow);
    Fl::handle(FL_KEYBOARD, ui->mainWindow);
    settle(20);
    EXPECT_TRUE(canvas()->isComparing());
    Fl::handle(FL_KEYUP, ui->mainWindow);
    settle(20);
    EXPECT_FALSE(canvas()->isComparing());
    EXPECT_EQ(shown(12, 3), (Rgb{30, 90, 255}));
    // A backslash typed into the colour field is text, not "Compare".
    ui->targetHexInput->take_focus();
    Fl::handle(FL_KEYBOARD, ui->mainWindow);
    EXPECT_FALSE(canvas()->isComparing());
    Fl::e_length = 0;

    const std::vector<unsigned char> after(ui->document().workingImage()->pixels,
                                           ui->document().workingImage()->pixels + kW * kH * 4);
    EXPECT_EQ(after, work) << "comparing changes no pixel of the document";
    // A picture of another size has no "before" to show.
    std::vector<unsigned char> px(16, 0);
    ImageData other{2, 2, px.data()};
    ui->document().setWorking(&other);
    settle();
    EXPECT_FALSE(canvas()->setComparing(true));
}

TEST_F(ReplaceColorPanel, StatusLineShowsThePixelUnderThePointer) {
    ui->afficherMessage();
    const std::string plain = ui->statusLine->value();
    pointer(eventX(12), eventY(7));
    canvas()->handle(FL_ENTER); // coming in straight onto the picture
    EXPECT_EQ(std::string(ui->statusLine->value()), plain + "   12, 7: 200,30,30 #C81E1E");
    canvas()->handle(FL_MOVE);
    EXPECT_EQ(std::string(ui->statusLine->value()), plain + "   12, 7: 200,30,30 #C81E1E");
    pointer(eventX(39), eventY(29));
    canvas()->handle(FL_MOVE);
    EXPECT_EQ(std::string(ui->statusLine->value()), plain + "   39, 29: 30,160,60 #1EA03C");
    // In the margin beside the picture, and after leaving: no pixel.
    pointer(canvas()->x() + canvas()->getMarginX() - 2, eventY(5));
    canvas()->handle(FL_MOVE);
    EXPECT_EQ(std::string(ui->statusLine->value()), plain);
    pointer(eventX(12), eventY(7));
    canvas()->handle(FL_MOVE);
    canvas()->handle(FL_LEAVE);
    EXPECT_EQ(std::string(ui->statusLine->value()), plain);
}

} // namespace
