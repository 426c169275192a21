// The quick way through the most common PNG, 8-bit RGB without interlacing
// (what raw converters, screenshot tools and this editor write), up to about
// 32 million pixels: its pixel data inflated in one go by libdeflate, about
// twice as fast as zlib's inflate behind libpng, straight into the picture
// buffer, where the row filters are undone row by row.
#ifndef VELMORA_PNGINFLATE_H
#define VELMORA_PNGINFLATE_H

#include <cstddef>

#include "imagedata.h"

// Decodes `data` (a whole PNG file whose structure checkPngData has
// accepted) when it is 8-bit RGB without a transparency chunk, not
// interlaced, at most about 32 million pixels (its one-shot inflate cannot
// be cancelled), with intact chunk checksums and pixel data: true with `out`
// holding a new[] RGBA picture (alpha 255) that the caller owns. False, `out` untouched, for any other
// file, damaged or cut data, too little memory or a cancelled load: the
// caller then reads the file with libpng (unless the load was cancelled),
// which decodes every kind of PNG and says what is wrong with a damaged one.
// Reports progress row by row (progress.h). No exception leaves it.
bool decodePngQuickly(const unsigned char* data, size_t size, ImageData& out);

#endif
