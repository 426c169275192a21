#include "callback.h"

#include <FL/Fl.H>
#include <FL/Fl_Input_.H>
#include <FL/filename.H>
#include <FL/fl_ask.H>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "fichier.h"
#include "fileselecteur.h"
#include "maininterface.h"
#include "openerror.h"
#include "pathutil.h"
#include "safefile.h"
#include "traitement.h"
#include "urilist.h"
#include "workprogress.h"

namespace {

MainInterface* ui(void* data) { return static_cast<MainInterface*>(data); }

bool hasImage(MainInterface* m) {
    return m->document().hasPicture();
}

// The zoom menu entries work without an image: they rescale the placeholder.
// Zooming keeps the point at the middle of the view where it is.
void zoomTo(void* data, double factor) {
    MainInterface* m = ui(data);
    m->scrollImage->setZoomAtCentre(factor);
    m->scrollImage->redraw();
    m->afficherMessage();
}

bool confirmQuit(MainInterface* m) {
    return confirmDiscard(m, "Do you really want to quit? ");
}

// Makes a freshly read picture the document, as every way of opening a file
// does: the document takes it (its pixels move in when this succeeds), the
// view fits it and the Coloring panel shows.
bool installOpenedImage(MainInterface* m, const char* typeName, const char* path, ImageData& image) {
    if (!m->document().takeOpened(image, path, typeName))
        return false;
    m->showNewPicture(true);
    // One panel at a time: a panel left shown under Coloring would still
    // take the clicks meant for it.
    for (Fl_Window* other : {m->brillanceWindow, m->balanceWindow, m->teinteWindow})
        other->hide();
    m->colorationWindow->show();
    return true;
}

// Reads the picture file at `path` (absolute) of type `typeName` on a worker
// thread, with progress, and makes it the document. Alerts when it cannot
// be read; a read the user cancelled changes nothing and says nothing.
bool readAndInstall(MainInterface* m, const char* path, const char* typeName) {
    ImageData image{0, 0, nullptr};
    bool cancelled = false;
    if (!loadWithProgress(m, path, typeName, &image, &cancelled)) {
        if (!cancelled)
            showAlert(openFailureAlert("Error  reading image file").c_str());
        return false;
    }
    std::unique_ptr<unsigned char[]> pixels(image.pixels);
    if (!installOpenedImage(m, typeName, path, image))
        return false;
    pixels.release(); // the document's working image now
    return true;
}

// The file of the last drop, opened from a timer once the drop has ended.
std::string& droppedFile() {
    static std::string path;
    return path;
}

void openDroppedFile(void* data) {
    MainInterface* m = ui(data);
    if (workInProgress()) { // after the load or save running now
        Fl::repeat_timeout(0.2, openDroppedFile, data);
        return;
    }
    const std::string path = droppedFile();
    droppedFile().clear();
    if (!path.empty() && confirmDiscard(m, "Do you really want to load another image? "))
        openImagePath(m, path.c_str());
}

// Whether the file starts like a picture we can read.
bool looksLikePicture(const std::string& path) {
    std::unique_ptr<char[]> type(typeFichier(path.c_str()));
    return findImageFormat(type.get()) != nullptr;
}

void useBrushTool(MainInterface* m) {
    m->scrollImage->setCurseur(m->brush->getData());
    m->scrollImage->setSelectionMode(SELECT_BRUSH);
    showActiveTool(m);
}

void useTool(void* data, int mode) {
    MainInterface* m = ui(data);
    if (!hasImage(m))
        return;
    m->scrollImage->setSelectionMode(mode);
    showActiveTool(m);
}

} // namespace

bool quitNeedsConfirmation(bool loaded, bool modified) { return loaded && modified; }

bool confirmDiscard(MainInterface* m, const char* question) {
    if (!m->document().hasUnsavedChanges())
        return true;
    return fl_choice("%s", "no", "yes", nullptr, question) == 1;
}

void quitterCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (confirmQuit(m))
        m->mainWindow->hide();
}

