/*
 * Builds three modal FLTK dialogs: one to pick a picture to read, one to compose a save name, and
 * one to make a folder. Each constructor stores the dialog object as its window's user data. Every
 * static widget callback finds the object through dialogOf and forwards to a member handler. In
 * "Read image", each browser selection resets the preview and its decoded pixels, then decodes
 * again and enables "OK" only for a usable file; takePicture later hands those pixels over. In
 * "Save image", the name field, the format radio buttons and the stored extension are kept in step
 * through savingTypeOfName, selectFormat and chooseFormat, and "OK" composes the name and path
 * into bounded buffers. Both destructors remember the folder for the next dialog.
 */
#include "fileselecteur.h"

#include <FL/Fl.H>
#include <FL/Fl_Return_Button.H>
#include <FL/filename.H>
#include <FL/fl_ask.H>

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

#include <cstring>
#include <memory>

#include "fichier.h"
#include "imagecheck.h"
#include "openerror.h"
#include "pathfield.h"
#include "pathutil.h"
#include "thumbnail.h"

namespace {

// The preview decodes pictures up to this size whole, and "OK" then hands
// the picture over. A larger one would hold the dialog for seconds: the
// preview shows a reduced JPEG or the placeholder, and the picture is read
// after "OK", where its progress shows and the read can be cancelled.
constexpr uint64_t kMaxPreviewDecodePixels = 16000000;

// The dialog object that owns the widget's window.
template <class Dialog> Dialog* dialogOf(Fl_Widget* w) {
    // Valid only for widgets whose window has a user data of type Dialog; each constructor below
    // sets it to `this` before any callback can fire.
    return static_cast<Dialog*>(w->window()->user_data());
}

// Saving type of the extension that ends `name` (letter case ignored), or -1
// when it ends in none the program writes. The extension alone is no name.
int savingTypeOfName(const char* name) {
    const ImageFormat* f = findImageFormatByExtension(name);
    // The dot test rejects a name like ".png", whose only dot is its first character. For
    // "photo.JPG" the registered format's saving type is returned; "notes" (no dot) gives -1.
    const char* dot = std::strrchr(name, '.');
    if (!f || !dot || dot == name)
        return -1;
    return f->savingType;
}

// The format of a saving type (one the registry has).
const ImageFormat& saveFormat(int code) {
    // The lookup is dereferenced unchecked, so callers must pass a saving type the registry holds.
    return *findImageFormatBySavingType(code);
}

// Length of that extension.
size_t extensionLength(const char* name) {
    const char* dot = std::strrchr(name, '.');
    // Counts the dot and only the last extension: "a.tar.png" gives 4, which chooseFormat strips.
    return dot ? std::strlen(dot) : 0;
}

// Range for a typed quality; the slider uses the same bounds.
constexpr int kMinQuality = 10, kMaxQuality = 100;

bool isFolder(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as one; a missing path gives
    // false.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A location field whose relative paths start in `browser`'s folder.
PathField* locationField(int x, int y, int w, int h, const char* label, FileBrowseur* browser) {
    PathField* field = new PathField(x, y, w, h, label);
    // The browser's folder is read at each use, so relative paths follow the folder listed now,
    // not the one at creation.
    field->folderFrom([browser] { return std::string(browser->getDirectory()); });
    return field;
}

} // namespace

// ---------------------------------------------------------------------------
// "Read image"

InputFilenameSelecteur::InputFilenameSelecteur() {
    dialogWindow = new Fl_Double_Window(770, 450, "Read image");
    dialogWindow->user_data(this);
    dialogWindow->color(static_cast<Fl_Color>(222));
    fileBrowseur = new FileBrowseur(2, 40, 585, 330);
    fileBrowseur->callback(widgetCallback<cb_fileBrowseur>);
    directoryOutput = new Fl_Output(77, 5, 420, 30, "Directory :");
    directoryOutput->value(fileBrowseur->getDirectory());
    boutonUp = new Fl_Button(505, 5, 79, 30, "UP");
    boutonUp->callback(widgetCallback<cb_boutonUp>);
    boutonCancel = new Fl_Button(75, 409, 135, 35, "Cancel");
    boutonCancel->callback(widgetCallback<cb_boutonCancel>);
    boutonOK = new Fl_Return_Button(450, 409, 135, 35, "OK");
    boutonOK->callback(widgetCallback<cb_boutonOK>);
    // Stays off until a selected file previews, so "OK" never stands for nothing.
    boutonOK->deactivate();
    PathField* location = locationField(76, 375, 511, 30, "Location:", fileBrowseur);
    location->onEnter([this](const std::string& path) { return locationEntered(path); });
    filenameOutput = location;
    preview = new ScaleImage(590, 40, 175, 225);
    preview->end();
    dialogWindow->set_modal();
    dialogWindow->end();
    // Closing the window by its frame leaves this -1, which the caller can tell from "Cancel".
    responseCode = -1;
    copyBounded(typeImage, sizeof typeImage, "ANY");
}

InputFilenameSelecteur::~InputFilenameSelecteur() {
    // After "OK" the chosen file is the picture the folder goes with.
    rememberDialogFolder(fileBrowseur->getDirectory(),
                         responseCode == 1 ? fileBrowseur->getFilenameComplet() : pictureForFolder.c_str());
    delete dialogWindow;
}

void InputFilenameSelecteur::startIn(const char* picturePath) {
    pictureForFolder = picturePath ? picturePath : "";
    char folder[1024];
    // Fills `folder` within its 1024 bytes; setDirectory then lists it, and the label shows what
    // the browser actually took.
    dialogStartFolder(picturePath, folder, sizeof folder);
    fileBrowseur->setDirectory(folder);
    directoryOutput->value(fileBrowseur->getDirectory());
}

void InputFilenameSelecteur::cb_fileBrowseur(FileBrowseur* w, void* data) {
    // Each static callback finds its dialog through the window and forwards to the _i member,
    // which calls the handler.
    dialogOf<InputFilenameSelecteur>(w)->cb_fileBrowseur_i(w, data);
}
void InputFilenameSelecteur::cb_fileBrowseur_i(FileBrowseur*, void*) { fileBrowseurCb(); }
void InputFilenameSelecteur::cb_boutonUp(Fl_Button* w, void* data) {
    dialogOf<InputFilenameSelecteur>(w)->cb_boutonUp_i(w, data);
}
void InputFilenameSelecteur::cb_boutonUp_i(Fl_Button*, void*) { boutonUpCb(); }
void InputFilenameSelecteur::cb_boutonCancel(Fl_Button* w, void* data) {
    dialogOf<InputFilenameSelecteur>(w)->cb_boutonCancel_i(w, data);
}
void InputFilenameSelecteur::cb_boutonCancel_i(Fl_Button*, void*) { boutonCancelCb(); }
void InputFilenameSelecteur::cb_boutonOK(Fl_Button* w, void* data) {
    dialogOf<InputFilenameSelecteur>(w)->cb_boutonOK_i(w, data);
}
void InputFilenameSelecteur::cb_boutonOK_i(Fl_Button*, void*) { boutonOkCb(); }

void InputFilenameSelecteur::fileBrowseurCb() {
    // The second click of a double-click on the picture just previewed: no
    // second decode, the choice is made.
    if (fileBrowseur->doubleClicked() && boutonOK->active() &&
        previewPath == fileBrowseur->getFilenameComplet()) {
        boutonOkCb();
        return;
    }
    // Cleared first so that no failed or skipped decode leaves "OK", the old picture or the old
    // type in place.
    previewPath.clear();
    // The previous file's picture goes before the next one is decoded.
    decodedPixels.reset();
    decoded = ImageData{0, 0, nullptr};
    boutonOK->deactivate();
    copyBounded(typeImage, sizeof typeImage, "ANY");
    filenameOutput->value(fileBrowseur->getFilename());
    directoryOutput->value(fileBrowseur->getDirectory());
    if (fileBrowseur->getFilename()[0] == '\0')
        return; // a folder was entered; the preview keeps what it showed
    // Held in a unique_ptr<char[]>, so the type text is released with delete[] on every return
    // below.
    std::unique_ptr<char[]> type(typeFichier(fileBrowseur->getFilenameComplet()));
    preview->setDummy();
    preview->copy_tooltip(nullptr);
    uint64_t width = 0, height = 0;
    // The product is computed in 64 bits. Example: a 5000 x 4000 header gives 20,000,000, above
    // the 16,000,000 limit, so the picture is not decoded whole here; when the size cannot be
    // read, the full decode below is tried.
    if (readPictureSize(fileBrowseur->getFilenameComplet(), type.get(), &width, &height) &&
        width * height > kMaxPreviewDecodePixels) {
        if (!acceptPictureSize(width, height)) {
            showRefusal(); // refused whatever the data holds
            return;
        }
        ImageData reduced{0, 0, nullptr};
        const ImageFormat* format = findImageFormat(type.get());
        // A reduced read is tried only below kMaxThumbnailPixels and when the format offers one;
        // otherwise the placeholder set above stays.
        if (width * height <= kMaxThumbnailPixels && format && format->loadReduced &&
            format->loadReduced(fileBrowseur->getFilenameComplet(), preview->w(), &reduced)) {
            // The reduced pixels are freed when this block ends, right after setData.
            std::unique_ptr<unsigned char[]> owned(reduced.pixels);
            preview->setData(&reduced);
        }
        // "OK" is enabled without decoded pixels, so takePicture returns false and the caller
        // reads the file itself using typeImage.
        boutonOK->activate();
        copyBounded(typeImage, sizeof typeImage, type.get());
        previewPath = fileBrowseur->getFilenameComplet();
        return;
    }
    ImageData image{0, 0, nullptr};
    if (loadImageFile(fileBrowseur->getFilenameComplet(), type.get(), &image)) {
        // decodedPixels owns the buffer while `decoded` keeps its size and the same pointer for
        // takePicture.
        decodedPixels.reset(image.pixels);
        decoded = image;
        preview->setData(&image);
        boutonOK->activate();
        copyBounded(typeImage, sizeof typeImage, type.get());
        previewPath = fileBrowseur->getFilenameComplet();
    } else {
        showRefusal();
    }
}

void InputFilenameSelecteur::showRefusal() {
    // The crossed-out preview says why, as the alert would after "OK".
    preview->copy_tooltip(lastOpenError()[0] ? lastOpenError() : nullptr);
}

void InputFilenameSelecteur::boutonUpCb() {
    char buffer[1024];
    copyBounded(buffer, sizeof buffer, fileBrowseur->getDirectory());
    // Trims the copy in place to the parent folder before it is listed.
    parentDirectory(buffer);
    fileBrowseur->setDirectory(buffer);
    folderChanged();
}

bool InputFilenameSelecteur::locationEntered(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // A path that does not exist only beeps; true still marks the Enter as handled.
        fl_beep();
        return true;
    }
    std::string folder = path;
    if (!S_ISDIR(st.st_mode))
        folder.resize(folder.rfind(kPathSeparator) + 1);
    fileBrowseur->setDirectory(&folder[0]);
    folderChanged();
    if (S_ISDIR(st.st_mode))
        return true;
    // A file is chosen as a click chooses it; one that decoded is taken.
    if (!fileBrowseur->choose(fl_filename_name(path.c_str())))
        fl_beep();
    else if (boutonOK->active())
        boutonOkCb();
    return true;
}

