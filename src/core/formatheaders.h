// The one parser of each format's header. The structure check (imagecheck),
// the decoder and the header-only read of the format's record (thumbnails,
// the open dialog's preview) all read a header through these, so they can
// never disagree about what a file declares. A parser only reads: the rules
// about what the editor accepts stay with the check. Each parser lives in
// its format's file (format_bmp.cpp, format_png.cpp, ...).
#ifndef VELMORA_FORMATHEADERS_H
#define VELMORA_FORMATHEADERS_H

#include <cstddef>
#include <cstdint>

#include "bytes.h"

// What a header parser found.
enum class HeaderParse {
    Ok,            // the header is complete and its fields are filled in
    NotThisFormat, // the bytes do not start with the format's signature
    Short,         // the signature is there but the header is cut short
    Damaged,       // the header is there but cannot be read as one
    Unknown,       // the parser gave up before it could tell: a full check decides
};

// PNG's eight signature bytes, which every PNG starts with.
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// ---------------------------------------------------------------------------
// BMP: the 14-byte file header and the information header after it.
struct BmpHeader {
    uint32_t offBits = 0;     // where the pixel data starts
    uint32_t infoSize = 0;    // 12 (core), 40, 52, 56, 108 or 124
    uint32_t depth = 0;       // bits per pixel
    uint32_t compression = 0; // 0 none, 1 RLE8, 2 RLE4, 3 bit fields, ...
    uint32_t colours = 0;     // colour table entries (0: as many as the depth indexes)
    int64_t width = 0;        // as stored: may be 0 or negative in a damaged file
    int64_t height = 0;       // made positive; topDown says how the rows run
    bool topDown = false;     // rows stored from the top (a negative height)
};
// Reads the headers from the first `length` bytes of a BMP. Short when
// fewer than 14 + the information header's size are there, Damaged for an
// information header size other than those listed above.
HeaderParse parseBmpHeader(const unsigned char* head, size_t length, BmpHeader* out);

// ---------------------------------------------------------------------------
// PNG: the signature and the IHDR chunk, which must come first.
struct PngHeader {
    uint64_t width = 0, height = 0;
    unsigned bitDepth = 0, colourType = 0, interlace = 0;
};
// Reads them from the first `length` bytes of a PNG (29 are needed). Damaged
// when the first chunk is not a 13-byte IHDR.
HeaderParse parsePngHeader(const unsigned char* head, size_t length, PngHeader* out);

// ---------------------------------------------------------------------------
// JPEG: the first frame header (SOF), found by walking the marker segments
// from the start of the file by their lengths. Stray bytes between segments
// are skipped up to the next 0xFF, as libjpeg skips them.
struct JpegFrame {
    uint64_t width = 0, height = 0;
    bool arithmetic = false; // arithmetic coding (SOF9 to SOF15)
    // The first EXIF block before the frame (what follows the APP1 marker's
    // length: "Exif\0\0", then the TIFF structure); size 0 when none.
    uint64_t exifAt = 0, exifSize = 0;
    bool strayBytes = false; // bytes between segments were skipped on the way
};
// Ok with the frame; Damaged when a scan, the end or a second start of
// picture comes first, or a segment's length is below 2; Short when the file
// ends before a frame header; NotThisFormat when it does not start with SOI.
// A walk that would take more than 4096 segments or skip more than 1 MB of
// stray bytes gives up: Unknown.
HeaderParse findJpegFrame(const ByteSource& in, JpegFrame* out);

// ---------------------------------------------------------------------------
// TIFF: the first directory's ImageWidth (256), ImageLength (257) and
// Orientation (274), read as SHORT or LONG values.
struct TiffHeader {
    bool littleEndian = true;
    uint64_t width = 0, height = 0;
    int orientation = 1; // 1 when the directory has no orientation tag
};
// Damaged when the directory lies outside the file or lacks the width or
// the length, or stores them as another type. BigTIFF is NotThisFormat.
HeaderParse parseTiffHeader(const ByteSource& in, TiffHeader* out);

#endif
