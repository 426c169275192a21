/*
 * Builds the editor's main window and all its child widgets in code, then binds them to the
 * document the interface owns. The five adjustment panels are tied to adjustment records: each
 * record's ranges, steps and rest values are copied into the matching slider, spinner and dial,
 * and document values flow back into the controls after each pending change. Document listeners
 * keep the status line, title, panel controls, replacement mask and crop entry up to date.
 * Construction order matters: the panels exist before bindPanels reads them, the recent menu
 * exists before buildMenu points at its items, and the canvas gets the document before the
 * listeners run. Free functions set the title, size and place the window on X11, pass alerts to an
 * optional observer, print and set the icon.
 */
#include "maininterface.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/fl_ask.H>

#include <FL/filename.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "callback.h"
#include "callbackadapter.h"
#include "clipboard.h"
#include "dropwindow.h"
#include "feather.h"
#include "fichier.h"
#include "historywindow.h"
#include "imagecore.h"
#include "pathutil.h"
#include "pixelbuffer.h"
#include "printinterface.h"
#include "recentmenu.h"
#include "traitement.h"
#include "workprogress.h"

namespace {

// A slider of the adjustment panels with a range of -1 to 1 (only the
// minimum is set: the toolkit's default maximum is 1).
Fl_Slider* unitSlider(int x, int y, int w, int h, const char* label, uchar type, Fl_Callback* cb, void* data) {
    // FL_WHEN_RELEASE runs the callback only when the slider is let go, not during the drag.
    Fl_Slider* s = new LiveSlider(x, y, w, h, label);
    s->type(type);
    s->minimum(-1);
    s->step(0.01);
    s->value(0);
    s->when(FL_WHEN_RELEASE);
    s->callback(cb, data);
    return s;
}

Fl_Spinner* unitSpinner(int x, int y, int w, int h, Fl_Callback* cb, void* data) {
    // The spinner's range and step match unitSlider's: -1 to 1 in steps of 0.01.
    Fl_Spinner* s = new LiveSpinner(x, y, w, h);
    s->type(FL_FLOAT_INPUT);
    s->minimum(-1);
    s->maximum(1);
    s->step(0.01);
    s->value(0);
    s->callback(cb, data);
    return s;
}

Fl_Button* button(int x, int y, int w, int h, const char* label, int labelSize, Fl_Callback* cb, void* data) {
    Fl_Button* b = new Fl_Button(x, y, w, h, label);
    // A size of 0 or less keeps the toolkit's default label size, as the symbol buttons
    // ("@square", "@circle") use.
    if (labelSize > 0)
        b->labelsize(labelSize);
    b->callback(cb, data);
    return b;
}

// The main window takes the tool keys (B, F, W, "+", "-", Enter) when no
// widget under it used them, and files dropped on it.
class MainWindow : public DropWindow {
  public:
    MainWindow(int w, int h, const char* label, MainInterface* ui) : DropWindow(w, h, label), ui(ui) {}
    // The compare key comes first, on press and release alike. Tool keys are tried only on
    // FL_SHORTCUT, that is, keys no widget took. Everything else goes to the drop window.
    int handle(int event) override {
        // The backslash key held down shows the picture as it was opened.
        if ((event == FL_KEYBOARD || event == FL_SHORTCUT || event == FL_KEYUP) &&
            compareKey(ui, event != FL_KEYUP))
            return 1;
        if (event == FL_SHORTCUT && toolKeyShortcut(ui))
            return 1;
        return DropWindow::handle(event);
    }

  private:
    MainInterface* ui;
};

} // namespace