void mainWindowCb(Fl_Double_Window* window, void* data) {
    if (confirmQuit(ui(data)))
        window->hide();
}

void loadCb(Fl_Widget*, void* data) { loadLinux(ui(data)); }

void loadLinux(MainInterface* m) {
    if (!confirmDiscard(m, "Do you really want to load another image? "))
        return;
    std::unique_ptr<InputFilenameSelecteur> dialog(new InputFilenameSelecteur);
    dialog->startIn(m->getFilenameComplet());
    dialog->dialogWindow->show();
    setIcon(dialog->dialogWindow);
    dialog->run();
    if (dialog->getResponse() != 1)
        return;
    // The picture the dialog's preview decoded: no second decode. A large
    // one the dialog only looked at is read now, where it shows progress.
    ImageData image{0, 0, nullptr};
    if (!dialog->takePicture(&image)) {
        if (findImageFormat(dialog->typeImage))
            readAndInstall(m, dialog->getFilenameComplet(), dialog->typeImage);
        return;
    }
    std::unique_ptr<unsigned char[]> pixels(image.pixels);
    if (installOpenedImage(m, dialog->typeImage, dialog->getFilenameComplet(), image))
        pixels.release(); // the document's working image now
}

void dropFilesCb(const char* text, int length, void* data) {
    if (!text || length <= 0)
        return;
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    for (const std::string& path : filePathsFromUriList(std::string(text, static_cast<size_t>(length)), host)) {
        if (!looksLikePicture(path))
            continue;
        droppedFile() = path;
        Fl::remove_timeout(openDroppedFile, data);
        Fl::add_timeout(0.0, openDroppedFile, data);
        return;
    }
}

bool openImagePath(MainInterface* m, const char* path) {
    char absolute[kPathBufferSize] = "";
    char name[kPathBufferSize] = "";
    char folder[kPathBufferSize] = "";
    char typeName[8] = "";
    // A path that fills the whole buffer may have been cut: refuse it.
    fl_filename_absolute(absolute, sizeof absolute, path ? path : "");
    const bool fits = path && path[0] && std::strlen(absolute) < sizeof absolute - 1 &&
                      copyBounded(name, sizeof name, fl_filename_name(absolute)) && name[0] &&
                      directoryOfPath(absolute, folder, sizeof folder);
    if (fits && !fl_filename_isdir(absolute)) {
        std::unique_ptr<char[]> detected(typeFichier(absolute));
        copyBounded(typeName, sizeof typeName, detected.get());
    }
    if (!findImageFormat(typeName)) {
        if (!fits)
            setOpenError(OpenError::Unreadable, path && path[0] ? "its name is too long" : nullptr);
        else if (fl_filename_isdir(absolute))
            setOpenErrorForPath(absolute);
        showAlert(openFailureAlert("Error  reading image file").c_str());
        return false;
    }
    return readAndInstall(m, absolute, typeName);
}

namespace {

// A failed save: the fixed first line, then the reason when one is known
// (a read-only file, another user's file, a missing folder ...).
void alertSaveFailure() {
    std::string text = " Error writing to disk";
    if (lastSaveError()[0] != '\0') {
        text += "\n";
        text += lastSaveError();
    }
    showAlert(text.c_str());
}

} // namespace

void sauverCb(Fl_Widget* widget, void* data) {
    MainInterface* m = ui(data);
    if (!hasImage(m))
        return;
    if (!m->getFilenameComplet()) {
        sauverSousCb(widget, data);
        return;
    }
    if (sauverImage(m) == -1 && lastSaveErrorCode() != SaveError::Cancelled)
        alertSaveFailure();
}

void sauverSousCb(Fl_Widget*, void* data) {
    if (hasImage(ui(data)))
        sauverSousLinux(ui(data));
}

