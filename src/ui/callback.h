// Callbacks of the menu entries, tool bar, panel buttons and adjustment
// panels. Each receives the MainInterface as its user data.
#ifndef VELMORA_CALLBACK_H
#define VELMORA_CALLBACK_H

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Widget.H>

class MainInterface;

// Program entry and main window.
void quitterCb(Fl_Widget* widget, void* data);
void mainWindowCb(Fl_Double_Window* window, void* data);

// The one question before work is lost. When the document holds changes
// that are in no file (an adjustment, an accepted change, a paste not yet
// saved), asks "Save changes to NAME before `doing`?" (NAME: the file's
// name, or "Untitled") with "Save" (the default, Enter), "Don't save" and
// "Cancel" (also Escape or closing the box). "Save" saves as "Save" does,
// through the "Save image" dialog when the picture has no file. Returns true
// when the command may go on: nothing would be lost, "Don't save", or a save
// that succeeded; false on "Cancel" and on a save that failed or was
// cancelled, and the document is then as it was. Quitting, "Load image",
// "Paste image" and a dropped file ask.
bool confirmDiscard(MainInterface* m, const char* doing);
// Called with the question's text just before the box opens (null: none);
// lets a test see which question appeared and answer it. The save's
// question about transparency (see sauverCb) is passed to it too.
using QuestionObserver = void (*)(const char* question);
void setQuestionObserver(QuestionObserver observer);

// Open and save commands.
// "Load image": the "Read image" dialog; on "OK" the chosen file becomes the
// document (names, type, saving type, title, flags, fitted zoom, Coloring
// panel shown). Cancelling changes nothing.
void loadCb(Fl_Widget* widget, void* data);
void loadLinux(MainInterface* ui);
// Opens the picture file at `path` (absolute, or relative to the working
// folder) as "Load image" does, for a file named on the command line or
// dropped on the window. When it cannot be read, alerts
// "Error  reading image file", leaves the document as it was and returns
// false.
bool openImagePath(MainInterface* ui, const char* path);
// Text dropped on the main window (`data` is the MainInterface). When it
// names a local picture file (a text/uri-list from a file manager), that
// file opens as "Load image" opens one, once the drop has ended, after
// asking when the picture has unsaved changes. Anything else is ignored.
void dropFilesCb(const char* text, int length, void* data);
// "Save": writes the base image to the document's file, or runs "Save as"
// when the document has no file. Alerts " Error writing to disk" on failure,
// followed on a second line by the reason when it is known. A picture with
// transparent parts saved as BMP or JPEG, which cannot keep them, first asks
// "NAME has transparent parts. JPEG cannot keep them: save with a white
// background?" ("Save with white background", "Cancel"); Cancel writes
// nothing. "Save as" asks the same once its dialog is answered.
void sauverCb(Fl_Widget* widget, void* data);
// "Save as" (nothing without an image): the "Save image" dialog, preset with
// the document's folder (or home), name, type and quality. On "OK" the
// document takes the new names, type and quality, then is saved; a failed
// write alerts and keeps the new names, a successful one sets the title.
void sauverSousCb(Fl_Widget* widget, void* data);
void sauverSousLinux(MainInterface* ui);