void InputFilenameSelecteur::folderChanged() {
    filenameOutput->value(fileBrowseur->getFilename());
    directoryOutput->value(fileBrowseur->getDirectory());
    boutonOK->deactivate();
    previewPath.clear();
    decodedPixels.reset();
    decoded = ImageData{0, 0, nullptr};
    // The preview is cleared here, unlike after entering a folder by a click, because the new
    // listing has no selection.
    preview->setDummy();
    preview->copy_tooltip(nullptr);
}

bool InputFilenameSelecteur::takePicture(ImageData* out) {
    if (!out || !decodedPixels)
        return false;
    *out = decoded;
    // release gives up ownership without freeing, so the caller now owns out->pixels; a second
    // call finds no pixels and returns false.
    decodedPixels.release();
    decoded = ImageData{0, 0, nullptr};
    return true;
}

void InputFilenameSelecteur::boutonOkCb() {
    responseCode = 1;
    dialogWindow->hide();
}

void InputFilenameSelecteur::boutonCancelCb() {
    responseCode = 0;
    dialogWindow->hide();
}

void InputFilenameSelecteur::run() {
    // Thumbnails are made on their own thread; each turn handles the events
    // and shows the thumbnails finished meanwhile, looking again every 20 ms
    // while some are still being made.
    while (dialogWindow->shown()) {
        // Waits at most 20 ms while thumbnails are pending and 100 ms otherwise; putImage then
        // shows whatever finished.
        Fl::wait(fileBrowseur->thumbnailsPending() ? 0.02 : 0.1);
        fileBrowseur->putImage();
    }
}

