// The program's own file dialogs: "Read image" (browser, preview, "OK" only
// for a file that decoded, or for a large picture whose header holds, which
// is read after "OK"), "Save image" (name, format, JPEG quality,
// extension, new folder) and the small new-folder dialog. Each owns its
// window; the window's user data is the dialog object, which the widget
// callbacks find through it.
#ifndef VELMORA_FILESELECTEUR_H
#define VELMORA_FILESELECTEUR_H

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Value_Input.H>

#include <memory>
#include <string>
#include <vector>

#include "filebrowseur.h"
#include "imageformat.h"
#include "scaleimage.h"

// "Read image". Create, show dialogWindow, run(), read the results, delete.
class InputFilenameSelecteur {
public:
    // Builds the window (not shown) listing the user's home folder.
    InputFilenameSelecteur();
    ~InputFilenameSelecteur();
    InputFilenameSelecteur(const InputFilenameSelecteur&) = delete;
    InputFilenameSelecteur& operator=(const InputFilenameSelecteur&) = delete;

    // Lists the folder the dialog should start in for the picture at
    // `picturePath` (null or empty when there is none): see
    // dialogStartFolder. The folder shown when the dialog goes is remembered.
    void startIn(const char* picturePath);
    // Runs until the window is hidden, showing thumbnails as they are made.
    // A double-click on a picture that decoded counts as "OK".
    void run();
    // -1 until "OK" (1) or "Cancel" (0); closing the window leaves -1.
    int getResponse() { return responseCode; }
    // The browser's texts: chosen name, folder + name, folder (with its
    // trailing separator). Valid until the dialog is deleted.
    char* getFilename() { return fileBrowseur->getFilename(); }
    char* getFilenameComplet() { return fileBrowseur->getFilenameComplet(); }
    char* getDirectory() { return fileBrowseur->getDirectory(); }
    // Hands over the picture the preview decoded for the chosen file, so
    // that "OK" needs no second decode: true with `out` holding it (the
    // caller owns out->pixels, new[]), once; false when no file decoded, or
    // for a picture above 16 million pixels, which the preview does not
    // decode whole (typeImage then names its type and the caller reads it).
    bool takePicture(ImageData* out);

    void fileBrowseurCb();
    void boutonUpCb();
    // Shows why the chosen file does not open (openerror.h) as the crossed-out
    // preview's tooltip.
    void showRefusal();
    void boutonOkCb();
    void boutonCancelCb();

    Fl_Double_Window* dialogWindow;
    FileBrowseur* fileBrowseur;
    Fl_Output* directoryOutput;
    Fl_Button* boutonUp;
    Fl_Button* boutonCancel;
    Fl_Button* boutonOK;
    Fl_Output* filenameOutput;
    ScaleImage* preview;
    // Type of the chosen file: "ANY", or "PNG", "JPEG", "TIFF", "BMP" once
    // a clicked file has decoded.
    char typeImage[8];

private:
    static void cb_fileBrowseur(FileBrowseur* w, void* data);
    void cb_fileBrowseur_i(FileBrowseur* w, void* data);
    static void cb_boutonUp(Fl_Button* w, void* data);
    void cb_boutonUp_i(Fl_Button* w, void* data);
    static void cb_boutonCancel(Fl_Button* w, void* data);
    void cb_boutonCancel_i(Fl_Button* w, void* data);
    static void cb_boutonOK(Fl_Button* w, void* data);
    void cb_boutonOK_i(Fl_Button* w, void* data);

    // A path typed into the location field, made absolute: a folder is
    // listed, a file chosen (and taken when it decoded); true (used).
    bool locationEntered(const std::string& path);
    // After the browser listed another folder: names, "OK" and preview
    // start over.
    void folderChanged();

    int responseCode;
    std::string previewPath; // the file whose preview decoded, for a double-click
    std::string pictureForFolder;
    // That file's decoded picture, kept for takePicture.
    ImageData decoded{0, 0, nullptr};
    std::unique_ptr<unsigned char[]> decodedPixels;
};

// "Save image". It composes names only; the caller writes the file. Create,
// preset, show dialogWindow, wait while it is shown, read the results,
// delete.
class OutputFilenameSelecteur {
public:
    OutputFilenameSelecteur();
    ~OutputFilenameSelecteur();
    OutputFilenameSelecteur(const OutputFilenameSelecteur&) = delete;
    OutputFilenameSelecteur& operator=(const OutputFilenameSelecteur&) = delete;

    // Lists `path` (a folder ending with a separator).
    void setDirectory(char* path);
    // As InputFilenameSelecteur::startIn.
    void startIn(const char* picturePath);
    const char* getDirectory() { return fileBrowseur->getDirectory(); }
    // Puts the name into the input and makes "OK" available. A name ending
    // in an extension the program writes selects that format.
    void setFilename(char* name);
    // Selects the format named "JPEG", "TIFF", "PNG" or "BMP"; any other
    // name changes nothing, and neither does any name while the file name
    // ends in an extension the program writes (the extension decides).
    void setSelectionType(char* type);
    // The quality shown and returned (not clamped).
    void setQuality(int quality);
    // 0 at start, after "Cancel" or closing the window; 1 after "OK".
    int getResponse() { return responseCode; }
    // After "OK": the name (with the extension when asked), the folder
    // followed by that name, the saving type (imageformat.h),
    // its image type name, and the JPEG quality.
    const char* getFilename() { return outputName; }
    const char* getFilenameComplet() { return outputPath; }
    int getSelection() { return selectionCode; }
    const char* getSelectionType() { return typeImage; }
    int getQuality() { return jpegQuality; }

