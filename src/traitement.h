// The colour adjustments of the four panels, the panel openers, the saving
// routine and the dialog icon hook.
#ifndef VELMORA_TRAITEMENT_H
#define VELMORA_TRAITEMENT_H

#include <FL/Fl_Window.H>

#include "imagedata.h"

class MainInterface;

// Each reads its panel's sliders, recomputes the selected pixels of the
// working image from the base image, refreshes the view and sets the
// modified flag. Nothing happens while no image is open.
void luminanceChange(MainInterface* ui);
void balanceChange(MainInterface* ui);
void teinteChange(MainInterface* ui);
void colorationChange(MainInterface* ui);
// Colour of hue (degrees), saturation and lightness (0..1), each channel 0..255.
void colorier(double& red, double& green, double& blue, double hue, double saturation, double lightness);
void transformerBW(ImageData& image);

// Open one adjustment panel: hide the others, clear the selection, commit
// the working image into the base image, zero the panel's controls, show it.
void voirColorationWindow(MainInterface* ui);
void voirBrillanceWindow(MainInterface* ui);
void voirBalanceWindow(MainInterface* ui);
void voirTeinteWindow(MainInterface* ui);

// Writes the base image to the document's file with the writer of its
// saving type: 1 on success (the modified flag is cleared), -1 on failure.
int sauverImage(MainInterface* ui);

// Gives a dialog window the program's icon (nothing to do on this platform
// beyond the default icon set at start-up).
void setIcon(Fl_Window* window);

#endif
