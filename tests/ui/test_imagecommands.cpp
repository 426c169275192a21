// The "Image" menu's geometry commands in the main window: crop (available
// only with a selection), the turns and flips, and "Resize..." through its
// dialog typed into as the user does; the canvas and its bars follow each
// size, and Ctrl+Z brings the previous picture back.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "callback.h"
#include "dialog_support.h"
#include "gui_support.h"
#include "maininterface.h"
#include "resizedialog.h"

namespace {

struct ImageCommands : ::testing::Test {
    void SetUp() override {
        requireDisplay();
        ui = std::make_unique<MainInterface>(0, nullptr);
        ui->mainWindow->show();
        pump(20);
        // 800 x 600, pixel (x, y) red x / 4, green y / 4: where a pixel went
        // shows in its colour.
        std::vector<unsigned char> px(rgbaBytes(800, 600));
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                unsigned char* p = &px[rgbaBytes(800, y) + 4 * static_cast<size_t>(x)];
                p[0] = static_cast<unsigned char>(x / 4);
                p[1] = static_cast<unsigned char>(y / 4);
                p[2] = 0;
                p[3] = 255;
            }
        ImageData d{800, 600, px.data()};
        ui->setData(&d);
        ui->scrollImage->setZoom(1.0);
        pump();
    }
    void TearDown() override {
        Fl::focus(nullptr);
        ui->mainWindow->hide();
        pump();
    }
    const Fl_Menu_Item* item(const char* path) {
        const Fl_Menu_Item* i = ui->menuBar->find_item(path);
        EXPECT_NE(i, nullptr) << path;
        return i;
    }
    void pick(const char* path) { ui->menuBar->picked(item(path)); }
    int key(int keysym, const char* text, int state) {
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
    // What the canvas shows and the picture it shows.
    const ImageData* shown() { return ui->scrollImage->canvas->getData(); }
    std::pair<int, int> size() { return {shown()->width, shown()->height}; }
    std::pair<int, int> red(int x, int y) {
        const unsigned char* p = shown()->pixels + rgbaBytes(shown()->width, y) + 4 * static_cast<size_t>(x);
        return {p[0], p[1]};
    }

    std::unique_ptr<MainInterface> ui;
};

} // namespace

TEST_F(ImageCommands, CropTurnFlipAndUndo) {
    // The entries come after the adjustments, in their order.
    const Fl_Menu_Item* m = ui->menuBar->menu();
    std::vector<std::string> image;
    bool in = false;
    for (int i = 0; i < ui->menuBar->size() - 1; ++i) {
        if (m[i].submenu()) {
            in = std::string(m[i].label()) == "Image";
            continue;
        }
        if (in && m[i].label())
            image.push_back(m[i].label());
        else
            in = false;
    }
    EXPECT_EQ(image, (std::vector<std::string>{"Coloration", "Brightness/Contrats", "Color balance", "Hue/Saturation",
                                               "Replace color", "Crop to selection", "Rotate 90\xc2\xb0 clockwise",
                                               "Rotate 90\xc2\xb0 counter-clockwise", "Rotate 180\xc2\xb0",
                                               "Flip horizontally", "Flip vertically", "Resize\xe2\x80\xa6"}));

    // Nothing selected: crop is unavailable.
    EXPECT_FALSE(item("Image/Crop to selection")->active());
    ImageWidget* c = ui->scrollImage->canvas;
    c->setSelectionMode(SELECT_RECTANGLE);
    auto at = [&](int event, int x, int y, int state) {
        Fl::e_x = Fl::e_x_root = c->x() + c->getMarginX() + x;
        Fl::e_y = Fl::e_y_root = c->y() + c->getMarginY() + y;
        Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
        Fl::e_state = state;
        Fl::e_clicks = 0;
        Fl::handle(event, ui->mainWindow);
    };
    at(FL_PUSH, 100, 40, FL_BUTTON1);
    at(FL_DRAG, 299, 139, FL_BUTTON1);
    at(FL_RELEASE, 299, 139, 0);
    EXPECT_TRUE(item("Image/Crop to selection")->active());

    pick("Image/Crop to selection");
    EXPECT_EQ(size(), std::make_pair(200, 100));
    EXPECT_EQ(red(0, 0), std::make_pair(25, 10));
    // The view is laid out for the small picture: no bars.
    EXPECT_FALSE(ui->scrollImage->isHShown());
    EXPECT_FALSE(ui->scrollImage->isVShown());
    EXPECT_TRUE(item("Image/Crop to selection")->active()); // the selection came along

    pick("Image/Rotate 90\xc2\xb0 clockwise");
    EXPECT_EQ(size(), std::make_pair(100, 200));
    EXPECT_EQ(red(99, 0), std::make_pair(25, 10)); // the top-left corner went top-right
    pick("Image/Flip vertically");
    EXPECT_EQ(red(99, 199), std::make_pair(25, 10));
    pick("Image/Rotate 180\xc2\xb0");
    EXPECT_EQ(red(0, 0), std::make_pair(25, 10));
    pick("Image/Flip horizontally");
    EXPECT_EQ(red(99, 0), std::make_pair(25, 10));
    pick("Image/Rotate 90\xc2\xb0 counter-clockwise");
    EXPECT_EQ(size(), std::make_pair(200, 100));
    EXPECT_EQ(red(0, 0), std::make_pair(25, 10));

    // Ctrl+Z back through all six, to the whole picture with its bars.
    for (int i = 0; i < 6; ++i)
        key('z', "\x1a", FL_CTRL);
    EXPECT_EQ(size(), std::make_pair(800, 600));
    EXPECT_EQ(red(100, 40), std::make_pair(25, 10));
    EXPECT_TRUE(ui->scrollImage->isHShown());
    EXPECT_EQ(ui->document().mask()[100 + 40 * 800].alpha, 128);
}

