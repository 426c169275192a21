/*
 * Handles the main window's menu and toolbar events. Each callback takes the MainInterface from
 * its user data, and most return early until an image has pixels. Opening runs a file dialog,
 * loads the chosen file and resets the interface's name, type, quality and flags before showing
 * the picture. Saving goes through sauverImage, and falls back to the Save As dialog when no full
 * path is recorded yet. The zoom, selection-tool and visibility callbacks act on the scroll view,
 * then refresh the message or the display.
 */
#include "callback.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/filename.H>

#include <memory>

#include "fichier.h"
#include "fileselecteur.h"
#include "maininterface.h"
#include "pathutil.h"
#include "traitement.h"

namespace {

// Every callback here treats the pointer FLTK passes back as the MainInterface.
MainInterface* ui(void* data) { return static_cast<MainInterface*>(data); }

// An image counts as present once the main image has a pixel buffer. The callbacks that edit or
// save return early without one.
bool hasImage(MainInterface* m) { return m->getMainImage()->pixels != nullptr; }

// The zoom menu entries work without an image: they rescale the placeholder.
void zoomTo(void* data, double factor) {
    MainInterface* m = ui(data);
    m->scrollImage->setZoom(factor);
    m->scrollImage->redraw();
    m->afficherMessage();
}

// Asks before leaving when an opened image has unsaved changes; true when
// the program may go.
bool confirmQuit(MainInterface* m) {
    if (!quitNeedsConfirmation(m->getLoaded(), m->getModified()))
        return true;
    // fl_choice returns the index of the pressed button, so only "yes" (1) lets the program leave.
    // "no", or closing the question with Escape, gives 0 and keeps it open.
    return fl_choice("Do you really want to quit? ", "no", "yes", nullptr) == 1;
}

// The cursor is taken from the brush's current shape, so the rectangle and ellipse callbacks set
// the shape first and call this afterwards.
void useBrushTool(MainInterface* m) {
    m->scrollImage->setCurseur(m->brush->getData());
    m->scrollImage->setSelectionMode(SELECT_BRUSH);
}

} // namespace

// Asks only for an opened image with changes. A fresh start, or an unmodified picture, gives false
// and the program leaves at once.
bool quitNeedsConfirmation(bool loaded, bool modified) { return loaded && modified; }

void quitterCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (confirmQuit(m))
        m->mainWindow->hide();
}

// Takes the window itself rather than a widget. As a window's own callback, the window stays up
// unless this hides it, so a refused confirmation keeps the program running.
void mainWindowCb(Fl_Double_Window* window, void* data) {
    if (confirmQuit(ui(data)))
        window->hide();
}

void loadCb(Fl_Widget*, void* data) { loadLinux(ui(data)); }

void loadLinux(MainInterface* m) {
    // The dialog is owned here and deleted on every return, whether accepted or not.
    std::unique_ptr<InputFilenameSelecteur> dialog(new InputFilenameSelecteur);
    dialog->dialogWindow->show();
    setIcon(dialog->dialogWindow);
    dialog->run();
    if (dialog->getResponse() != 1)
        return;
    const ImageFormat* format = findImageFormat(dialog->typeImage);
    ImageData image{0, 0, nullptr};
    if (!format || !loadImageFile(dialog->getFilenameComplet(), dialog->typeImage, &image))
        return; // the dialog offers "OK" only for a file its preview loaded
    // Takes ownership of the buffer that loadImageFile filled, so it is released when loadLinux
    // returns, after the views below have been given the image.
    std::unique_ptr<unsigned char[]> pixels(image.pixels);
    m->effacerImage();
    m->setSavingType(format->savingType);
    m->setFilename(dialog->getFilename());
    m->setDirectory(dialog->getDirectory());
    m->setCompleteFilename(dialog->getFilenameComplet());
    m->setTypeImage(dialog->typeImage);
    m->scrollImage->setData(image);
    m->setMainImage(image);
    showDocumentTitle(m);
    // A fresh image starts at quality 100, unmodified and marked as loaded. confirmQuit asks only
    // once loaded and modified are both set.
    m->setSavingQuality(100);
    m->setModified(false);
    m->setLoaded(true);
    // autoZoom runs after setData so that it fits the new picture, and the tools are enabled only
    // once the image is in place.
    m->scrollImage->autoZoom();
    m->afficherMessage();
    m->activerTout();
    m->colorationWindow->show();
}

