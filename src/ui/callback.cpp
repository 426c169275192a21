#include "callback.h"

#include <FL/Fl.H>
#include <FL/Fl_Color_Chooser.H>
#include <FL/Fl_Input_.H>
#include <FL/filename.H>
#include <FL/fl_ask.H>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "fichier.h"
#include "fileselecteur.h"
#include "maininterface.h"
#include "historywindow.h"
#include "openerror.h"
#include "pathutil.h"
#include "recentmenu.h"
#include "resizedialog.h"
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
    return confirmDiscard(m, "closing");
}

// Makes a freshly read picture the document, as every way of opening a file
// does: the document takes it (its pixels move in when this succeeds), the
// view fits it and the Coloring panel shows.
bool installOpenedImage(MainInterface* m, const char* typeName, const char* path, ImageData& image) {
    if (!m->document().takeOpened(image, path, typeName))
        return false;
    m->showNewPicture(true);
    voirColorationWindow(m);
    noteRecentFile(m, m->getFilenameComplet(), typeName);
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
    if (!path.empty() && confirmDiscard(m, "opening the dropped picture"))
        openImagePath(m, path.c_str());
}

// Whether the file starts like a picture we can read.
bool looksLikePicture(const std::string& path) {
    std::unique_ptr<char[]> type(typeFichier(path.c_str()));
    return findImageFormat(type.get()) != nullptr;
}

// Escape on the main window: a drag on the canvas ends as if the button
// were let go (what it drew stays) and the rest of it goes nowhere, with
// the main window holding the press; without a drag the selection goes.
void escapeKey(MainInterface* m) {
    ImageWidget* canvas = m->scrollImage->canvas;
    if (Fl::pushed() == canvas) {
        canvas->handle(FL_RELEASE);
        Fl::pushed(m->mainWindow);
        return;
    }
    clearCb(nullptr, m);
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

namespace {

QuestionObserver questionObserver = nullptr;

bool saveToDocumentFile(MainInterface* m);
bool saveAs(MainInterface* m);

// "Save" for the question before work is lost: true only once the picture
// is in a file.
bool saveBeforeGoingOn(MainInterface* m) {
    // A quit asked while a save runs: that save has not finished yet.
    if (workInProgress())
        return false;
    if (!m->getFilenameComplet())
        return saveAs(m);
    return saveToDocumentFile(m);
}

} // namespace

void setQuestionObserver(QuestionObserver observer) { questionObserver = observer; }

bool confirmDiscard(MainInterface* m, const char* doing) {
    if (!m->document().hasUnsavedChanges())
        return true;
    const char* name = m->getFilename() && m->getFilename()[0] ? m->getFilename() : "Untitled";
    const std::string question = std::string("Save changes to ") + name + " before " + doing + "?";
    if (questionObserver)
        questionObserver(question.c_str());
    // The toolkit lays the buttons out from the right: "Cancel" (what Escape
    // and the close button give), "Save" (the default), "Don't save".
    switch (fl_choice("%s", "Cancel", "Save", "Don't save", question.c_str())) {
    case 1:
        return saveBeforeGoingOn(m);
    case 2:
        return true;
    default:
        return false;
    }
}

// The editor ends with its main window: the history window goes with it.
static void closeMainWindow(MainInterface* m) {
    if (m->historyWindow)
        m->historyWindow->hide();
    m->mainWindow->hide();
}

void quitterCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (confirmQuit(m))
        closeMainWindow(m);
}

void mainWindowCb(Fl_Double_Window*, void* data) {
    // The toolkit calls the window's callback for an Escape nobody used:
    // Escape never closes the editor (toolKeyShortcut gives it its meaning).
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
        return;
    if (confirmQuit(ui(data)))
        closeMainWindow(ui(data));
}

void loadCb(Fl_Widget*, void* data) { loadLinux(ui(data)); }

