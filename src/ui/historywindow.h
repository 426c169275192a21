// "Edition" > "History": a window listing the accepted steps since the
// picture was opened, each with its adjustment's name and settings and its
// region. Selecting a line shows the picture after that step in the main
// view (the document does not change; the last line, or closing the
// window, shows the current picture again). "Edit step" reopens the step's
// panel with its settings and its region, on the picture as it was before
// the step; "Accept" there then puts the step's new settings and region in
// its place and does the later steps again. "Remove step" takes the step
// out and does the later steps again. Either is one step that "Undo" takes
// back. The steps are done again on the worker thread, with the progress
// bar once it takes longer than half a second.
#ifndef VELMORA_HISTORYWINDOW_H
#define VELMORA_HISTORYWINDOW_H

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>

#include <cstddef>

#include "history.h"

class MainInterface;

class HistoryWindow {
  public:
    explicit HistoryWindow(MainInterface* ui);
    ~HistoryWindow();
    HistoryWindow(const HistoryWindow&) = delete;
    HistoryWindow& operator=(const HistoryWindow&) = delete;

    // Shows the window with the list up to date, the current picture chosen.
    void show();
    // Hides it; the main view shows the document's picture again.
    void hide();
    // The list from the document: line 1 is the picture as opened, line
    // k + 1 the picture after the k-th step. Chooses the last line.
    void refresh();
    // Chooses list line `line` and shows its picture (see above).
    void choose(int line);
    // The step of the chosen line (false for the first line or none).
    bool chosenStep(size_t* index) const;
    // "Edit step" and "Remove step" on the chosen line. False when the line
    // is no adjustment step, work is running, or the document refused.
    bool editChosen();
    bool removeChosen();

    Fl_Double_Window* window;
    Fl_Hold_Browser* list;
    Fl_Box* note;
    Fl_Button* editButton;
    Fl_Button* removeButton;
    Fl_Button* closeButton;

  private:
    static void listCb(Fl_Widget* w, void* data);
    static void editCb(Fl_Widget* w, void* data);
    static void removeCb(Fl_Widget* w, void* data);
    static void closeCb(Fl_Widget* w, void* data);
    void documentChanged(unsigned changes);
    void stopShowing();
    void updateButtons();
    MainInterface* ui;
    int listener = 0;
    KeptPicture shown; // the picture the main view shows in place of the document's
    // What the list was built from, to rebuild it only when it changed.
    size_t builtSize = static_cast<size_t>(-1), builtActions = 0, builtPosition = 0;
    long builtState = 0;
    bool builtEditing = false;
};

// "Edition" > "History": shows the history window.
void historyCb(Fl_Widget* widget, void* data);

// Finishes the step edit (`removing` false) or removes step `index`, the
// later steps done again on the worker with progress. False when the
// document refused, the work was cancelled (a step edit then goes on) or
// memory ran out.
bool reviseWithProgress(MainInterface* ui, size_t index, bool removing);

#endif
