// The file formats the editor knows, each one record in its own file
// (format_png.cpp, format_jpeg.cpp, format_tiff.cpp, format_bmp.cpp, and
// format_recognised.cpp for the formats it only names), and the registry
// that lists them. Detection, every open path, "Save" and "Save as", the
// save dialog's buttons, the thumbnails, the metadata rules, the command
// line's help and the fuzz targets read the registry instead of naming
// formats themselves: a new format is a new file and one line in
// imageformat.cpp's list.
#ifndef VELMORA_IMAGEFORMAT_H
#define VELMORA_IMAGEFORMAT_H

#include <cstddef>
#include <cstdint>

#include "imagecheck.h"
#include "imagedata.h"

class ByteSource; // bytes.h
struct ImageMetadata;

// What a header-only read tells about a picture, without decoding it.
struct PictureHeader {
    uint64_t width = 0, height = 0; // as stored (before any turn)
    int orientation = 1;            // the camera's, 1 to 8, for formats that record one
};

// What a save in a format carries from the metadata of the picture's file
// (see metadataForSaving in metadata.h).
enum class MetadataKept {
    Resolution, // the print resolution only
    Profile,    // also the colour profile, and everything from a file of the same format
};

struct ImageFormat {
    // Type name, as typeFichier returns it: "PNG", "JPEG", ...
    const char* name;
    // The loader: 0 or 1 in the design's convention; `success` is its value
    // on success. Null for a format that is only recognised.
    int (*load)(const char* path, ImageData& data);
    int success;
    // Saving type (the document's number for the format, which is also the
    // place of its button in the save dialog, from 0), -1 when not written.
    int savingType;
    // True when `head` starts with the format's signature. `length` is the
    // file's length when under 64 bytes (the header must then be complete in
    // it), else 64.
    bool (*signature)(const unsigned char* head, size_t length);
    // The decoder from memory: true on success (decoders.h's contract).
    bool (*decode)(const unsigned char* data, size_t size, ImageData& out);
    // The writer, with the metadata the format keeps (null: none); `quality`
    // (10 to 100) is read only when `usesQuality`. 1 success, -1 failure.
    int (*write)(const char* path, ImageData* image, int quality, const ImageMetadata* metadata);
    bool usesQuality;
    // File extensions, lower case with their dot, the usual one first; the
    // list ends with a null.
    const char* extensions[3];
    // The header-only read: size and orientation from the header's bytes.
    // False when the header is not complete or not the format's.
    bool (*readHeader)(const ByteSource& bytes, PictureHeader* out);
    // The structure check of the whole file in memory and of a file's start
    // (imagecheck.h); null for a format whose decoder checks as it reads.
    bool (*checkData)(const unsigned char* data, size_t size);
    HeaderCheck checkHeader;
    // A quicker decoding for thumbnails and previews, reduced to no fewer
    // than `minSize` pixels a side, turned upright; null when the format has
    // none (the loader is used).
    bool (*loadReduced)(const char* path, int minSize, ImageData* out);
    // Reads the metadata of the file at `path` into `out` (metadata.h); and
    // from memory, where the format can (null otherwise).
    void (*readMetadata)(const char* path, ImageMetadata* out);
    void (*readMetadataFromMemory)(const unsigned char* data, size_t size, ImageMetadata* out);
    MetadataKept keeps;
    // The decoder turns the picture upright by its EXIF orientation: a save
    // of it records orientation 1.
    bool exifOrientationApplied;
    // The type the desktop and the clipboard know the format by ("image/png").
    const char* mimeType;
    // The writer keeps transparency; a picture with see-through pixels saved
    // in a format without it is first composed over white.
    bool keepsAlpha;
    // The quality the file at `path` was saved at (10 to 100), which a save
    // in the same format keeps; null for a format without one (100 is kept).
    int (*savedQuality)(const char* path);
};

// The registry, in the order the formats are tried (their signatures do not
// overlap), named in messages and listed in the command line's help.
struct ImageFormatList {
    static constexpr size_t kMax = 24;
    const ImageFormat* at[kMax];
    size_t count = 0;
    const ImageFormat* const* begin() const { return at; }
    const ImageFormat* const* end() const { return at + count; }
};
ImageFormatList imageFormats();

// Adds a row to the registry, after the built-in ones, until it is removed;
// for a program's own formats and for tests. `format` must stay alive until
// then. False when the registry is full or the row is there already. Safe
// to call while other threads read the registry.
bool addImageFormat(const ImageFormat* format);
void removeImageFormat(const ImageFormat* format);

// The formats the editor reads and writes, in saving-type order (the save
// dialog's buttons), and how many there are.
ImageFormatList writableImageFormats();

// The type names of the formats the editor reads, in registry order, joined
// for a sentence: "PNG, JPEG, TIFF or BMP" with `lastJoin` " or ". Written
// into `out` (`size` bytes, always terminated).
void readableFormatNames(char* out, size_t size, const char* lastJoin);

// The format whose signature matches the first `length` bytes of a file
// (its first 64 when it is longer), or null.
const ImageFormat* detectImageFormat(const unsigned char* head, size_t length);

#endif
