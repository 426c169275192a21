// The main window: every widget of the window and the Document it shows.
// The document's state is reached through the accessors below, each a
// one-line delegate to the Document. Every callback of the program receives
// the MainInterface as user data.
#ifndef VELMORA_MAININTERFACE_H
#define VELMORA_MAININTERFACE_H

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Dial.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Window.H>

#include <memory>
#include <vector>

#include "adjustments.h"
#include "brush.h"
#include "document.h"
#include "imagedata.h"
#include "scrollimage.h"

class HistoryWindow;
class RecentMenu;

class MainInterface {
public:
    // Builds the whole window tree; the arguments are not used.
    MainInterface(int argc, char** argv);
    ~MainInterface();

    // Path setters: keep a bounded copy of at most 4095 characters. A null
    // text stores null.
    void setFilename(char* text) { doc.setFilename(text); }
    void setDirectory(char* text) { doc.setDirectory(text); }
    void setCompleteFilename(char* text) { doc.setCompleteFilename(text); }
    // Image type name ("PNG", "JPEG", "TIFF", "BMP", "ANY"), at most 7 characters kept.
    void setTypeImage(char* text) { doc.setTypeName(text); }
    // The stored texts, or null when unset; owned by the document.
    char* getFilename() { return doc.filename(); }
    char* getDirectory() { return doc.directory(); }
    char* getFilenameComplet() { return doc.completeFilename(); }
    char* getTypeImage() { return doc.typeName(); }
    int getSavingType() { return doc.savingType(); }
    void setSavingType(int type) { doc.setSavingType(type); }
    int getSavingQuality() { return doc.quality(); }
    void setSavingQuality(int quality) { doc.setQuality(quality); }
    bool getModified() const { return doc.modified(); }
    void setModified(bool value) { doc.setModified(value); }
    bool getLoaded() const { return doc.loaded(); }
    void setLoaded(bool value) { doc.setLoaded(value); }

    // Copies the source into the base image; a source without pixels changes nothing.
    void setMainImage(const ImageData* source) { doc.setBase(source); }
    void setMainImage(const ImageData& source) { doc.setBase(&source); }
    // The base image member itself; callers never release it.
    ImageData* getMainImage() { return doc.baseImage(); }
    // Forgets the document: base image, the four texts and the saving type.
    void effacerImage() { doc.forget(); }
    void activerTout() {}
    // The picture, its file and its state.
    Document& document() { return doc; }
    // Whether the shown panel has a change pending (a control moved since
    // the panel was shown, or since the last "Accept", "Reset", "Undo" or
    // "Redo"): only then does the pointer leaving the canvas apply it.
    bool getPanelMoved() const { return doc.hasPending(); }

    // One adjustment panel: its record, its window and, for each of the
    // record's parameters in order, the controls that show it.
    struct PanelControl {
        Fl_Valuator* slider;
        Fl_Spinner* spinner;
        Fl_Dial* dial; // null but for the colouring hue
    };
    struct Panel {
        const AdjustmentKind* kind;
        Fl_Window* window;
        std::vector<PanelControl> controls;
    };
    const std::vector<Panel>& getPanels() const { return panels; }
    // The panel of `kind`, or of the window `window`; null when none.
    const Panel* panelOf(const AdjustmentKind* kind) const;
    const Panel* panelOf(const Fl_Window* window) const;
    // The panel and parameter a control shows; null when it is no panel's.
    const Panel* panelOfControl(const Fl_Widget* control, size_t* param) const;
    // Sets every panel's controls to the values the document holds for it.
    void showPanelValues();
    // After the document took a new picture: the canvas shows it with an
    // empty selection (fitted to the view when `fit`), and the status line
    // and the title follow. The one place a new picture is put on screen.
    void showNewPicture(bool fit);
    // Rewrites the status line from the working image's size and the zoom,
    // and whether the document has nothing selected.
    void afficherMessage();
    const char* getStatusText() const { return statusText; }
    // Rewrites only the pointer's part of the status line: after the size
    // and zoom, the picture pixel under the pointer as "x, y: R,G,B #RRGGBB"
    // (from the shown picture), or nothing when the pointer is off it.
    void showPointerPixel();
    // The Replace color panel's swatches and "#RRGGBB" field from the
    // document's values, and the mask view when "Show mask" is on and the
    // panel is shown (the mask goes when either stops).
    void showReplaceColors();
    void showReplaceMask();

    // Opens the file at `path` into the document (alerts on failure).
    void lireImage(char* path);
    // Installs a picture that has no file.
    void setData(ImageData* image);
    void setData(ImageData& image);

