// The history window through the real main window, with real events (needs
// an X server: run under Xvfb with DISPLAY set): the list of steps, the
// picture at a chosen step in the main view, "Edit step" with its panel and
// "Accept" doing the later steps again, "Remove step", and Undo of both.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/x.H>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "callback.h"
#include "historywindow.h"
#include "maininterface.h"

namespace {

constexpr int kW = 40, kH = 30;
using Pixels = std::vector<unsigned char>;
using Rgb = std::array<int, 3>;

// A gradient, so that each adjustment changes every pixel it reaches.
Pixels startPicture() {
    Pixels px(rgbaBytes(kW, kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            unsigned char* p = &px[(static_cast<size_t>(y) * kW + x) * 4];
            p[0] = static_cast<unsigned char>(60 + 4 * x);
            p[1] = static_cast<unsigned char>(40 + 5 * y);
            p[2] = static_cast<unsigned char>(90 + 2 * x + y);
            p[3] = 255;
        }
    return px;
}

Pixels pixelsOf(const ImageData* d) { return Pixels(d->pixels, d->pixels + rgbaBytes(d->width, d->height)); }

// The three steps the tests start from, done on `doc` by its verbs: the box
// (5, 4)..(24, 19) selected, Hue/Saturation `hue`, 0.1 on it and accepted,
// then Brightness/Contrast 0.2 on the whole picture and accepted. `hue` 0:
// the second step left out. The expected pictures come from here.
void threeSteps(Document& doc, double hue) {
    ASSERT_TRUE(doc.beginSelectionEdit());
    for (int y = 4; y < 20; ++y)
        for (int x = 5; x < 25; ++x)
            doc.mask()[y * kW + x].alpha = 255;
    doc.endSelectionEdit();
    if (hue != 0)
        doc.adjust(TeinteSettings{hue, 0.1});
    doc.accept();
    doc.adjust(LuminanceSettings{0.2, 0, 0});
    doc.accept();
}

Pixels expectedAfter(double hue) {
    Document doc;
    Pixels px = startPicture();
    ImageData picture{kW, kH, new unsigned char[px.size()]};
    std::memcpy(picture.pixels, px.data(), px.size());
    EXPECT_TRUE(doc.takePicture(picture));
    threeSteps(doc, hue);
    return pixelsOf(doc.baseImage());
}

class HistoryWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (Xvfb) and DISPLAY";
        fl_open_display();
        ui = std::make_unique<MainInterface>(0, nullptr);
        ui->mainWindow->show();
        settle();
        Pixels px = startPicture();
        ImageData picture{kW, kH, px.data()};
        ui->setData(&picture);
        settle();
        threeSteps(ui->document(), 0.5);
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
    static void pointer(int x, int y, int state = 0) {
        Fl::e_x = Fl::e_x_root = x;
        Fl::e_y = Fl::e_y_root = y;
        Fl::e_state = state;
    }
    static void click(Fl_Widget* w) {
        const int x = w->x() + w->w() / 2, y = w->y() + w->h() / 2;
        pointer(x, y, FL_BUTTON1);
        Fl::e_keysym = FL_Button + 1;
        w->handle(FL_PUSH);
        pointer(x, y);
        w->handle(FL_RELEASE);
        settle();
    }
    // Opens the window from the menu, as the user does.
    HistoryWindow* open() {
        const Fl_Menu_Item* item = ui->menuBar->find_item("Edition/History");
        EXPECT_NE(item, nullptr);
        EXPECT_EQ(item->shortcut(), FL_CTRL + 'h');
        ui->menuBar->picked(item);
        settle();
        EXPECT_NE(ui->historyWindow, nullptr);
        return ui->historyWindow.get();
    }
    // Moves the list's choice with the arrow keys to `line`.
    void chooseLine(HistoryWindow* h, int line) {
        h->list->take_focus();
        while (h->list->value() != line) {
            Fl::e_keysym = h->list->value() > line ? FL_Up : FL_Down;
            Fl::e_state = 0;
            const int before = h->list->value();
            h->list->handle(FL_KEYBOARD);
            settle(1);
            ASSERT_NE(h->list->value(), before);
        }
        settle();
    }
    std::vector<std::string> lines(HistoryWindow* h) {
        std::vector<std::string> out;
        for (int i = 1; i <= h->list->size(); ++i)
            out.push_back(h->list->text(i));
        return out;
    }
    ImageWidget* canvas() { return ui->scrollImage->canvas; }
    // What the view shows at picture pixel (x, y), and what the document holds.
    Rgb shown(int x, int y) {
        const double zoom = canvas()->getZoomFacteur();
        const int vx = canvas()->getMarginX() + static_cast<int>((x + 0.5) * zoom);
        const int vy = canvas()->getMarginY() + static_cast<int>((y + 0.5) * zoom);
        const unsigned char* p = canvas()->getZoomPixels() + (static_cast<size_t>(vy) * canvas()->w() + vx) * 4;
        return {p[0], p[1], p[2]};
    }
    static Rgb at(const Pixels& px, int x, int y) {
        const unsigned char* p = &px[(static_cast<size_t>(y) * kW + x) * 4];
        return {p[0], p[1], p[2]};
    }
    Pixels base() { return pixelsOf(ui->document().baseImage()); }

    std::unique_ptr<MainInterface> ui;
};

} // namespace