void sauverSousLinux(MainInterface* m) {
    std::unique_ptr<OutputFilenameSelecteur> dialog(new OutputFilenameSelecteur);
    dialog->startIn(m->getFilenameComplet());
    if (m->getFilename())
        dialog->setFilename(m->getFilename());
    dialog->setSelectionType(m->getTypeImage());
    dialog->setQuality(m->getSavingQuality());
    dialog->dialogWindow->show();
    setIcon(dialog->dialogWindow);
    while (dialog->dialogWindow->shown())
        Fl::wait();
    if (dialog->getResponse() != 1)
        return;
    // The dialog's format stands for the extension of a typed name. The file
    // is written first: a cancelled save leaves the document's file as it
    // was; a failed one records the new file, so that "Save" tries again.
    const char* path = dialog->getFilenameComplet();
    const int type = dialog->getSelection(), quality = dialog->getQuality();
    const int written = writeWithProgress(m, path, type, quality);
    if (written != 1 && lastSaveErrorCode() == SaveError::Cancelled)
        return;
    const SaveError error = lastSaveErrorCode();
    if (!m->document().setFile(path, type, quality) || written != 1) {
        setSaveError(error);
        alertSaveFailure();
        return;
    }
    m->document().markSaved();
    showDocumentTitle(m);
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
    const double z = m->scrollImage->getZoomFacteur();
    if (z < 16)
        m->scrollImage->setZoomAtCentre(z * 2);
    m->afficherMessage();
    m->mainWindow->redraw();
}

void zoomMoinsBoutonCallback(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (!hasImage(m))
        return;
    const double z = m->scrollImage->getZoomFacteur();
    if (z > 0.1)
        m->scrollImage->setZoomAtCentre(z / 2);
    m->afficherMessage();
    m->mainWindow->redraw();
}

void rectangleCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (!hasImage(m))
        return;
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
    useTool(data, SELECT_FREEHAND);
}

void freeHandBoutonCallback(Fl_Widget* w, void* data) { freeHandCb(w, data); }

void parPixelCb(Fl_Widget*, void* data) {
    useTool(data, SELECT_PIXEL);
}

void wandCb(Fl_Widget*, void* data) {
    useTool(data, SELECT_WAND);
}

void toleranceCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    m->scrollImage->canvas->setTolerance(static_cast<int>(m->toleranceSpinner->value()));
}

void showActiveTool(MainInterface* m) {
    const int mode = m->scrollImage->canvas->getSelectionMode();
    const bool brush = mode == SELECT_BRUSH;
    const std::pair<Fl_Button*, bool> tools[] = {
        {m->boutonRectangle, brush && !m->brush->isEllipse()},
        {m->boutonEllipse, brush && m->brush->isEllipse()},
        {m->boutonFreeHand, mode == SELECT_FREEHAND},
        {m->boutonWand, mode == SELECT_WAND},
    };
    for (const auto& [button, active] : tools)
        if (button->value() != (active ? 1 : 0))
            button->value(active ? 1 : 0); // value() redraws the button when it changes
}

int toolKeyShortcut(MainInterface* m) {
    // Nothing touches the document while it is being loaded or saved.
    if (workInProgress())
        return 0;
    // Ctrl+Y is the second key for "Redo"; a menu entry takes only one.
    if ((Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) == FL_CTRL && Fl::event_key() == 'y' &&
        !Fl::modal()) {
        redoCb(nullptr, m);
        return 1;
    }
    // Plain keys belong to a text field that has the focus, even the ones
    // it refuses (letters in a number field).
    if (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META))
        return 0;
    if (dynamic_cast<Fl_Input_*>(Fl::focus()))
        return 0;
    // A dialog in front (open, save, print) keeps its keys.
    if (Fl::modal())
        return 0;
    const int key = Fl::event_key();
    const char typed = Fl::event_length() == 1 ? Fl::event_text()[0] : 0;
    if (key == 'b')
        toolCB(nullptr, m);
    else if (key == 'f')
        freeHandCb(nullptr, m);
    else if (key == 'w')
        wandCb(nullptr, m);
    else if (typed == '+' || key == FL_KP + '+')
        zoomPlusBoutonCallback(nullptr, m);
    else if (typed == '-' || key == FL_KP + '-')
        zoomMoinsBoutonCallback(nullptr, m);
    else if (key == FL_Enter || key == FL_KP_Enter)
        accetBoutonCb(nullptr, m);
    else
        return 0;
    return 1;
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
    m->scrollImage->setSelectionVisible(static_cast<Fl_Button*>(w)->value() == 1);
    m->scrollImage->redraw();
}

