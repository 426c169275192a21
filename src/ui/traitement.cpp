#include "traitement.h"

#include <FL/Fl.H>

#include <string>
#include <utility>

#include <vector>

#include "adjustments.h"
#include "fichier.h"
#include "maininterface.h"
#include "safefile.h"
#include "workprogress.h"

namespace {

bool hasImage(MainInterface* ui) {
    return ui->document().hasPicture();
}

// Hands the values the controls of `kind`'s panel show to the document,
// as moving them does.
void applyPanel(MainInterface* ui, const char* kind) {
    const MainInterface::Panel* panel = ui->panelOf(findAdjustment(kind));
    if (!hasImage(ui) || !panel)
        return;
    std::vector<double> values;
    for (const MainInterface::PanelControl& c : panel->controls)
        values.push_back(c.slider->value());
    Document& doc = ui->document();
    if (doc.adjustment() == panel->kind || doc.showAdjustment(panel->kind))
        doc.setAdjustmentValues(values);
}

// Shows one panel over the others, after accepting whatever the previous
// panel did (the document's showAdjustment). The selection stays, so that
// another adjustment can be tried on the same region.
void openPanel(MainInterface* ui, Fl_Window* window) {
    const MainInterface::Panel* panel = ui->panelOf(window);
    if (!hasImage(ui) || !panel || !ui->document().showAdjustment(panel->kind))
        return;
    for (const MainInterface::Panel& other : ui->getPanels())
        if (other.window != window)
            other.window->hide();
    window->show();
}

} // namespace

void luminanceChange(MainInterface* ui) {
    applyPanel(ui, kBrightnessContrast);
}

void balanceChange(MainInterface* ui) {
    applyPanel(ui, kColorBalance);
}

void teinteChange(MainInterface* ui) {
    applyPanel(ui, kHueSaturation);
}

void colorationChange(MainInterface* ui) {
    applyPanel(ui, kColoring);
}

void previewPanelControl(Fl_Widget* control) {
    MainInterface* ui = static_cast<MainInterface*>(control->user_data());
    if (!ui || !hasImage(ui))
        return;
    // The panel's values as the document holds them, with the one this
    // control shows while it is held.
    size_t param = 0;
    const MainInterface::Panel* panel = ui->panelOfControl(control, &param);
    if (!panel)
        return;
    std::vector<double> values = ui->document().valuesOf(panel->kind);
    if (param < values.size()) {
        if (Fl_Spinner* spinner = dynamic_cast<Fl_Spinner*>(control))
            values[param] = spinner->value();
        else if (Fl_Valuator* valuator = dynamic_cast<Fl_Valuator*>(control))
            values[param] = valuator->value();
    }
    values = panel->kind->clamped(values);
    // With "Show mask", Replace color previews its mask.
    const bool mask = panel->kind == findAdjustment(kReplaceColor) && ui->showMaskCheck->value();
    ui->scrollImage->canvas->previewAdjustment(
        ui->getMainImage(),
        mask ? AdjustmentRule::replaceColorMask(replaceColorSettings(values)) : panel->kind->rule(values));
}

void endPanelPreview(Fl_Widget* control) {
    MainInterface* ui = static_cast<MainInterface*>(control->user_data());
    if (!ui)
        return;
    ImageWidget* canvas = ui->scrollImage->canvas;
    if (!canvas->isPreviewing())
        return;
    canvas->endPreview();
    canvas->updateZoomImage();
    canvas->redraw();
    ui->showReplaceMask(); // the mask view stays while "Show mask" is on
}

// How often a held arrow is checked for its release (the toolkit repeats
// every 0.1 s).
constexpr double kArrowPoll = 0.03;

LiveSpinner::~LiveSpinner() {
    Fl::remove_timeout(poll, this);
}

bool LiveSpinner::arrowHeld() const {
    // The spinner's children: the text field, then the up and down arrows.
    const Fl_Widget* pushed = Fl::pushed();
    return pushed && children() == 3 && (pushed == child(1) || pushed == child(2));
}

void LiveSpinner::watchRelease() {
    if (watching)
        return;
    watching = true;
    Fl::add_timeout(kArrowPoll, poll, this);
}

void LiveSpinner::poll(void* data) {
    LiveSpinner* self = static_cast<LiveSpinner*>(data);
    if (self->arrowHeld()) {
        Fl::repeat_timeout(kArrowPoll, poll, data);
        return;
    }
    // Let go: the callback runs once more, now with no arrow held, and
    // makes the adjustment.
    self->watching = false;
    self->do_callback();
}

void zeroPanelControls(MainInterface* ui, Fl_Window* window) {
    const MainInterface::Panel* panel = ui->panelOf(window);
    if (!panel)
        return;
    // The controls describe the document's pending change: the shown
    // panel goes to rest by dropping it, the others are at rest already.
    if (ui->document().adjustment() == panel->kind && ui->document().hasPending())
        ui->document().reset();
    ui->showPanelValues();
}

void voirColorationWindow(MainInterface* ui) {
    openPanel(ui, ui->colorationWindow);
}
void voirBrillanceWindow(MainInterface* ui) {
    openPanel(ui, ui->brillanceWindow);
}
void voirBalanceWindow(MainInterface* ui) {
    openPanel(ui, ui->balanceWindow);
}
void voirTeinteWindow(MainInterface* ui) {
    openPanel(ui, ui->teinteWindow);
}
void voirReplaceWindow(MainInterface* ui) {
    openPanel(ui, ui->replaceWindow);
}
void voirPanel(MainInterface* ui, const AdjustmentKind* kind) {
    if (const MainInterface::Panel* panel = ui->panelOf(kind))
        openPanel(ui, panel->window);
}

void setReplaceColor(MainInterface* ui, bool target, const unsigned char rgb[3]) {
    const AdjustmentKind* kind = findAdjustment(kReplaceColor);
    Document& doc = ui->document();
    if (!hasImage(ui) || !kind)
        return;
    if (doc.adjustment() != kind) {
        if (!doc.showAdjustment(kind))
            return;
        if (const MainInterface::Panel* panel = ui->panelOf(kind))
            openPanel(ui, panel->window);
    }
    std::vector<double> values = doc.valuesOf(kind);
    const size_t first = target ? kReplaceTarget : kReplaceSource;
    for (size_t c = 0; c < 3; ++c)
        values[first + c] = rgb[c];
    if (target && values[kReplaceRange] == 0)
        values[kReplaceRange] = 50;
    doc.setAdjustmentValues(values);
    // Values at rest notify nothing: the swatches follow anyway.
    ui->showReplaceColors();
}

int sauverImage(MainInterface* ui) {
    Document& doc = ui->document();
    if (!doc.hasPicture() || !doc.completeFilename()) {
        setSaveError(SaveError::NoPicture);
        return -1;
    }
    // Written on a worker thread with progress; the document changes only
    // once the file is written.
    // The picture is written as shown; nothing is committed, so the
    // pending adjustment, the selection and the controls stay as they are.
    const std::string path = doc.completeFilename();
    if (writeWithProgress(ui, path.c_str(), doc.savingType(), doc.quality()) != 1)
        return -1;
    doc.markSaved();
    return 1;
}

void setIcon(Fl_Window*) {}