// statusText starts zeroed, so it is a valid empty string before the first status is written.
MainInterface::MainInterface(int, char**) : statusText{} {
    MainWindow* window = new MainWindow(800, 600, "Velmora", this);
    // Dropped files go to dropFilesCb with this interface as data.
    window->onDrop(dropFilesCb, this); // files dragged from a file manager
    mainWindow = window;
    mainWindow->callback(widgetCallback<mainWindowCb>, this);

    recentMenu.reset(new RecentMenu(this));
    RefreshingMenuBar* bar = new RefreshingMenuBar(0, 0, 800, 30);
    // The recent submenu is rebuilt just before the bar opens, so it lists the current entries.
    bar->beforeOpen = [this] { recentMenu->refresh(); };
    menuBar = bar;

    toolBar = new Fl_Group(0, 30, 790, 30);
    boutonRectangle = button(0, 30, 45, 30, "@square", 0, outilRectangleBoutonCallback, this);
    boutonRectangle->tooltip("Square brush (B)");
    boutonFreeHand = button(90, 30, 70, 30, "FreeHand", 10, freeHandBoutonCallback, this);
    boutonFreeHand->tooltip("Freehand outline (F)");
    boutonWand = button(160, 30, 55, 30, "Wand", 10, wandCb, this);
    boutonWand->tooltip("Select by colour (W); Shift+click: every pixel of that colour");
    // Wand tolerance is a whole number from 0 to 255, starting at kDefaultTolerance.
    toleranceSpinner = new Fl_Spinner(268, 33, 52, 24, "Tolerance");
    toleranceSpinner->labelsize(10);
    toleranceSpinner->type(FL_INT_INPUT);
    toleranceSpinner->range(0, 255);
    toleranceSpinner->step(1);
    toleranceSpinner->value(kDefaultTolerance);
    toleranceSpinner->callback(toleranceCb, this);
    boutonDeselect = button(325, 30, 60, 30, "Deselect", 10, deselectBoutonCallback, this);
    boutonToutSelectionner = button(385, 30, 60, 30, "Select all", 9, toutSelectionnerBoutonCallback, this);
    boutonEllipse = button(45, 30, 45, 30, "@circle", 0, outilEllipseBoutonCallback, this);
    boutonEllipse->tooltip("Round brush (B)");
    boutonZoomPlus = button(445, 30, 55, 30, "Zoom +", 12, zoomPlusBoutonCallback, this);
    boutonZoomMoins = button(500, 30, 55, 30, "Zoom -", 12, zoomMoinsBoutonCallback, this);
    checkSelection = new Fl_Check_Button(557, 30, 100, 30, "See selection");
    checkSelection->labelsize(11);
    checkSelection->down_box(FL_DOWN_BOX);
    checkSelection->callback(selectionCheckCb, this);
    // Soft edge runs from 0 to kMaxSoftEdge pixels in whole steps, starting at 0.
    softEdgeSpinner = new Fl_Spinner(714, 33, 36, 24, "Soft edge");
    softEdgeSpinner->labelsize(10);
    softEdgeSpinner->textsize(10);
    softEdgeSpinner->type(FL_INT_INPUT);
    softEdgeSpinner->range(0, kMaxSoftEdge);
    softEdgeSpinner->step(1);
    softEdgeSpinner->value(0);
    softEdgeSpinner->tooltip("Soft edge in pixels: the change fades out across the selection's border");
    softEdgeSpinner->callback(softEdgeCb, this);
    boutonCompare = button(750, 30, 40, 30, "Compare", 8, compareBoutonCb, this);
    boutonCompare->when(FL_WHEN_CHANGED); // called on press and on release
    boutonCompare->tooltip("Hold to see the picture as it was opened (\\)");
    toolBar->end();
    // With no resizable child, the tool bar's buttons keep their size and place when the window
    // grows.
    toolBar->resizable(nullptr);

    scrollImage = new ScrollImage(0, 60, 500, 460);
    scrollImage->callback(imageCb, this);
    scrollImage->end();

    panelRow = new Fl_Group(0, 524, 500, 36);
    panelRow->box(FL_FLAT_BOX);
    panelRow->color(239);
    boutonBrillance = button(10, 527, 110, 30, "Brightness/Contrast", 9, boutonBrillanceCallback, this);
    boutonBalance = button(135, 527, 100, 30, "Color balance", 9, boutonBalanceCallback, this);
    boutonTeinte = button(250, 527, 100, 30, "Hue/Saturation", 9, boutonTeinteCallback, this);
    boutonColoration = button(370, 527, 100, 30, "Coloring", 9, boutonColorationCallback, this);
    boutonReplace = button(472, 527, 27, 30, "Repl.", 8, boutonReplaceCallback, this);
    boutonReplace->tooltip("Replace color");
    panelRow->end();
    panelRow->resizable(nullptr);

    // The status line and the progress row take the same rectangle; the row starts hidden, so the
    // status line shows.
    statusLine = new Fl_Output(0, 565, 500, 30);
    statusLine->set_output();

    progressRow = new Fl_Group(0, 565, 500, 30);
    progressBar = new Fl_Progress(0, 565, 410, 30);
    progressBar->minimum(0);
    progressBar->maximum(100);
    progressBar->selection_color(fl_rgb_color(120, 170, 230));
    boutonCancelWork = button(415, 565, 85, 30, "Cancel", 0, cancelWorkCb, this);
    progressRow->end();
    // Only the progress bar stretches; the Cancel button keeps its width.
    progressRow->resizable(progressBar);
    progressRow->hide();

    brush = new Brush(515, 60, 250, 250);
    brush->callback(toolCB, this);
    brush->end();
    brush->resizable(nullptr);

    // The panels must exist before bindPanels, which reads their widgets.
    buildColoringPanel();
    buildBrightnessPanel();
    buildBalancePanel();
    buildHuePanel();
    buildReplacePanel();

    acceptRow = new Fl_Group(505, 562, 295, 35);
    acceptRow->box(FL_FLAT_BOX);
    acceptRow->color(175);
    boutonAccept = button(510, 564, 85, 30, "Accept", 0, accetBoutonCb, this);
    boutonReset = button(610, 564, 75, 30, "Reset", 0, resetBoutonCb, this);
    boutonNewSelection = button(695, 564, 99, 30, "New selection", 12, clearSelectionBoutonCb, this);
    acceptRow->end();
    acceptRow->resizable(nullptr);

    mainWindow->label("Velmora");
    mainWindow->end();

    // The canvas needs the document before the listeners below can trigger redraws.
    scrollImage->canvas->setDocument(&doc);
    scrollImage->onZoomChanged([this] { afficherMessage(); });
    bindPanels();
    // The window follows the document: the status line, the title and the
    // panels' controls (the canvas follows it on its own).
    doc.addListener([this](unsigned changes) { documentChanged(changes); });
    scrollImage->setCurseur(brush->getData());
    mainWindow->resizable(scrollImage);
    buildMenu();
    // A second listener, kept apart, handles only the crop entry.
    doc.addListener([this](unsigned changes) {
        // Every new picture, undo and geometry change brings a new mask too.
        if (changes & Document::ChangedSelection)
            showCropAvailable(this);
    });
    // All five panels share the rectangle at (500, 310) and start hidden.
    colorationWindow->hide();
    brillanceWindow->hide();
    balanceWindow->hide();
    teinteWindow->hide();
    replaceWindow->hide();
    scrollImage->canvas->onPointerMoved([this] { showPointerPixel(); });
    showActiveTool(this);
}

