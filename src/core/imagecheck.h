// Cheap checks of an image file's structure, run before the file reaches
// FLTK's or libtiff's readers. The readers trust their headers: a few bytes
// can make them allocate gigabytes, overflow a buffer or loop for minutes.
// These checks refuse such files without decoding any pixels.
#ifndef VELMORA_IMAGECHECK_H
#define VELMORA_IMAGECHECK_H

#include <cstdint>

// True when `path` names a regular file (not a pipe, device or directory);
// `size` receives its length in bytes.
bool isRegularFile(const char* path, uint64_t* size);

// True when width x height is a picture the editor accepts: both positive and
// at most kMaxImagePixels pixels, computed in 64 bits.
bool pixelCountAcceptable(uint64_t width, uint64_t height);

// BMP: header size one of 12, 40, 52, 56, 108, 124; width and height 1..65535
// (height may be negative: rows top-down) and their product within the limit;
// depth 1, 4, 8, 16, 24 or 32; colour count at most 256 and at most 2^depth;
// compression consistent with the depth; pixel data starting after the
// headers and inside the file; uncompressed rows fitting in the file, and
// run-length data of at least 2 bytes (an end-of-line code) per row.
bool checkBmpFile(const char* path);

// PNG: signature, a well-formed IHDR first, dimensions within the limit, a
// complete chain of chunks up to IEND inside the file (a truncated file makes
// FLTK's reader leak memory), and pixel data that its compressed size could
// plausibly produce (deflate expands at most about 1032 times).
bool checkPngFile(const char* path);

// JPEG: SOI, a frame header (SOF) with dimensions within the limit before the
// first scan, at most kMaxJpegScans start-of-scan markers in the whole file
// (each progressive scan decodes the whole picture again), an EOI marker and,
// for Huffman coding, at least one bit of file per 8 x 8 block: libjpeg would
// otherwise show a truncated file with grey filling the rest.
constexpr int kMaxJpegScans = 100;
bool checkJpegFile(const char* path);

#endif