// ---------------------------------------------------------------------------
// "Save image"

OutputFilenameSelecteur::OutputFilenameSelecteur() {
    dialogWindow = new Fl_Double_Window(760, 460, "Save image");
    dialogWindow->user_data(this);
    dialogWindow->color(static_cast<Fl_Color>(191));
    directoryOutput = new Fl_Output(75, 5, 530, 35, "Directory: ");
    fileBrowseur = new FileBrowseur(3, 45, 600, 340);
    fileBrowseur->callback(widgetCallback<cb_fileBrowseur1>);
    fileBrowseur->align(FL_ALIGN_TOP);
    PathField* name = locationField(75, 390, 530, 30, "Filename:", fileBrowseur);
    name->onEnter([this](const std::string& path) {
        if (isFolder(path)) {
            std::string folder = path;
            // Listing the folder clears the name; filenameInputCb then turns "OK" off because the
            // name is empty.
            setDirectory(&folder[0]);
            filenameInput->value("");
            filenameInputCb();
            return true;
        }
        return false; // a name: "OK"
    });
    filenameInput = name;
    filenameInput->callback(widgetCallback<cb_filenameInput>);
    // The callback runs on every keystroke, so "OK" and the format buttons follow the name as it
    // is typed.
    filenameInput->when(FL_WHEN_CHANGED);
    boutonUp = new Fl_Button(610, 5, 65, 30, "UP");
    boutonUp->callback(widgetCallback<cb_boutonUp1>);
    boutonNouveau = new Fl_Button(680, 5, 75, 30, "New");
    boutonNouveau->callback(widgetCallback<cb_boutonNouveau>);
    boutonCancel = new Fl_Button(75, 423, 125, 30, "Cancel");
    boutonCancel->callback(widgetCallback<cb_boutonCancel1>);
    boutonOK = new Fl_Return_Button(480, 423, 125, 30, "OK");
    boutonOK->callback(widgetCallback<cb_boutonOK1>);
    boutonOK->deactivate();
    auto formatButton = [](int y, const char* label, Fl_Callback* cb) {
        Fl_Check_Button* b = new Fl_Check_Button(620, y, 64, 25, label);
        b->down_box(FL_DOWN_BOX);
        // Radio type plus setonly keeps exactly one format button down.
        b->type(FL_RADIO_BUTTON);
        b->callback(cb);
        return b;
    };
    // One button per format the editor writes, in saving-type order, spread
    // over the space above the quality controls.
    const ImageFormatList writable = writableImageFormats();
    for (size_t i = 0; i < writable.count; ++i) {
        const int n = int(writable.count);
        // Rows spaced evenly over 178 pixels from y = 95. With six formats they fall at 95, 130,
        // 166, 201, 237 and 273. Up to four use steps of 125/3 (95, 136, 178, 220), which also
        // avoids dividing by n - 1 = 0 for a single format.
        const int y = n <= 4 ? 95 + int(i) * 125 / 3 : 95 + int(i) * 178 / (n - 1);
        Fl_Check_Button* b = formatButton(y, writable.at[i]->name, widgetCallback<cb_boutonFormat>);
        // The saving type rides on the button, so one shared callback serves every format.
        b->argument(writable.at[i]->savingType);
        formatButtons.push_back(b);
    }
    // Each of these is null when that format is not among the writable ones.
    boutonBMP = formatButtonOf(findImageFormat("BMP"));
    boutonTIFF = formatButtonOf(findImageFormat("TIFF"));
    boutonPNG = formatButtonOf(findImageFormat("PNG"));
    boutonJPEG = formatButtonOf(findImageFormat("JPEG"));
    sliderQuality = new Fl_Slider(610, 325, 135, 20, "JPEG Quality");
    sliderQuality->type(FL_HOR_SLIDER);
    sliderQuality->minimum(10);
    sliderQuality->maximum(100);
    sliderQuality->step(1);
    sliderQuality->value(100);
    sliderQuality->callback(widgetCallback<cb_sliderQuality>);
    qualityOutput = new Fl_Value_Input(615, 300, 59, 20);
    qualityOutput->minimum(kMinQuality);
    qualityOutput->maximum(kMaxQuality);
    qualityOutput->step(1);
    qualityOutput->value(100);
    // The typed quality is applied only when the field is left or Enter is pressed.
    qualityOutput->when(FL_WHEN_RELEASE | FL_WHEN_ENTER_KEY);
    qualityOutput->callback(widgetCallback<cb_qualityOutput>);
    extensionBouton = new Fl_Check_Button(615, 390, 149, 25, "Add extension");
    extensionBouton->down_box(FL_DOWN_BOX);
    extensionBouton->value(1); // a name typed without extension still gets one
    extensionBouton->callback(widgetCallback<cb_extensionBouton>);
    dialogWindow->set_modal();
    dialogWindow->end();
    jpegQuality = 100;
    responseCode = 0;
    outputName[0] = outputPath[0] = '\0';
    // Needs at least one writable format; the first becomes the default and its button is set
    // down.
    selectFormat(writable.at[0]->savingType);
    formatButtons.front()->setonly();
    // Mirrors the check box, which starts checked.
    addExtension = true;
    boutonOK->deactivate();
    directoryOutput->value(fileBrowseur->getDirectory());
}

