// The tool bar's tools and the keyboard: the wand and its tolerance, the
// pressed button of the active tool, and the shortcut keys, sent through
// the toolkit's own event dispatch to the shown main window.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "callback.h"
#include "gui_support.h"
#include "maininterface.h"

namespace {

struct Tools : ::testing::Test {
    void SetUp() override {
        requireDisplay();
        ui = std::make_unique<MainInterface>(0, nullptr);
        ui->mainWindow->show();
        pump(20);
    }
    void TearDown() override {
        Fl::focus(nullptr);
        ui->mainWindow->hide();
        pump();
    }

    // A 40 x 30 white picture without a file, with a red 10 x 10 square
    // at (5, 5) and a second red, 20 away, 6 x 6 at (30, 20).
    void open() {
        std::vector<unsigned char> px(40 * 30 * 4, 255);
        auto paint = [&](int x0, int y0, int size, unsigned char r, unsigned char g, unsigned char b) {
            for (int y = y0; y < y0 + size; ++y)
                for (int x = x0; x < x0 + size; ++x) {
                    unsigned char* p = &px[(y * 40 + x) * 4];
                    p[0] = r;
                    p[1] = g;
                    p[2] = b;
                }
        };
        paint(5, 5, 10, 200, 20, 20);
        paint(30, 20, 6, 220, 40, 20);
        ImageData d{40, 30, px.data()};
        ui->setData(&d);
        ui->scrollImage->setZoom(1.0);
        pump();
    }

    ImageWidget* canvas() { return ui->scrollImage->canvas; }
    int mode() { return canvas()->getSelectionMode(); }
    int selected() {
        const ImageData* d = canvas()->getData();
        int n = 0;
        for (int i = 0; i < d->width * d->height; ++i)
            n += canvas()->getSelection()[i].alpha != 0;
        return n;
    }
    // The tool buttons shown pressed, by label.
    std::vector<std::string> pressed() {
        std::vector<std::string> out;
        for (Fl_Button* b : {ui->boutonRectangle, ui->boutonEllipse, ui->boutonFreeHand, ui->boutonWand})
            if (b->value())
                out.push_back(b->label());
        return out;
    }

    // A left click in the middle of a widget: press and release.
    void click(Fl_Widget* w) {
        Fl::e_x = w->x() + w->w() / 2;
        Fl::e_y = w->y() + w->h() / 2;
        Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
        Fl::e_state = 0;
        Fl::e_clicks = 0;
        w->handle(FL_PUSH);
        w->handle(FL_RELEASE);
    }

    // A click on picture point (ix, iy) at zoom 1 with a button and
    // modifier keys.
    void clickPicture(int ix, int iy, int button = FL_LEFT_MOUSE, int state = 0) {
        ImageWidget* c = canvas();
        Fl::e_x = c->x() + c->getMarginX() + ix;
        Fl::e_y = c->y() + c->getMarginY() + iy;
        Fl::e_keysym = FL_Button + button;
        Fl::e_state = state;
        Fl::e_clicks = 0;
        c->handle(FL_PUSH);
        c->handle(FL_RELEASE);
        Fl::e_state = 0;
    }

    // A key press as the server delivers it: to the focus first, then as a
    // shortcut to the window.
    int key(int keysym, const char* text, int state = 0) {
        static char buffer[8];
        std::strncpy(buffer, text, sizeof buffer - 1);
        Fl::e_keysym = keysym;
        Fl::e_text = buffer;
        Fl::e_length = static_cast<int>(std::strlen(buffer));
        Fl::e_state = state;
        const int used = Fl::handle(FL_KEYBOARD, ui->mainWindow);
        Fl::e_state = 0;
        return used;
    }

    std::unique_ptr<MainInterface> ui;
};

} // namespace

