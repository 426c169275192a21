// Display-free rasterising into the selection mask: points, lines,
// rectangles, ellipses, the brush stamp, the flood fill, freehand outlines
// and select-by-colour, plus the brush
// mask's shrinking rule and the brush cursor's picture. The canvas's members
// call these; nothing here needs an X server.
#ifndef VELMORA_MASQUE_H
#define VELMORA_MASQUE_H

#include <vector>

#include "imagedata.h"

// A selection mask of width x height elements in pixel order, not owned.
struct MaskRef {
    PixelBW* pixels;
    int width;
    int height;
};

// One point of a freehand outline, in image coordinates.
struct OutlinePoint {
    int x;
    int y;
    int index; // 0 for the press point, +1 for each point added
};

// Sets the alpha of element (x, y) to `level` when the point is inside the
// mask; points outside are ignored. Every writer below goes through this
// rule, so no coordinate ever writes outside the mask.
inline void maskPoint(MaskRef m, int x, int y, int level) {
    if (x >= 0 && x < m.width && y >= 0 && y < m.height)
        m.pixels[x + static_cast<size_t>(y) * m.width] = PixelBW{0, static_cast<unsigned char>(level)};
}

// The Bresenham line from (x0, y0) to (x1, y1), both ends included.
void maskSegment(MaskRef m, int x0, int y0, int x1, int y1, int level);

// The filled rectangle between two corners given in any order, inclusive.
void maskRectangle(MaskRef m, int x0, int y0, int x1, int y1, int level);

// The filled midpoint ellipse with radii a (horizontal) and b (vertical)
// centred at (cx, cy), y growing downwards.
void maskEllipse(MaskRef m, int a, int b, int cx, int cy, int level);

// Stamps a brush mask (bw x bh RGBA, painting where alpha != 0) with its
// top-left corner at image point (ix, iy); the part outside is dropped.
void maskStamp(MaskRef m, const unsigned char* brush, int bw, int bh, int ix, int iy, int level);

// Stamps the brush (as maskStamp) with its top-left corner at every point
// of the line maskSegment draws from (x0, y0) to (x1, y1), so that a stroke
// between two far apart pointer positions is one unbroken band. When a
// long line and a big brush would make that more than a few million
// element writes, the stamps are spaced further apart, never by more than
// a quarter of the brush's smaller side; the last point is always stamped.
void maskStampLine(MaskRef m, const unsigned char* brush, int bw, int bh, int x0, int y0, int x1, int y1,
                   int level);

// Stack of (x, y) pairs for the flood fill. It never holds more than
// `capacity` ints (capacity / 2 points) but grows only as far as it is used.
class FillStack {
  public:
    // Empties the stack and sets its limit in ints.
    void reset(unsigned int capacity);
    // 0 on success; -1 when the pair would reach the limit (nothing stored).
    int push(int x, int y);
    // 0 on success; -1 when empty (or when a lone int was left, which is
    // then consumed into *y).
    int pop(int* x, int* y);
    // Frees the storage.
    void release();
    unsigned int top() const { return static_cast<unsigned int>(data.size()); }
    unsigned int capacity() const { return limit; }
    // Largest number of ints held since the last reset.
    unsigned int peak() const { return highWater; }

  private:
    std::vector<int> data;
    unsigned int limit = 0;
    unsigned int highWater = 0;
};

// Flood fill: sets every element of the 4-connected region of unselected
// (alpha 0) elements around (x, y) to `level`. A seed outside the mask or on
// a selected element fills nothing. The stack holds one seed per run of
// pixels, so it stays far below the width x height points it may hold.
void maskFill(MaskRef m, int x, int y, int level, FillStack& stack);

// Selects what a closed freehand outline encloses. The outline is its
// points joined in order, the last one joined back to the first, each join
// being the line maskSegment draws. Pixels the outline passes over get
// `edgeLevel`; pixels it encloses get `insideLevel`. Enclosed means cut off
// from the outside by the outline in 4-connected steps, so the result does
// not depend on where the stroke starts or which way it turns, and every
// loop of a self-crossing outline is enclosed. Points outside the mask keep
// bounding the part of the inside that lies in it. An outline with no two
// distinct points (a click) changes nothing. Returns the number of enclosed
// pixels inside the mask (0 too when a work buffer cannot be allocated, in
// which case the mask is left alone). Work and memory grow with the
// outline's bounding box, which is clipped to the mask plus a 2-pixel frame.
int maskOutline(MaskRef m, const std::vector<OutlinePoint>& outline, int insideLevel, int edgeLevel);

