// A new user's first minutes with a pending adjustment, in the program's
// window with events dispatched by the toolkit as the server would deliver
// them: each case once recoloured pixels nobody asked to change (a second
// application after a save, the whole picture after "New selection", a
// region taken away that stayed recoloured, the accepted picture adjusted
// again after "Accept", Coloring's rest greying a picture, a control back
// at rest that still counted as a change).
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "callback.h"
#include "dialog_support.h"
#include "fichier.h"
#include "gui_support.h"
#include "maininterface.h"
#include "scratch_support.h"
#include "traitement.h"
#include "workprogress.h"

namespace {

constexpr int kW = 400, kH = 300;
// Red left half, blue right half, a green square across the middle.
constexpr unsigned char kRed[3] = {200, 30, 30}, kBlue[3] = {30, 30, 200}, kGreen[3] = {30, 160, 60};
constexpr int kSquare0 = 150, kSquare1 = 250; // x, 100..200 in y

std::vector<unsigned char> scene() {
    std::vector<unsigned char> px(static_cast<size_t>(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool square = x >= kSquare0 && x < kSquare1 && y >= 100 && y < 200;
            const unsigned char* c = square ? kGreen : x < kW / 2 ? kRed : kBlue;
            unsigned char* p = &px[(static_cast<size_t>(y) * kW + x) * 4];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        }
    return px;
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}
Rgb rgb(const unsigned char* c) { return {c[0], c[1], c[2]}; }

class Scenario : public ::testing::Test {
  protected:
    void SetUp() override {
        requireDisplay();
        ui = std::make_unique<MainInterface>(0, nullptr);
        ui->mainWindow->show();
        pump();
        open("scene.png");
    }
    void TearDown() override {
        ui.reset();
        pump();
    }

    // Writes the scene to `name` and opens it as the command line and a
    // drop do, then shows it at 100 %.
    void open(const std::string& name) {
        std::vector<unsigned char> px = scene();
        ImageData d{kW, kH, px.data()};
        path = dir.file(name);
        ASSERT_EQ(savingPNG(path.c_str(), &d), 1);
        ASSERT_TRUE(openImagePath(ui.get(), path.c_str()));
        zoom100Cb(nullptr, ui.get());
        pump();
    }

    ImageWidget* canvas() { return ui->scrollImage->canvas; }
    // Window position of picture pixel (x, y) at 100 %.
    int wx(int x) { return canvas()->x() + canvas()->getMarginX() + x; }
    int wy(int y) { return canvas()->y() + canvas()->getMarginY() + y; }

    // One pointer event at window position (x, y), dispatched by the toolkit.
    void mouse(int event, int x, int y, int button = FL_LEFT_MOUSE, int state = 0) {
        Fl::e_x = x;
        Fl::e_y = y;
        Fl::e_x_root = ui->mainWindow->x_root() + x;
        Fl::e_y_root = ui->mainWindow->y_root() + y;
        Fl::e_keysym = FL_Button + button;
        Fl::e_state = state | (event == FL_PUSH || event == FL_DRAG ? FL_BUTTON(button) : 0);
        Fl::e_clicks = 0;
        Fl::e_is_click = 0;
        Fl::handle(event, ui->mainWindow);
        Fl::e_state = 0;
    }
    void click(int x, int y, int button = FL_LEFT_MOUSE) {
        mouse(FL_MOVE, x, y);
        mouse(FL_PUSH, x, y, button);
        mouse(FL_RELEASE, x, y, button);
    }
    void clickPicture(int x, int y, int button = FL_LEFT_MOUSE) { click(wx(x), wy(y), button); }
    void clickWidget(Fl_Widget* w) {
        int x = w->x() + w->w() / 2, y = w->y() + w->h() / 2;
        for (Fl_Window* p = w->window(); p && p != ui->mainWindow; p = p->window()) {
            x += p->x();
            y += p->y();
        }
        click(x, y);
    }
    // The pointer crosses the picture and leaves the canvas for the menu bar.
    void crossAndLeave() {
        for (int x = 5; x < kW; x += 60)
            mouse(FL_MOVE, wx(x), wy(x * kH / kW));
        mouse(FL_MOVE, 700, 15);
        pump();
    }
    // A key as the server delivers it: to the focus first, then as a shortcut.
    void key(int keysym, const char* text, int state = 0) {
        static char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%s", text);
        Fl::e_keysym = keysym;
        Fl::e_text = buffer;
        Fl::e_length = static_cast<int>(std::strlen(buffer));
        Fl::e_state = state;
        Fl::handle(FL_KEYBOARD, ui->mainWindow);
        Fl::e_state = 0;
        pump();
    }
    // Replaces a spinner's text by typing `text` and Enter.
    void type(Fl_Spinner* spinner, const char* text) {
        Fl_Input* input = static_cast<Fl_Input*>(spinner->child(0));
        input->take_focus();
        input->position(0, input->size());
        char one[2] = {0, 0};
        for (const char* c = text; *c; ++c) {
            one[0] = *c;
            Fl::e_text = one;
            Fl::e_length = 1;
            Fl::e_keysym = static_cast<unsigned char>(*c);
            Fl::handle(FL_KEYBOARD, ui->mainWindow);
        }
        Fl::e_text = const_cast<char*>("");
        Fl::e_length = 0;
        Fl::e_keysym = FL_Enter;
        Fl::handle(FL_KEYBOARD, ui->mainWindow);
        pump();
    }

    Rgb shown(int x, int y) { return rgb(ui->scrollImage->getData()->pixels + 4 * (y * kW + x)); }
    Rgb inFile(int x, int y) {
        Loaded back;
        if (!loadAnyImageFile(path.c_str(), &back.d) || back.d.width != kW)
            return {-1, -1, -1};
        return rgb(back.d.pixels + 4 * (y * kW + x));
    }
    void save() { key('s', "\x13", FL_CTRL); }

    TempDir dir;
    std::string path;
    std::unique_ptr<MainInterface> ui;
};

const Rgb red{200, 30, 30}, blue{30, 30, 200}, green{30, 160, 60};
// The square with "Brightness" 0.49: each channel + 0.49 * 128, + 0.5.
const Rgb brightened{93, 223, 123};

TEST_F(Scenario, SavingThenCrossingThePictureAppliesNothingTwice) {
    key('w', "w");
    clickPicture(200, 150);
    clickWidget(ui->boutonBrillance);
    type(ui->brillanceSpinner1, "0.49");
    ASSERT_EQ(shown(200, 150), brightened);
    save();
    EXPECT_EQ(inFile(200, 150), brightened);
    EXPECT_FALSE(ui->getModified());

    crossAndLeave();
    EXPECT_EQ(shown(200, 150), brightened);
    EXPECT_EQ(shown(10, 10), red);
    EXPECT_FALSE(ui->getModified());
    // The controls still show what the picture holds over the accepted one.
    EXPECT_EQ(ui->brillanceSpinner1->value(), 0.49);
    save();
    EXPECT_EQ(inFile(200, 150), brightened);
    EXPECT_EQ(inFile(10, 10), red);
}

TEST_F(Scenario, NewSelectionThenCrossingThePictureKeepsTheRestAsItWas) {
    key('f', "f");
    const int around[][2] = {{140, 90}, {260, 90}, {260, 210}, {140, 210}, {140, 92}};
    mouse(FL_PUSH, wx(around[0][0]), wy(around[0][1]));
    for (const auto& p : around)
        mouse(FL_DRAG, wx(p[0]), wy(p[1]));
    mouse(FL_RELEASE, wx(around[4][0]), wy(around[4][1]));
    clickWidget(ui->boutonTeinte);
    type(ui->teinteSpinner2, "-0.86");
    const Rgb square = shown(200, 150);
    ASSERT_NE(square, green);

    for (Fl_Widget* command : {static_cast<Fl_Widget*>(ui->boutonNewSelection), static_cast<Fl_Widget*>(nullptr)}) {
        if (command)
            clickWidget(command);
        else
            key('a', "\x01", FL_CTRL | FL_SHIFT); // "Deselect all"
        crossAndLeave();
        EXPECT_EQ(shown(10, 10), red);
        EXPECT_EQ(shown(390, 290), blue);
        EXPECT_EQ(shown(200, 150), square) << "the adjusted pixels stay";
    }
    save();
    EXPECT_EQ(inFile(10, 10), red);
    EXPECT_EQ(inFile(390, 290), blue);
    EXPECT_EQ(inFile(200, 150), square);
}

TEST_F(Scenario, ARegionTakenAwayGetsItsColoursBack) {
    key('w', "w");
    clickPicture(200, 150);
    clickWidget(ui->boutonTeinte);
    type(ui->teinteSpinner2, "-0.86");
    ASSERT_NE(shown(200, 150), green);
    clickPicture(200, 150, FL_RIGHT_MOUSE); // the wand takes the square away
    EXPECT_EQ(shown(200, 150), green);
    crossAndLeave();
    EXPECT_EQ(shown(10, 10), red);
    EXPECT_EQ(shown(390, 290), blue);
    EXPECT_EQ(shown(200, 150), green);
    EXPECT_FALSE(ui->getModified()) << "the picture is the one opened";
}

TEST_F(Scenario, AfterAcceptTheControlsRestAndAnotherTouchStartsFromTheAcceptedPicture) {
    key('w', "w");
    clickPicture(200, 150);
    clickWidget(ui->boutonBrillance);
    type(ui->brillanceSpinner1, "0.49");
    clickWidget(ui->boutonAccept);
    EXPECT_EQ(ui->brillanceSpinner1->value(), 0);
    EXPECT_EQ(ui->brillanceSlider1->value(), 0);
    EXPECT_EQ(shown(200, 150), brightened);

    // One click on the contrast spinner's up arrow, nothing selected: the
    // whole picture takes contrast 0.01 and nothing else.
    Fl_Widget* up = ui->brillanceSpinner3->child(1);
    clickWidget(up);
    for (int i = 0; i < 10 && ui->brillanceSpinner3->value() == 0; ++i)
        pump();
    ASSERT_NEAR(ui->brillanceSpinner3->value(), 0.01, 1e-9);
    EXPECT_EQ(ui->brillanceSpinner1->value(), 0);
    const auto close = [](Rgb a, Rgb b) {
        return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
    };
    EXPECT_TRUE(close(shown(10, 10), red)) << shown(10, 10);
    EXPECT_TRUE(close(shown(390, 290), blue)) << shown(390, 290);
    EXPECT_TRUE(close(shown(200, 150), brightened)) << shown(200, 150);
}

TEST_F(Scenario, ColoringAtRestChangesNothingAndAnOpenBringsItToRest) {
    // After opening, Coloring is shown at rest: a new selection and a
    // leave change nothing.
    ASSERT_TRUE(ui->colorationWindow->shown());
    key('w', "w");
    clickPicture(200, 150);
    crossAndLeave();
    EXPECT_EQ(shown(10, 10), red);
    EXPECT_EQ(shown(200, 150), green);
    EXPECT_FALSE(ui->getModified());

    // Settings of one picture do not carry over to the next one: the square
    // coloured, accepted and saved, then another picture opened.
    type(ui->saturationSpinner1, "100");
    ASSERT_NE(shown(200, 150), green);
    clickWidget(ui->boutonAccept);
    save();
    ASSERT_FALSE(ui->getModified());
    open("second.png");
    EXPECT_EQ(ui->saturationSlider1->value(), 0);
    EXPECT_EQ(ui->saturationSpinner1->value(), 0);
    clickPicture(200, 150);
    crossAndLeave();
    EXPECT_EQ(shown(200, 150), green);
    // Its first movement applies what both controls then show: saturation
    // 0 turns the square grey, it does not bring the old colour back.
    type(ui->teinteSpinner1, "120");
    const Rgb now = shown(200, 150);
    EXPECT_TRUE(now.r == now.g && now.g == now.b) << now;
    EXPECT_EQ(shown(10, 10), red);
}

TEST_F(Scenario, AControlBackAtRestLeavesNothingToSave) {
    clickWidget(ui->boutonBrillance);
    type(ui->brillanceSpinner1, "0.3");
    ASSERT_TRUE(ui->getModified());
    type(ui->brillanceSpinner1, "0");
    EXPECT_FALSE(ui->getModified());
    EXPECT_FALSE(ui->document().hasUnsavedChanges());
    EXPECT_EQ(shown(10, 10), red);
    // So quitting asks nothing.
    quitterCb(nullptr, ui.get());
    EXPECT_FALSE(ui->mainWindow->shown());
}

} // namespace

namespace {

// A save raced by the pointer: region A adjusted, region B outlined, "Save",
// and the pointer leaves the picture while the file is written. The file
// must be the picture shown when the save began, and the document must not
// claim to be saved once the held leave has changed the picture.
class SaveRace : public ::testing::Test {
  protected:
    static constexpr int W = 3000, H = 2000; // long enough to write that the leave lands during it

