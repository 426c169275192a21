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

// Width of the handles beside the picture; at least this much of the
// picture stays on the page, so that it can always be grabbed again.
constexpr int kPrintHandleSize = 20;

// Moves the rectangle back until at least kPrintHandleSize pixels of it (or
// all of a smaller side) lie on the pageW x pageH page on each axis. Its size
// is kept.
void keepOnPage(PrintRect& r, int pageW, int pageH);

// Where the picture goes on the printer. The page area (pageW x pageH) is
// scaled by one factor to fit the printable area (printableW x printableH)
// and centred on it, so the picture keeps the proportions and the place it
// has in the preview. When the page and the printable area do not lie the
// same way (a landscape page on portrait paper, or the reverse) the page is
// turned a quarter clockwise on the paper, its top along the paper's right
// edge: the sheet is the one the printer device makes of a landscape job.
struct PrintPlacement {
    bool turned;
    // The picture's box in the printer's units, origin at the printable
    // area's top-left corner, sides at least 1 (rounded down).
    PrintRect rect;
};
PrintPlacement placeOnPrinter(const PrintRect& r, int pageW, int pageH, int printableW, int printableH);

// The printed box of a picture rectangle (without the turn): the rect of
// placeOnPrinter.
PrintRect printedRect(const PrintRect& r, int pageW, int pageH, int printableW, int printableH);

// Pixels sent to the printer along a printed side of `points` points (1/72
// inch) for a picture side of `pixels`: the picture's own resolution, at
// most 300 per inch, and never fewer than one per point.
constexpr int kPrintMaxDpi = 300;
int printedPixels(int points, int pixels);

// Builds the w x h RGBA buffer of the picture for the printer (nearest
// pixels, as scaleRGBA). When `turned`, the result is the picture scaled to
// w x h and then turned a quarter clockwise, so the buffer is h pixels wide
// and w high. `out` holds w * h * 4 bytes.
void printBuffer(const ImageData& source, int w, int h, bool turned, unsigned char* out);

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