OutputFilenameSelecteur::~OutputFilenameSelecteur() {
    rememberDialogFolder(fileBrowseur->getDirectory(),
                         responseCode == 1 ? outputPath : pictureForFolder.c_str());
    delete dialogWindow;
}

void OutputFilenameSelecteur::startIn(const char* picturePath) {
    pictureForFolder = picturePath ? picturePath : "";
    char folder[1024];
    dialogStartFolder(picturePath, folder, sizeof folder);
    // Unlike the read dialog's startIn, setDirectory also updates the directory label.
    setDirectory(folder);
}

void OutputFilenameSelecteur::cb_qualityOutput(Fl_Value_Input* w, void*) {
    dialogOf<OutputFilenameSelecteur>(w)->qualityTyped();
}

void OutputFilenameSelecteur::cb_fileBrowseur1(FileBrowseur* w, void* data) {
    dialogOf<OutputFilenameSelecteur>(w)->cb_fileBrowseur1_i(w, data);
}
void OutputFilenameSelecteur::cb_fileBrowseur1_i(FileBrowseur*, void*) { fileBrowseurCb(); }
void OutputFilenameSelecteur::cb_filenameInput(Fl_Input* w, void* data) {
    dialogOf<OutputFilenameSelecteur>(w)->cb_filenameInput_i(w, data);
}
void OutputFilenameSelecteur::cb_filenameInput_i(Fl_Input*, void*) { filenameInputCb(); }
void OutputFilenameSelecteur::cb_boutonUp1(Fl_Button* w, void* data) {
    dialogOf<OutputFilenameSelecteur>(w)->cb_boutonUp1_i(w, data);
}
void OutputFilenameSelecteur::cb_boutonUp1_i(Fl_Button*, void*) { boutonUpCb(); }
void OutputFilenameSelecteur::cb_boutonNouveau(Fl_Button* w, void* data) {
    dialogOf<OutputFilenameSelecteur>(w)->cb_boutonNouveau_i(w, data);
}
void OutputFilenameSelecteur::cb_boutonNouveau_i(Fl_Button*, void*) { boutonNouveauCb(); }
void OutputFilenameSelecteur::cb_boutonCancel1(Fl_Button* w, void* data) {
    dialogOf<OutputFilenameSelecteur>(w)->cb_boutonCancel1_i(w, data);
}
void OutputFilenameSelecteur::cb_boutonCancel1_i(Fl_Button*, void*) { boutonCancelCb(); }
void OutputFilenameSelecteur::cb_boutonOK1(Fl_Button* w, void* data) {
    dialogOf<OutputFilenameSelecteur>(w)->cb_boutonOK1_i(w, data);
}
void OutputFilenameSelecteur::cb_boutonOK1_i(Fl_Button*, void*) { boutonOKCb(); }
void OutputFilenameSelecteur::cb_boutonFormat(Fl_Check_Button* w, void*) {
    // The button's argument carries its saving type, converted back from long.
    dialogOf<OutputFilenameSelecteur>(w)->chooseFormat(int(w->argument()));
}
void OutputFilenameSelecteur::cb_sliderQuality(Fl_Slider* w, void* data) {
    dialogOf<OutputFilenameSelecteur>(w)->cb_sliderQuality_i(w, data);
}
void OutputFilenameSelecteur::cb_sliderQuality_i(Fl_Slider*, void*) { sliderQualityCb(); }
void OutputFilenameSelecteur::cb_extensionBouton(Fl_Check_Button* w, void* data) {
    dialogOf<OutputFilenameSelecteur>(w)->cb_extensionBouton_i(w, data);
}
void OutputFilenameSelecteur::cb_extensionBouton_i(Fl_Check_Button*, void*) { extensionBoutonCb(); }

