#include "fileselecteur.h"

#include <FL/Fl.H>

#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "callbackadapter.h"
#include "fichier.h"
#include "pathutil.h"

namespace {

// The dialog object that owns the widget's window.
template <class Dialog> Dialog* dialogOf(Fl_Widget* w) {
    return static_cast<Dialog*>(w->window()->user_data());
}

// The save dialog's formats, in saving-type order.
struct SaveFormat {
    const char* typeImage;
    const char* extension;
};
constexpr SaveFormat kSaveFormats[4] = {{"BMP", ".bmp"}, {"TIFF", ".tif"}, {"PNG", ".png"}, {"JPEG", ".jpg"}};

} // namespace

// ---------------------------------------------------------------------------
// "Read image"

InputFilenameSelecteur::InputFilenameSelecteur() {
    dialogWindow = new Fl_Double_Window(770, 450, "Read image");
    dialogWindow->user_data(this);
    dialogWindow->color(static_cast<Fl_Color>(222));
    fileBrowseur = new FileBrowseur(2, 40, 585, 330);
    fileBrowseur->callback(adaptCallback<cb_fileBrowseur>);
    directoryOutput = new Fl_Output(77, 5, 420, 30, "Directory :");
    directoryOutput->value(fileBrowseur->getDirectory());
    boutonUp = new Fl_Button(505, 5, 79, 30, "UP");
    boutonUp->callback(adaptCallback<cb_boutonUp>);
    boutonCancel = new Fl_Button(75, 409, 135, 35, "Cancel");
    boutonCancel->callback(adaptCallback<cb_boutonCancel>);
    boutonOK = new Fl_Button(450, 409, 135, 35, "OK");
    boutonOK->callback(adaptCallback<cb_boutonOK>);
    boutonOK->deactivate();
    filenameOutput = new Fl_Output(76, 375, 511, 30, "Filename:");
    preview = new ScaleImage(590, 40, 175, 225);
    preview->end();
    dialogWindow->set_modal();
    dialogWindow->end();
    responseCode = -1;
    copyBounded(typeImage, sizeof typeImage, "ANY");
}

InputFilenameSelecteur::~InputFilenameSelecteur() { delete dialogWindow; }

void InputFilenameSelecteur::cb_fileBrowseur(FileBrowseur* w, void* data) {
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
    boutonOK->deactivate();
    // The previous file's picture goes before the next one is decoded.
    decodedPixels.reset();
    decoded = ImageData{0, 0, nullptr};
    copyBounded(typeImage, sizeof typeImage, "ANY");
    filenameOutput->value(fileBrowseur->getFilename());
    directoryOutput->value(fileBrowseur->getDirectory());
    if (fileBrowseur->getFilename()[0] == '\0')
        return; // a folder was entered; the preview keeps what it showed
    std::unique_ptr<char[]> type(typeFichier(fileBrowseur->getFilenameComplet()));
    preview->setDummy();
    ImageData image{0, 0, nullptr};
    if (loadImageFile(fileBrowseur->getFilenameComplet(), type.get(), &image)) {
        decodedPixels.reset(image.pixels);
        decoded = image;
        preview->setData(&image);
        boutonOK->activate();
        copyBounded(typeImage, sizeof typeImage, type.get());
    }
}

bool InputFilenameSelecteur::takePicture(ImageData* out) {
    if (!out || !decodedPixels)
        return false;
    *out = decoded;
    decodedPixels.release();
    decoded = ImageData{0, 0, nullptr};
    return true;
}