    void fileBrowseurCb();
    void filenameInputCb();
    void boutonUpCb();
    void boutonNouveauCb();
    void boutonCancelCb();
    // Composes the names and hides the window. A name that would not fit
    // the 2048-byte buffers is refused: the dialog stays open. "Add
    // extension" adds the format's extension to a name without one of the
    // program's extensions. A file that exists already is replaced only
    // when the user says so; otherwise the dialog stays open.
    void boutonOKCb();
    void boutonBMP_Cb();
    void boutonTIFF_Cb();
    void boutonPNG_Cb();
    void boutonJPEG_Cb();
    void sliderQualityCb();
    void extensionBoutonCb();

    Fl_Double_Window* dialogWindow;
    Fl_Output* directoryOutput;
    FileBrowseur* fileBrowseur;
    Fl_Input* filenameInput;
    Fl_Button* boutonUp;
    Fl_Button* boutonNouveau;
    Fl_Button* boutonCancel;
    Fl_Button* boutonOK;
    // The format buttons, one per format in the registry that the editor
    // writes, in saving-type order; the four built-in formats' buttons also
    // by name.
    std::vector<Fl_Check_Button*> formatButtons;
    Fl_Check_Button* boutonBMP;
    Fl_Check_Button* boutonTIFF;
    Fl_Check_Button* boutonPNG;
    Fl_Check_Button* boutonJPEG;
    // The button of `format`, null when it has none.
    Fl_Check_Button* formatButtonOf(const ImageFormat* format) const;
    Fl_Slider* sliderQuality;
    // The quality as a number that can be typed, 10 to 100 (clamped when
    // the field is left or Enter is pressed).
    Fl_Value_Input* qualityOutput;
    Fl_Check_Button* extensionBouton;

private:
    void selectFormat(int code);
    // A format button was chosen: a name ending in one of the program's
    // extensions gets the format's own.
    void chooseFormat(int code);
    // The format buttons follow the name's extension, if it has one of ours.
    void followNameExtension();
    void qualityTyped();
    static void cb_qualityOutput(Fl_Value_Input* w, void* data);

    static void cb_fileBrowseur1(FileBrowseur* w, void* data);
    void cb_fileBrowseur1_i(FileBrowseur* w, void* data);
    static void cb_filenameInput(Fl_Input* w, void* data);
    void cb_filenameInput_i(Fl_Input* w, void* data);
    static void cb_boutonUp1(Fl_Button* w, void* data);
    void cb_boutonUp1_i(Fl_Button* w, void* data);
    static void cb_boutonNouveau(Fl_Button* w, void* data);
    void cb_boutonNouveau_i(Fl_Button* w, void* data);
    static void cb_boutonCancel1(Fl_Button* w, void* data);
    void cb_boutonCancel1_i(Fl_Button* w, void* data);
    static void cb_boutonOK1(Fl_Button* w, void* data);
    void cb_boutonOK1_i(Fl_Button* w, void* data);
    // Every format button's callback: the button's argument is its saving type.
    static void cb_boutonFormat(Fl_Check_Button* w, void* data);
    static void cb_sliderQuality(Fl_Slider* w, void* data);
    void cb_sliderQuality_i(Fl_Slider* w, void* data);
    static void cb_extensionBouton(Fl_Check_Button* w, void* data);
    void cb_extensionBouton_i(Fl_Check_Button* w, void* data);

    bool addExtension;
    int selectionCode;
    int jpegQuality;
    char outputName[2048];
    char outputPath[2048];
    int responseCode;
    char extensionText[16];
    char typeImage[16];
    std::string pictureForFolder;
};

// "Crate new directory": asks for a name and makes that folder (mode 0755
// before the umask) inside `directory`. Lives inside the "New" button's
// callback: created, shown, waited for, deleted.
class NouveauDir {
public:
    explicit NouveauDir(char* directory);
    ~NouveauDir();
    NouveauDir(const NouveauDir&) = delete;
    NouveauDir& operator=(const NouveauDir&) = delete;

    void dirNameInputCb();
    // Makes the folder (silently nothing when that fails or the path would
    // not fit) and hides the window.
    void dirBoutonOKCb();
    void dirBoutonCancelCb();

    Fl_Double_Window* dialogWindow;
    Fl_Button* dirBoutonCancel;
    Fl_Button* dirBoutonOK;
    Fl_Input* dirNameInput;

private:
    static void cb_dirNameInput(Fl_Input* w, void* data);
    void cb_dirNameInput_i(Fl_Input* w, void* data);
    static void cb_dirBoutonOK(Fl_Button* w, void* data);
    void cb_dirBoutonOK_i(Fl_Button* w, void* data);
    static void cb_dirBoutonCancel(Fl_Button* w, void* data);
    void cb_dirBoutonCancel_i(Fl_Button* w, void* data);

    char newPath[2048];
    char parentDirectory[2048];
};

#endif
