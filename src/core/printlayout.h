// Display-free rules of the print window: where the picture starts on the
// page, what a press on the page grabs, how a drag moves or stretches the
// picture, how the page maps onto the printer's printable area and the
// window size for small screens. The print window itself makes the scaled
// copies of the picture for its preview and for the printer.
#ifndef VELMORA_PRINTLAYOUT_H
#define VELMORA_PRINTLAYOUT_H

#include "imagecore.h"
#include "imagedata.h"

// The picture's rectangle on the page, in page pixels, relative to the page
// area's top-left corner.
struct PrintRect {
    int x, y, w, h;
};

// Starting rectangle of a srcW x srcH picture (both > 0) on a pageW x pageH
// page: at (2, 2), half the page's width for a wide picture, half its height
// otherwise, the other side from the picture's ratio (truncated). Neither
// side is ever below 1.
PrintRect startingPrintRect(int srcW, int srcH, int pageW, int pageH);

// What a press at (px, py) on the page grabs. The tests are independent, so
// several can hold at once. The handles are 20 x 20 pictures beside the
// rectangle: at its bottom-right corner (both sides), at the middle of its
// right side (width) and of its bottom side (height); (centreX, centreY) is
// the rectangle's centre as last drawn.
struct PrintGrab {
    bool moving;
    bool resizingBoth;
    bool resizingWidth;
    bool resizingHeight;
};
PrintGrab grabAt(const PrintRect& r, int centreX, int centreY, int px, int py);

// Applies a drag of (dx, dy) to the rectangle for what the press grabbed:
// moving shifts it, resizing adds to the grabbed sides. A side never goes
// below 1 pixel: a drag beyond that stops at 1. Returns true when the size
// changed (the preview must be rebuilt).
bool applyDrag(PrintRect& r, const PrintGrab& grab, int dx, int dy);

// The rectangle's place on the printer: the page area (pageW x pageH) is
// stretched over the printable area (printableW x printableH), each value
// rounded down. Sides below 1 become 1 so that a buffer can be built.
PrintRect printedRect(const PrintRect& r, int pageW, int pageH, int printableW, int printableH);

// Window and page-area geometry of the print window for a usable screen
// height: 622 x 837 with the page at (5, 35, 612, 792), or on screens lower
// than 850 pixels 392 x 540 with the page at (5, 35, 382, 495).
struct PrintWindowLayout {
    int windowW, windowH;
    PrintRect page;
};
PrintWindowLayout printWindowLayout(int screenH);

// The page area after turning the window (w x h) a quarter: (5, 35, h - 10, w - 45).
PrintRect turnedPageArea(int windowW, int windowH);

#endif