    // Widgets, in creation order.
    Fl_Double_Window* mainWindow;
    Fl_Menu_Bar* menuBar;
    std::unique_ptr<RecentMenu> recentMenu; // "File" > "Open recent"
    Fl_Group* toolBar;
    Fl_Button* boutonRectangle;
    Fl_Button* boutonFreeHand;
    Fl_Button* boutonWand;
    Fl_Spinner* toleranceSpinner;
    Fl_Button* boutonDeselect;
    Fl_Button* boutonToutSelectionner;
    Fl_Button* boutonEllipse;
    Fl_Button* boutonZoomPlus;
    Fl_Button* boutonZoomMoins;
    Fl_Check_Button* checkSelection;
    Fl_Spinner* softEdgeSpinner;
    ScrollImage* scrollImage;
    Fl_Group* panelRow;
    Fl_Button* boutonBrillance;
    Fl_Button* boutonBalance;
    Fl_Button* boutonTeinte;
    Fl_Button* boutonColoration;
    Fl_Button* boutonReplace;
    // Held down, the view shows the picture as it was opened (as the backslash key does).
    Fl_Button* boutonCompare;
    Fl_Output* statusLine;
    // In place of the status line while a long load or save runs
    // (workprogress.h): the bar and its "Cancel" button.
    Fl_Group* progressRow;
    Fl_Progress* progressBar;
    Fl_Button* boutonCancelWork;
    Brush* brush;
    // Coloring panel.
    Fl_Window* colorationWindow;
    Fl_Spinner* saturationSpinner1;
    Fl_Slider* saturationSlider1;
    Fl_Dial* teinteDial1;
    Fl_Spinner* teinteSpinner1;
    Fl_Slider* teinteSlider1;
    // Brightness/Contrast panel.
    Fl_Window* brillanceWindow;
    Fl_Slider* brillanceSlider1;
    Fl_Slider* brillanceSlider2;
    Fl_Slider* brillanceSlider3;
    Fl_Spinner* brillanceSpinner1;
    Fl_Spinner* brillanceSpinner2;
    Fl_Spinner* brillanceSpinner3;
    // Color balance panel.
    Fl_Window* balanceWindow;
    Fl_Group* balanceGroup1;
    Fl_Slider* rougeSlider1;
    Fl_Slider* vertSlider1;
    Fl_Slider* bleuSlider1;
    Fl_Spinner* rougeSpinner1;
    Fl_Spinner* vertSpinner1;
    Fl_Spinner* bleuSpinner1;
    Fl_Group* balanceGroup2;
    Fl_Slider* rougeSlider2;
    Fl_Slider* vertSlider2;
    Fl_Slider* bleuSlider2;
    Fl_Spinner* rougeSpinner2;
    Fl_Spinner* vertSpinner2;
    Fl_Spinner* bleuSpinner2;
    // Hue/Saturation panel.
    Fl_Window* teinteWindow;
    Fl_Slider* teinteSlider2;
    Fl_Slider* saturationSlider2;
    Fl_Spinner* teinteSpinner2;
    Fl_Spinner* saturationSpinner2;
    // Replace color panel: the source colour (its swatch, "Pick" on the
    // picture, "From wand"), the target colour (its swatch opens the colour
    // chooser; the field takes #RRGGBB), the range, and the mask view.
    Fl_Window* replaceWindow;
    Fl_Box* sourceSwatch;
    Fl_Button* pickSourceButton;
    Fl_Button* wandSourceButton;
    Fl_Button* targetSwatch;
    Fl_Input* targetHexInput;
    Fl_Slider* rangeSlider;
    Fl_Spinner* rangeSpinner;
    Fl_Check_Button* showMaskCheck;
    // Accept row.
    Fl_Group* acceptRow;
    Fl_Button* boutonAccept;
    Fl_Button* boutonReset;
    Fl_Button* boutonNewSelection;
    // "Edition" > "History", made when first opened.
    std::unique_ptr<HistoryWindow> historyWindow;

private:
    void buildColoringPanel();
    void buildBrightnessPanel();
    void buildBalancePanel();
    void buildHuePanel();
    void buildReplacePanel();
    void buildMenu();
    void bindPanels();
    void documentChanged(unsigned changes);

    // The canvas shows it; the destructor deletes the window before it goes.
    Document doc;
    char statusText[152];
    char statusBase[152] = ""; // the size and zoom part of statusText
    bool replaceMaskShown = false;
    std::vector<Panel> panels;
};

// Shows `message` in the toolkit's alert box and waits for the user. Every
// alert of the open and save commands goes through here.
void showAlert(const char* message);
// Called with the message just before each alert box opens (null: none);
// lets a test see which alert appeared and close it.
using AlertObserver = void (*)(const char* message);
void setAlertObserver(AlertObserver observer);

// The window title from the document: "Velmora" without a picture, else
// "Velmora: " followed by "*" while document().modified() and the file's
// name ("Untitled" for a picture without a file). The commands that give
// the document a picture or a file call it; the "*" also follows the
// modified flag by itself after every turn of the event loop.
void showDocumentTitle(MainInterface* ui);

// "Print Image": opens the print window for the working image.
void printImageCb(Fl_Widget* widget, void* data);

// Gives a window the program's 32 x 32 icon and the window class "velmora".
void setProgramIcon(Fl_Window* window);

// The window-size rule: 1080 x 810 or 960 x 720 at (0, 0) on screens large
// enough, else 800 x 600 placed by the toolkit.
void sizeMainWindow(MainInterface* ui, int screenW, int screenH);
// Sizes the main window by the rule and shows it; when the rule set its
// size, its outer frame goes to the screen's top-left corner: the title bar
// and borders a window manager adds (read from the frame extents it
// publishes, waiting up to two seconds for them) stay on screen, and
// without a window manager the window itself is at (0, 0).
void showMainWindow(MainInterface* ui, int screenW, int screenH);

#endif
