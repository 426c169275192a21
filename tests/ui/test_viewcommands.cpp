// The view and tool commands of the main window: zoom steps and limits,
// the selection tools, the brush editor's tool command and "See selection".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callback.h"
#include "maininterface.h"

namespace {

// Each test builds its own main window, never shown, and deletes it after; the helpers read the
// canvas back directly.
struct Commands : ::testing::Test {
    void SetUp() override { ui = new MainInterface(0, nullptr); }
    void TearDown() override { delete ui; }

    // Opens a white picture with no file, as a paste does.
    void open(int w, int h) {
        // Every byte is 255, alpha included, so the picture is opaque white; the size_t cast keeps
        // w * h * 4 from overflowing int.
        std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4, 255);
        ImageData d{w, h, px.data()};
        ui->setData(&d);
    }
    ImageWidget* canvas() { return ui->scrollImage->canvas; }
    double zoom() { return canvas()->getZoomFacteur(); }
    // Counts the canvas pixels whose selection mask has a nonzero alpha, over the canvas picture's
    // own width and height.
    int selected() {
        const ImageData* d = canvas()->getData();
        int n = 0;
        for (int i = 0; i < d->width * d->height; ++i)
            n += canvas()->getSelection()[i].alpha != 0;
        return n;
    }
    // The brush editor's first pixel is a corner, so its alpha is 0 only for the round shape.
    bool brushIsRound() { return ui->brush->getData()->pixels[3] == 0; }

    MainInterface* ui = nullptr;
};

TEST_F(Commands, ZoomButtonsStepUntilTheirLimits) {
    open(40, 30);
    struct Case {
        double start;
        Fl_Callback* button;
        std::vector<double> steps;
    };
    // Each click doubles or halves the zoom until the next step would pass a limit, then repeats
    // the last value: from 1.0 upward it stops at 16, yet from 0.75 it reaches 24, so the ceiling
    // lies between 24 and 32; downward it stops at 0.0625.
    const Case cases[] = {
        {1.0, zoomPlusBoutonCallback, {2, 4, 8, 16, 16}},
        {0.75, zoomPlusBoutonCallback, {1.5, 3, 6, 12, 24, 24}},
        {1.0, zoomMoinsBoutonCallback, {0.5, 0.25, 0.125, 0.0625, 0.0625}},
    };
    for (const Case& c : cases) {
        ui->scrollImage->setZoom(c.start);
        for (double want : c.steps) {
            c.button(ui->boutonZoomPlus, ui);
            EXPECT_DOUBLE_EQ(zoom(), want) << "from " << c.start;
        }
    }
    ui->scrollImage->setZoom(1.0);
    zoomPlusBoutonCallback(ui->boutonZoomPlus, ui);
    // One click from 1.0 gives 2.0, shown as "200.00 %" after the picture's size.
    EXPECT_EQ(std::string(ui->getStatusText()),
              "Width: 40 pixels Height: 30 pixels zoom: 200.00 %   Whole picture");
}

// Without a picture the zoom buttons do nothing and leave the status line alone, while the menu's
// fixed zoom entries still apply.
TEST_F(Commands, ZoomWithoutAnImage) {
    const std::string before = ui->getStatusText();
    zoomPlusBoutonCallback(ui->boutonZoomPlus, ui);
    zoomMoinsBoutonCallback(ui->boutonZoomMoins, ui);
    EXPECT_DOUBLE_EQ(zoom(), 1.0);
    EXPECT_EQ(std::string(ui->getStatusText()), before);
    // The menu entries rescale the placeholder and rewrite the status line.
    zoom150Cb(nullptr, ui);
    EXPECT_DOUBLE_EQ(zoom(), 1.5);
    const std::string status = ui->getStatusText();
    // The last 14 characters are exactly "zoom: 150.00 %".
    EXPECT_EQ(status.substr(status.size() - 14), "zoom: 150.00 %");
    zoom25Cb(nullptr, ui);
    EXPECT_DOUBLE_EQ(zoom(), 0.25);
    zoom800Cb(nullptr, ui);
    EXPECT_DOUBLE_EQ(zoom(), 8.0);
}