void loadLinux(MainInterface* m) {
    if (!confirmDiscard(m, "loading another picture"))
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

// Before a picture with transparent parts is written as a type that cannot
// keep them (BMP, JPEG): asks, naming what would be lost, whether to save it
// over a white background (the document keeps its transparency). True to
// go on; false on "Cancel" (also Escape or closing the box), when nothing
// is written and the save counts as cancelled.
bool confirmTransparencyLoss(MainInterface* m, int savingType) {
    if (!m->document().losesTransparency(savingType))
        return true;
    const ImageFormat* format = findImageFormatBySavingType(savingType);
    const char* name = m->getFilename() && m->getFilename()[0] ? m->getFilename() : "Untitled";
    const std::string question = std::string(name) + " has transparent parts. " +
                                 (format ? format->name : "This format") +
                                 " cannot keep them: save with a white background?";
    if (questionObserver)
        questionObserver(question.c_str());
    if (fl_choice("%s", "Cancel", "Save with white background", nullptr, question.c_str()) == 1)
        return true;
    setSaveError(SaveError::Cancelled);
    return false;
}

// "Save" to the document's own file, and "Save as": true once the picture
// is in the file; a failure has been reported, a cancel says nothing.
bool saveToDocumentFile(MainInterface* m) {
    if (!confirmTransparencyLoss(m, m->document().savingType()))
        return false;
    const bool saved = sauverImage(m) == 1;
    if (!saved && lastSaveErrorCode() != SaveError::Cancelled)
        alertSaveFailure();
    if (saved)
        showDocumentTitle(m);
    return saved;
}

bool saveAs(MainInterface* m) {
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
        return false;
    // The dialog's format stands for the extension of a typed name. The file
    // is written first: a cancelled save leaves the document's file as it
    // was; a failed one records the new file, so that "Save" tries again.
    const char* path = dialog->getFilenameComplet();
    const int type = dialog->getSelection(), quality = dialog->getQuality();
    if (!confirmTransparencyLoss(m, type))
        return false;
    const int written = writeWithProgress(m, path, type, quality);
    if (written != 1 && lastSaveErrorCode() == SaveError::Cancelled)
        return false;
    const SaveError error = lastSaveErrorCode();
    if (!m->document().setFile(path, type, quality) || written != 1) {
        setSaveError(error);
        alertSaveFailure();
        return false;
    }
    m->document().markSaved();
    m->setSavingQuality(100);
    return true;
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
    saveToDocumentFile(m);
}

void sauverSousCb(Fl_Widget*, void* data) {
    if (hasImage(ui(data)))
        sauverSousLinux(ui(data));
}

void sauverSousLinux(MainInterface* m) { saveAs(m); }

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

void softEdgeCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (!m->document().setSoftEdge(static_cast<int>(m->softEdgeSpinner->value())))
        m->softEdgeSpinner->value(m->document().softEdge()); // refused while a save runs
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
    if (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META))
        return 0;
    if (Fl::event_key() == FL_Escape && !Fl::modal()) {
        escapeKey(m);
        return 1;
    }
    // Plain keys belong to a text field that has the focus, even the ones
    // it refuses (letters in a number field).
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
    else if (key == 'r')
        rectangleSelectCb(nullptr, m);
    else if (key == 'e')
        ellipseSelectCb(nullptr, m);
    else if (typed == '1')
        zoom100Cb(nullptr, m);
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

void toutSelectionnerBoutonCallback(Fl_Widget* w, void* data) { selectionnerToutCb(w, data); }

void clearCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (hasImage(m))
        m->document().clearMask();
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
//
// The controls are views of the document's pending adjustment: moving one
// hands its value to the document, and the document's change notification
// sets every control back from what it holds (MainInterface::showPanelValues).

namespace {

double controlValue(Fl_Widget* control) {
    if (Fl_Spinner* spinner = dynamic_cast<Fl_Spinner*>(control))
        return spinner->value();
    if (Fl_Valuator* valuator = dynamic_cast<Fl_Valuator*>(control))
        return valuator->value();
    return 0;
}

// A spinner whose arrow is held down only previews; the adjustment runs
// when the arrow is let go (LiveSpinner).
bool previewInstead(Fl_Widget* from) {
    LiveSpinner* spinner = dynamic_cast<LiveSpinner*>(from);
    if (!spinner || !spinner->arrowHeld())
        return false;
    previewPanelControl(spinner);
    spinner->watchRelease();
    return true;
}

void openIfImage(void* data, void (*open)(MainInterface*)) {
    MainInterface* m = ui(data);
    if (hasImage(m))
        open(m);
}

} // namespace

