#include "historywindow.h"

#include <FL/Fl.H>

#include <cstdio>
#include <string>

#include "maininterface.h"
#include "traitement.h"
#include "workprogress.h"

HistoryWindow::HistoryWindow(MainInterface* owner) : ui(owner) {
    window = new Fl_Double_Window(520, 340, "History");
    list = new Fl_Hold_Browser(10, 10, 500, 250);
    // FL_WHEN_CHANGED runs the callback on every change of the chosen line, keyboard moves
    // included, so each line shows its picture at once.
    list->callback(listCb, this);
    list->when(FL_WHEN_CHANGED);
    note = new Fl_Box(10, 264, 500, 30);
    note->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    note->labelsize(12);
    editButton = new Fl_Button(10, 300, 110, 30, "Edit step");
    editButton->callback(editCb, this);
    removeButton = new Fl_Button(130, 300, 110, 30, "Remove step");
    removeButton->callback(removeCb, this);
    closeButton = new Fl_Button(400, 300, 110, 30, "Close");
    closeButton->callback(closeCb, this);
    window->end();
    // Only the list grows with the window; the note and buttons keep their size.
    window->resizable(list);
    // Going through hide() gives the canvas the document's picture back, not just the window
    // hidden.
    window->callback(closeCb, this); // the window's close button
    // The lambda captures `this`, so the id is kept to remove the listener before the window is
    // destroyed.
    listener = ui->document().addListener([this](unsigned changes) { documentChanged(changes); });
}

HistoryWindow::~HistoryWindow() {
    // The listener goes first, so no document change can reach a half-destroyed window.
    ui->document().removeListener(listener);
    delete window;
}

void HistoryWindow::show() {
    builtSize = static_cast<size_t>(-1);
    refresh();
    window->show();
}

void HistoryWindow::hide() {
    stopShowing();
    window->hide();
}

void HistoryWindow::stopShowing() {
    // An image with no pixels makes the canvas go back to the document's own picture; this is
    // skipped when nothing was substituted.
    if (shown.pixels)
        ui->scrollImage->canvas->showInstead(ImageData{0, 0, nullptr});
    // Resetting releases the kept pixels.
    shown = KeptPicture();
}

void HistoryWindow::refresh() {
    stopShowing();
    const Document& doc = ui->document();
    const History& h = doc.history();
    // Snapshot that documentChanged compares against to decide whether a rebuild is needed.
    builtSize = h.size();
    builtActions = h.actions();
    builtPosition = h.position();
    builtState = h.stateId();
    builtEditing = doc.editingStep();
    list->clear();
    // Browser lines count from 1, so step i sits on line i + 2.
    list->add(doc.hasPicture() ? "Opened picture" : "No picture");
    for (size_t i = 0; i < h.size(); ++i) {
        char number[32];
        // Step index 0 shows as "1. ", index 4 as "5. ".
        std::snprintf(number, sizeof number, "%zu. ", i + 1);
        std::string line = number + describeStep(h.step(i));
        if (doc.editingStep() && doc.editedStep() == i)
            line += "  (editing)";
        // '@' starts a formatting code in a browser line: double it.
        std::string shownLine;
        for (char c : line) {
            shownLine += c;
            if (c == '@')
                shownLine += '@';
        }
        list->add(shownLine.c_str());
    }
    // Choosing the last line matches the state left by stopShowing above: the current picture,
    // nothing substituted.
    list->value(list->size());
    list->bottomline(list->size());
    if (doc.editingStep())
        note->copy_label("Editing a step: change its settings or its region, then \"Accept\" (Undo leaves it as "
                         "it was).");
    else
        note->copy_label("");
    updateButtons();
}

bool HistoryWindow::chosenStep(size_t* index) const {
    const int line = list->value();
    if (line < 2)
        return false;
    *index = static_cast<size_t>(line - 2);
    return *index < ui->document().history().size();
}

void HistoryWindow::updateButtons() {
    size_t i = 0;
    const Document& doc = ui->document();
    // Only adjustment steps can be edited or removed, and never while another step is being
    // edited.
    const bool adjustment = chosenStep(&i) && doc.history().step(i).type == StepType::Adjustment;
    if (adjustment && !doc.editingStep()) {
        editButton->activate();
        removeButton->activate();
    } else {
        editButton->deactivate();
        removeButton->deactivate();
    }
}