    void SetUp() override {
        requireDisplay();
        ui = std::make_unique<MainInterface>(0, nullptr);
        ui->mainWindow->show();
        pump();
        std::vector<unsigned char> px(static_cast<size_t>(W) * H * 4);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool square = x >= 1000 && x < 2000 && y >= 500 && y < 1500;
                const unsigned char* c = square ? kGreen : x < W / 2 ? kRed : kBlue;
                unsigned char* p = &px[(static_cast<size_t>(y) * W + x) * 4];
                std::memcpy(p, c, 3);
                p[3] = 255;
            }
        ImageData d{W, H, px.data()};
        path = dir.file("big.png");
        ASSERT_EQ(savingPNG(path.c_str(), &d), 1);
        ASSERT_TRUE(openImagePath(ui.get(), path.c_str()));
        pump();
    }
    void TearDown() override {
        ui.reset();
        pump();
    }
    void mouse(int event, int x, int y, int button = FL_LEFT_MOUSE) {
        Fl::e_x = x;
        Fl::e_y = y;
        Fl::e_x_root = ui->mainWindow->x_root() + x;
        Fl::e_y_root = ui->mainWindow->y_root() + y;
        Fl::e_keysym = FL_Button + button;
        Fl::e_state = event == FL_PUSH || event == FL_DRAG ? FL_BUTTON(button) : 0;
        Fl::e_clicks = 0;
        Fl::handle(event, ui->mainWindow);
        Fl::e_state = 0;
    }
    // A click on picture pixel (x, y) of the fitted view.
    void clickPicture(int x, int y) {
        ImageWidget* c = ui->scrollImage->canvas;
        const double z = c->getZoomFacteur();
        const int wx = c->x() + c->getMarginX() + static_cast<int>((x + 0.5) * z);
        const int wy = c->y() + c->getMarginY() + static_cast<int>((y + 0.5) * z);
        mouse(FL_MOVE, wx, wy);
        mouse(FL_PUSH, wx, wy);
        mouse(FL_RELEASE, wx, wy);
    }
    Rgb shown(int x, int y) { return rgb(ui->document().workingImage()->pixels + 4 * (static_cast<size_t>(y) * W + x)); }
  public:
    void leave() { mouse(FL_MOVE, 700, 15); }
  protected:
    TempDir dir;
    std::string path;
    std::unique_ptr<MainInterface> ui;
};

struct Race {
    SaveRace* self;
    bool left = false;
};

// Once the save runs, the pointer leaves the canvas.
void leaveWhileWriting(void* data) {
    Race* r = static_cast<Race*>(data);
    if (!workInProgress()) {
        Fl::repeat_timeout(0.005, leaveWhileWriting, data);
        return;
    }
    r->self->leave();
    r->left = true;
}

TEST_F(SaveRace, ALeaveDuringTheWriteWaitsAndTheFileIsThePictureShownAtSave) {
    wandCb(nullptr, ui.get());
    clickPicture(1500, 1000); // A: the square
    voirBrillanceCb(nullptr, ui.get());
    ui->brillanceSpinner1->value(0.49);
    ui->brillanceSpinner1->do_callback();
    ASSERT_EQ(shown(1500, 1000), brightened);
    clickPicture(100, 100); // B: the red half, applied when the pointer leaves
    ASSERT_EQ(shown(100, 100), red);

    Race race{this};
    Fl::add_timeout(0.0, leaveWhileWriting, &race);
    sauverCb(nullptr, ui.get());
    pump(10);
    Fl::remove_timeout(leaveWhileWriting, &race);
    ASSERT_TRUE(race.left) << "the leave did not land during the write";

    Loaded back;
    ASSERT_TRUE(loadAnyImageFile(path.c_str(), &back.d));
    ASSERT_EQ(back.d.width, W);
    const auto at = [&](int x, int y) { return rgb(back.d.pixels + 4 * (static_cast<size_t>(y) * W + x)); };
    // Every row of B as it was when the save began; A adjusted.
    for (int y = 0; y < H; y += 97)
        ASSERT_EQ(at(100, y), red) << "row " << y;
    EXPECT_EQ(at(1500, 1000), brightened);
    // Then the held leave gave B the pending change: the picture is no
    // longer the file's.
    EXPECT_NE(shown(100, 100), red);
    EXPECT_TRUE(ui->getModified());
}

} // namespace
