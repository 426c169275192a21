#include "traitement.h"

#include "fichier.h"
#include "maininterface.h"

namespace {

bool hasImage(MainInterface* ui) {
    return ui->getMainImage()->pixels != nullptr;
}

// After an adjustment: rebuild the zoomed picture, redraw, and mark the
// document as changed.
void refresh(MainInterface* ui) {
    ui->scrollImage->updateImage();
    ui->scrollImage->redraw();
    ui->setModified(true);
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
    ui->setMainImage(ui->scrollImage->getData());
    zeroPanelControls(ui, panel);
    panel->show();
}

} // namespace

void luminanceChange(MainInterface* ui) {
    if (!hasImage(ui))
        return;
    const LuminanceSettings s{ui->brillanceSlider1->value(), ui->brillanceSlider2->value(),
                              ui->brillanceSlider3->value()};
    adjustLuminance(*ui->getMainImage(), ui->scrollImage->getSelection(), *ui->scrollImage->getData(), s);
    refresh(ui);
}

void balanceChange(MainInterface* ui) {
    if (!hasImage(ui))
        return;
    const BalanceSettings s{{ui->rougeSlider1->value(), ui->vertSlider1->value(), ui->bleuSlider1->value()},
                            {ui->rougeSlider2->value(), ui->vertSlider2->value(), ui->bleuSlider2->value()}};
    adjustBalance(*ui->getMainImage(), ui->scrollImage->getSelection(), *ui->scrollImage->getData(), s);
    refresh(ui);
}

void teinteChange(MainInterface* ui) {
    if (!hasImage(ui))
        return;
    const TeinteSettings s{ui->teinteSlider2->value(), ui->saturationSlider2->value()};
    adjustTeinte(*ui->getMainImage(), ui->scrollImage->getSelection(), *ui->scrollImage->getData(), s);
    refresh(ui);
}

void colorationChange(MainInterface* ui) {
    if (!hasImage(ui))
        return;
    const ColorationSettings s{ui->teinteSlider1->value(), ui->saturationSlider1->value()};
    adjustColoration(*ui->getMainImage(), ui->scrollImage->getSelection(), *ui->scrollImage->getData(), s);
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
    const char* path = ui->getFilenameComplet();
    if (!path)
        return -1;
    ImageData* image = ui->getMainImage();
    int result = -1;
    switch (ui->getSavingType()) {
    case 0:
        result = savingBMP(path, image);
        break;
    case 1:
        result = savingTIFF(path, image);
        break;
    case 2:
        result = savingPNG(path, image);
        break;
    case 3:
        result = savingJPEG(path, image, ui->getSavingQuality());
        break;
    default:
        break;
    }
    if (result == 1)
        ui->setModified(false);
    return result;
}

void setIcon(Fl_Window*) {}