TEST_F(Tools, WandClickAddsTheRegionShiftClickEverySimilarPixel) {
    open();
    EXPECT_EQ(ui->toleranceSpinner->value(), 32);
    EXPECT_EQ(ui->toleranceSpinner->minimum(), 0);
    EXPECT_EQ(ui->toleranceSpinner->maximum(), 255);
    click(ui->boutonWand);
    ASSERT_EQ(mode(), SELECT_WAND);

    clickPicture(7, 7);
    EXPECT_EQ(selected(), 100);
    clickPicture(7, 7, FL_LEFT_MOUSE, FL_SHIFT);
    EXPECT_EQ(selected(), 136);
    // Right button takes the region away again.
    clickPicture(32, 22, FL_RIGHT_MOUSE);
    EXPECT_EQ(selected(), 100);

    // Below the second red's distance the Shift+click keeps to one red.
    ui->toleranceSpinner->value(19);
    ui->toleranceSpinner->do_callback();
    EXPECT_EQ(canvas()->getTolerance(), 19);
    deselectBoutonCallback(ui->boutonDeselect, ui.get());
    clickPicture(7, 7, FL_LEFT_MOUSE, FL_SHIFT);
    EXPECT_EQ(selected(), 100);
    // The white around them, one region.
    clickPicture(0, 0);
    EXPECT_EQ(selected(), 40 * 30 - 36);
}

TEST_F(Tools, ActiveToolShowsAsThePressedButton) {
    // Before a picture, the canvas's own freehand tool.
    EXPECT_EQ(pressed(), std::vector<std::string>{"FreeHand"});
    open();
    struct Step {
        const char* name;
        void (*action)(Tools*);
        int mode;
        std::vector<std::string> pressed;
    };
    const Step steps[] = {
        {"wand button", [](Tools* t) { t->click(t->ui->boutonWand); }, SELECT_WAND, {"Wand"}},
        {"round brush button", [](Tools* t) { t->click(t->ui->boutonEllipse); }, SELECT_BRUSH, {"@circle"}},
        {"square brush from the brush editor",
         [](Tools* t) { t->click(t->ui->brush->boutonRectangle); },
         SELECT_BRUSH,
         {"@square"}},
        {"freehand button", [](Tools* t) { t->click(t->ui->boutonFreeHand); }, SELECT_FREEHAND, {"FreeHand"}},
        {"pressing the active tool again",
         [](Tools* t) { t->click(t->ui->boutonFreeHand); },
         SELECT_FREEHAND,
         {"FreeHand"}},
        {"pixel menu entry", [](Tools* t) { parPixelCb(nullptr, t->ui.get()); }, SELECT_PIXEL, {}},
        {"wand menu entry",
         [](Tools* t) { t->ui->menuBar->picked(t->ui->menuBar->find_item("Selection/Wand")); },
         SELECT_WAND,
         {"Wand"}},
    };
    for (const Step& s : steps) {
        s.action(this);
        EXPECT_EQ(mode(), s.mode) << s.name;
        EXPECT_EQ(pressed(), s.pressed) << s.name;
    }
}