void HistoryWindow::choose(int line) {
    if (line < 1 || line > list->size())
        return;
    list->value(line);
    updateButtons();
    Document& doc = ui->document();
    const size_t k = static_cast<size_t>(line - 1); // steps done
    stopShowing();
    // The current picture needs no substitute, and during an edit nothing is substituted; the
    // editing note stays.
    if (k >= doc.history().size() || doc.editingStep()) {
        note->copy_label(doc.editingStep() ? note->label() : "");
        window->redraw();
        return;
    }
    KeptPicture picture;
    // A false result is reported as lack of memory.
    if (!doc.pictureAfter(k, picture)) {
        note->copy_label("There is not enough memory to show this step's picture.");
        return;
    }
    // The member keeps the pixels alive for as long as the canvas shows them.
    shown = std::move(picture);
    char text[128] = "";
    // When the canvas refuses the picture, the note gives both sizes and the copy is released.
    if (!ui->scrollImage->canvas->showInstead(ImageData{shown.width, shown.height, shown.pixels.get()})) {
        std::snprintf(text, sizeof text, "This picture is %d \xc3\x97 %d pixels, the one shown %d \xc3\x97 %d: "
                      "it is not shown.", shown.width, shown.height, doc.workingImage()->width,
                      doc.workingImage()->height);
        shown = KeptPicture();
    }
    note->copy_label(text);
    window->redraw();
}

bool HistoryWindow::editChosen() {
    size_t i = 0;
    if (workInProgress() || !chosenStep(&i))
        return false;
    stopShowing();
    Document& doc = ui->document();
    if (!doc.beginStepEdit(i))
        return false;
    // Opens the panel of the step's adjustment and loads its settings into the controls.
    voirPanel(ui, doc.adjustment());
    ui->showPanelValues();
    refresh();
    // refresh chose the last line; the edited step's line (i + 2) is chosen again.
    list->value(static_cast<int>(i) + 2);
    updateButtons();
    return true;
}

bool HistoryWindow::removeChosen() {
    size_t i = 0;
    if (workInProgress() || !chosenStep(&i))
        return false;
    stopShowing();
    // Removal goes through the same revision path as finishing an edit, with `removing` set.
    return reviseWithProgress(ui, i, true);
}

void HistoryWindow::documentChanged(unsigned changes) {
    const Document& doc = ui->document();
    const History& h = doc.history();
    // Any difference from the snapshot means the list no longer matches: rebuild it.
    if (h.size() != builtSize || h.actions() != builtActions || h.position() != builtPosition ||
        h.stateId() != builtState || doc.editingStep() != builtEditing) {
        refresh();
        return;
    }
    // Same history but a new picture: a held step picture would be stale.
    if (changes & Document::ChangedPicture)
        stopShowing();
}

void HistoryWindow::listCb(Fl_Widget*, void* data) {
    HistoryWindow* self = static_cast<HistoryWindow*>(data);
    self->choose(self->list->value());
}

void HistoryWindow::editCb(Fl_Widget*, void* data) { static_cast<HistoryWindow*>(data)->editChosen(); }

void HistoryWindow::removeCb(Fl_Widget*, void* data) { static_cast<HistoryWindow*>(data)->removeChosen(); }

void HistoryWindow::closeCb(Fl_Widget*, void* data) { static_cast<HistoryWindow*>(data)->hide(); }

void historyCb(Fl_Widget*, void* data) {
    MainInterface* ui = static_cast<MainInterface*>(data);
    // Created on first use and kept by the interface, so later calls reuse the same window.
    if (!ui->historyWindow)
        ui->historyWindow.reset(new HistoryWindow(ui));
    ui->historyWindow->show();
}

bool reviseWithProgress(MainInterface* ui, size_t index, bool removing) {
    Document& doc = ui->document();
    // Nothing runs when other work is going or the document refuses to start the revision.
    if (workInProgress() || !doc.beginRevision(index, removing))
        return false;
    // The document's revision work runs through runWithProgress; endRevision then gives the
    // outcome.
    runWithProgress(ui, removing ? "Removing the step" : "Doing the later steps again", [&doc] { doc.runRevision(); },
                    false);
    return doc.endRevision();
}
