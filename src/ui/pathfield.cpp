/*
 * Handles unmodified key presses in the path field: Tab replaces the text with its completion
 * against the dialog's folder, and Enter hands the resolved path to the enter handler. Every other
 * event goes to Fl_Output.
 */
#include "pathfield.h"

#include <FL/Fl.H>

#include "folder.h"

PathField::PathField(int x, int y, int w, int h, const char* label) : Fl_Output(x, y, w, h, label) {
    type(FL_NORMAL_INPUT);
}

int PathField::handle(int event) {
    // Any modifier, Shift included, leaves the key to Fl_Output unchanged.
    if (event != FL_KEYBOARD || (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META | FL_SHIFT)))
        return Fl_Output::handle(event);
    const std::string folder = folder_ ? folder_() : std::string();
    switch (Fl::event_key()) {
    case FL_Tab: {
        const std::string typed = value();
        const std::string completed = completeTypedPath(typed, folder);
        if (typed.empty() || completed == typed)
            return Fl_Output::handle(event); // nothing to complete: on to the next field
        value(completed.c_str());
        position(size());
        // Completion counts as an edit, so a field set to report changes hears of it.
        if (when() & FL_WHEN_CHANGED)
            do_callback();
        return 1;
    }
    case FL_Enter:
    case FL_KP_Enter:
        if (enter_ && size() > 0 && enter_(resolveTypedPath(value(), folder)))
            return 1;
        return 0;
    default:
        return Fl_Output::handle(event);
    }
}