// Without a picture no tool command takes effect: the mode stays freehand, the brush stays square
// and nothing is selected.
TEST_F(Commands, ToolCommandsNeedAnImage) {
    const int brushW = canvas()->getBrushWidth();
    ellipseCb(nullptr, ui);
    outilEllipseBoutonCallback(nullptr, ui);
    parPixelCb(nullptr, ui);
    selectionnerToutCb(nullptr, ui);
    EXPECT_EQ(canvas()->getSelectionMode(), SELECT_FREEHAND);
    EXPECT_FALSE(brushIsRound());
    EXPECT_EQ(selected(), 0);
    // The brush editor's changes do not reach the canvas either.
    ui->brush->hSlider->value(90);
    // do_callback runs the slider's callback as if the user had moved it.
    ui->brush->hSlider->do_callback();
    EXPECT_EQ(canvas()->getSelectionMode(), SELECT_FREEHAND);
    EXPECT_EQ(canvas()->getBrushWidth(), brushW);
    // "See selection" works regardless.
    ui->checkSelection->value(1);
    selectionCheckCb(ui->checkSelection, ui);
    EXPECT_TRUE(canvas()->getSelectionVisible());
    ui->checkSelection->value(0);
    selectionCheckCb(ui->checkSelection, ui);
    EXPECT_FALSE(canvas()->getSelectionVisible());
}

TEST_F(Commands, BrushToolsGiveTheCanvasTheEditorsBrush) {
    open(60, 40);
    struct Case {
        Fl_Callback* command;
        bool round;
    };
    const Case cases[] = {
        {ellipseCb, true},
        {rectangleCb, false},
        {outilEllipseBoutonCallback, true},
        {outilRectangleBoutonCallback, false},
    };
    for (const Case& c : cases) {
        // Freehand first, so each case must itself switch the canvas to the brush mode.
        freeHandCb(nullptr, ui);
        c.command(nullptr, ui);
        EXPECT_EQ(brushIsRound(), c.round);
        EXPECT_EQ(canvas()->getSelectionMode(), SELECT_BRUSH);
        EXPECT_EQ(canvas()->getBrushWidth(), 25);
        // The canvas mask's first alpha byte tells the shapes apart: 0 when round, 128 when
        // square.
        EXPECT_EQ(canvas()->getBrushMask()[3], c.round ? 0 : 128);
    }
}

// A change in the brush editor switches the canvas to the brush tool from freehand or from pixel
// selection alike.
TEST_F(Commands, EditorChangesSwitchToTheBrushTool) {
    open(60, 40);
    freeHandBoutonCallback(nullptr, ui);
    EXPECT_EQ(canvas()->getSelectionMode(), SELECT_FREEHAND);
    ui->brush->hSlider->value(40);
    ui->brush->hSlider->do_callback();
    EXPECT_EQ(canvas()->getSelectionMode(), SELECT_BRUSH);
    EXPECT_EQ(canvas()->getBrushWidth(), 40);
    parPixelCb(nullptr, ui);
    EXPECT_EQ(canvas()->getSelectionMode(), SELECT_PIXEL);
    ui->brush->boutonEllipse->do_callback();
    EXPECT_EQ(canvas()->getSelectionMode(), SELECT_BRUSH);
    EXPECT_EQ(canvas()->getBrushMask()[3], 0);
}

TEST_F(Commands, SelectAllAndDeselect) {
    open(60, 40);
    for (Fl_Callback* all : {selectionnerToutCb, toutSelectionnerBoutonCallback}) {
        all(nullptr, ui);
        // 2400 is every pixel of the 60 by 40 picture.
        EXPECT_EQ(selected(), 2400);
        clearCb(nullptr, ui);
        EXPECT_EQ(selected(), 0);
        all(nullptr, ui);
        deselectBoutonCallback(nullptr, ui);
        EXPECT_EQ(selected(), 0);
    }
}

} // namespace