// Select by colour. A pixel is similar to the clicked one when the largest
// of its three channel differences (red, green, blue; alpha ignored) is at
// most `tolerance`. Contiguous: the 4-connected region of similar pixels
// around (x, y); otherwise every similar pixel of the picture. The region
// is defined by colour alone: pixels already selected are crossed like the
// others and stay as they are (selectSimilar takes whole those it finds
// taken only partly). `mask` holds width x height elements of
// `image`.
//
// selectSimilar marks the region's unselected pixels with `level` and
// returns how many it marked. It does nothing and returns 0 for a null
// picture or mask, a point outside the picture, a tolerance outside
// 0..255 or a level of 0. Extra memory: one bit per pixel and the span
// stack (contiguous form only).
int selectSimilar(const ImageData* image, PixelBW* mask, int x, int y, int tolerance, bool contiguous,
                  unsigned char level);
// The take-away form: unselects the region's selected pixels and returns
// how many it unselected; the same arguments do nothing.
int unselectSimilar(const ImageData* image, PixelBW* mask, int x, int y, int tolerance, bool contiguous);

// The wand's smooth edges: besides the pixels within `tolerance`, those
// whose largest channel difference lies k = 1..band beyond it are taken
// partly, for 255 * (band + 1 - k) / (band + 1) of their pixel (rounded; see
// feather.h). The region, contiguous or not, is that of tolerance + band
// (limited to 255). selectSimilarSoft raises each pixel of it to the part
// it takes (a pixel newly selected gets `level`) and returns how many it
// raised; unselectSimilarSoft takes that part away from each (a pixel
// selected for w keeps w * (255 - part) / 255, rounded) and returns how
// many it lowered. A band of 0 is selectSimilar and unselectSimilar.
int selectSimilarSoft(const ImageData* image, PixelBW* mask, int x, int y, int tolerance, int band,
                      bool contiguous, unsigned char level);
int unselectSimilarSoft(const ImageData* image, PixelBW* mask, int x, int y, int tolerance, int band,
                        bool contiguous);

// The brush cursor can be at most this many screen pixels wide or high.
constexpr int kMaxCursorSize = 64;

// Shrinks a brush mask (RGBA, *bw x *bh) whose cursor at `zoom` is
// *cw x *ch screen pixels so that the cursor fits in kMaxCursorSize: the
// long side becomes floor(64 / zoom) image pixels, the short side keeps the
// proportion but at least 4. The mask is resampled by nearest pixel and
// the cursor size set to the new brush size times the zoom, truncated.
// Above zoom 64 one side becomes 0, a brush that stamps nothing; an
// already empty brush stays empty and gets a cursor of 0 x 0.
void shrinkBrush(std::vector<unsigned char>& mask, int* bw, int* bh, int* cw, int* ch, double zoom);

// Size and shape of the brush cursor for a brush at a zoom.
struct BrushCursorShape {
    int width, height; // screen pixels, at least 4 each
    bool ellipse;      // ring instead of a frame
};

// Fits the brush to its cursor: computes the cursor size for a bw x bh
// brush at `zoom`, shrinking the brush in place (mask, bw, bh) when the
// cursor would exceed kMaxCursorSize, and picks the shape: an ellipse when
// both sides exceed 6 and the brush's top-left pixel is transparent.
BrushCursorShape fitBrushCursor(std::vector<unsigned char>& mask, int* bw, int* bh, double zoom);

// Draws the cursor picture into `rgba` (w x h RGBA): opaque black where the
// cursor shows, transparent elsewhere. The shape fills the box; when both
// sides exceed 12 its middle is cut out, leaving a frame (or ring) 5 pixels
// wide: for the rectangle, columns 5 to w - 6 and rows 5 to h - 6 are clear.
void buildCursorPicture(int w, int h, bool ellipse, std::vector<unsigned char>& rgba);

#endif
