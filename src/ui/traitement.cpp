#include "traitement.h"

#include "maininterface.h"

namespace {

bool hasImage(MainInterface* ui) {
    return ui->document().hasPicture();
}

// After an adjustment: rebuild the zoomed picture and redraw.
void refresh(MainInterface* ui) {
    ui->scrollImage->updateImage();
    ui->scrollImage->redraw();
}

// Shows one panel over the others, after committing whatever the previous
// panel did to the working image. The adjustment is not run: the working
// image equals the base image at this point.
void openPanel(MainInterface* ui, Fl_Window* panel) {
    if (!hasImage(ui))
        return;
    for (Fl_Window* other : {ui->colorationWindow, ui->brillanceWindow, ui->balanceWindow, ui->teinteWindow})
        if (other != panel)
            other->hide();
    ui->scrollImage->clearSelection();
    ui->document().commit();
    zeroPanelControls(ui, panel);
    panel->show();
}

} // namespace

void luminanceChange(MainInterface* ui) {
    if (!hasImage(ui))
        return;
    const LuminanceSettings s{ui->brillanceSlider1->value(), ui->brillanceSlider2->value(),
                              ui->brillanceSlider3->value()};
    ui->document().adjust(s);
    refresh(ui);
}

void balanceChange(MainInterface* ui) {
    if (!hasImage(ui))
        return;
    const BalanceSettings s{{ui->rougeSlider1->value(), ui->vertSlider1->value(), ui->bleuSlider1->value()},
                            {ui->rougeSlider2->value(), ui->vertSlider2->value(), ui->bleuSlider2->value()}};
    ui->document().adjust(s);
    refresh(ui);
}

void teinteChange(MainInterface* ui) {
    if (!hasImage(ui))
        return;
    const TeinteSettings s{ui->teinteSlider2->value(), ui->saturationSlider2->value()};
    ui->document().adjust(s);
    refresh(ui);
}

void colorationChange(MainInterface* ui) {
    if (!hasImage(ui))
        return;
    const ColorationSettings s{ui->teinteSlider1->value(), ui->saturationSlider1->value()};
    ui->document().adjust(s);
    refresh(ui);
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
    return ui->document().save();
}

void setIcon(Fl_Window*) {}
