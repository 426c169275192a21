// Picture buffers: the one checked allocation for anything picture-sized and
// the one conversion between pixel layouts (grey, grey and alpha, RGB, RGBA).
#ifndef VELMORA_PIXELBUFFER_H
#define VELMORA_PIXELBUFFER_H

#include <cstddef>
#include <cstdint>

#include "imagedata.h"

// A new[] buffer for width x height pixels of `bytesPerPixel` bytes, contents
// uninitialised, which the caller releases with delete[]. Null when the size
// is not a picture the editor accepts (pixelCountAcceptable: both sides
// positive, at most kMaxImagePixels pixels), when bytesPerPixel is 0 or above
// 16, or when memory runs out. The size is checked before anything is
// allocated and computed in 64 bits; large buffers are backed by huge pages.
// Never throws. A refusal is recorded as the reason of the open under way
// (openerror.h): too large, or too little memory.
unsigned char* newPixelBuffer(uint64_t width, uint64_t height, unsigned bytesPerPixel = 4);

// Sets `bytes` bytes at `buffer` to zero. The whole pages inside a large
// buffer are handed back to the system instead of written, and come back
// zeroed when first touched: a picture cleared before decoding costs no
// memory or time for the rows a damaged file never reaches.
void clearPixelBuffer(unsigned char* buffer, size_t bytes);

// Pixel layouts, named by their bytes per pixel.
enum PixelLayout { kGrey = 1, kGreyAlpha = 2, kRGB = 3, kRGBA = 4 };

// Converts `count` pixels from layout `from` at `src` to layout `to` at `dst`
// (kRGB or kRGBA; any other destination does nothing). Grey is copied into
// red, green and blue. An alpha byte in the source goes to an RGBA
// destination as it is (unassociated: colours are not multiplied by it) and
// is dropped from an RGB one; an RGBA destination of a source without alpha
// gets 255. The two ranges must not overlap.
void convertPixels(const unsigned char* src, PixelLayout from, unsigned char* dst, PixelLayout to,
                   size_t count);

// Whether any of the `count` RGBA pixels at `rgba` has alpha below 255.
bool hasTransparency(const unsigned char* rgba, size_t count);
// Copies `count` RGBA pixels from `src` to `dst` (not overlapping) and says,
// as hasTransparency would, whether any has alpha below 255: one pass over
// the picture where a copy is made anyway.
bool copyPixelsFindingTransparency(const unsigned char* src, unsigned char* dst, size_t count);

// The `count` RGBA pixels at `rgba` laid over white into `out` (which may be
// `rgba` itself): what a file without transparency shows. Colours weighted
// by alpha and rounded; alpha 255.
void composeOverWhite(const unsigned char* rgba, unsigned char* out, size_t count);

// Turns a picture stored as a camera wrote it into its upright position.
// `orientation` is the EXIF/TIFF orientation value: 1 as stored, 2 mirrored
// left to right, 3 turned half a turn, 4 mirrored top to bottom, 5 mirrored
// along the diagonal from the top left, 6 to be turned a quarter turn
// clockwise, 7 mirrored along the other diagonal, 8 to be turned a quarter
// turn anticlockwise; any other value counts as 1. 1 to 4 turn the pixels in
// place; 5 to 8 swap width and height and write the pixels into a new
// buffer (newPixelBuffer), which replaces `picture.pixels` (the old one is
// released with delete[]). Returns false, `picture` unchanged, only when
// that buffer cannot be had; true otherwise (also for a picture without
// pixels, which is left alone).
bool orientPicture(ImageData& picture, int orientation);

// Width and height of the upright picture of a storedWidth x storedHeight
// picture with that orientation (swapped for 5 to 8).
void uprightSize(int orientation, uint32_t storedWidth, uint32_t storedHeight, uint32_t* width,
                 uint32_t* height);

// Copies `count` stored rows of RGBA pixels (`rows`, one after the other),
// which are rows first .. first + count - 1 of a storedWidth x storedHeight
// picture, to where they belong in its upright picture `upright` (sized by
// uprightSize). A decoder calls it strip by strip so that a turned picture
// never needs a second full buffer. Orientation as for orientPicture.
void placeStoredRows(const unsigned char* rows, uint32_t first, uint32_t count, uint32_t storedWidth,
                     uint32_t storedHeight, int orientation, unsigned char* upright);

#endif