// View and tool commands.
void zoom25Cb(Fl_Widget* widget, void* data);
void zoom50Cb(Fl_Widget* widget, void* data);
void zoom75Cb(Fl_Widget* widget, void* data);
void zoom100Cb(Fl_Widget* widget, void* data);
void zoom150Cb(Fl_Widget* widget, void* data);
void zoom200Cb(Fl_Widget* widget, void* data);
void zoom300Cb(Fl_Widget* widget, void* data);
void zoom400Cb(Fl_Widget* widget, void* data);
void zoom800Cb(Fl_Widget* widget, void* data);
void zoomAutoCb(Fl_Widget* widget, void* data);
void zoomPlusBoutonCallback(Fl_Widget* widget, void* data);
void zoomMoinsBoutonCallback(Fl_Widget* widget, void* data);
void rectangleCb(Fl_Widget* widget, void* data);
void outilRectangleBoutonCallback(Fl_Widget* widget, void* data);
void ellipseCb(Fl_Widget* widget, void* data);
void outilEllipseBoutonCallback(Fl_Widget* widget, void* data);
void freeHandCb(Fl_Widget* widget, void* data);
void freeHandBoutonCallback(Fl_Widget* widget, void* data);
void parPixelCb(Fl_Widget* widget, void* data);
// "Wand" (menu and tool bar): the select-by-colour tool. "Tolerance" gives
// the canvas the control's value.
void wandCb(Fl_Widget* widget, void* data);
void toleranceCb(Fl_Widget* widget, void* data);
// "Soft edge": the document's soft edge takes the control's value (the
// pending change, the preview, the overlay and the wand follow it).
void softEdgeCb(Fl_Widget* widget, void* data);
// Shows the tool the canvas runs as the one pressed tool button (none for
// the pixel tool). Every tool command calls it.
void showActiveTool(MainInterface* ui);
// The keys that work without Ctrl: B, F and W pick the brush, freehand and
// wand tools, "+" and "-" zoom, Enter accepts, Escape ends a drag on the
// canvas (as if the button were let go) or else drops the selection. Looks
// at the current key event; returns 1 when it was one of these keys and was
// used. A key typed into a text field is never taken (Escape excepted: no
// field uses it). Nothing is taken while a dialog is in front.
int toolKeyShortcut(MainInterface* ui);
void selectionnerToutCb(Fl_Widget* widget, void* data);
void toutSelectionnerBoutonCallback(Fl_Widget* widget, void* data);
void clearCb(Fl_Widget* widget, void* data);
void deselectBoutonCallback(Fl_Widget* widget, void* data);
void toolCB(Fl_Widget* widget, void* data);
void selectionCheckCb(Fl_Widget* widget, void* data);

// Adjustment panels: the scrolled view's callback, the panel commands and
// the accept row.
void imageCb(Fl_Widget* widget, void* data);
void voirColorationCb(Fl_Widget* widget, void* data);
void voirBrillanceCb(Fl_Widget* widget, void* data);
void voirBalanceCb(Fl_Widget* widget, void* data);
void voirTeinteCb(Fl_Widget* widget, void* data);
void boutonColorationCallback(Fl_Widget* widget, void* data);
void boutonBrillanceCallback(Fl_Widget* widget, void* data);
void boutonBalanceCallback(Fl_Widget* widget, void* data);
void boutonTeinteCallback(Fl_Widget* widget, void* data);
void accetBoutonCb(Fl_Widget* widget, void* data);
void resetBoutonCb(Fl_Widget* widget, void* data);
// "Undo" and "Redo" in the "Edition" menu (Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y).
void undoCb(Fl_Widget* widget, void* data);
void redoCb(Fl_Widget* widget, void* data);
void clearSelectionBoutonCb(Fl_Widget* widget, void* data);

// The Replace color panel: its panel button and menu entry; "Pick" (a
// toggle: the next click on the picture takes the source colour from the
// accepted picture); "From wand" (the source is the accepted colour where
// the wand was last clicked); the target swatch (the toolkit's colour
// chooser); the "#RRGGBB" field (also without "#"; anything else beeps and
// shows the current target again); "Show mask".
void voirReplaceCb(Fl_Widget* widget, void* data);
void boutonReplaceCallback(Fl_Widget* widget, void* data);
void pickSourceCb(Fl_Widget* widget, void* data);
void sourceFromWandCb(Fl_Widget* widget, void* data);
void chooseTargetCb(Fl_Widget* widget, void* data);
void targetHexCb(Fl_Widget* widget, void* data);
void showMaskCb(Fl_Widget* widget, void* data);
// Reads "#RRGGBB" or "RRGGBB" (hex digits in either case, spaces around
// allowed) into rgb; false, rgb unchanged, for anything else.
bool parseHexColor(const char* text, unsigned char rgb[3]);

// Before and after: while the "Compare" button or the backslash key is held
// the view shows the picture as it was opened or pasted; the document is
// not touched. compareKey looks at the current key event (`down`: a press)
// and returns true when it was the backslash and was used; a backslash
// typed into a text field or with Ctrl, Alt or Meta is not taken.
void compareBoutonCb(Fl_Widget* widget, void* data);
// The key's release ends it a moment later (endCompareCb, a timeout with
// the MainInterface as data), so that the key's own repeat does not flicker.
bool compareKey(MainInterface* ui, bool down);
void endCompareCb(void* data);