// Ranges and steps set here for bound controls are overwritten by bindPanels with the adjustment
// record's values.
void MainInterface::buildColoringPanel() {
    colorationWindow = new Fl_Window(500, 310, 300, 250);
    saturationSpinner1 = new LiveSpinner(215, 20, 75, 25);
    saturationSpinner1->minimum(0);
    saturationSpinner1->value(0);
    saturationSpinner1->callback(saturationSpinner1Cb, this);
    saturationSlider1 = new LiveSlider(10, 20, 200, 25, "Saturation");
    saturationSlider1->type(FL_HOR_NICE_SLIDER);
    saturationSlider1->maximum(100);
    saturationSlider1->step(1);
    saturationSlider1->value(0);
    saturationSlider1->when(FL_WHEN_RELEASE);
    saturationSlider1->callback(saturation1Cb, this);
    // The dial and teinteSpinner1 are bound to the same parameter as teinteSlider1 in bindPanels.
    teinteDial1 = new LiveDial(10, 70, 140, 140);
    teinteDial1->type(FL_LINE_DIAL);
    teinteDial1->color(FL_BACKGROUND2_COLOR);
    teinteDial1->selection_color(FL_FOREGROUND_COLOR);
    teinteDial1->maximum(359);
    teinteDial1->step(1);
    teinteDial1->value(0);
    teinteDial1->when(FL_WHEN_RELEASE);
    teinteDial1->callback(teinteDial1Cb, this);
    teinteSpinner1 = new LiveSpinner(160, 120, 100, 30);
    teinteSpinner1->minimum(0);
    teinteSpinner1->maximum(359);
    teinteSpinner1->value(0);
    teinteSpinner1->callback(teinteSpinner1Cb, this);
    teinteSlider1 = new LiveSlider(10, 220, 275, 25, "Hue");
    teinteSlider1->type(FL_HOR_NICE_SLIDER);
    teinteSlider1->align(FL_ALIGN_TOP);
    teinteSlider1->maximum(359);
    teinteSlider1->step(1);
    teinteSlider1->value(0);
    teinteSlider1->when(FL_WHEN_RELEASE);
    teinteSlider1->callback(teinte1Cb, this);
    colorationWindow->end();
}

void MainInterface::buildBrightnessPanel() {
    brillanceWindow = new Fl_Window(500, 310, 300, 250);
    brillanceSlider1 = unitSlider(10, 25, 200, 25, "Brightness", FL_HOR_SLIDER, brillance1Cb, this);
    brillanceSlider2 = unitSlider(10, 80, 200, 25, "Intensity", FL_HOR_SLIDER, brillance2Cb, this);
    brillanceSlider3 = unitSlider(10, 145, 200, 25, "Contrast", FL_HOR_SLIDER, brillance3Cb, this);
    brillanceSpinner1 = unitSpinner(230, 25, 65, 25, brillanceSpinner1Cb, this);
    brillanceSpinner2 = unitSpinner(230, 80, 65, 25, brillanceSpinner2Cb, this);
    brillanceSpinner3 = unitSpinner(230, 145, 65, 25, brillanceSpinner3Cb, this);
    brillanceWindow->end();
}

void MainInterface::buildBalancePanel() {
    balanceWindow = new Fl_Window(500, 310, 300, 250);
    // The group's label sits inside its box, at the bottom, under its three sliders.
    balanceGroup1 = new Fl_Group(10, 3, 280, 120, "Brightness");
    balanceGroup1->box(FL_BORDER_BOX);
    balanceGroup1->color(FL_BACKGROUND2_COLOR);
    balanceGroup1->align(FL_ALIGN_BOTTOM | FL_ALIGN_INSIDE);
    // Color indexes 1, 2 and 4 are the toolkit's red, green and blue, marking each channel's
    // slider.
    rougeSlider1 = unitSlider(20, 10, 200, 25, nullptr, FL_HOR_SLIDER, rougeSlider1Cb, this);
    rougeSlider1->color(1);
    vertSlider1 = unitSlider(20, 43, 200, 25, nullptr, FL_HOR_SLIDER, vertSlider1Cb, this);
    vertSlider1->color(2);
    bleuSlider1 = unitSlider(20, 73, 200, 25, nullptr, FL_HOR_SLIDER, bleuSlider1Cb, this);
    bleuSlider1->color(4);
    rougeSpinner1 = unitSpinner(225, 10, 55, 25, rougeSpinner1Cb, this);
    vertSpinner1 = unitSpinner(225, 43, 55, 25, vertSpinner1Cb, this);
    bleuSpinner1 = unitSpinner(225, 73, 55, 25, bleuSpinner1Cb, this);
    balanceGroup1->end();
    balanceGroup1->resizable(nullptr);
    // The second group repeats the three channel controls for intensity, below the first.
    balanceGroup2 = new Fl_Group(10, 127, 280, 120, "Intensity");
    balanceGroup2->box(FL_BORDER_BOX);
    balanceGroup2->color(55);
    balanceGroup2->align(FL_ALIGN_BOTTOM | FL_ALIGN_INSIDE);
    rougeSlider2 = unitSlider(20, 135, 200, 25, nullptr, FL_HOR_SLIDER, rougeSlider2Cb, this);
    rougeSlider2->color(1);
    vertSlider2 = unitSlider(20, 166, 200, 25, nullptr, FL_HOR_SLIDER, vertSlider2Cb, this);
    vertSlider2->color(2);
    bleuSlider2 = unitSlider(20, 201, 200, 25, nullptr, FL_HOR_SLIDER, bleuSlider2Cb, this);
    bleuSlider2->color(4);
    rougeSpinner2 = unitSpinner(225, 135, 55, 25, rougeSpinner2Cb, this);
    vertSpinner2 = unitSpinner(225, 166, 55, 25, vertSpinner2Cb, this);
    bleuSpinner2 = unitSpinner(225, 201, 55, 25, bleuSpinner2Cb, this);
    balanceGroup2->end();
    balanceGroup2->resizable(nullptr);
    balanceWindow->end();
}

