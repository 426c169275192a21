// The colour adjustments of the four panels, the panel openers, the saving
// routine and the dialog icon hook.
#ifndef VELMORA_TRAITEMENT_H
#define VELMORA_TRAITEMENT_H

#include <FL/Fl_Dial.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Window.H>

#include "couleur.h"
#include "imagedata.h"

struct AdjustmentKind;
class MainInterface;

// Each hands the values its panel's sliders show to the document as the
// pending adjustment (showing that panel first when another one is), which
// recomputes the working image from the base image on its target; the view
// follows the document's notification. Nothing happens while no image is
// open. colorier and transformerBW are declared in couleur.h.
void luminanceChange(MainInterface* ui);
void balanceChange(MainInterface* ui);
void teinteChange(MainInterface* ui);
void colorationChange(MainInterface* ui);

// Live preview of the panels. While a panel's slider or dial is dragged, or
// a spinner's arrow held, the canvas shows the panel's adjustment at the
// control's current value, computed only for the pixels on screen; the
// working image changes only when the control's callback runs its
// adjustment (on release), exactly as without the preview. The control's
// user data is the MainInterface; nothing happens while no image is open.
void previewPanelControl(Fl_Widget* control);
// Back to the working image when a preview is still shown after a gesture
// (a slider let go where it was pressed runs no callback).
void endPanelPreview(Fl_Widget* control);

// A panel slider or dial: its callback still runs as set by when() (on
// release), and every change of value while it is held previews.
template <class Valuator> class LiveValuator : public Valuator {
  public:
    using Valuator::Valuator;
    int handle(int event) override {
        const double before = this->value();
        // The toolkit merges pointer motion, so the last movement can reach
        // us only after the release: the value follows the pointer to where
        // it is let go, as the adjustment made on release must.
        if (event == FL_RELEASE)
            Valuator::handle(FL_DRAG);
        const int used = Valuator::handle(event);
        if ((event == FL_PUSH || event == FL_DRAG) && this->value() != before)
            previewPanelControl(this);
        else if (event == FL_RELEASE)
            endPanelPreview(this);
        return used;
    }
};
using LiveSlider = LiveValuator<Fl_Slider>;
using LiveDial = LiveValuator<Fl_Dial>;

// A panel spinner. The toolkit repeats an arrow held down; each repeat
// calls back with the arrow still pressed, and the callback then only
// previews (see arrowHeld). Once the arrow is let go the callback runs
// once more, normally, and the adjustment is made.
class LiveSpinner : public Fl_Spinner {
  public:
    using Fl_Spinner::Fl_Spinner;
    ~LiveSpinner() override;
    // True while one of the arrows is pressed; a callback that previews then
    // calls watchRelease() so that the adjustment follows the release.
    bool arrowHeld() const;
    void watchRelease();

  private:
    static void poll(void* data);
    bool watching = false;
};

// Open one adjustment panel: the document accepts what is pending and shows
// the panel's adjustment at rest; the other panels hide. The selection
// stays. Nothing happens while no image is open.
void voirColorationWindow(MainInterface* ui);
void voirBrillanceWindow(MainInterface* ui);
void voirBalanceWindow(MainInterface* ui);
void voirTeinteWindow(MainInterface* ui);
void voirReplaceWindow(MainInterface* ui);
// Shows the panel of `kind` as the buttons above do.
void voirPanel(MainInterface* ui, const AdjustmentKind* kind);

// Replace color's source (`target` false) or target colour becomes rgb,
// handed to the document as moving a control does (the panel is shown
// first when another one is). A target chosen while the range is 0 brings
// the range to 50, so that the choice shows.
void setReplaceColor(MainInterface* ui, bool target, const unsigned char rgb[3]);

// Brings one panel (one of the four panel windows) to rest: a change it has
// pending is dropped, and its controls show the rest values (the Coloring
// panel's hue is kept).
void zeroPanelControls(MainInterface* ui, Fl_Window* panel);

// "Save": writes the picture as shown to the document's file with the
// writer of its saving type, committing nothing: 1 on success (the shown
// picture is then the saved one), -1 on failure (the flag stays).
int sauverImage(MainInterface* ui);

// Gives a dialog window the program's icon (nothing to do on this platform
// beyond the default icon set at start-up).
void setIcon(Fl_Window* window);

#endif
