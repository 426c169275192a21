// What the format files (format_png.cpp, format_jpeg.cpp, ...) share: handing
// a decoded picture over, the grey profile, the reason for a layout that
// cannot be read, reading a file for its decoder, and the writers' checks,
// print resolution and byte sinks.
#ifndef VELMORA_FORMATSUPPORT_H
#define VELMORA_FORMATSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "encoders.h"
#include "imagecheck.h"
#include "imagedata.h"

struct ImageMetadata;

// Owns a picture buffer until it is handed to the caller.
using Pixels = std::unique_ptr<unsigned char[]>;

// Moves `pixels` (width x height RGBA) into `out`.
void handOver(Pixels& pixels, uint32_t width, uint32_t height, ImageData& out);

// Hands over a picture decoded as stored, turned upright for a camera's
// orientation tag (1 to 8; other values mean as stored). False, `out` and
// `pixels` untouched, when there is no memory to turn it.
bool handOverUpright(Pixels& pixels, uint32_t width, uint32_t height, int orientation, ImageData& out);

// A picture of `count` RGBA pixels decoded from grey samples, turned into
// sRGB through the grey profile `icc` stored with it. Left as decoded when
// there is no such profile.
void applyGreyProfile(const std::vector<unsigned char>& icc, unsigned char* rgba, size_t count);

// Records a layout the editor cannot read (openerror.h: "<what> <count>
// <unit>") and returns false.
bool refuseLayout(const char* what, long count, const char* unit);

// Reads the whole file at `path`, once its start has passed the format's
// header check, and decodes it from memory. False when either fails.
bool loadFile(const char* path, ImageData& data, HeaderCheck check,
              bool (*decode)(const unsigned char*, size_t, ImageData&));

// A path and a picture a writer can store: both present, pixels there, a
// positive size within the editor's limit. Records the reason for the user
// (safefile.h) otherwise.
bool writable(const char* path, const ImageData* image);

// The print resolution to write, pixels per inch across and down: the
// picture's, or `fallback` (0: none) when it states none.
void printResolution(const ImageMetadata* m, double fallback, double* x, double* y);

// An RGBA picture's rows for the shared encoders.
PixelRows rowsOf(const ImageData* image);

// A sink writing to a stdio stream.
ByteSink streamSink(FILE* out);

#endif
