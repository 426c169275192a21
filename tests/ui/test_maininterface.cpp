// The main window and document state, the view commands and the scrolled
// view, built as the program builds them, on a real X server.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <memory>
#include <string>
#include <vector>

#include "callback.h"
#include "gui_support.h"
#include "imagecore.h"
#include "maininterface.h"

namespace {

struct Picture {
    std::vector<unsigned char> px;
    ImageData data;
    Picture(int w, int h, unsigned char value = 90) : px(rgbaBytes(w, h), value), data{w, h, px.data()} {}
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        requireDisplay();
        ui = std::make_unique<MainInterface>(0, nullptr);
    }
    ScrollImage* view() { return ui->scrollImage; }
    double zoom() { return view()->getZoomFacteur(); }
    std::unique_ptr<MainInterface> ui;
};

} // namespace

TEST_F(MainWindowTest, StateAfterConstruction) {
    EXPECT_EQ(ui->getMainImage()->pixels, nullptr);
    EXPECT_EQ(ui->getFilename(), nullptr);
    EXPECT_EQ(ui->getDirectory(), nullptr);
    EXPECT_EQ(ui->getFilenameComplet(), nullptr);
    EXPECT_EQ(ui->getTypeImage(), nullptr);
    EXPECT_EQ(ui->getSavingType(), -1);
    EXPECT_EQ(ui->getSavingQuality(), 100);
    EXPECT_FALSE(ui->getModified());
    EXPECT_FALSE(ui->getLoaded());
    EXPECT_STREQ(ui->mainWindow->label(), "Velmora");
    EXPECT_EQ(ui->checkSelection->value(), 0);
    EXPECT_STREQ(ui->statusLine->value(), "");
    for (Fl_Window* panel : {ui->colorationWindow, ui->brillanceWindow, ui->balanceWindow, ui->teinteWindow}) {
        EXPECT_FALSE(panel->visible());
        EXPECT_EQ(panel->x(), 500);
        EXPECT_EQ(panel->y(), 310);
        EXPECT_EQ(panel->parent(), ui->mainWindow);
    }
    // The canvas shows the placeholder of its own size at zoom 1.
    const ImageData* img = view()->getData();
    EXPECT_EQ(img->width, 480);
    EXPECT_EQ(img->height, 440);
    EXPECT_EQ(zoom(), 1.0);
    EXPECT_EQ(ui->mainWindow->resizable(), view());
}

TEST_F(MainWindowTest, MenuTable) {
    const Fl_Menu_Item* m = ui->menuBar->menu();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ui->menuBar->size(), 56);
    std::vector<std::string> titles;
    for (int i = 0; i < ui->menuBar->size() - 1; ++i)
        if (m[i].flags & FL_SUBMENU) // not "Open recent", which points at its entries
            titles.push_back(m[i].label());
    EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edition", "Image", "Selection", "Zoom"}));
    // Every entry carries the document as its user data.
    for (int i = 0; i < ui->menuBar->size(); ++i) {
        if (!m[i].label() || m[i].submenu())
            continue;
        EXPECT_EQ(m[i].user_data(), ui.get()) << m[i].label();
    }
    const Fl_Menu_Item* z = ui->menuBar->find_item("Zoom/ 150 %");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->callback(), zoom150Cb);
    EXPECT_NE(ui->menuBar->find_item("Image/Brightness/Contrats"), nullptr);
}

TEST_F(MainWindowTest, PathSettersCopyAndTruncate) {
    std::string longPath(5000, 'a');
    ui->setCompleteFilename(longPath.data());
    EXPECT_EQ(std::string(ui->getFilenameComplet()), std::string(4095, 'a'));
    char name[] = "cat.jpg";
    ui->setFilename(name);
    name[0] = 'b'; // the document keeps its own copy
    EXPECT_STREQ(ui->getFilename(), "cat.jpg");
    char type[] = "JPEG";
    ui->setTypeImage(type);
    EXPECT_STREQ(ui->getTypeImage(), "JPEG");
}