void OutputFilenameSelecteur::setDirectory(char* path) {
    fileBrowseur->setDirectory(path);
    directoryOutput->value(fileBrowseur->getDirectory());
}

void OutputFilenameSelecteur::setFilename(char* name) {
    filenameInput->value(name);
    boutonOK->activate();
    // Runs after the name is set so the buttons match its extension.
    followNameExtension();
}

void OutputFilenameSelecteur::followNameExtension() {
    const int code = savingTypeOfName(filenameInput->value());
    if (code < 0)
        return;
    selectFormat(code);
    formatButtonOf(findImageFormatBySavingType(code))->setonly();
}

void OutputFilenameSelecteur::chooseFormat(int code) {
    selectFormat(code);
    const char* name = filenameInput->value();
    const int named = savingTypeOfName(name);
    if (named < 0 || named == code)
        return;
    // Example: "photo.png" minus its 4-byte extension is "photo", and the chosen format's first
    // extension is appended. "photo" or "photo.txt" are left as typed; "OK" adds the extension
    // later when asked.
    std::string renamed(name, std::strlen(name) - extensionLength(name));
    renamed += saveFormat(code).extensions[0];
    filenameInput->value(renamed.c_str());
}

void OutputFilenameSelecteur::qualityTyped() {
    // The fraction is truncated and the value clamped: 150 becomes 100 and 3 becomes 10.
    const int q = std::clamp(static_cast<int>(qualityOutput->value()), kMinQuality, kMaxQuality);
    setQuality(q);
}

