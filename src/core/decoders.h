// Decoding PNG, JPEG, BMP and TIFF pictures held in memory (and TIFF files,
// which libtiff reads piece by piece) into the editor's RGBA pictures, with
// libpng, libjpeg and libtiff directly and a BMP reader of our own. Each
// decoder lives in its format's file (format_png.cpp, ...) and is its
// record's `decode` (imageformat.h).
//
// Contract of every decoder: the format's structure check (imagecheck) runs
// first. On success the decoder returns true and `out` receives a new[]
// buffer of width x height RGBA pixels, top row first, with the file's
// transparency as unassociated alpha (255 where the file has none); the
// caller owns the buffer.
// On any failure (wrong format, damaged or truncated data, a picture above
// kMaxImagePixels, too little memory) it returns false and `out` is
// untouched. Nothing is printed; no exception leaves a decoder.
//
// A JPEG whose EXIF block (read with libexif, metadata.h) or a TIFF whose
// orientation tag says the camera was turned comes out upright: width and
// height are those of the upright picture. A damaged EXIF block counts as
// none.
#ifndef VELMORA_DECODERS_H
#define VELMORA_DECODERS_H

#include <cstddef>

#include "imagedata.h"

// PNG of any colour type and depth: palette expanded, grey replicated into
// red, green and blue, low depths scaled to 8 bits, 16-bit samples reduced to
// their high byte; interlaced files are read whole.
bool decodePng(const unsigned char* data, size_t size, ImageData& out);

// JPEG, baseline, progressive or arithmetic-coded: grey, YCbCr and RGB files
// decode straight into the RGBA picture; CMYK and YCCK files are converted to
// RGB as red = (255 - C)(255 - K) / 255 of the uninverted inks (the stored
// values of Adobe files, which store inverted inks).
bool decodeJpeg(const unsigned char* data, size_t size, ImageData& out);

// BMP with a core (12-byte) or Windows (40 to 124-byte) header; 1, 4 and
// 8-bit palettes, uncompressed or run-length coded (RLE4, RLE8), 16-bit
// (5-5-5 or bit fields such as 5-6-5), 24-bit and 32-bit; rows bottom-up or
// top-down. Colour indexes beyond the palette take its first colour; pixels a
// run-length file leaves out take index 0.
bool decodeBmp(const unsigned char* data, size_t size, ImageData& out);

// TIFF through libtiff: every compression, tiling and planar layout that
// libtiff's RGBA reader handles. A file whose data is damaged or cut short
// is refused, not completed with invented pixels.
bool decodeTiff(const unsigned char* data, size_t size, ImageData& out);
bool decodeTiffFile(const char* path, ImageData& out);

#endif