// ---------------------------------------------------------------------------
// Adjustment panels
// ---------------------------------------------------------------------------

namespace {

// A spinner whose arrow is held down only previews; the adjustment runs
// when the arrow is let go (LiveSpinner).
bool previewInstead(Fl_Spinner* from) {
    LiveSpinner* spinner = dynamic_cast<LiveSpinner*>(from);
    if (!spinner || !spinner->arrowHeld())
        return false;
    previewPanelControl(spinner);
    spinner->watchRelease();
    return true;
}
bool previewInstead(Fl_Valuator*) {
    return false;
}

// Copies the value of the control that fired into its partners (value()
// calls back nobody), then reruns the panel's adjustment from the base image.
template <class From, class... To>
void mirror(MainInterface* m, void (*adjust)(MainInterface*), From* from, To*... partners) {
    const double v = from->value();
    (partners->value(v), ...);
    m->setPanelMoved(true);
    if (!previewInstead(from))
        adjust(m);
}

void openIfImage(void* data, void (*open)(MainInterface*)) {
    MainInterface* m = ui(data);
    if (hasImage(m))
        open(m);
}

} // namespace

// Runs each time the pointer leaves the canvas, so that a freshly drawn
// selection gets the shown panel's settings; colouring when no other panel
// is shown.
void imageCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    // Settings nobody has touched would recolour the selection on their own
    // (a load leaves Coloring at saturation 0, which turns it grey).
    if (!hasImage(m) || !m->getPanelMoved())
        return;
    if (m->brillanceWindow->shown())
        luminanceChange(m);
    else if (m->balanceWindow->shown())
        balanceChange(m);
    else if (m->teinteWindow->shown())
        teinteChange(m);
    else
        colorationChange(m);
}

void voirColorationCb(Fl_Widget*, void* data) {
    openIfImage(data, voirColorationWindow);
}
void voirBrillanceCb(Fl_Widget*, void* data) {
    openIfImage(data, voirBrillanceWindow);
}
void voirBalanceCb(Fl_Widget*, void* data) {
    openIfImage(data, voirBalanceWindow);
}
void voirTeinteCb(Fl_Widget*, void* data) {
    openIfImage(data, voirTeinteWindow);
}
void boutonColorationCallback(Fl_Widget*, void* data) {
    openIfImage(data, voirColorationWindow);
}
void boutonBrillanceCallback(Fl_Widget*, void* data) {
    openIfImage(data, voirBrillanceWindow);
}
void boutonBalanceCallback(Fl_Widget*, void* data) {
    openIfImage(data, voirBalanceWindow);
}
void boutonTeinteCallback(Fl_Widget*, void* data) {
    openIfImage(data, voirTeinteWindow);
}

// Commits the working image; the panels keep their settings.
void accetBoutonCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (!hasImage(m))
        return;
    m->scrollImage->clearSelection();
    m->document().commit();
    m->setPanelMoved(false);
}

namespace {

// After the document went back to an accepted state: the shown panel's
// controls return to rest (only the first shown one) and the view shows the
// picture again, nothing recomputed.
void showRestoredPicture(MainInterface* m) {
    m->setPanelMoved(false);
    for (Fl_Window* panel : {m->brillanceWindow, m->balanceWindow, m->teinteWindow, m->colorationWindow}) {
        if (panel->shown()) {
            zeroPanelControls(m, panel);
            break;
        }
    }
    m->scrollImage->updateImage();
    m->scrollImage->redraw();
}

} // namespace

