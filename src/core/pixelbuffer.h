// Picture buffers: the one checked allocation for anything picture-sized and
// the one conversion between pixel layouts (grey, grey and alpha, RGB, RGBA).
#ifndef VELMORA_PIXELBUFFER_H
#define VELMORA_PIXELBUFFER_H

#include <cstddef>
#include <cstdint>

// A new[] buffer for width x height pixels of `bytesPerPixel` bytes, contents
// uninitialised, which the caller releases with delete[]. Null when the size
// is not a picture the editor accepts (pixelCountAcceptable: both sides
// positive, at most kMaxImagePixels pixels), when bytesPerPixel is 0 or above
// 16, or when memory runs out. The size is checked before anything is
// allocated and computed in 64 bits; large buffers are backed by huge pages.
// Never throws.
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
// red, green and blue; an alpha byte in the source is dropped and the alpha
// byte of an RGBA destination set to 255, since the editor's pictures are
// opaque. The two ranges must not overlap.
void convertPixels(const unsigned char* src, PixelLayout from, unsigned char* dst, PixelLayout to,
                   size_t count);

#endif