void OutputFilenameSelecteur::selectFormat(int code) {
    selectionCode = code;
    // Name and first extension are copied, bounded, for getSelectionType and for appending in
    // boutonOKCb.
    copyBounded(typeImage, sizeof typeImage, saveFormat(code).name);
    copyBounded(extensionText, sizeof extensionText, saveFormat(code).extensions[0]);
}

void OutputFilenameSelecteur::setSelectionType(char* type) {
    // While the name ends in one of our extensions, that extension decides and the requested type
    // is ignored.
    if (!type || savingTypeOfName(filenameInput->value()) >= 0)
        return;
    const ImageFormat* format = findImageFormat(type);
    if (Fl_Check_Button* button = formatButtonOf(format)) {
        selectFormat(format->savingType);
        button->setonly();
    }
}

Fl_Check_Button* OutputFilenameSelecteur::formatButtonOf(const ImageFormat* format) const {
    // A linear search; a null format or one without a button yields null.
    for (Fl_Check_Button* b : formatButtons)
        if (format && b->argument() == format->savingType)
            return b;
    return nullptr;
}

void OutputFilenameSelecteur::setQuality(int quality) {
    jpegQuality = quality;
    sliderQuality->value(quality);
    // Slider, field and stored value are kept equal so either control shows the same number.
    qualityOutput->value(quality);
}

