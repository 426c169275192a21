// A top-level window that takes what is dragged onto it from other programs
// (files from a file manager) wherever none of its children wants the drop.
#ifndef VELMORA_DROPWINDOW_H
#define VELMORA_DROPWINDOW_H

#include <FL/Fl_Double_Window.H>

class DropWindow : public Fl_Double_Window {
  public:
    // Receives the dropped text (for files, a text/uri-list) and the data
    // given to onDrop().
    using DropHandler = void (*)(const char* text, int length, void* data);

    DropWindow(int w, int h, const char* label = nullptr) : Fl_Double_Window(w, h, label) {}

    // Accepts drops from now on and hands them to `handler`; null refuses them.
    void onDrop(DropHandler handler, void* data) {
        dropHandler = handler;
        dropData = data;
    }

    int handle(int event) override;

  private:
    DropHandler dropHandler = nullptr;
    void* dropData = nullptr;
    bool takingDrop = false; // the drag is over the window, not over a child that takes it
    bool dropping = false;   // a drop was accepted: the next paste carries its text
};

#endif
