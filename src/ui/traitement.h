// The colour adjustments of the four panels, the panel openers, the saving
// routine and the dialog icon hook.
#ifndef VELMORA_TRAITEMENT_H
#define VELMORA_TRAITEMENT_H

#include <FL/Fl_Window.H>

#include "couleur.h"
#include "imagedata.h"

class MainInterface;

// Each reads its panel's sliders once, has the document recompute the
// selected pixels of the working image from the base image (which marks it
// modified when the picture then differs from the base), and rebuilds and
// redraws the view. Nothing happens while no image is open (base image
// without pixels). colorier and transformerBW are declared in couleur.h.
void luminanceChange(MainInterface* ui);
void balanceChange(MainInterface* ui);
void teinteChange(MainInterface* ui);
void colorationChange(MainInterface* ui);

// Open one adjustment panel: hide the others, clear the selection, commit
// the working image into the base image, zero the panel's controls, show it.
// Nothing happens while no image is open.
void voirColorationWindow(MainInterface* ui);
void voirBrillanceWindow(MainInterface* ui);
void voirBalanceWindow(MainInterface* ui);
void voirTeinteWindow(MainInterface* ui);

// Sets to 0 the parameters of one panel (one of the four panel windows),
// sliders and spinners alike; the Coloring panel's hue is kept.
void zeroPanelControls(MainInterface* ui, Fl_Window* panel);

// "Save": commits the shown adjustment into the base image (the selection
// stays) and writes it to the document's file with the writer of its saving
// type: 1 on success (the modified flag is cleared), -1 on failure (the
// flag stays).
int sauverImage(MainInterface* ui);

// Gives a dialog window the program's icon (nothing to do on this platform
// beyond the default icon set at start-up).
void setIcon(Fl_Window* window);

#endif
