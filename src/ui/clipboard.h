// Exchanging the picture with other programs through the system clipboard.
#ifndef VELMORA_CLIPBOARD_H
#define VELMORA_CLIPBOARD_H

#include <FL/Fl_Widget.H>

// "Copy image": offers the working image (what the canvas shows, adjustments
// not yet accepted included; the placeholder when nothing is loaded) on the
// clipboard as image/png and image/bmp, red, green and blue only. `data` is
// the MainInterface. Returns at once: the PNG is compressed from the event
// loop's idle turns and served when another program asks. Reports nothing.
void copierImageCB(Fl_Widget* widget, void* data);

// "Paste image": takes the clipboard's picture (image/png preferred, then
// image/tiff, image/bmp and image/jpeg), decodes it with the program's file
// readers and, once confirmDiscard allows it, makes it a new picture without
// a file (Document::takePicture: base and working image, alpha 255, names
// forgotten, modified); prints "largeur = W  hauteur = H \n" on standard
// output, titles the window "Velmora: *Untitled", fits it to the view as an
// opened picture is and refreshes the status line.
// With no picture on the clipboard (text, nothing, damaged data) the
// document is left alone, nothing is printed and the status line says so;
// so too when the other program sends less than 64 KB in 5 seconds or has
// not finished after 60 seconds. The event loop runs while the other
// program answers; a paste started meanwhile is ignored. `data` is the
// MainInterface.
void collerImageCB(Fl_Widget* widget, void* data);

#endif