TEST_F(MainWindowTest, BaseImageCopiesAndForgets) {
    Picture a(3, 2, 10);
    ui->setMainImage(a.data);
    ImageData* base = ui->getMainImage();
    ASSERT_NE(base->pixels, nullptr);
    EXPECT_NE(base->pixels, a.px.data());
    EXPECT_EQ(base->width, 3);
    EXPECT_EQ(base->pixels[23], 10);
    // A source without pixels keeps the previous base image.
    ImageData none{7, 7, nullptr};
    ui->setMainImage(&none);
    EXPECT_EQ(base->width, 3);
    EXPECT_NE(base->pixels, nullptr);

    char path[] = "/tmp/x.png";
    ui->setCompleteFilename(path);
    ui->setSavingType(2);
    ui->setModified(true);
    ui->effacerImage();
    EXPECT_EQ(base->pixels, nullptr);
    EXPECT_EQ(ui->getFilenameComplet(), nullptr);
    EXPECT_EQ(ui->getSavingType(), -1);
    EXPECT_TRUE(ui->getModified()); // flags are left as they were
}

TEST_F(MainWindowTest, SetDataInstallsAPictureWithoutFile) {
    Picture a(5, 4);
    char path[] = "/tmp/old.png";
    ui->setCompleteFilename(path);
    ui->setData(&a.data);
    EXPECT_EQ(ui->getMainImage()->width, 5);
    EXPECT_EQ(view()->getData()->width, 5);
    EXPECT_EQ(ui->getFilenameComplet(), nullptr);
    EXPECT_STREQ(ui->getTypeImage(), "ANY");
    EXPECT_EQ(ui->getSavingType(), -1);
    EXPECT_TRUE(ui->getLoaded());
    EXPECT_TRUE(ui->getModified());
    EXPECT_STREQ(ui->mainWindow->label(), "Velmora: *Untitled");
}

TEST_F(MainWindowTest, ZoomMenuRescalesThePlaceholderAndRewritesTheStatus) {
    zoom150Cb(nullptr, ui.get());
    EXPECT_EQ(zoom(), 1.5);
    EXPECT_STREQ(ui->statusLine->value(), "Width: 480 pixels Height: 440 pixels zoom: 150.00 %");
    zoom25Cb(nullptr, ui.get());
    EXPECT_STREQ(ui->statusLine->value(), "Width: 480 pixels Height: 440 pixels zoom: 25.00 %");
    zoomAutoCb(nullptr, ui.get());
    EXPECT_DOUBLE_EQ(zoom(), 1.0);
    EXPECT_STREQ(ui->statusLine->value(), "Width: 480 pixels Height: 440 pixels zoom: 100.00 %");
}

TEST_F(MainWindowTest, ZoomButtonsNeedAnImageAndStopAtTheirLimits) {
    zoomPlusBoutonCallback(nullptr, ui.get());
    EXPECT_EQ(zoom(), 1.0);
    EXPECT_STREQ(ui->statusLine->value(), "");

    Picture a(20, 10);
    ui->setData(&a.data);
    for (double expected : {2.0, 4.0, 8.0, 16.0, 16.0}) {
        zoomPlusBoutonCallback(nullptr, ui.get());
        EXPECT_EQ(zoom(), expected);
    }
    zoom75Cb(nullptr, ui.get());
    for (double expected : {1.5, 3.0, 6.0, 12.0, 24.0, 24.0}) {
        zoomPlusBoutonCallback(nullptr, ui.get());
        EXPECT_EQ(zoom(), expected);
    }
    zoom100Cb(nullptr, ui.get());
    for (double expected : {0.5, 0.25, 0.125, 0.0625, 0.0625}) {
        zoomMoinsBoutonCallback(nullptr, ui.get());
        EXPECT_EQ(zoom(), expected);
    }
    EXPECT_STREQ(ui->statusLine->value(), "Width: 20 pixels Height: 10 pixels zoom:  6.25 %   Whole picture");
}

TEST_F(MainWindowTest, QuitWithoutChangesHidesTheWindow) {
    ui->mainWindow->show();
    pump();
    ASSERT_TRUE(ui->mainWindow->shown());
    quitterCb(nullptr, ui.get());
    EXPECT_FALSE(ui->mainWindow->shown());
}

