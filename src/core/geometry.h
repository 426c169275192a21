// The picture's geometry: quarter turns and flips, cropping and resizing,
// of the RGBA pixels and of the selection mask alike, on plain buffers.
// The document's geometry commands call these; nothing here allocates a
// picture (the caller hands in the output, sized as stated).
#ifndef VELMORA_GEOMETRY_H
#define VELMORA_GEOMETRY_H

#include "imagedata.h"

enum class Turn {
    Clockwise,        // 90° clockwise: w x h becomes h x w
    CounterClockwise, // 90° counter-clockwise
    HalfTurn,         // 180°
    FlipHorizontal,   // mirrored left to right
    FlipVertical,     // mirrored top to bottom
};

// The size of a w x h grid once turned.
void turnedSize(Turn turn, int w, int h, int* tw, int* th);

// Writes the w x h grid `in` turned into `out` (turnedSize elements, not
// overlapping `in`). RGBA pixels move as whole 4-byte pixels.
void turnPixels(const unsigned char* in, int w, int h, Turn turn, unsigned char* out);
void turnMask(const PixelBW* in, int w, int h, Turn turn, PixelBW* out);

// The smallest rectangle holding every selected pixel (alpha not 0) of the
// w x h mask; false when none is selected.
bool selectionBounds(const PixelBW* mask, int w, int h, int* x, int* y, int* cw, int* ch);

// Copies the cw x ch rectangle at (x, y), which must lie inside the w-wide
// grid, to `out`.
void cropPixels(const unsigned char* in, int w, int x, int y, int cw, int ch, unsigned char* out);
void cropMask(const PixelBW* in, int w, int x, int y, int cw, int ch, PixelBW* out);

// Resamples the w x h RGBA picture to dw x dh into `out` with the resampler
// of the stb library: averaging over each output pixel's area when the
// picture shrinks along an axis, Catmull-Rom when it grows; colours are
// weighted by their alpha when any pixel is see-through. A large picture shrinking is resampled in two
// bands on two threads. False, `out` undefined, when the resampler's work
// memory cannot be had. All sizes must be at least 1.
bool resizePixels(const unsigned char* in, int w, int h, unsigned char* out, int dw, int dh);
// The mask follows by nearest-pixel sampling, so its levels stay levels.
void resizeMask(const PixelBW* in, int w, int h, PixelBW* out, int dw, int dh);

// The "Resize" dialog's linked sizes: the other side of a w x h picture
// when one side becomes `side` with the proportions kept, rounded to the
// nearest pixel and at least 1.
int proportionalSide(int side, int from, int to);

#endif