void InputFilenameSelecteur::boutonUpCb() {
    char buffer[1024];
    copyBounded(buffer, sizeof buffer, fileBrowseur->getDirectory());
    parentDirectory(buffer);
    fileBrowseur->setDirectory(buffer);
    filenameOutput->value(fileBrowseur->getFilename());
    directoryOutput->value(fileBrowseur->getDirectory());
    boutonOK->deactivate();
    decodedPixels.reset();
    decoded = ImageData{0, 0, nullptr};
    preview->setDummy();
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
    // Handle whatever is pending first, then make one thumbnail; wait for
    // events (at most 0.1 s) only when no thumbnail is left to make.
    while (dialogWindow->shown()) {
        Fl::wait(fileBrowseur->thumbnailsPending() ? 0.0 : 0.1);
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
    fileBrowseur->callback(adaptCallback<cb_fileBrowseur1>);
    fileBrowseur->align(FL_ALIGN_TOP);
    filenameInput = new Fl_Input(75, 390, 530, 30, "Filename:");
    filenameInput->callback(adaptCallback<cb_filenameInput>);
    filenameInput->when(FL_WHEN_CHANGED);
    boutonUp = new Fl_Button(610, 5, 65, 30, "UP");
    boutonUp->callback(adaptCallback<cb_boutonUp1>);
    boutonNouveau = new Fl_Button(680, 5, 75, 30, "New");
    boutonNouveau->callback(adaptCallback<cb_boutonNouveau>);
    boutonCancel = new Fl_Button(75, 423, 125, 30, "Cancel");
    boutonCancel->callback(adaptCallback<cb_boutonCancel1>);
    boutonOK = new Fl_Button(480, 423, 125, 30, "OK");
    boutonOK->callback(adaptCallback<cb_boutonOK1>);
    boutonOK->deactivate();
    auto formatButton = [](int y, const char* label, Fl_Callback* cb) {
        Fl_Check_Button* b = new Fl_Check_Button(620, y, 64, 25, label);
        b->down_box(FL_DOWN_BOX);
        b->type(FL_RADIO_BUTTON);
        b->callback(cb);
        return b;
    };
    boutonBMP = formatButton(95, "BMP", adaptCallback<cb_boutonBMP>);
    boutonBMP->value(1);
    boutonTIFF = formatButton(136, "TIFF", adaptCallback<cb_boutonTIFF>);
    boutonPNG = formatButton(178, "PNG", adaptCallback<cb_boutonPNG>);
    boutonJPEG = formatButton(220, "JPEG", adaptCallback<cb_boutonJPEG>);
    sliderQuality = new Fl_Slider(610, 325, 135, 20, "JPEG Quality");
    sliderQuality->type(FL_HOR_SLIDER);
    sliderQuality->minimum(10);
    sliderQuality->maximum(100);
    sliderQuality->step(1);
    sliderQuality->value(100);
    sliderQuality->callback(adaptCallback<cb_sliderQuality>);
    qualityOutput = new Fl_Value_Output(615, 300, 59, 20);
    qualityOutput->minimum(10);
    qualityOutput->maximum(100);
    qualityOutput->step(1);
    qualityOutput->value(100);
    extensionBouton = new Fl_Check_Button(615, 390, 149, 25, "Add extension");
    extensionBouton->down_box(FL_DOWN_BOX);
    extensionBouton->callback(adaptCallback<cb_extensionBouton>);
    dialogWindow->set_modal();
    dialogWindow->end();
    jpegQuality = 100;
    responseCode = 0;
    outputName[0] = outputPath[0] = '\0';
    selectFormat(0);
    boutonBMP->setonly();
    addExtension = false;
    boutonOK->deactivate();
    directoryOutput->value(fileBrowseur->getDirectory());
}

OutputFilenameSelecteur::~OutputFilenameSelecteur() { delete dialogWindow; }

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
void OutputFilenameSelecteur::cb_boutonBMP(Fl_Check_Button* w, void* data) {
    dialogOf<OutputFilenameSelecteur>(w)->cb_boutonBMP_i(w, data);
}
void OutputFilenameSelecteur::cb_boutonBMP_i(Fl_Check_Button*, void*) { boutonBMP_Cb(); }
void OutputFilenameSelecteur::cb_boutonTIFF(Fl_Check_Button* w, void* data) {
    dialogOf<OutputFilenameSelecteur>(w)->cb_boutonTIFF_i(w, data);
}
void OutputFilenameSelecteur::cb_boutonTIFF_i(Fl_Check_Button*, void*) { boutonTIFF_Cb(); }
void OutputFilenameSelecteur::cb_boutonPNG(Fl_Check_Button* w, void* data) {
    dialogOf<OutputFilenameSelecteur>(w)->cb_boutonPNG_i(w, data);
}
void OutputFilenameSelecteur::cb_boutonPNG_i(Fl_Check_Button*, void*) { boutonPNG_Cb(); }
void OutputFilenameSelecteur::cb_boutonJPEG(Fl_Check_Button* w, void* data) {
    dialogOf<OutputFilenameSelecteur>(w)->cb_boutonJPEG_i(w, data);
}
void OutputFilenameSelecteur::cb_boutonJPEG_i(Fl_Check_Button*, void*) { boutonJPEG_Cb(); }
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
}

