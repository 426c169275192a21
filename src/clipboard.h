// Exchanging the picture with other programs through the system clipboard.
#ifndef VELMORA_CLIPBOARD_H
#define VELMORA_CLIPBOARD_H

#include <FL/Fl_Widget.H>

// "Copy image": offers the working image on the clipboard.
void copierImageCB(Fl_Widget* widget, void* data);
// "Paste image": replaces the picture with the clipboard's image, if any.
void collerImageCB(Fl_Widget* widget, void* data);

#endif