void moveControl(MainInterface* m, Fl_Widget* control) {
    size_t param = 0;
    const MainInterface::Panel* panel = m->panelOfControl(control, &param);
    if (!panel)
        return;
    // The partners show the same value at once, also while only previewing.
    const double v = controlValue(control);
    const MainInterface::PanelControl& c = panel->controls[param];
    if (c.slider != control)
        c.slider->value(v);
    if (c.spinner != control)
        c.spinner->value(v);
    if (c.dial && c.dial != control)
        c.dial->value(v);
    if (!hasImage(m) || previewInstead(control))
        return;
    Document& doc = m->document();
    if (doc.adjustment() != panel->kind && !doc.showAdjustment(panel->kind))
        return;
    if (!doc.setAdjustmentValue(param, v) && doc.editsHeld())
        m->showPanelValues(); // refused while a save runs: the controls go back
}

void panelControlCb(Fl_Widget* widget, void* data) { moveControl(ui(data), widget); }

// The pointer left the canvas: a selection changed while a change is
// pending takes it (the document decides).
void imageCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (hasImage(m))
        m->document().leaveCanvas();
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

// "Accept": the shown picture becomes the accepted one and the selection
// is emptied, ready for the next region.
void accetBoutonCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (hasImage(m) && m->document().editingStep())
        reviseWithProgress(m, m->document().editedStep(), false); // the later steps again, on the worker
    else if (hasImage(m))
        m->document().accept();
}

// "Reset": back to the last accepted picture; the selection stays.
void resetBoutonCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (hasImage(m))
        m->document().reset();
}

void undoCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (hasImage(m))
        m->document().undo();
}
void redoCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (hasImage(m))
        m->document().redo();
}

// "New selection": empties the selection only; adjusted pixels stay until
// the next "Accept", "Reset" or panel change.
void clearSelectionBoutonCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (hasImage(m))
        m->document().clearMask();
}

void brillance1Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->brillanceSlider1); }
void brillance2Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->brillanceSlider2); }
void brillance3Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->brillanceSlider3); }
void brillanceSpinner1Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->brillanceSpinner1); }
void brillanceSpinner2Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->brillanceSpinner2); }
void brillanceSpinner3Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->brillanceSpinner3); }
void rougeSlider1Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->rougeSlider1); }
void vertSlider1Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->vertSlider1); }
void bleuSlider1Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->bleuSlider1); }
void rougeSlider2Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->rougeSlider2); }
void vertSlider2Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->vertSlider2); }
void bleuSlider2Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->bleuSlider2); }
void rougeSpinner1Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->rougeSpinner1); }
void vertSpinner1Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->vertSpinner1); }
void bleuSpinner1Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->bleuSpinner1); }
void rougeSpinner2Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->rougeSpinner2); }
void vertSpinner2Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->vertSpinner2); }
void bleuSpinner2Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->bleuSpinner2); }
void teinteSlider2Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->teinteSlider2); }
void saturationSlider2Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->saturationSlider2); }
void teinteSpinner2Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->teinteSpinner2); }
void saturationSpinner2Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->saturationSpinner2); }
void teinte1Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->teinteSlider1); }
void teinteDial1Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->teinteDial1); }
void teinteSpinner1Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->teinteSpinner1); }
void saturation1Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->saturationSlider1); }
void saturationSpinner1Cb(Fl_Widget*, void* d) { moveControl(ui(d), ui(d)->saturationSpinner1); }

// ---------------------------------------------------------------------------
// Replace color panel and "Compare"
// ---------------------------------------------------------------------------

void voirReplaceCb(Fl_Widget*, void* data) {
    openIfImage(data, voirReplaceWindow);
}
void boutonReplaceCallback(Fl_Widget*, void* data) {
    openIfImage(data, voirReplaceWindow);
}