// Back to the last commit, in the whole picture; only the first shown panel
// has its controls zeroed, and nothing is recomputed.
void resetBoutonCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (!hasImage(m))
        return;
    m->document().reset();
    showRestoredPicture(m);
}

namespace {

// One step back or forward in the document's history. The selection stays
// and the shown panel's controls go back to rest, as after "Reset".
void stepHistory(void* data, bool back) {
    MainInterface* m = ui(data);
    if (!hasImage(m))
        return;
    if (!(back ? m->document().undo() : m->document().redo()))
        return;
    showRestoredPicture(m);
    m->afficherMessage();
}

} // namespace

void undoCb(Fl_Widget*, void* data) {
    stepHistory(data, true);
}
void redoCb(Fl_Widget*, void* data) {
    stepHistory(data, false);
}

// Empties the selection only: adjusted pixels stay until the next commit,
// reset or panel change.
void clearSelectionBoutonCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (hasImage(m))
        m->scrollImage->clearSelection();
}

void brillance1Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, luminanceChange, m->brillanceSlider1, m->brillanceSpinner1);
}
void brillance2Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, luminanceChange, m->brillanceSlider2, m->brillanceSpinner2);
}
void brillance3Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, luminanceChange, m->brillanceSlider3, m->brillanceSpinner3);
}
void brillanceSpinner1Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, luminanceChange, m->brillanceSpinner1, m->brillanceSlider1);
}
void brillanceSpinner2Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, luminanceChange, m->brillanceSpinner2, m->brillanceSlider2);
}
void brillanceSpinner3Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, luminanceChange, m->brillanceSpinner3, m->brillanceSlider3);
}
void rougeSlider1Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, balanceChange, m->rougeSlider1, m->rougeSpinner1);
}
void vertSlider1Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, balanceChange, m->vertSlider1, m->vertSpinner1);
}
void bleuSlider1Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, balanceChange, m->bleuSlider1, m->bleuSpinner1);
}
void rougeSlider2Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, balanceChange, m->rougeSlider2, m->rougeSpinner2);
}
void vertSlider2Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, balanceChange, m->vertSlider2, m->vertSpinner2);
}
void bleuSlider2Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, balanceChange, m->bleuSlider2, m->bleuSpinner2);
}
void rougeSpinner1Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, balanceChange, m->rougeSpinner1, m->rougeSlider1);
}
void vertSpinner1Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, balanceChange, m->vertSpinner1, m->vertSlider1);
}
void bleuSpinner1Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, balanceChange, m->bleuSpinner1, m->bleuSlider1);
}
void rougeSpinner2Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, balanceChange, m->rougeSpinner2, m->rougeSlider2);
}
void vertSpinner2Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, balanceChange, m->vertSpinner2, m->vertSlider2);
}
void bleuSpinner2Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, balanceChange, m->bleuSpinner2, m->bleuSlider2);
}
void teinteSlider2Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, teinteChange, m->teinteSlider2, m->teinteSpinner2);
}
void saturationSlider2Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, teinteChange, m->saturationSlider2, m->saturationSpinner2);
}
void teinteSpinner2Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, teinteChange, m->teinteSpinner2, m->teinteSlider2);
}
void saturationSpinner2Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, teinteChange, m->saturationSpinner2, m->saturationSlider2);
}
void teinte1Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, colorationChange, m->teinteSlider1, m->teinteSpinner1, m->teinteDial1);
}
void teinteDial1Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, colorationChange, m->teinteDial1, m->teinteSpinner1, m->teinteSlider1);
}
void teinteSpinner1Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, colorationChange, m->teinteSpinner1, m->teinteSlider1, m->teinteDial1);
}
void saturation1Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, colorationChange, m->saturationSlider1, m->saturationSpinner1);
}
void saturationSpinner1Cb(Fl_Widget*, void* d) {
    MainInterface* m = ui(d);
    mirror(m, colorationChange, m->saturationSpinner1, m->saturationSlider1);
}