void OutputFilenameSelecteur::fileBrowseurCb() {
    directoryOutput->value(fileBrowseur->getDirectory());
    // Only a file click replaces the name; entering a folder keeps what was typed.
    if (fileBrowseur->getFilename()[0] != '\0') {
        filenameInput->value(fileBrowseur->getFilename());
        boutonOK->activate();
        followNameExtension();
    }
}

void OutputFilenameSelecteur::filenameInputCb() {
    if (filenameInput->size() > 0)
        boutonOK->activate();
    else
        boutonOK->deactivate();
    followNameExtension();
}

void OutputFilenameSelecteur::boutonUpCb() {
    char buffer[1024];
    copyBounded(buffer, sizeof buffer, fileBrowseur->getDirectory());
    parentDirectory(buffer);
    fileBrowseur->setDirectory(buffer);
    directoryOutput->value(fileBrowseur->getDirectory());
}

void OutputFilenameSelecteur::boutonNouveauCb() {
    {
        // The dialog is scoped so it is destroyed before the listing is refreshed; its nested loop
        // blocks this dialog's handlers meanwhile.
        NouveauDir dialog(fileBrowseur->getDirectory());
        dialog.dialogWindow->show();
        while (dialog.dialogWindow->shown())
            Fl::wait();
    }
    // Rereads the folder so a newly made folder appears; a failed mkdir shows nothing new.
    fileBrowseur->update();
    fileBrowseur->redraw();
}

void OutputFilenameSelecteur::boutonCancelCb() {
    responseCode = 0;
    dialogWindow->hide();
}

void OutputFilenameSelecteur::boutonOKCb() {
    // A quality typed and not yet confirmed counts.
    qualityTyped();
    // A path typed or pasted whose folder exists: that folder is listed and
    // the name is what follows its last separator.
    const std::string typed = filenameInput->value();
    if (typed.find(kPathSeparator) != std::string::npos) {
        // Example: "sub/pic.png" typed in "/home/u/" resolves to "/home/u/sub/pic.png";
        // "/home/u/sub/" is listed and "pic.png" stays as the name. When that folder is missing,
        // or the path ends in a separator, the text is kept and joined below.
        const std::string path = resolveTypedPath(typed, fileBrowseur->getDirectory());
        std::string folder = path.substr(0, path.rfind(kPathSeparator) + 1);
        if (isFolder(folder) && path.size() > folder.size()) {
            setDirectory(&folder[0]);
            filenameInput->value(path.c_str() + folder.size());
            followNameExtension();
        }
    }
    char name[sizeof outputName];
    char path[sizeof outputPath];
    // Each step refuses rather than truncates; fits turns false at the first overflow and later
    // steps are skipped.
    bool fits = copyBounded(name, sizeof name, filenameInput->value());
    if (addExtension && savingTypeOfName(name) < 0)
        fits = fits && appendBounded(name, sizeof name, extensionText);
    fits = fits && copyBounded(path, sizeof path, fileBrowseur->getDirectory()) &&
           appendBounded(path, sizeof path, name);
    if (!fits)
        return;
    // The format follows the extension of the name as saved.
    const int named = savingTypeOfName(name);
    if (named >= 0)
        selectFormat(named);
    struct stat st;
    // lstat reports a link itself, so even a link whose target is gone asks before replacing.
    // fl_choice returns 1 for its second button, "yes".
    if (lstat(path, &st) == 0 &&
        fl_choice("Do you really want to replace %s? ", "no", "yes", nullptr, name) != 1)
        return;
    // Results are stored only once everything fits and any replacement was confirmed.
    responseCode = 1;
    copyBounded(outputName, sizeof outputName, name);
    copyBounded(outputPath, sizeof outputPath, path);
    dialogWindow->hide();
}