TEST_F(ImageCommands, ResizeDialogLinksTheSidesInPixelsOrPercent) {
    bool seen = false;
    dlg::Script script({[&] {
        ResizeDialog* d = dlg::modalDialog<ResizeDialog>();
        if (!d)
            return;
        seen = true;
        EXPECT_STREQ(d->widthInput->value(), "800");
        EXPECT_STREQ(d->heightInput->value(), "600");
        // Typing a width sets the height in proportion.
        d->widthInput->value("");
        dlg::type(d->widthInput, "200");
        EXPECT_STREQ(d->heightInput->value(), "150");
        // In percent the same size reads 25 %; 50 % of both is 400 x 300.
        d->unitChoice->value(1);
        d->unitChoice->do_callback();
        EXPECT_STREQ(d->widthInput->value(), "25");
        EXPECT_STREQ(d->heightInput->value(), "25");
        d->widthInput->value("");
        dlg::type(d->widthInput, "50");
        EXPECT_STREQ(d->heightInput->value(), "50");
        // Unlinked, the height stays.
        d->linkCheck->value(0);
        d->heightInput->value("");
        dlg::type(d->heightInput, "10");
        EXPECT_STREQ(d->widthInput->value(), "50");
        dlg::click(d->okButton);
    }});
    pick("Image/Resize\xe2\x80\xa6");
    EXPECT_TRUE(seen);
    EXPECT_EQ(size(), std::make_pair(400, 60));
    // Averaged: pixel (0, 0) of the result covers x 0..1, y 0..9 of the
    // picture, whose red is 0 and green 0..2.
    EXPECT_EQ(red(0, 0).first, 0);
    EXPECT_EQ(red(0, 0).second, 1);

    // A size that is not one is refused with a message; Cancel changes nothing.
    {
        dlg::AlertWatch alerts;
        dlg::Script refuse({[&] {
                                ResizeDialog* d = dlg::modalDialog<ResizeDialog>();
                                if (!d)
                                    return;
                                d->widthInput->value("0");
                                dlg::click(d->okButton);
                            },
                            [] {}, [] {}, [] {},
                            [&] {
                                ResizeDialog* d = dlg::modalDialog<ResizeDialog>();
                                if (d)
                                    dlg::click(d->cancelButton);
                            }});
        pick("Image/Resize\xe2\x80\xa6");
        EXPECT_EQ(dlg::AlertWatch::seen().size(), 1u);
    }
    EXPECT_EQ(size(), std::make_pair(400, 60));
    key('z', "\x1a", FL_CTRL);
    EXPECT_EQ(size(), std::make_pair(800, 600));
}