namespace {

// The colour of the accepted picture at (x, y), as the source.
void takeSourceAt(MainInterface* m, int x, int y) {
    const ImageData* base = m->getMainImage();
    if (!base->pixels || x < 0 || y < 0 || x >= base->width || y >= base->height)
        return;
    const unsigned char* p = base->pixels + (static_cast<size_t>(y) * base->width + x) * 4;
    setReplaceColor(m, false, p);
}

void endPicking(MainInterface* m) {
    m->scrollImage->canvas->setPicker(nullptr);
    m->pickSourceButton->value(0);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool parseHexColor(const char* text, unsigned char rgb[3]) {
    if (!text)
        return false;
    while (*text == ' ')
        ++text;
    if (*text == '#')
        ++text;
    int digits[6];
    for (int i = 0; i < 6; ++i)
        if ((digits[i] = hexDigit(text[i])) < 0)
            return false;
    for (const char* rest = text + 6; *rest; ++rest)
        if (*rest != ' ')
            return false;
    for (int c = 0; c < 3; ++c)
        rgb[c] = static_cast<unsigned char>(digits[2 * c] * 16 + digits[2 * c + 1]);
    return true;
}

void pickSourceCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (!hasImage(m) || !m->pickSourceButton->value()) {
        endPicking(m);
        return;
    }
    // One click picks, then the tools work again.
    m->scrollImage->canvas->setPicker([m](int x, int y) {
        endPicking(m);
        takeSourceAt(m, x, y);
    });
}

void sourceFromWandCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    int x = 0, y = 0;
    if (hasImage(m) && m->scrollImage->canvas->lastWandClick(x, y))
        takeSourceAt(m, x, y);
    else
        fl_beep();
}

void chooseTargetCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (!hasImage(m))
        return;
    const std::vector<double> v = m->document().valuesOf(findAdjustment(kReplaceColor));
    unsigned char rgb[3] = {0, 0, 0};
    for (int c = 0; c < 3 && kReplaceTarget + c < v.size(); ++c)
        rgb[c] = static_cast<unsigned char>(v[kReplaceTarget + c]);
    if (fl_color_chooser("Target color", rgb[0], rgb[1], rgb[2], 1))
        setReplaceColor(m, true, rgb);
}

void targetHexCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    unsigned char rgb[3];
    if (!hasImage(m))
        return;
    if (!parseHexColor(m->targetHexInput->value(), rgb)) {
        fl_beep();
        m->targetHexInput->value("");
        m->showReplaceColors(); // the field shows the target again
        return;
    }
    setReplaceColor(m, true, rgb);
}

void showMaskCb(Fl_Widget*, void* data) {
    ui(data)->showReplaceMask();
}

void compareBoutonCb(Fl_Widget* w, void* data) {
    MainInterface* m = ui(data);
    m->scrollImage->canvas->setComparing(static_cast<Fl_Button*>(w)->value() != 0 && hasImage(m));
}

void endCompareCb(void* data) { ui(data)->scrollImage->canvas->setComparing(false); }

namespace {
// A key held down repeats as releases and presses in quick succession: the
// release ends "Compare" only when no press follows within this time.
constexpr double kKeyRepeatGap = 0.08;
} // namespace

bool compareKey(MainInterface* m, bool down) {
    if (Fl::event_key() != '\\' || (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)))
        return false;
    ImageWidget* canvas = m->scrollImage->canvas;
    if (!down) {
        if (!canvas->isComparing())
            return false;
        Fl::remove_timeout(endCompareCb, m);
        Fl::add_timeout(kKeyRepeatGap, endCompareCb, m);
        return true;
    }
    if (dynamic_cast<Fl_Input_*>(Fl::focus()) || Fl::modal() || !hasImage(m))
        return false;
    Fl::remove_timeout(endCompareCb, m);
    // The release comes to the widget with the focus and its parents: make
    // sure it reaches this window.
    if (!Fl::focus())
        Fl::focus(m->mainWindow);
    canvas->setComparing(true);
    return true;
}

// ---------------------------------------------------------------------------
// Selection commands: box tools, invert, grow and shrink
// ---------------------------------------------------------------------------

void rectangleSelectCb(Fl_Widget*, void* data) { useTool(data, SELECT_RECTANGLE); }

void ellipseSelectCb(Fl_Widget*, void* data) { useTool(data, SELECT_ELLIPSE); }

void invertSelectionCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (hasImage(m))
        m->document().invertSelection(static_cast<unsigned char>(m->scrollImage->canvas->getSelectionLevel()));
}

bool readDistance(const char* text, int* pixels) {
    if (!text)
        return false;
    while (*text == ' ')
        ++text;
    long value = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text, ++digits)
        if (value <= kMaxDialogDistance)
            value = value * 10 + (*text - '0');
    while (*text == ' ')
        ++text;
    if (digits == 0 || *text != '\0' || value < 1 || value > kMaxDialogDistance)
        return false;
    *pixels = static_cast<int>(value);
    return true;
}

namespace {

void changeSelectionBy(MainInterface* m, bool grow) {
    if (!hasImage(m) || !m->document().hasSelection())
        return;
    // The last distance given is offered again.
    static int last = 10;
    char offered[16];
    std::snprintf(offered, sizeof offered, "%d", last);
    const char* answer = fl_input(grow ? "Grow the selection by (pixels):" : "Shrink the selection by (pixels):",
                                  offered);
    if (!answer)
        return;
    int pixels = 0;
    if (!readDistance(answer, &pixels)) {
        char message[96];
        std::snprintf(message, sizeof message, "The distance is a whole number of pixels from 1 to %d.",
                      kMaxDialogDistance);
        showAlert(message);
        return;
    }
    last = pixels;
    Document& doc = m->document();
    const bool done = grow ? doc.growSelection(pixels, static_cast<unsigned char>(
                                                           m->scrollImage->canvas->getSelectionLevel()))
                           : doc.shrinkSelection(pixels);
    if (!done && !doc.editsHeld())
        showAlert("There is not enough memory to change the selection; it is unchanged.");
}

} // namespace

void growSelectionCb(Fl_Widget*, void* data) { changeSelectionBy(ui(data), true); }

void shrinkSelectionCb(Fl_Widget*, void* data) { changeSelectionBy(ui(data), false); }

// ---------------------------------------------------------------------------
// The picture's geometry
// ---------------------------------------------------------------------------

namespace {

void geometryDone(MainInterface* m, bool done) {
    if (!done && !m->document().editsHeld() && m->document().hasPicture())
        showAlert("There is not enough memory to change the picture; it is unchanged.");
}

void turnPicture(void* data, Turn how) {
    MainInterface* m = ui(data);
    if (hasImage(m) && !workInProgress())
        geometryDone(m, m->document().turn(how));
}

} // namespace

void cropToSelectionCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (!hasImage(m) || workInProgress() || !m->document().hasSelection())
        return;
    geometryDone(m, m->document().cropToSelection());
}

void rotateClockwiseCb(Fl_Widget*, void* data) { turnPicture(data, Turn::Clockwise); }
void rotateCounterClockwiseCb(Fl_Widget*, void* data) { turnPicture(data, Turn::CounterClockwise); }
void rotate180Cb(Fl_Widget*, void* data) { turnPicture(data, Turn::HalfTurn); }
void flipHorizontalCb(Fl_Widget*, void* data) { turnPicture(data, Turn::FlipHorizontal); }
void flipVerticalCb(Fl_Widget*, void* data) { turnPicture(data, Turn::FlipVertical); }

void resizeImageCb(Fl_Widget*, void* data) {
    MainInterface* m = ui(data);
    if (!hasImage(m) || workInProgress())
        return;
    const ImageData* shown = m->document().workingImage();
    ResizeDialog dialog(shown->width, shown->height);
    if (!dialog.run())
        return;
    if (dialog.width() == shown->width && dialog.height() == shown->height)
        return;
    geometryDone(m, m->document().resize(dialog.width(), dialog.height()));
}

void showCropAvailable(MainInterface* m) {
    const int i = m->menuBar->find_index("Image/Crop to selection");
    if (i < 0)
        return;
    const int mode = m->menuBar->mode(i);
    const bool on = m->document().hasPicture() && m->document().hasSelection();
    const int next = on ? mode & ~FL_MENU_INACTIVE : mode | FL_MENU_INACTIVE;
    if (next != mode)
        m->menuBar->mode(i, next);
}