void OutputFilenameSelecteur::boutonBMP_Cb() {
    // These handlers pass fixed saving types; the constructor's buttons use cb_boutonFormat with
    // each button's argument instead.
    chooseFormat(0);
}
void OutputFilenameSelecteur::boutonTIFF_Cb() {
    chooseFormat(1);
}
void OutputFilenameSelecteur::boutonPNG_Cb() {
    chooseFormat(2);
}
void OutputFilenameSelecteur::boutonJPEG_Cb() {
    chooseFormat(3);
}

void OutputFilenameSelecteur::sliderQualityCb() {
    // The slider moves in steps of 1 from 10 to 100, so the cast loses nothing.
    jpegQuality = static_cast<int>(sliderQuality->value());
    qualityOutput->value(jpegQuality);
}

void OutputFilenameSelecteur::extensionBoutonCb() { addExtension = extensionBouton->value() == 1; }

// ---------------------------------------------------------------------------
// "Crate new directory"

NouveauDir::NouveauDir(char* directory) {
    dialogWindow = new Fl_Double_Window(470, 170, "Crate new directory");
    dialogWindow->user_data(this);
    dialogWindow->color(static_cast<Fl_Color>(130));
    dirBoutonCancel = new Fl_Button(120, 110, 100, 30, "Cancel");
    dirBoutonCancel->callback(widgetCallback<cb_dirBoutonCancel>);
    dirBoutonOK = new Fl_Return_Button(335, 110, 100, 30, "OK");
    dirBoutonOK->callback(widgetCallback<cb_dirBoutonOK>);
    dirNameInput = new Fl_Input(115, 65, 325, 25, "New dir:");
    dirNameInput->callback(widgetCallback<cb_dirNameInput>);
    dirNameInput->when(FL_WHEN_CHANGED);
    dialogWindow->set_modal();
    dialogWindow->end();
    newPath[0] = '\0';
    // Stored with its trailing separator, because dirBoutonOKCb appends the name directly.
    copyBounded(parentDirectory, sizeof parentDirectory, directory);
    dirBoutonOK->deactivate();
}

NouveauDir::~NouveauDir() { delete dialogWindow; }

void NouveauDir::cb_dirNameInput(Fl_Input* w, void* data) {
    dialogOf<NouveauDir>(w)->cb_dirNameInput_i(w, data);
}
void NouveauDir::cb_dirNameInput_i(Fl_Input*, void*) { dirNameInputCb(); }
void NouveauDir::cb_dirBoutonOK(Fl_Button* w, void* data) {
    dialogOf<NouveauDir>(w)->cb_dirBoutonOK_i(w, data);
}
void NouveauDir::cb_dirBoutonOK_i(Fl_Button*, void*) { dirBoutonOKCb(); }
void NouveauDir::cb_dirBoutonCancel(Fl_Button* w, void* data) {
    dialogOf<NouveauDir>(w)->cb_dirBoutonCancel_i(w, data);
}
void NouveauDir::cb_dirBoutonCancel_i(Fl_Button*, void*) { dirBoutonCancelCb(); }

void NouveauDir::dirNameInputCb() {
    // An empty name cannot be confirmed.
    if (dirNameInput->size() > 0)
        dirBoutonOK->activate();
    else
        dirBoutonOK->deactivate();
}

void NouveauDir::dirBoutonOKCb() {
    // The new path is the parent followed straight by the typed name.
    if (copyBounded(newPath, sizeof newPath, parentDirectory) &&
        appendBounded(newPath, sizeof newPath, dirNameInput->value()))
        mkdir(newPath, 0755); // a failure shows as no new folder in the relisted browser
    dialogWindow->hide();
}

// Nothing is made; the caller relists anyway.
void NouveauDir::dirBoutonCancelCb() { dialogWindow->hide(); }
