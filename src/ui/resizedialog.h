// The "Resize..." dialog: the new width and height, in pixels or in percent
// of the picture's size, linked by default so that the proportions stay.
// Create it for the picture's size, run() it (modal), read the size.
#ifndef VELMORA_RESIZEDIALOG_H
#define VELMORA_RESIZEDIALOG_H

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Return_Button.H>

#include <memory>

class ResizeDialog {
  public:
    ResizeDialog(int pictureWidth, int pictureHeight);
    ~ResizeDialog();
    // Shows the dialog and waits until it is closed. True when "Resize" was
    // pressed with a size the editor accepts (then read width(), height());
    // false for "Cancel", Escape or the window's close button. A size that
    // is not one (empty, not a number, below 1 pixel, too large) gets a
    // message and the dialog stays open.
    bool run();
    int width() const { return newWidth; }
    int height() const { return newHeight; }

    // The pixel size the fields ask for, or false when they ask for none.
    bool askedSize(int* w, int* h) const;

    Fl_Double_Window* window;
    Fl_Float_Input* widthInput;
    Fl_Float_Input* heightInput;
    Fl_Choice* unitChoice; // 0 pixels, 1 percent
    Fl_Check_Button* linkCheck;
    Fl_Return_Button* okButton;
    Fl_Button* cancelButton;

  private:
    static void fieldCb(Fl_Widget* w, void* data);
    static void unitCb(Fl_Widget* w, void* data);
    static void okCb(Fl_Widget* w, void* data);
    static void cancelCb(Fl_Widget* w, void* data);
    void show(double w, double h);
    int pictureW, pictureH;
    int unit = 0;
    int newWidth = 0, newHeight = 0;
    bool accepted = false;
};

#endif