void sauverCb(Fl_Widget* widget, void* data) {
    MainInterface* m = ui(data);
    if (!hasImage(m))
        return;
    // When no full path is recorded, Save behaves as Save As and asks for one.
    if (!m->getFilenameComplet()) {
        sauverSousCb(widget, data);
        return;
    }
    // Only a result of -1 is reported here as a write failure.
    if (sauverImage(m) == -1)
        showAlert(" Error writing to disk");
}

void sauverSousCb(Fl_Widget*, void* data) {
    if (hasImage(ui(data)))
        sauverSousLinux(ui(data));
}

void sauverSousLinux(MainInterface* m) {
    std::unique_ptr<OutputFilenameSelecteur> dialog(new OutputFilenameSelecteur);
    // The dialog starts in the folder remembered from the last open or save. It uses the home
    // folder when none is set or the folder is empty.
    char start[kPathBufferSize];
    if (m->getDirectory() && m->getDirectory()[0])
        copyBounded(start, sizeof start, m->getDirectory());
    else
        homeDirectory(start, sizeof start);
    dialog->setDirectory(start);
    if (m->getFilename())
        dialog->setFilename(m->getFilename());
    dialog->setSelectionType(m->getTypeImage());
    dialog->setQuality(m->getSavingQuality());
    dialog->dialogWindow->show();
    setIcon(dialog->dialogWindow);
    // This is a local event loop: Fl::wait dispatches events until the dialog hides itself, so the
    // function blocks while the windows stay responsive.
    while (dialog->dialogWindow->shown())
        Fl::wait();
    if (dialog->getResponse() != 1)
        return;
    // The dialog's format stands for the extension of a typed name.
    char typeName[8];
    copyBounded(typeName, sizeof typeName, dialog->getSelectionType());
    // Type, quality and paths go into the interface before sauverImage runs. sauverImage is given
    // only the interface, so it learns the new target from it.
    m->setSavingType(dialog->getSelection());
    m->setTypeImage(typeName);
    m->setSavingQuality(dialog->getQuality());
    char path[kPathBufferSize], name[kPathBufferSize], folder[kPathBufferSize];
    copyBounded(path, sizeof path, dialog->getFilenameComplet());
    // fl_filename_name gives the part of the path after its last slash, and directoryOfPath gives
    // the folder.
    copyBounded(name, sizeof name, fl_filename_name(path));
    directoryOfPath(path, folder, sizeof folder);
    m->setCompleteFilename(path);
    m->setFilename(name);
    m->setDirectory(folder);
    // Any result but 1 counts as a failure here. The title is updated only after a successful
    // write.
    if (sauverImage(m) != 1) {
        showAlert(" Error writing to disk");
        return;
    }
    showDocumentTitle(m);
    // Quality goes back to 100 after each save, as after opening, so the next Save As dialog
    // starts there.
    m->setSavingQuality(100);
}

void zoom25Cb(Fl_Widget*, void* data) { zoomTo(data, 0.25); }
void zoom50Cb(Fl_Widget*, void* data) { zoomTo(data, 0.5); }
void zoom75Cb(Fl_Widget*, void* data) { zoomTo(data, 0.75); }
void zoom100Cb(Fl_Widget*, void* data) { zoomTo(data, 1.0); }
void zoom150Cb(Fl_Widget*, void* data) { zoomTo(data, 1.5); }
void zoom200Cb(Fl_Widget*, void* data) { zoomTo(data, 2.0); }
void zoom300Cb(Fl_Widget*, void* data) { zoomTo(data, 3.0); }
void zoom400Cb(Fl_Widget*, void* data) { zoomTo(data, 4.0); }
void zoom800Cb(Fl_Widget*, void* data) { zoomTo(data, 8.0); }

void zoomAutoCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    m->scrollImage->autoZoom();
    m->scrollImage->redraw();
    m->afficherMessage();
}

void zoomPlusBoutonCallback(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (!hasImage(m))
        return;
    const double z = m->scrollImage->canvas->getZoomFacteur();
    // The factor doubles while it is under 16. From 1 it goes 2, 4, 8, 16 and stops, but from 1.5
    // it goes 3, 6, 12, 24. The message and the window are refreshed even at the limit.
    if (z < 16)
        m->scrollImage->setZoom(z * 2);
    m->afficherMessage();
    m->mainWindow->redraw();
}

void zoomMoinsBoutonCallback(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (!hasImage(m))
        return;
    const double z = m->scrollImage->canvas->getZoomFacteur();
    // The factor halves while it is above 0.1. From 1 it goes 0.5, 0.25, 0.125, 0.0625, then
    // stays, because 0.0625 is below 0.1.
    if (z > 0.1)
        m->scrollImage->setZoom(z / 2);
    m->afficherMessage();
    m->mainWindow->redraw();
}

void rectangleCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (!hasImage(m))
        return;
    // The shape is set before the tool: useBrushTool reads the brush data for the cursor, so
    // reversing these would show the old shape.
    m->brush->setRectangle();
    useBrushTool(m);
}

void outilRectangleBoutonCallback(Fl_Widget* w, void* data) { rectangleCb(w, data); }

void ellipseCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (!hasImage(m))
        return;
    m->brush->setEllipse();
    useBrushTool(m);
}

void outilEllipseBoutonCallback(Fl_Widget* w, void* data) { ellipseCb(w, data); }

void freeHandCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    // Freehand and per-pixel set only the selection mode, without calling setCurseur.
    if (hasImage(m))
        m->scrollImage->setSelectionMode(SELECT_FREEHAND);
}

void freeHandBoutonCallback(Fl_Widget* w, void* data) { freeHandCb(w, data); }

void parPixelCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (hasImage(m))
        m->scrollImage->setSelectionMode(SELECT_PIXEL);
}

void selectionnerToutCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (hasImage(m))
        m->scrollImage->toutSelectionner();
}

void toutSelectionnerBoutonCallback(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (!hasImage(m))
        return;
    m->scrollImage->toutSelectionner();
    m->scrollImage->redraw();
}

void clearCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (!hasImage(m))
        return;
    m->scrollImage->clearSelection();
    m->scrollImage->redraw();
}

void deselectBoutonCallback(Fl_Widget* w, void* data) { clearCb(w, data); }

void toolCB(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (hasImage(m))
        useBrushTool(m);
}

void selectionCheckCb(Fl_Widget* w, void* data) {
    MainInterface* m = ui(data);
    // A check button value of 1 means checked and shows the selection. This runs whether or not an
    // image is open.
    m->scrollImage->setSelectionVisible(static_cast<Fl_Button*>(w)->value() == 1);
    m->scrollImage->redraw();
}

// Adjustment panels: filled in with the colour adjustments.
void imageCb(Fl_Widget*, void*) {}
void voirColorationCb(Fl_Widget*, void*) {}
void voirBrillanceCb(Fl_Widget*, void*) {}
void voirBalanceCb(Fl_Widget*, void*) {}
void voirTeinteCb(Fl_Widget*, void*) {}
void boutonColorationCallback(Fl_Widget*, void*) {}
void boutonBrillanceCallback(Fl_Widget*, void*) {}
void boutonBalanceCallback(Fl_Widget*, void*) {}
void boutonTeinteCallback(Fl_Widget*, void*) {}
void accetBoutonCb(Fl_Widget*, void*) {}
void resetBoutonCb(Fl_Widget*, void*) {}
void clearSelectionBoutonCb(Fl_Widget*, void*) {}
void brillance1Cb(Fl_Widget*, void*) {}
void brillance2Cb(Fl_Widget*, void*) {}
void brillance3Cb(Fl_Widget*, void*) {}
void brillanceSpinner1Cb(Fl_Widget*, void*) {}
void brillanceSpinner2Cb(Fl_Widget*, void*) {}
void brillanceSpinner3Cb(Fl_Widget*, void*) {}
void rougeSlider1Cb(Fl_Widget*, void*) {}
void vertSlider1Cb(Fl_Widget*, void*) {}
void bleuSlider1Cb(Fl_Widget*, void*) {}
void rougeSlider2Cb(Fl_Widget*, void*) {}
void vertSlider2Cb(Fl_Widget*, void*) {}
void bleuSlider2Cb(Fl_Widget*, void*) {}
void rougeSpinner1Cb(Fl_Widget*, void*) {}
void vertSpinner1Cb(Fl_Widget*, void*) {}
void bleuSpinner1Cb(Fl_Widget*, void*) {}
void rougeSpinner2Cb(Fl_Widget*, void*) {}
void vertSpinner2Cb(Fl_Widget*, void*) {}
void bleuSpinner2Cb(Fl_Widget*, void*) {}
void teinteSlider2Cb(Fl_Widget*, void*) {}
void saturationSlider2Cb(Fl_Widget*, void*) {}
void teinteSpinner2Cb(Fl_Widget*, void*) {}
void saturationSpinner2Cb(Fl_Widget*, void*) {}
void teinte1Cb(Fl_Widget*, void*) {}
void teinteDial1Cb(Fl_Widget*, void*) {}
void teinteSpinner1Cb(Fl_Widget*, void*) {}
void saturation1Cb(Fl_Widget*, void*) {}
void saturationSpinner1Cb(Fl_Widget*, void*) {}