TEST_F(Tools, KeysPickToolsZoomSelectAndAccept) {
    open();
    struct Step {
        const char* name;
        int keysym;
        const char* text;
        int state;
        int mode; // tool after the key
        double zoom;
        int selected;
    };
    const int all = 40 * 30;
    const Step steps[] = {
        {"W", 'w', "w", 0, SELECT_WAND, 1.0, 0},
        {"B", 'b', "b", 0, SELECT_BRUSH, 1.0, 0},
        {"F", 'f', "f", 0, SELECT_FREEHAND, 1.0, 0},
        {"+", '=', "+", FL_SHIFT, SELECT_FREEHAND, 2.0, 0},
        {"keypad -", FL_KP + '-', "-", 0, SELECT_FREEHAND, 1.0, 0},
        {"Ctrl+A", 'a', "\x01", FL_CTRL, SELECT_FREEHAND, 1.0, all},
        {"Ctrl+Shift+A", 'a', "\x01", FL_CTRL | FL_SHIFT, SELECT_FREEHAND, 1.0, 0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(key(s.keysym, s.text, s.state), 1) << s.name;
        EXPECT_EQ(mode(), s.mode) << s.name;
        EXPECT_DOUBLE_EQ(canvas()->getZoomFacteur(), s.zoom) << s.name;
        EXPECT_EQ(selected(), s.selected) << s.name;
    }
    EXPECT_EQ(pressed(), std::vector<std::string>{"FreeHand"});

    // Enter accepts: what the canvas shows becomes the base picture.
    key('a', "\x01", FL_CTRL);
    ui->document().adjust(LuminanceSettings{-1, 0, 0});
    const unsigned char shown = canvas()->getData()->pixels[0];
    ASSERT_NE(shown, 255);
    EXPECT_EQ(key(FL_Enter, "\r"), 1);
    EXPECT_EQ(ui->getMainImage()->pixels[0], shown);
    EXPECT_EQ(selected(), 0);
}

TEST_F(Tools, PlainKeysStayInTheTextFieldThatHasTheFocus) {
    open();
    ui->toleranceSpinner->take_focus();
    ASSERT_NE(Fl::focus(), nullptr);
    for (const char* k : {"w", "b", "+", "-"})
        key(k[0] == '+' ? '=' : k[0], k, k[0] == '+' ? FL_SHIFT : 0);
    key(FL_Enter, "\r");
    EXPECT_EQ(mode(), SELECT_FREEHAND);
    EXPECT_DOUBLE_EQ(canvas()->getZoomFacteur(), 1.0);
    canvas()->getData()->pixels[0] = 7;
    key(FL_Enter, "\r");
    EXPECT_EQ(ui->getMainImage()->pixels[0], 255) << "Enter in a text field accepted";
    // Once the focus is elsewhere the keys work again.
    Fl::focus(ui->boutonWand);
    key('w', "w");
    EXPECT_EQ(mode(), SELECT_WAND);
}

TEST_F(Tools, MenuEntriesCarryTheirShortcuts) {
    struct Entry {
        const char* path;
        int shortcut;
    };
    const Entry entries[] = {
        {"File/Load image", FL_CTRL + 'o'},         {"File/Save", FL_CTRL + 's'},
        {"File/Save as", FL_CTRL + FL_SHIFT + 's'}, {"File/Print Image", FL_CTRL + 'p'},
        {"Edition/Copy image", FL_CTRL + 'c'},      {"Edition/Paste image", FL_CTRL + 'v'},
        {"Selection/Select all", FL_CTRL + 'a'},    {"Selection/Deselect all", FL_CTRL + FL_SHIFT + 'a'},
        {"Edition/Undo", FL_CTRL + 'z'},            {"Edition/Redo", FL_CTRL + FL_SHIFT + 'z'},
    };
    for (const Entry& e : entries) {
        const Fl_Menu_Item* item = ui->menuBar->find_item(e.path);
        ASSERT_NE(item, nullptr) << e.path;
        EXPECT_EQ(item->shortcut(), e.shortcut) << e.path;
    }
}

// Ctrl+Z undoes a shown adjustment first, then the selection changes and
// the accepted pictures in the order they were made; Ctrl+Shift+Z and
// Ctrl+Y redo. "Accept" empties the selection, and its undo brings it back.
TEST_F(Tools, UndoAndRedoKeysWalkTheAcceptedPictures) {
    open();
    auto first = [&] { return ui->getMainImage()->pixels[0]; };
    auto shown = [&] { return canvas()->getData()->pixels[0]; };
    EXPECT_EQ(key('z', "\x1a", FL_CTRL), 1); // nothing to undo yet: no harm
    EXPECT_EQ(first(), 255);

    key('a', "\x01", FL_CTRL);
    ui->document().adjust(LuminanceSettings{-1, 0, 0}); // 255 - 128
    key(FL_Enter, "\r");
    ASSERT_EQ(first(), 127);
    key('a', "\x01", FL_CTRL);
    ui->document().adjust(LuminanceSettings{-0.5, 0, 0}); // tried, not accepted
    ASSERT_EQ(shown(), 63);

    struct Step {
        const char* name;
        int state;
        int keysym;
        unsigned char value;
        int selected;
    };
    const int all = 40 * 30;
    const Step steps[] = {
        {"Ctrl+Z drops the shown change", FL_CTRL, 'z', 127, all},
        {"Ctrl+Z undoes the second Select all", FL_CTRL, 'z', 127, 0},
        {"Ctrl+Z undoes the accepted change", FL_CTRL, 'z', 255, all},
        {"Ctrl+Shift+Z", FL_CTRL | FL_SHIFT, 'z', 127, 0},
        {"Ctrl+Y", FL_CTRL, 'y', 127, all},
        {"Ctrl+Y with nothing ahead", FL_CTRL, 'y', 127, all},
    };
    for (const Step& s : steps) {
        key(s.keysym, s.keysym == 'z' ? "\x1a" : "\x19", s.state);
        EXPECT_EQ(first(), s.value) << s.name;
        EXPECT_EQ(shown(), s.value) << s.name;
        EXPECT_EQ(selected(), s.selected) << s.name;
        EXPECT_FALSE(ui->getPanelMoved()) << s.name;
    }
    EXPECT_TRUE(ui->getModified()); // a pasted picture is in no file
}