TEST_F(HistoryWindowTest, ListsTheStepsAndShowsTheChosenStepsPicture) {
    const Pixels now = base();
    // The picture after each step, for the view to show.
    Document& doc = ui->document();
    std::vector<Pixels> after;
    for (size_t k = 0; k <= 3; ++k) {
        KeptPicture p;
        ASSERT_TRUE(doc.pictureAfter(k, p));
        after.emplace_back(p.pixels.get(), p.pixels.get() + p.bytes());
    }
    ASSERT_EQ(after[0], startPicture());
    ASSERT_EQ(after[3], now);

    HistoryWindow* h = open();
    ASSERT_TRUE(h->window->shown());
    EXPECT_EQ(lines(h), (std::vector<std::string>{
                            "Opened picture", "1. Selection",
                            "2. Hue/Saturation: hue correction +50, saturation +10 \xe2\x80\x94 region of 320 pixels",
                            "3. Brightness/Contrast: brightness +20, intensity 0, contrast 0 \xe2\x80\x94 whole picture"}));
    EXPECT_EQ(h->list->value(), 4); // the current picture
    EXPECT_FALSE(canvas()->showingInstead());

    // Each line shows the picture after its step; the document stays.
    const struct {
        int line;
        size_t steps;
    } cases[] = {{3, 2}, {1, 0}, {2, 1}, {4, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        chooseLine(h, c.line);
        EXPECT_EQ(canvas()->showingInstead(), c.steps < 3);
        for (const auto& p : {std::make_pair(10, 10), std::make_pair(30, 25)})
            EXPECT_EQ(shown(p.first, p.second), at(after[c.steps], p.first, p.second));
        EXPECT_EQ(base(), now);
        EXPECT_EQ(pixelsOf(doc.workingImage()), now);
    }
    // Only adjustment steps can be edited or removed.
    chooseLine(h, 2);
    EXPECT_FALSE(h->editButton->active());
    chooseLine(h, 3);
    EXPECT_TRUE(h->editButton->active());
    EXPECT_TRUE(h->removeButton->active());

    // Closing shows the current picture again.
    click(h->closeButton);
    EXPECT_FALSE(h->window->shown());
    EXPECT_FALSE(canvas()->showingInstead());
    EXPECT_EQ(shown(10, 10), at(now, 10, 10));
}

// "Edit step" reopens Hue/Saturation with the step's values and region on
// the picture before it; a new value and "Accept" give the picture the
// three steps would have made with it, byte for byte; Undo and Redo take
// the edit back and forth as one step.
TEST_F(HistoryWindowTest, EditStepAcceptAndUndo) {
    const Pixels before = base();
    Document& doc = ui->document();
    const size_t actions = doc.historySteps();
    HistoryWindow* h = open();
    chooseLine(h, 3);
    click(h->editButton);
    ASSERT_TRUE(doc.editingStep());
    EXPECT_EQ(doc.editedStep(), 1u);
    EXPECT_TRUE(ui->teinteWindow->visible());
    EXPECT_FALSE(ui->colorationWindow->visible());
    EXPECT_DOUBLE_EQ(ui->teinteSlider2->value(), 0.5);
    EXPECT_DOUBLE_EQ(ui->saturationSlider2->value(), 0.1);
    // The region is the selection again; the picture is the one before the
    // step with the step pending on it.
    EXPECT_EQ(doc.mask()[10 * kW + 10].alpha, 255);
    EXPECT_EQ(doc.mask()[25 * kW + 30].alpha, 0);
    EXPECT_TRUE(doc.modified());
    EXPECT_NE(h->list->text(3), nullptr);
    EXPECT_NE(std::string(h->list->text(3)).find("(editing)"), std::string::npos);

    // The hue moved the way the slider moves it, then "Accept".
    ui->teinteSlider2->value(-0.3);
    ui->teinteSlider2->do_callback();
    settle();
    click(ui->boutonAccept);
    EXPECT_FALSE(doc.editingStep());
    const Pixels edited = expectedAfter(-0.3);
    EXPECT_EQ(base(), edited);
    EXPECT_EQ(pixelsOf(doc.workingImage()), edited);
    EXPECT_NE(edited, before);
    EXPECT_EQ(doc.history().size(), 3u);
    EXPECT_EQ(doc.historySteps(), actions + 1);
    EXPECT_FALSE(doc.hasSelection()); // as after the last step
    EXPECT_NE(std::string(h->list->text(3)).find("hue correction \xe2\x88\x92" "30"), std::string::npos);

    // Ctrl+Z: the edit goes as one step; Ctrl+Shift+Z brings it back.
    undoCb(nullptr, ui.get());
    settle();
    EXPECT_EQ(base(), before);
    EXPECT_NE(std::string(h->list->text(3)).find("hue correction +50"), std::string::npos);
    redoCb(nullptr, ui.get());
    settle();
    EXPECT_EQ(base(), edited);
}

// "Remove step": as if the step had never been done; Undo brings it back.
// Undo while editing leaves the step as it was.
TEST_F(HistoryWindowTest, RemoveStepAndLeavingAnEdit) {
    const Pixels before = base();
    Document& doc = ui->document();
    HistoryWindow* h = open();
    chooseLine(h, 3);
    click(h->removeButton);
    EXPECT_EQ(base(), expectedAfter(0));
    EXPECT_EQ(h->list->size(), 3);
    undoCb(nullptr, ui.get());
    settle();
    EXPECT_EQ(base(), before);
    EXPECT_EQ(h->list->size(), 4);

    // An adjustment pending when "Edit step" is pressed is accepted first,
    // as opening a panel does: its pixels are not lost.
    doc.adjust(ColorationSettings{0.4, 0.5});
    settle();
    const Pixels coloured = pixelsOf(doc.workingImage());
    chooseLine(h, 3);
    click(h->editButton);
    ASSERT_TRUE(doc.editingStep());
    EXPECT_EQ(doc.history().size(), 4u);
    EXPECT_EQ(h->list->size(), 5);
    undoCb(nullptr, ui.get()); // leaves the edit
    settle();
    EXPECT_FALSE(doc.editingStep());
    EXPECT_EQ(base(), coloured);
    EXPECT_EQ(pixelsOf(doc.workingImage()), coloured);
}

// On a large picture the later steps take a while: the progress bar shows
// (after half a second) while they are done again on the worker, and its
// "Cancel" leaves the step being edited as it was before "Accept": the
// document unchanged, the edit still open. "Accept" again finishes it.
TEST(HistoryWindowLong, ReplayShowsTheBarAndCancelKeepsTheEdit) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (Xvfb) and DISPLAY";
    fl_open_display();
    auto ui = std::make_unique<MainInterface>(0, nullptr);
    ui->mainWindow->show();
    const int w = 4000, h = 3000;
    {
        Pixels px(rgbaBytes(w, h));
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = static_cast<unsigned char>(i % 4 == 3 ? 255 : (i * 7) >> 5);
        ImageData picture{w, h, px.data()};
        ui->setData(&picture);
    }
    Document& doc = ui->document();
    for (int i = 0; i < 6; ++i) {
        doc.adjust(TeinteSettings{0.1 * (i + 1), 0.05});
        doc.accept();
    }
    const Pixels accepted = pixelsOf(doc.baseImage());
    ASSERT_TRUE(doc.beginStepEdit(0));
    doc.setAdjustmentValue(0, -0.5);
    const Pixels editing = pixelsOf(doc.workingImage());

    // Watches from the toolkit's timers for the bar, then presses "Cancel".
    struct Watch {
        MainInterface* ui;
        bool barSeen = false;
        std::string label;
        static void tick(void* data) {
            Watch* self = static_cast<Watch*>(data);
            if (!self->ui->progressRow->visible()) {
                Fl::repeat_timeout(0.02, tick, data);
                return;
            }
            self->barSeen = self->ui->progressBar->visible_r();
            self->label = self->ui->progressBar->label() ? self->ui->progressBar->label() : "";
            self->ui->boutonCancelWork->do_callback();
        }
    } watch{ui.get(), false, ""};
    Fl::add_timeout(0.02, Watch::tick, &watch);
    accetBoutonCb(ui->boutonAccept, ui.get());
    Fl::remove_timeout(Watch::tick, &watch);
    EXPECT_TRUE(watch.barSeen);
    EXPECT_EQ(watch.label, "Doing the later steps again");
    EXPECT_FALSE(ui->progressRow->visible());
    EXPECT_TRUE(doc.editingStep());
    EXPECT_EQ(pixelsOf(doc.workingImage()), editing);
    EXPECT_EQ(doc.historySteps(), 6u);

    accetBoutonCb(ui->boutonAccept, ui.get());
    EXPECT_FALSE(doc.editingStep());
    EXPECT_EQ(doc.historySteps(), 7u);
    EXPECT_NE(pixelsOf(doc.baseImage()), accepted);
    EXPECT_TRUE(doc.undo());
    EXPECT_EQ(pixelsOf(doc.baseImage()), accepted);
}
