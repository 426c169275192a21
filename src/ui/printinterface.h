// The print window: a page on which the picture sits as a rectangle that is
// moved and stretched with the mouse, an orientation toggle, "Print" (through
// the toolkit's printer device) and "Close".
#ifndef VELMORA_PRINTINTERFACE_H
#define VELMORA_PRINTINTERFACE_H

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Paged_Device.H>
#include <FL/Fl_Pixmap.H>

#include <cstdint>

#include "imagedata.h"
#include "printlayout.h"

// A handle picture: width, height and bytes per pixel, then the pixels row by
// row (red, green, blue).
struct HandlePicture {
    uint32_t width;
    uint32_t height;
    uint32_t bytesPerPixel;
    unsigned char pixels[20 * 20 * 3];
};

// The three handles drawn beside the picture: a dark blue frame around a
// white square holding a double-headed arrow, diagonal (resize both sides),
// horizontal (resize the width) and vertical (resize the height).
extern const HandlePicture rBouton1;
extern const HandlePicture rBouton2;
extern const HandlePicture rBouton3;

// The orientation button's picture (60 x 20): an upright page, a
// double-headed arrow and a lying page.
extern const char* const toggleBoutonImage_xpm[];

// The page area. It shows the picture scaled to its rectangle and the three
// handles, and turns presses and drags into moves and stretches.
class PrintPreview : public Fl_Group {
  public:
    // An empty page: no picture.
    PrintPreview(int x, int y, int w, int h, const char* label = nullptr);
    ~PrintPreview() override;

    // Places the picture at its starting rectangle and builds the preview.
    // `source` is not owned and must outlive the page; a source without
    // pixels is ignored.
    void setImage(ImageData* source);
    // Rebuilds the preview pixels for the current rectangle size.
    void resizeImage();
    void draw() override;
    // A drag never takes the picture off the page: at least a handle's
    // width of it stays there to be grabbed again.
    int handle(int event) override;
    // A new page size (a turn) keeps the picture on the page in the same way.
    void resize(int X, int Y, int W, int H) override;

    // The picture's rectangle on the page (page pixels, relative to the page area).
    const PrintRect& rect() const { return rectangle; }
    // False when no picture is placed, or when the rectangle has grown beyond
    // what can be allocated (the handles still work then).
    bool hasPreview() const { return preview != nullptr; }

  private:
    ImageData* source;
    PrintRect rectangle;
    unsigned char* preview; // rectangle.w x rectangle.h RGBA, new[]
    int pressX, pressY;
    int lastX, lastY;
    PrintGrab grab;
    int centreX, centreY;
};

// The print window and its parts.
class PrintInterface {
  public:
    // Builds the 622 x 837 modal window; its user data is the PrintInterface.
    PrintInterface();
    // Deletes the window (and every widget), the picture copy and the orientation picture.
    ~PrintInterface();
    // Copies the picture into the interface and places it on the page; a
    // picture without pixels is ignored.
    void setImage(ImageData* image);

    Fl_Double_Window* printWindow;
    PrintPreview* preview;
    Fl_Button* closeButton;
    Fl_Button* printButton;
    Fl_Button* toggleButton;
    Fl_Pixmap* togglePicture;
    ImageData image;
};

// Sizes the window and the page for a usable screen height (small screens
// get a smaller page).
void fitPrintWindowToScreen(PrintInterface* ui, int screenH);

// Prints one page on a device whose job is already started: start_page, the
// picture at the page rectangle `r` (of a pageW x pageH page area) placed on
// the printable area as placeOnPrinter says (turned when the page and the
// paper lie differently), at the picture's own resolution up to 300 dots per
// inch, end_page. Returns the printed box, in the device's coordinates
// (origin at the printable area's top-left corner).
PrintRect printPicture(Fl_Paged_Device* device, const ImageData& picture, const PrintRect& r, int pageW,
                       int pageH);

void printBoutonCallback(Fl_Button* button, void* data);
void printToggleBoutonCallback(Fl_Button* button, void* data);
void printCloseBoutonCallback(Fl_Button* button, void* data);

#endif