void OutputFilenameSelecteur::selectFormat(int code) {
    selectionCode = code;
    copyBounded(typeImage, sizeof typeImage, kSaveFormats[code].typeImage);
    copyBounded(extensionText, sizeof extensionText, kSaveFormats[code].extension);
}

void OutputFilenameSelecteur::setSelectionType(char* type) {
    if (!type)
        return;
    Fl_Check_Button* const buttons[4] = {boutonBMP, boutonTIFF, boutonPNG, boutonJPEG};
    for (int code : {3, 1, 2, 0}) {
        if (std::strcmp(type, kSaveFormats[code].typeImage) == 0) {
            selectFormat(code);
            buttons[code]->setonly();
            return;
        }
    }
}

void OutputFilenameSelecteur::setQuality(int quality) {
    jpegQuality = quality;
    sliderQuality->value(quality);
    qualityOutput->value(quality);
}

void OutputFilenameSelecteur::fileBrowseurCb() {
    directoryOutput->value(fileBrowseur->getDirectory());
    if (fileBrowseur->getFilename()[0] != '\0') {
        filenameInput->value(fileBrowseur->getFilename());
        boutonOK->activate();
    }
}

void OutputFilenameSelecteur::filenameInputCb() {
    if (filenameInput->size() > 0)
        boutonOK->activate();
    else
        boutonOK->deactivate();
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
        NouveauDir dialog(fileBrowseur->getDirectory());
        dialog.dialogWindow->show();
        while (dialog.dialogWindow->shown())
            Fl::wait();
    }
    fileBrowseur->update();
    fileBrowseur->redraw();
}

void OutputFilenameSelecteur::boutonCancelCb() {
    responseCode = 0;
    dialogWindow->hide();
}

void OutputFilenameSelecteur::boutonOKCb() {
    char name[sizeof outputName];
    char path[sizeof outputPath];
    bool fits = copyBounded(name, sizeof name, filenameInput->value());
    if (addExtension)
        fits = fits && appendBounded(name, sizeof name, extensionText);
    fits = fits && copyBounded(path, sizeof path, fileBrowseur->getDirectory()) &&
           appendBounded(path, sizeof path, name);
    if (!fits)
        return;
    responseCode = 1;
    copyBounded(outputName, sizeof outputName, name);
    copyBounded(outputPath, sizeof outputPath, path);
    dialogWindow->hide();
}

void OutputFilenameSelecteur::boutonBMP_Cb() { selectFormat(0); }
void OutputFilenameSelecteur::boutonTIFF_Cb() { selectFormat(1); }
void OutputFilenameSelecteur::boutonPNG_Cb() { selectFormat(2); }
void OutputFilenameSelecteur::boutonJPEG_Cb() { selectFormat(3); }

void OutputFilenameSelecteur::sliderQualityCb() {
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
    dirBoutonCancel->callback(adaptCallback<cb_dirBoutonCancel>);
    dirBoutonOK = new Fl_Button(335, 110, 100, 30, "OK");
    dirBoutonOK->callback(adaptCallback<cb_dirBoutonOK>);
    dirNameInput = new Fl_Input(115, 65, 325, 25, "New dir:");
    dirNameInput->callback(adaptCallback<cb_dirNameInput>);
    dirNameInput->when(FL_WHEN_CHANGED);
    dialogWindow->set_modal();
    dialogWindow->end();
    newPath[0] = '\0';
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
    if (dirNameInput->size() > 0)
        dirBoutonOK->activate();
    else
        dirBoutonOK->deactivate();
}

void NouveauDir::dirBoutonOKCb() {
    if (copyBounded(newPath, sizeof newPath, parentDirectory) &&
        appendBounded(newPath, sizeof newPath, dirNameInput->value()))
        mkdir(newPath, 0755); // a failure shows as no new folder in the relisted browser
    dialogWindow->hide();
}

void NouveauDir::dirBoutonCancelCb() { dialogWindow->hide(); }
