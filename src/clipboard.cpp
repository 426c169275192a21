/*
 * Defines the copy and paste image callbacks; neither reads its widget or its data.
 */
#include "clipboard.h"

void copierImageCB(Fl_Widget*, void*) {}
void collerImageCB(Fl_Widget*, void*) {}
