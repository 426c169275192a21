// Cheap checks of an image file's structure, run before the file reaches a
// decoder. Decoders trust their headers: a few bytes can make them allocate
// gigabytes, overflow a buffer or loop for minutes. These checks refuse such
// files without decoding any pixels. Each check exists for a file (by path)
// and for bytes in memory, with the same rules; a path that is not a regular
// file fails.
#ifndef VELMORA_IMAGECHECK_H
#define VELMORA_IMAGECHECK_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imagedata.h"

// True when `path` names a regular file (not a pipe, device or directory);
// `size` receives its length in bytes.
bool isRegularFile(const char* path, uint64_t* size);

// True when width x height is a picture the editor accepts: both positive and
// at most kMaxImagePixels pixels, computed in 64 bits.
bool pixelCountAcceptable(uint64_t width, uint64_t height);

// The largest file a loader reads into memory: what the largest accepted
// picture could take at 8 bytes per pixel, with room for metadata.
constexpr uint64_t kMaxImageFileBytes = uint64_t(kMaxImagePixels) * 8 + (uint64_t(64) << 20);

// The whole content of the regular file `path`, and its length in `size`.
// Null (size 0) for a missing, empty, unreadable or non-regular file (a named
// pipe is never waited on), a file above kMaxImageFileBytes, or when memory
// runs out.
std::unique_ptr<unsigned char[]> readImageFile(const char* path, size_t* size);

// The start of a file, as a format's header check sees it before the file is
// read whole, so that a file refused for its header costs a few small reads
// whatever its size.
struct FileStart {
    int fd;                  // open on the file, for a check that reads further
    uint64_t size;           // the file's length
    unsigned char head[256]; // its first bytes ...
    size_t length;           // ... this many (fewer only when the file is shorter)
};
// A header check: false only when the header alone shows that the format's
// check of the whole file (below) would refuse it.
using HeaderCheck = bool (*)(const FileStart& start);

// readImageFile, after `check` has accepted the file's start; null (size 0)
// when it refuses it.
std::unique_ptr<unsigned char[]> readImageFile(const char* path, size_t* size, HeaderCheck check);

// BMP: header size one of 12, 40, 52, 56, 108, 124; width and height at least
// 1 (height may be negative: rows top-down) and their product within the limit;
// depth 1, 4, 8, 16, 24 or 32; colour count at most 256 and at most 2^depth;
// compression consistent with the depth; pixel data starting after the
// headers and inside the file; uncompressed rows fitting in the file, and
// run-length data of at least 2 bytes (an end-of-line code) per row.
// All of it is in the header and the file's length.
bool checkBmpFile(const char* path);
bool checkBmpData(const unsigned char* data, size_t size);
bool checkBmpHeader(const FileStart& start);

// PNG: signature, a well-formed IHDR first, dimensions within the limit, a
// complete chain of chunks up to IEND inside the file, and pixel data that its compressed size could
// plausibly produce (deflate expands at most about 1032 times).
// Its header check: signature, IHDR and pixel data that a file of its
// length could hold.
bool checkPngFile(const char* path);
bool checkPngData(const unsigned char* data, size_t size);
bool checkPngHeader(const FileStart& start);

// JPEG: SOI, one frame header (SOF) with dimensions within the limit before the
// first scan, at most kMaxJpegScans start-of-scan markers in the whole file
// (each progressive scan decodes the whole picture again), an EOI marker and,
// for Huffman coding, at least one bit of file per 8 x 8 block: libjpeg would
// otherwise show a truncated file with grey filling the rest.
constexpr int kMaxJpegScans = 100;
// Its header check reads the marker segments up to the frame header, by
// their lengths: the frame's size, and a file long enough for it.
bool checkJpegFile(const char* path);
bool checkJpegData(const unsigned char* data, size_t size);
bool checkJpegHeader(const FileStart& start);

#endif