void MainInterface::buildHuePanel() {
    teinteWindow = new Fl_Window(500, 310, 300, 250);
    teinteSlider2 = unitSlider(15, 85, 200, 25, "Hue correction", FL_HOR_NICE_SLIDER, teinteSlider2Cb, this);
    saturationSlider2 = unitSlider(15, 155, 200, 25, "Saturation", FL_HOR_NICE_SLIDER, saturationSlider2Cb, this);
    teinteSpinner2 = unitSpinner(225, 85, 65, 25, teinteSpinner2Cb, this);
    saturationSpinner2 = unitSpinner(225, 155, 65, 25, saturationSpinner2Cb, this);
    teinteWindow->end();
}

void MainInterface::buildReplacePanel() {
    replaceWindow = new Fl_Window(500, 310, 300, 250);
    sourceSwatch = new Fl_Box(FL_BORDER_BOX, 70, 15, 50, 30, "Source");
    sourceSwatch->align(FL_ALIGN_LEFT);
    sourceSwatch->labelsize(12);
    pickSourceButton = button(130, 15, 60, 30, "Pick", 12, pickSourceCb, this);
    // As a toggle it stays down until clicked again.
    pickSourceButton->type(FL_TOGGLE_BUTTON);
    pickSourceButton->tooltip("Click the picture to take the colour to replace");
    wandSourceButton = button(200, 15, 90, 30, "From wand", 12, sourceFromWandCb, this);
    wandSourceButton->tooltip("The colour where the wand was last clicked");
    // The target swatch is a button, so clicking the colour itself runs chooseTargetCb.
    targetSwatch = button(70, 60, 50, 30, nullptr, 0, chooseTargetCb, this);
    targetSwatch->box(FL_BORDER_BOX);
    targetSwatch->label("Target");
    targetSwatch->align(FL_ALIGN_LEFT);
    targetSwatch->labelsize(12);
    targetSwatch->tooltip("Choose the new colour");
    targetHexInput = new Fl_Input(130, 60, 90, 30);
    targetHexInput->textsize(12);
    // The field reports on Enter and when it loses focus after a change.
    targetHexInput->when(FL_WHEN_ENTER_KEY | FL_WHEN_RELEASE);
    targetHexInput->callback(targetHexCb, this);
    targetHexInput->tooltip("The new colour as #RRGGBB");
    // No bounds here: bindPanels sets the range from the record's first parameter. Slider and
    // spinner share panelControlCb.
    rangeSlider = new LiveSlider(15, 120, 200, 25, "Range");
    rangeSlider->type(FL_HOR_NICE_SLIDER);
    rangeSlider->when(FL_WHEN_RELEASE);
    rangeSlider->callback(panelControlCb, this);
    rangeSpinner = new LiveSpinner(225, 120, 65, 25);
    rangeSpinner->type(FL_INT_INPUT);
    rangeSpinner->callback(panelControlCb, this);
    showMaskCheck = new Fl_Check_Button(15, 175, 150, 25, "Show mask");
    showMaskCheck->down_box(FL_DOWN_BOX);
    showMaskCheck->callback(showMaskCb, this);
    replaceWindow->end();
}