TEST_F(MainWindowTest, WindowSizeRule) {
    showMainWindow(ui.get(), 1080, 841);
    EXPECT_EQ(ui->mainWindow->w(), 1080);
    EXPECT_EQ(ui->mainWindow->h(), 810);
    // At (0, 0) on the screen, not where the toolkit maps a new window.
    pump();
    Window child = 0;
    int sx = -1, sy = -1;
    XTranslateCoordinates(fl_display, fl_xid(ui->mainWindow), RootWindow(fl_display, fl_screen), 0, 0, &sx,
                          &sy, &child);
    EXPECT_EQ(sx, 0);
    EXPECT_EQ(sy, 0);
    EXPECT_EQ(ui->mainWindow->x(), 0);
    EXPECT_EQ(ui->mainWindow->y(), 0);
    // The scrolled view takes the growth; the panels move with the right edge.
    EXPECT_EQ(view()->w(), 780);
    EXPECT_EQ(view()->h(), 670);
    EXPECT_EQ(ui->brush->x(), 795);
}

TEST_F(MainWindowTest, AutoZoomOfAWideImage) {
    Picture a(1000, 500);
    view()->setData(a.data);
    view()->autoZoom();
    EXPECT_DOUBLE_EQ(zoom(), 0.48);
    // The fitted picture fits: no bar, the canvas is the whole view.
    EXPECT_FALSE(view()->isHShown());
    EXPECT_FALSE(view()->isVShown());
    ImageWidget* c = view()->canvas;
    EXPECT_EQ(c->w(), 500);
    EXPECT_EQ(c->h(), 460);
    EXPECT_EQ(c->getMarginX(), 10);
    EXPECT_EQ(c->getMarginY(), 110);

    Picture one(1, 1);
    view()->setData(one.data);
    view()->autoZoom();
    EXPECT_DOUBLE_EQ(zoom(), 440);
    EXPECT_EQ(view()->getData()->width, 1);
}

TEST_F(MainWindowTest, ScrollBarsMoveTheCanvasOnRelease) {
    Picture a(1000, 1000);
    view()->setData(a.data);
    EXPECT_TRUE(view()->isVShown());
    EXPECT_TRUE(view()->isHShown());
    EXPECT_EQ(view()->getVTotal(), 590);
    Fl_Scrollbar* vbar = view()->getVScrollbar();
    EXPECT_EQ(vbar->when(), FL_WHEN_RELEASE);
    vbar->value(570);
    vbar->do_callback();
    EXPECT_EQ(view()->canvas->getOffsetY(), 570);
    EXPECT_EQ(view()->canvas->getOffsetX(), 0);
    // A zoom change goes back to the top-left corner.
    view()->setZoom(2.0);
    EXPECT_EQ(view()->canvas->getOffsetY(), 0);

    // A bar that is not in use contributes offset 0.
    Picture wide(1000, 100);
    view()->setData(wide.data);
    view()->setZoom(1.0);
    EXPECT_FALSE(view()->isVShown());
    view()->getVScrollbar()->value(30);
    view()->getVScrollbar()->do_callback();
    EXPECT_EQ(view()->canvas->getOffsetY(), 0);
}

TEST_F(MainWindowTest, DrawsInARealWindow) {
    // The canvas paints its view into the window: read it back. Other test
    // programs may show windows on the same server for a moment, so raise
    // ours and look again until it is on top.
    ui->mainWindow->show();
    bool seen = false;
    for (int attempt = 0; attempt < 30 && !seen; ++attempt) {
        ui->mainWindow->show();
        ui->mainWindow->redraw();
        pump(10);
        ui->mainWindow->make_current();
        std::unique_ptr<unsigned char[]> px(fl_read_image(nullptr, 0, 60, 480, 440));
        ASSERT_NE(px, nullptr);
        auto at = [&](int x, int y) { return px[(static_cast<size_t>(y) * 480 + x) * 3]; };
        seen = at(240, 220) < 60 && at(240, 40) > 240; // the cross's centre, the white field
    }
    EXPECT_TRUE(seen);
}