// A control of an adjustment panel moved: its partners show its value and
// the document takes it as the pending adjustment's (a held spinner arrow
// only previews). Every panel control's callback comes here.
void moveControl(MainInterface* ui, Fl_Widget* control);
void panelControlCb(Fl_Widget* widget, void* data);

// Mirror callbacks of the panels' sliders, spinners and dial.
void brillance1Cb(Fl_Widget* widget, void* data);
void brillance2Cb(Fl_Widget* widget, void* data);
void brillance3Cb(Fl_Widget* widget, void* data);
void brillanceSpinner1Cb(Fl_Widget* widget, void* data);
void brillanceSpinner2Cb(Fl_Widget* widget, void* data);
void brillanceSpinner3Cb(Fl_Widget* widget, void* data);
void rougeSlider1Cb(Fl_Widget* widget, void* data);
void vertSlider1Cb(Fl_Widget* widget, void* data);
void bleuSlider1Cb(Fl_Widget* widget, void* data);
void rougeSlider2Cb(Fl_Widget* widget, void* data);
void vertSlider2Cb(Fl_Widget* widget, void* data);
void bleuSlider2Cb(Fl_Widget* widget, void* data);
void rougeSpinner1Cb(Fl_Widget* widget, void* data);
void vertSpinner1Cb(Fl_Widget* widget, void* data);
void bleuSpinner1Cb(Fl_Widget* widget, void* data);
void rougeSpinner2Cb(Fl_Widget* widget, void* data);
void vertSpinner2Cb(Fl_Widget* widget, void* data);
void bleuSpinner2Cb(Fl_Widget* widget, void* data);
void teinteSlider2Cb(Fl_Widget* widget, void* data);
void saturationSlider2Cb(Fl_Widget* widget, void* data);
void teinteSpinner2Cb(Fl_Widget* widget, void* data);
void saturationSpinner2Cb(Fl_Widget* widget, void* data);
void teinte1Cb(Fl_Widget* widget, void* data);
void teinteDial1Cb(Fl_Widget* widget, void* data);
void teinteSpinner1Cb(Fl_Widget* widget, void* data);
void saturation1Cb(Fl_Widget* widget, void* data);
void saturationSpinner1Cb(Fl_Widget* widget, void* data);

// The selection commands beyond the design's: "Rectangle" and "Ellipse"
// (R, E) pick the box tools; "Invert selection" (Ctrl+I); "Grow
// selection..." and "Shrink selection..." ask for a distance in pixels and
// change the selection by it. Each change is one step of the document.
void rectangleSelectCb(Fl_Widget* widget, void* data);
void ellipseSelectCb(Fl_Widget* widget, void* data);
void invertSelectionCb(Fl_Widget* widget, void* data);
void growSelectionCb(Fl_Widget* widget, void* data);
void shrinkSelectionCb(Fl_Widget* widget, void* data);
// Reads the distance typed in the grow and shrink dialog: a whole number
// of pixels from 1 to kMaxDialogDistance, spaces around it allowed.
constexpr int kMaxDialogDistance = 1000;
bool readDistance(const char* text, int* pixels);

// The picture's geometry ("Image" menu): crop to the selection's bounding
// box, the quarter turns and flips, and "Resize..." through its dialog.
// Each is one accepted, undoable step of the document.
void cropToSelectionCb(Fl_Widget* widget, void* data);
void rotateClockwiseCb(Fl_Widget* widget, void* data);
void rotateCounterClockwiseCb(Fl_Widget* widget, void* data);
void rotate180Cb(Fl_Widget* widget, void* data);
void flipHorizontalCb(Fl_Widget* widget, void* data);
void flipVerticalCb(Fl_Widget* widget, void* data);
void resizeImageCb(Fl_Widget* widget, void* data);
// "Crop to selection" is available only while something is selected; the
// window calls this when the document's selection or picture changed.
void showCropAvailable(MainInterface* ui);

#endif