void MainInterface::buildMenu() {
    // 5 titles, 43 entries, the recent pictures' submenu (its entries live in
    // recentMenu), 5 submenu ends and the table's end: 55 items.
    void* ui = this;
    const Fl_Menu_Item items[] = {
        {"File", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
        {"Load image", FL_CTRL + 'o', loadCb, ui, 0, 0, 0, 0, 0},
        {"Open recent", 0, nullptr, recentMenu->items(), FL_SUBMENU_POINTER, 0, 0, 0, 0},
        {"Save as", FL_CTRL + FL_SHIFT + 's', sauverSousCb, ui, 0, 0, 0, 0, 0},
        {"Save", FL_CTRL + 's', sauverCb, ui, 0, 0, 0, 0, 0},
        {"Print Image", FL_CTRL + 'p', printImageCb, ui, 0, 0, 0, 0, 0},
        {"Quit", FL_CTRL + 'q', quitterCb, ui, 0, 0, 0, 0, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
        {"Edition", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
        {"Copy image", FL_CTRL + 'c', copierImageCB, ui, 0, 0, 0, 0, 0},
        {"Paste image", FL_CTRL + 'v', collerImageCB, ui, 0, 0, 0, 0, 0},
        {"Undo", FL_CTRL + 'z', undoCb, ui, 0, 0, 0, 0, 0},
        {"Redo", FL_CTRL + FL_SHIFT + 'z', redoCb, ui, 0, 0, 0, 0, 0},
        {"History", FL_CTRL + 'h', historyCb, ui, 0, 0, 0, 0, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
        {"Image", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
        {"Coloration", 0, voirColorationCb, ui, 0, 0, 0, 0, 0},
        {"Brightness/Contrats", 0, voirBrillanceCb, ui, 0, 0, 0, 0, 0},
        {"Color balance", 0, voirBalanceCb, ui, 0, 0, 0, 0, 0},
        {"Hue/Saturation", 0, voirTeinteCb, ui, 0, 0, 0, 0, 0},
        {"Replace color", 0, voirReplaceCb, ui, 0, 0, 0, 0, 0},
        {"Crop to selection", 0, cropToSelectionCb, ui, FL_MENU_INACTIVE, 0, 0, 0, 0},
        {"Rotate 90\xc2\xb0 clockwise", 0, rotateClockwiseCb, ui, 0, 0, 0, 0, 0},
        {"Rotate 90\xc2\xb0 counter-clockwise", 0, rotateCounterClockwiseCb, ui, 0, 0, 0, 0, 0},
        {"Rotate 180\xc2\xb0", 0, rotate180Cb, ui, 0, 0, 0, 0, 0},
        {"Flip horizontally", 0, flipHorizontalCb, ui, 0, 0, 0, 0, 0},
        {"Flip vertically", 0, flipVerticalCb, ui, 0, 0, 0, 0, 0},
        {"Resize\xe2\x80\xa6", 0, resizeImageCb, ui, 0, 0, 0, 0, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
        {"Selection", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
        {"Brush @square", 0, rectangleCb, ui, 0, 0, 0, 0, 0},
        {"Brush @circle", 0, ellipseCb, ui, 0, 0, 0, 0, 0},
        {"FreeHand", 0, freeHandCb, ui, 0, 0, 0, 0, 0},
        {"Pixel", 0, parPixelCb, ui, 0, 0, 0, 0, 0},
        {"Wand", 0, wandCb, ui, 0, 0, 0, 0, 0},
        {"Select all", FL_CTRL + 'a', selectionnerToutCb, ui, 0, 0, 0, 0, 0},
        {"Deselect all", FL_CTRL + FL_SHIFT + 'a', clearCb, ui, 0, 0, 0, 0, 0},
        {"Rectangle", 0, rectangleSelectCb, ui, 0, 0, 0, 0, 0},
        {"Ellipse", 0, ellipseSelectCb, ui, 0, 0, 0, 0, 0},
        {"Invert selection", FL_CTRL + 'i', invertSelectionCb, ui, 0, 0, 0, 0, 0},
        {"Grow selection...", 0, growSelectionCb, ui, 0, 0, 0, 0, 0},
        {"Shrink selection...", 0, shrinkSelectionCb, ui, 0, 0, 0, 0, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
        {"Zoom", 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0},
        {" 25 %", 0, zoom25Cb, ui, 0, 0, 0, 0, 0},
        {" 50 %", 0, zoom50Cb, ui, 0, 0, 0, 0, 0},
        {" 75 %", 0, zoom75Cb, ui, 0, 0, 0, 0, 0},
        {" 100 %", FL_CTRL + '1', zoom100Cb, ui, 0, 0, 0, 0, 0},
        {" 150 %", 0, zoom150Cb, ui, 0, 0, 0, 0, 0},
        {" 200 %", 0, zoom200Cb, ui, 0, 0, 0, 0, 0},
        {" 300 %", 0, zoom300Cb, ui, 0, 0, 0, 0, 0},
        {" 400 %", 0, zoom400Cb, ui, 0, 0, 0, 0, 0},
        {" 800 %", 0, zoom800Cb, ui, 0, 0, 0, 0, 0},
        {" Auto", FL_CTRL + '0', zoomAutoCb, ui, 0, 0, 0, 0, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    };
    // The build fails if the table's length changes without this count being updated.
    static_assert(sizeof(items) / sizeof(items[0]) == 56, "menu table");
    // The bar keeps its own copy of the items, so the local table may go out of scope.
    menuBar->copy(items, nullptr);
}

MainInterface::~MainInterface() {
    historyWindow.reset(); // it leaves the canvas and the document first
    // The pending timeouts carry `this` and must not fire after it is gone.
    Fl::remove_timeout(applyHeldLeave, this);
    Fl::remove_timeout(endCompareCb, this);
    // Deleting the main window also deletes every widget built inside it.
    delete mainWindow;
}

// Each Panel ties an adjustment record to its window and to one control set per parameter, in
// parameter order: controls[i] shows params[i].
void MainInterface::bindPanels() {
    panels = {
        {findAdjustment(kBrightnessContrast),
         brillanceWindow,
         {{brillanceSlider1, brillanceSpinner1, nullptr},
          {brillanceSlider2, brillanceSpinner2, nullptr},
          {brillanceSlider3, brillanceSpinner3, nullptr}}},
        {findAdjustment(kColorBalance),
         balanceWindow,
         {{rougeSlider1, rougeSpinner1, nullptr},
          {vertSlider1, vertSpinner1, nullptr},
          {bleuSlider1, bleuSpinner1, nullptr},
          {rougeSlider2, rougeSpinner2, nullptr},
          {vertSlider2, vertSpinner2, nullptr},
          {bleuSlider2, bleuSpinner2, nullptr}}},
        {findAdjustment(kHueSaturation),
         teinteWindow,
         {{teinteSlider2, teinteSpinner2, nullptr}, {saturationSlider2, saturationSpinner2, nullptr}}},
        {findAdjustment(kColoring),
         colorationWindow,
         {{saturationSlider1, saturationSpinner1, nullptr}, {teinteSlider1, teinteSpinner1, teinteDial1}}},
        // The range is the record's first value; the colours have their own
        // widgets (showReplaceColors).
        {findAdjustment(kReplaceColor), replaceWindow, {{rangeSlider, rangeSpinner, nullptr}}},
    };
    // Ranges, steps and rest values come from the adjustment records.
    for (const Panel& panel : panels) {
        // Stops at the shorter list, so a panel may bind fewer controls than its record has
        // parameters, as the replace panel does.
        for (size_t i = 0; i < panel.controls.size() && i < panel.kind->params.size(); ++i) {
            const AdjustmentParam& p = panel.kind->params[i];
            const PanelControl& c = panel.controls[i];
            // Sliders and dials take bounds(); spinners take range().
            c.slider->bounds(p.minimum, p.maximum);
            c.slider->step(p.step);
            c.slider->value(p.rest);
            c.spinner->range(p.minimum, p.maximum);
            c.spinner->step(p.step);
            c.spinner->value(p.rest);
            if (c.dial) {
                c.dial->bounds(p.minimum, p.maximum);
                c.dial->step(p.step);
                c.dial->value(p.rest);
            }
        }
    }
}

// Linear search over the five panels; null when no panel has that record.
const MainInterface::Panel* MainInterface::panelOf(const AdjustmentKind* kind) const {
    for (const Panel& panel : panels)
        if (panel.kind == kind)
            return &panel;
    return nullptr;
}

const MainInterface::Panel* MainInterface::panelOf(const Fl_Window* window) const {
    for (const Panel& panel : panels)
        if (panel.window == window)
            return &panel;
    return nullptr;
}

// Finds the panel owning a slider, spinner or dial and, when `param` is given, that control's
// parameter index.
const MainInterface::Panel* MainInterface::panelOfControl(const Fl_Widget* control, size_t* param) const {
    for (const Panel& panel : panels)
        for (size_t i = 0; i < panel.controls.size(); ++i) {
            const PanelControl& c = panel.controls[i];
            // A control set without a dial has a null dial, which is checked before comparing.
            if (control == c.slider || control == c.spinner || (c.dial && control == c.dial)) {
                if (param)
                    *param = i;
                return &panel;
            }
        }
    return nullptr;
}

// Writes the document's current values for every adjustment into its panel's controls.
void MainInterface::showPanelValues() {
    for (const Panel& panel : panels) {
        const std::vector<double> values = doc.valuesOf(panel.kind);
        for (size_t i = 0; i < panel.controls.size() && i < values.size(); ++i) {
            const PanelControl& c = panel.controls[i];
            // Only differing values are set, so unchanged controls are not touched.
            if (c.slider->value() != values[i])
                c.slider->value(values[i]);
            if (c.spinner->value() != values[i])
                c.spinner->value(values[i]);
            if (c.dial && c.dial->value() != values[i])
                c.dial->value(values[i]);
        }
    }
}

void MainInterface::documentChanged(unsigned changes) {
    // New pending values go to the sliders, spinners and dial and to the replace swatches.
    if (changes & Document::ChangedPending) {
        showPanelValues();
        showReplaceColors();
    }
    // The canvas dropped its preview when the picture changed: the mask
    // view comes back on top.
    if (changes & (Document::ChangedPending | Document::ChangedPicture | Document::ChangedSelection))
        showReplaceMask();
    // Only a change of file touches the title.
    if (changes & Document::ChangedFile)
        showDocumentTitle(this);
    // Only the selection decides "Whole picture" (a new picture brings a
    // new mask too); other changes rewrite just the pointer's colour, with
    // no pass over the mask on every movement of a control.
    if (doc.hasPicture()) {
        if (changes & Document::ChangedSelection)
            afficherMessage();
        else if (changes & Document::ChangedPicture)
            showPointerPixel();
    }
}

// Shows a picture the document has just taken. The canvas reloads first so keepOriginal stores the
// new picture; `fit` picks the zoom that fits.
void MainInterface::showNewPicture(bool fit) {
    scrollImage->documentChanged();
    // What "Compare" shows: the picture as it came in.
    scrollImage->canvas->keepOriginal();
    if (fit)
        scrollImage->autoZoom();
    scrollImage->redraw();
    showDocumentTitle(this);
    activerTout();
    afficherMessage();
}

// Builds the base status (size, zoom and whether the whole picture is targeted) into statusBase,
// then appends the pointer's pixel.
void MainInterface::afficherMessage() {
    const ImageData* img = scrollImage->getData();
    const bool whole = doc.hasPicture() && !doc.hasSelection();
    formatStatus(statusBase, sizeof statusBase, img->width, img->height, scrollImage->getZoomFacteur(),
                 whole);
    showPointerPixel();
}

void MainInterface::showPointerPixel() {
    int px = 0, py = 0;
    const ImageData* work = doc.workingImage();
    char pointer[64] = "";
    if (scrollImage->canvas->pointerPixel(px, py) && work->pixels) {
        // Pixels are RGBA, 4 bytes each, row after row. In a 10-pixel-wide picture, pixel (3, 2)
        // starts at byte (2 × 10 + 3) × 4 = 92.
        const unsigned char* p = work->pixels + (static_cast<size_t>(py) * work->width + px) * 4;
        // Gives the coordinates, then R, G and B in decimal and as a #RRGGBB code.
        std::snprintf(pointer, sizeof pointer, "   %d, %d: %d,%d,%d #%02X%02X%02X", px, py, p[0], p[1], p[2],
                      p[0], p[1], p[2]);
    }
    // copyBounded cuts the joined text to fit statusText.
    copyBounded(statusText, sizeof statusText, (std::string(statusBase) + pointer).c_str());
    statusLine->value(statusText);
}

void MainInterface::showReplaceColors() {
    const std::vector<double> v = doc.valuesOf(findAdjustment(kReplaceColor));
    // With fewer than seven values the swatches and field stay as they are.
    if (v.size() < 7)
        return;
    // The cast truncates, so a stored 127.9 gives 127.
    auto byte = [&](size_t i) { return static_cast<uchar>(v[i]); };
    const Fl_Color source =
        fl_rgb_color(byte(kReplaceSource), byte(kReplaceSource + 1), byte(kReplaceSource + 2));
    const Fl_Color target =
        fl_rgb_color(byte(kReplaceTarget), byte(kReplaceTarget + 1), byte(kReplaceTarget + 2));
    // Colours are set and redrawn only when they change.
    if (sourceSwatch->color() != source) {
        sourceSwatch->color(source);
        sourceSwatch->redraw();
    }
    if (targetSwatch->color() != target) {
        targetSwatch->color(target);
        targetSwatch->redraw();
    }
    // '#' plus six hex digits plus the terminating NUL.
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", byte(kReplaceTarget), byte(kReplaceTarget + 1),
                  byte(kReplaceTarget + 2));
    // A field being typed into keeps what is typed.
    if (Fl::focus() != targetHexInput && std::strcmp(targetHexInput->value(), hex) != 0)
        targetHexInput->value(hex);
}

void MainInterface::showReplaceMask() {
    const AdjustmentKind* kind = findAdjustment(kReplaceColor);
    ImageWidget* canvas = scrollImage->canvas;
    // The mask is shown only with a picture, the checkbox on, the replace adjustment pending and
    // its panel visible.
    const bool wanted =
        doc.hasPicture() && showMaskCheck->value() && doc.adjustment() == kind && replaceWindow->visible();
    if (wanted) {
        // The mask is computed from the base image with the panel's current replace settings.
        canvas->previewAdjustment(doc.baseImage(),
                                  AdjustmentRule::replaceColorMask(replaceColorSettings(doc.valuesOf(kind))));
        replaceMaskShown = true;
    } else if (replaceMaskShown) {
        replaceMaskShown = false;
        // After the preview ends, the zoomed image is rebuilt and redrawn.
        canvas->endPreview();
        canvas->updateZoomImage();
        canvas->redraw();
    }
}

void MainInterface::lireImage(char* path) {
    // The toolkit would turn an empty path into the working folder.
    if (!path || !*path)
        return;
    openImagePath(this, path);
}

// The reference form forwards to the pointer form.
void MainInterface::setData(ImageData& image) { setData(&image); }

void MainInterface::setData(ImageData* image) {
    if (!image || !image->pixels)
        return;
    // The caller keeps its buffer: the document takes a copy of it.
    const size_t bytes = rgbaBytes(image->width, image->height);
    // Negative sizes are clamped to 0 before the buffer is made.
    ImageData copy{image->width, image->height,
                   newPixelBuffer(uint64_t(std::max(image->width, 0)), uint64_t(std::max(image->height, 0)))};
    // If the buffer cannot be made, nothing changes.
    if (!copy.pixels)
        return;
    std::memcpy(copy.pixels, image->pixels, bytes);
    // On refusal the buffer is still ours to free; on success the document holds it.
    if (!doc.takePicture(copy)) {
        delete[] copy.pixels;
        return;
    }
    // false keeps the current zoom.
    showNewPicture(false);
}

namespace {
// No observer until setAlertObserver is called.
AlertObserver alertObserver = nullptr;
}

void setAlertObserver(AlertObserver observer) { alertObserver = observer; }

void showAlert(const char* message) {
    // The observer sees each message first; the alert dialog is shown in every case.
    if (alertObserver)
        alertObserver(message);
    fl_alert("%s", message);
}

void showDocumentTitle(MainInterface* ui) {
    const Document& doc = ui->document();
    const bool mark = doc.hasPicture() && doc.modified();
    // "*" before the name while the picture holds changes that are in no
    // file; a picture without a file (pasted) is "Untitled".
    std::string title = "Velmora";
    // A modified pasted picture gives "<program name>: *Untitled". With neither file nor picture,
    // the title is the program name alone.
    if (doc.hasFile() || doc.hasPicture()) {
        title += mark ? ": *" : ": ";
        title += doc.hasFile() ? (ui->getFilename() ? ui->getFilename() : "") : "Untitled";
    }
    // The label is copied only when the title differs or there is none yet.
    if (!ui->mainWindow->label() || title != ui->mainWindow->label())
        ui->mainWindow->copy_label(title.c_str());
}

void sizeMainWindow(MainInterface* ui, int screenW, int screenH) {
    const WindowSize size = chooseWindowSize(screenW, screenH);
    // When no size is chosen, the window keeps the size it was built with.
    if (size.set)
        ui->mainWindow->resize(0, 0, size.w, size.h);
}

namespace {

// Reads up to `count` 32-bit items of property `name` of window `w`; the
// number read (0 when the property is missing or of another kind).
int readCardinals(Window w, const char* name, Atom type, long* out, int count) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(fl_display, name, False);
    int read = 0;
    // The request length is counted in 32-bit units, so `count` items are asked for. Data of
    // another type or format is ignored.
    if (XGetWindowProperty(fl_display, w, property, 0, count, False, type, &actual, &format, &items, &after,
                           &data) == Success &&
        data && actual == type && format == 32) {
        // At most `count` items are copied, even if the server sent more.
        read = static_cast<int>(items < static_cast<unsigned long>(count) ? items : count);
        // Items of format 32 arrive as longs.
        for (int i = 0; i < read; ++i)
            out[i] = reinterpret_cast<long*>(data)[i];
    }
    // Data returned with the wrong type is freed as well.
    if (data)
        XFree(data);
    return read;
}

// Whether a window manager that follows the desktop conventions runs: it
// names its check window on the root window.
bool windowManagerRuns() {
    long check = 0;
    // One window id read from the root window is taken as proof.
    return readCardinals(RootWindow(fl_display, fl_screen), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &check, 1) == 1;
}

} // namespace

void showMainWindow(MainInterface* ui, int screenW, int screenH) {
    sizeMainWindow(ui, screenW, screenH);
    ui->mainWindow->show();
    // Placement is adjusted only when a size was chosen.
    if (!chooseWindowSize(screenW, screenH).set)
        return;
    // The toolkit asks for the client area's position, title bar excluded.
    // Without a window manager the client area is the window: move it to the
    // corner. (The toolkit's own idea of the position stays (0, 0) until the
    // server reports the move, so position(0, 0) would change nothing: move
    // the X window itself.)
    const Window xid = fl_xid(ui->mainWindow);
    if (!windowManagerRuns()) {
        XMoveWindow(fl_display, xid, 0, 0);
        return;
    }
    // Under a window manager the frame, title bar included, goes to the
    // corner: once the manager has framed the window it says how wide the
    // frame's left and top edges are (left, right, top, bottom).
    long extents[4] = {0, 0, 0, 0};
    // Polls up to 100 times, 0.02 s apart, for about two seconds. If the extents never arrive they
    // stay 0 and the move goes to (0, 0).
    for (int wait = 0; wait < 100; ++wait) {
        if (readCardinals(xid, "_NET_FRAME_EXTENTS", XA_CARDINAL, extents, 4) == 4)
            break;
        Fl::wait(0.02);
    }
    // Moving by the left and top extents puts the frame's top-left corner at the screen corner.
    XMoveWindow(fl_display, xid, static_cast<int>(extents[0]), static_cast<int>(extents[2]));
    // The move is sent to the server now, not at the next event flush.
    XFlush(fl_display);
}

void printImageCb(Fl_Widget*, void* data) {
    MainInterface* ui = static_cast<MainInterface*>(data);
    // Without a picture nothing is printed.
    if (!ui->getMainImage()->pixels)
        return;
    // The print interface is local, so the loop runs events until its window is hidden, keeping it
    // alive for as long as the window shows.
    PrintInterface print;
    fitPrintWindowToScreen(&print, Fl::h());
    print.setImage(ui->scrollImage->getData());
    print.printWindow->show();
    print.printWindow->cursor(FL_CURSOR_ARROW, FL_BLACK, FL_WHITE);
    while (print.printWindow->shown())
        Fl::wait();
}

#include <FL/Fl_Pixmap.H>

#include "../../resources/velmora_icon.xpm"

void setProgramIcon(Fl_Window* window) {
    // The toolkit copies the icon picture, so a local image serves.
    Fl_Pixmap pixmap(velmora_icon_xpm);
    // FL_GRAY fills the pixmap's transparent pixels in the copied picture.
    Fl_RGB_Image icon(&pixmap, FL_GRAY);
    window->icon(&icon);
    // The window class names the program for the window manager.
    window->xclass("velmora");
}
