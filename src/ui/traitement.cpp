#include "traitement.h"

#include <FL/Fl.H>

#include <string>
#include <utility>

#include "fichier.h"
#include "maininterface.h"
#include "safefile.h"
#include "workprogress.h"

namespace {

bool hasImage(MainInterface* ui) {
    return ui->document().hasPicture();
}

// The settings of each panel, read from its sliders.
LuminanceSettings luminanceSettings(MainInterface* ui) {
    return {ui->brillanceSlider1->value(), ui->brillanceSlider2->value(), ui->brillanceSlider3->value()};
}
BalanceSettings balanceSettings(MainInterface* ui) {
    return {{ui->rougeSlider1->value(), ui->vertSlider1->value(), ui->bleuSlider1->value()},
            {ui->rougeSlider2->value(), ui->vertSlider2->value(), ui->bleuSlider2->value()}};
}
TeinteSettings teinteSettings(MainInterface* ui) {
    return {ui->teinteSlider2->value(), ui->saturationSlider2->value()};
}
ColorationSettings colorationSettings(MainInterface* ui) {
    return {ui->teinteSlider1->value(), ui->saturationSlider1->value()};
}

// After an adjustment: rebuild the zoomed picture and redraw. A preview
// still shown gives way to the result.
void refresh(MainInterface* ui) {
    ui->scrollImage->canvas->endPreview();
    ui->scrollImage->updateImage();
    ui->scrollImage->redraw();
}

// Shows one panel over the others, after committing whatever the previous
// panel did to the working image. The selection stays, so that another
// adjustment can be tried on the same region. The adjustment is not run: the
// working image equals the base image at this point.
void openPanel(MainInterface* ui, Fl_Window* panel) {
    if (!hasImage(ui))
        return;
    for (Fl_Window* other : {ui->colorationWindow, ui->brillanceWindow, ui->balanceWindow, ui->teinteWindow})
        if (other != panel)
            other->hide();
    ui->document().commit();
    zeroPanelControls(ui, panel);
    ui->setPanelMoved(false);
    panel->show();
}

} // namespace

void luminanceChange(MainInterface* ui) {
    if (!hasImage(ui))
        return;
    ui->document().adjust(luminanceSettings(ui));
    refresh(ui);
}

void balanceChange(MainInterface* ui) {
    if (!hasImage(ui))
        return;
    ui->document().adjust(balanceSettings(ui));
    refresh(ui);
}

void teinteChange(MainInterface* ui) {
    if (!hasImage(ui))
        return;
    ui->document().adjust(teinteSettings(ui));
    refresh(ui);
}

void colorationChange(MainInterface* ui) {
    if (!hasImage(ui))
        return;
    ui->document().adjust(colorationSettings(ui));
    refresh(ui);
}

void previewPanelControl(Fl_Widget* control) {
    MainInterface* ui = static_cast<MainInterface*>(control->user_data());
    if (!ui || !hasImage(ui))
        return;
    // The panel is the subwindow the control sits in. The sliders hold the
    // settings, except while the dial turns: its slider follows on release.
    const Fl_Window* panel = control->window();
    AdjustmentRule rule;
    if (panel == ui->brillanceWindow) {
        rule = AdjustmentRule::luminance(luminanceSettings(ui));
    } else if (panel == ui->balanceWindow) {
        rule = AdjustmentRule::balance(balanceSettings(ui));
    } else if (panel == ui->teinteWindow) {
        rule = AdjustmentRule::teinte(teinteSettings(ui));
    } else if (panel == ui->colorationWindow) {
        ColorationSettings s = colorationSettings(ui);
        if (control == ui->teinteDial1)
            s.hue = ui->teinteDial1->value();
        rule = AdjustmentRule::coloration(s);
    }
    if (rule)
        ui->scrollImage->canvas->previewAdjustment(ui->getMainImage(), std::move(rule));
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

void zeroPanelControls(MainInterface* ui, Fl_Window* panel) {
    if (panel == ui->brillanceWindow) {
        for (Fl_Slider* s : {ui->brillanceSlider1, ui->brillanceSlider2, ui->brillanceSlider3})
            s->value(0);
        for (Fl_Spinner* s : {ui->brillanceSpinner1, ui->brillanceSpinner2, ui->brillanceSpinner3})
            s->value(0);
    } else if (panel == ui->balanceWindow) {
        for (Fl_Slider* s : {ui->rougeSlider1, ui->vertSlider1, ui->bleuSlider1, ui->rougeSlider2,
                             ui->vertSlider2, ui->bleuSlider2})
            s->value(0);
        for (Fl_Spinner* s : {ui->rougeSpinner1, ui->vertSpinner1, ui->bleuSpinner1, ui->rougeSpinner2,
                              ui->vertSpinner2, ui->bleuSpinner2})
            s->value(0);
    } else if (panel == ui->teinteWindow) {
        for (Fl_Slider* s : {ui->teinteSlider2, ui->saturationSlider2})
            s->value(0);
        for (Fl_Spinner* s : {ui->teinteSpinner2, ui->saturationSpinner2})
            s->value(0);
    } else if (panel == ui->colorationWindow) {
        // The colouring hue survives: reopening the panel keeps the colour.
        ui->saturationSlider1->value(0);
        ui->saturationSpinner1->value(0);
    }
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

int sauverImage(MainInterface* ui) {
    Document& doc = ui->document();
    if (!doc.hasPicture() || !doc.completeFilename()) {
        setSaveError(SaveError::NoPicture);
        return -1;
    }
    // Written on a worker thread with progress; the document changes only
    // once the file is written.
    const std::string path = doc.completeFilename();
    if (writeWithProgress(ui, path.c_str(), doc.savingType(), doc.quality()) != 1)
        return -1;
    doc.markSaved();
    return 1;
}

void setIcon(Fl_Window*) {}
