// The selection commands and view keys of the main window, driven as the
// user does: tool keys, a drag on the canvas, the menu entries with their
// shortcuts, and the distance dialog answered by typing into it.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "callback.h"
#include "dialog_support.h"
#include "gui_support.h"
#include "maininterface.h"

namespace {

struct SelectionCommands : ::testing::Test {
    void SetUp() override {
        requireDisplay();
        ui = std::make_unique<MainInterface>(0, nullptr);
        ui->mainWindow->show();
        pump(20);
        std::vector<unsigned char> px(40 * 30 * 4, 255);
        ImageData d{40, 30, px.data()};
        ui->setData(&d);
        ui->scrollImage->setZoom(1.0);
        pump();
    }
    void TearDown() override {
        Fl::focus(nullptr);
        ui->mainWindow->hide();
        pump();
    }
    ImageWidget* canvas() { return ui->scrollImage->canvas; }
    int selected() {
        int n = 0;
        for (int i = 0; i < 40 * 30; ++i)
            n += canvas()->getSelection()[i].alpha != 0;
        return n;
    }
    // A key as the server delivers it: to the focus, then as a shortcut.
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
    // A left drag on the picture from (x0, y0) to (x1, y1), zoom 1.
    void drag(int x0, int y0, int x1, int y1) {
        ImageWidget* c = canvas();
        auto at = [&](int event, int x, int y, int state) {
            Fl::e_x = Fl::e_x_root = c->x() + c->getMarginX() + x;
            Fl::e_y = Fl::e_y_root = c->y() + c->getMarginY() + y;
            Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
            Fl::e_state = state;
            Fl::e_clicks = 0;
            Fl::handle(event, ui->mainWindow);
        };
        at(FL_PUSH, x0, y0, FL_BUTTON1);
        at(FL_DRAG, x1, y1, FL_BUTTON1);
        at(FL_RELEASE, x1, y1, 0);
        Fl::e_state = 0;
    }
    // Picks a menu entry while the dialog it opens is answered with `typed`
    // followed by Enter, or closed with Escape when `typed` is null.
    void pickAnswering(const char* path, const char* typed) {
        bool asked = false;
        dlg::Script answer({[&] {
            Fl_Window* box = Fl::modal();
            if (!box)
                return;
            asked = true;
            for (int i = 0; i < box->children(); ++i)
                if (Fl_Input* in = dynamic_cast<Fl_Input*>(box->child(i)); in && typed) {
                    in->value(typed);
                    Fl::focus(in);
                }
            dlg::key(box, typed ? FL_Enter : FL_Escape, typed ? "\r" : "\x1b");
        }});
        const Fl_Menu_Item* item = ui->menuBar->find_item(path);
        ASSERT_NE(item, nullptr) << path;
        ui->menuBar->picked(item); // returns once the dialog is closed
        EXPECT_TRUE(asked) << path;
        EXPECT_EQ(Fl::modal(), nullptr);
    }

    std::unique_ptr<MainInterface> ui;
};

} // namespace

TEST_F(SelectionCommands, BoxToolsInvertGrowShrinkAndUndo) {
    EXPECT_EQ(key('e', "e"), 1);
    EXPECT_EQ(canvas()->getSelectionMode(), SELECT_ELLIPSE);
    EXPECT_EQ(key('r', "r"), 1);
    EXPECT_EQ(canvas()->getSelectionMode(), SELECT_RECTANGLE);
    drag(5, 5, 14, 14);
    ASSERT_EQ(selected(), 100);

    EXPECT_EQ(key('i', "\t", FL_CTRL), 1); // Ctrl+I
    EXPECT_EQ(selected(), 40 * 30 - 100);
    key('i', "\t", FL_CTRL);
    EXPECT_EQ(selected(), 100);

    // A 10 x 10 square grown by 2: 2 more on each side, and at each corner
    // the one pixel at distance sqrt 2.
    pickAnswering("Selection/Grow selection...", "2");
    EXPECT_EQ(selected(), 100 + 4 * 2 * 10 + 4);
    // Shrinking by the same distance gives the square back.
    pickAnswering("Selection/Shrink selection...", " 2 ");
    EXPECT_EQ(selected(), 100);
    EXPECT_EQ(canvas()->getSelection()[5 + 5 * 40].alpha, 128);
    EXPECT_EQ(canvas()->getSelection()[4 + 5 * 40].alpha, 0);

    // A distance that is not one is refused with a message; Escape cancels.
    {
        dlg::AlertWatch alerts;
        pickAnswering("Selection/Grow selection...", "2.5");
        ASSERT_EQ(dlg::AlertWatch::seen().size(), 1u);
        EXPECT_NE(dlg::AlertWatch::seen()[0].find("whole number"), std::string::npos);
    }
    EXPECT_EQ(selected(), 100);
    pickAnswering("Selection/Shrink selection...", nullptr);
    EXPECT_EQ(selected(), 100);

    // Each command was one step: undo walks back through them.
    key('z', "\x1a", FL_CTRL);
    EXPECT_EQ(selected(), 184);
    key('z', "\x1a", FL_CTRL);
    EXPECT_EQ(selected(), 100);
    key('z', "\x1a", FL_CTRL);
    EXPECT_EQ(selected(), 40 * 30 - 100);
}

TEST_F(SelectionCommands, ZoomKeys) {
    struct Step {
        const char* name;
        int keysym;
        const char* text;
        int state;
        double zoom;
    };
    const double fit = fitZoom(ui->scrollImage->w(), ui->scrollImage->h(), 40, 30);
    const Step steps[] = {
        {"Ctrl+0 fits", '0', "0", FL_CTRL, fit},
        {"1 shows 100 %", '1', "1", 0, 1.0},
        {"Ctrl+0 again", '0', "0", FL_CTRL, fit},
        {"Ctrl+1 shows 100 %", '1', "1", FL_CTRL, 1.0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(key(s.keysym, s.text, s.state), 1) << s.name;
        EXPECT_DOUBLE_EQ(canvas()->getZoomFacteur(), s.zoom) << s.name;
    }
    ASSERT_NE(fit, 1.0);
}

TEST(DistanceText, WholeNumbersWithinTheRange) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {"1", true, 1},     {" 50 ", true, 50},  {"1000", true, 1000}, {"1001", false, 0},
        {"0", false, 0},    {"", false, 0},      {"-3", false, 0},     {"2.5", false, 0},
        {"12px", false, 0}, {"99999999999999", false, 0},
    };
    for (const Case& c : cases) {
        int v = 0;
        EXPECT_EQ(readDistance(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_FALSE(readDistance(nullptr, nullptr));
}
