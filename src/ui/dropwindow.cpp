#include "dropwindow.h"

#include <FL/Fl.H>

int DropWindow::handle(int event) {
    switch (event) {
    case FL_DND_ENTER:
    case FL_DND_DRAG:
        // A child that takes drops (a text field) keeps them.
        if (Fl_Double_Window::handle(event)) {
            takingDrop = false;
            return 1;
        }
        if (!dropHandler)
            return 0;
        // The release goes to the widget under the pointer: this window.
        Fl::belowmouse(this);
        takingDrop = true;
        return 1;
    case FL_DND_RELEASE:
        if (!takingDrop)
            return Fl_Double_Window::handle(event);
        takingDrop = false;
        dropping = true;
        return 1;
    case FL_DND_LEAVE:
        Fl_Double_Window::handle(event);
        takingDrop = dropping = false;
        return 1;
    case FL_PASTE:
        if (!dropping)
            return Fl_Double_Window::handle(event);
        dropping = false;
        dropHandler(Fl::event_text(), Fl::event_length(), dropData);
        return 1;
    default:
        return Fl_Double_Window::handle(event);
    }
}
