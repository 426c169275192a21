// Image files: recognising a file's format from its first bytes, reading PNG,
// JPEG, BMP and TIFF into an ImageData (from a file or from memory), and
// writing BMP, TIFF, PNG and JPEG. No user interface: callers report failures
// to the user.
//
// Loader contract (all four): on success the destination receives a new[]
// buffer of width x height RGBA pixels (alpha 255), top row first; the caller
// owns it. On any failure (missing or non-regular file, wrong format, damaged
// data, a picture above kMaxImagePixels, too little memory) the loader returns
// its failure code and the destination is untouched. A loader never releases a
// buffer the destination already holds. No exception leaves this unit. Each
// loader runs the format's structure check (imagecheck.h) before decoding.
// Why a file did not open is recorded for the user (openerror.h): typeFichier
// records why a file is no picture it recognises, loadImageFile,
// loadAnyImageFile and loadImageMemory why a load failed, and clear the
// reason when it succeeded.
#ifndef VELMORA_FICHIER_H
#define VELMORA_FICHIER_H

#include "imagedata.h"

#include <cstddef>

struct ImageMetadata;

// Type name of the image in `path`, judged from its first 64 bytes: "PNG",
// "JPEG", "TIFF", "BMP", "GIF", "PPM", "PGM", "PBM", or "ANY" when nothing is
// recognised (missing, unreadable, not a regular file, no known signature). A
// file of 64 bytes or more is recognised by its signature alone; a shorter
// one only when the format's header is complete in it (a 1 x 1 BMP of 58
// bytes is "BMP", its first 20 bytes are "ANY"). Returns a new[] buffer of 6
// chars, NUL-terminated, which the caller releases with delete[]. Never fails
// and never blocks on a pipe.
char* typeFichier(const char* path);

// Loaders. PNG, JPEG and BMP return 0 on success and 1 on failure; TIFF returns
// 1 on success and -1 on failure. The pointer overloads behave identically
// (a null pointer is a failure).
int loadingPNG(const char* path, ImageData& data);
int loadingPNG(const char* path, ImageData* data);
int loadingJPEG(const char* path, ImageData& data);
int loadingJPEG(const char* path, ImageData* data);
int loadingBMP(const char* path, ImageData& data);
int loadingBMP(const char* path, ImageData* data);
int loadingTIFF(const char* path, ImageData& data);
int loadingTIFF(const char* path, ImageData* data);

// Writers: 8-bit RGB only, alpha dropped; `image` is not changed and must
// hold width x height RGBA pixels. Each saves through a SafeFile
// (safefile.h): the picture goes to a temporary file beside the target,
// which replaces the target only once all of it is written; a symbolic link
// is followed and stays; an existing file keeps its mode, owner and group,
// and one without any write permission bit, one the user may not write or
// one whose owner could not be kept is refused. On any failure the old file
// is untouched and no temporary file is left.
// Return 1 on success, -1 on failure (also for a null path or an empty
// picture); lastSaveError() then says why, for the user.
// What they print: savingJPEG, "can't open <path>" on standard error when
// the file cannot be created or is refused, and libjpeg's own message when
// compressing fails; savingPNG, the line "Erreur" on standard output when
// encoding or writing fails; savingTIFF, whatever libtiff's default handlers
// report; savingBMP, nothing.
int savingBMP(const char* path, ImageData* image);
int savingTIFF(const char* path, ImageData* image);
int savingPNG(const char* path, ImageData* image);
// `quality` goes to libjpeg as it is (the document's saving quality); the
// Huffman tables are made for the picture (optimised), not the standard's.
int savingJPEG(const char* path, ImageData* image, int quality);

// The same writers carrying a picture's metadata into the file (a null
// `metadata` writes none), as metadataForSaving (metadata.h) prepares it:
// JPEG writes its EXIF, ICC profile and XMP segments, PNG the chunks of
// pngMetadataChunks after IHDR, TIFF the ICC profile and description tags,
// BMP only the print resolution.
// A part too large for its place in the format is left out.
// All four write the print resolution (JPEG's density, PNG's pHYs, TIFF's
// X/YResolution, BMP's pixels per metre); TIFF always states one, 72 pixels
// per inch when the metadata has none.
int savingBMP(const char* path, ImageData* image, const ImageMetadata* metadata);
int savingTIFF(const char* path, ImageData* image, const ImageMetadata* metadata);
int savingPNG(const char* path, ImageData* image, const ImageMetadata* metadata);
int savingJPEG(const char* path, ImageData* image, int quality, const ImageMetadata* metadata);

// The format table, the one place that knows the formats: one row per type
// name typeFichier can return (except "ANY"), with its signature test, its
// loader and the loader's success value, its decoder from memory, its writer,
// its file extensions and its saving type (0 BMP, 1 TIFF, 2 PNG, 3 JPEG).
// Detection, every open path, the thumbnails, the save dialog and "Save" read
// it instead of repeating it. GIF, PPM, PGM and PBM are only recognised: their
// rows have no loader, decoder or writer, and the lookups below never return
// them.
struct ImageFormat {
    const char* name;                               // "PNG", "JPEG", "TIFF" or "BMP"
    int (*load)(const char* path, ImageData& data); // the loader
    int success;                                    // the loader's success value
    int savingType;                                 // saving type of the document
    // True when `head` starts with the format's signature. `length` is the
    // file's length when under 64 bytes (the header must then be complete in
    // it), else 64.
    bool (*signature)(const unsigned char* head, size_t length);
    // The loader's decoding from memory: true on success (decoders.h).
    bool (*decode)(const unsigned char* data, size_t size, ImageData& out);
    // The writer: `save` for BMP, TIFF and PNG, `saveWithQuality` for JPEG,
    // the other null. Use saveWithFormat to call either.
    int (*save)(const char* path, ImageData* image);
    int (*saveWithQuality)(const char* path, ImageData* image, int quality);
    // File extensions, lower case with their dot, the usual one first; the
    // list ends with a null.
    const char* extensions[3];
    // The type the desktop knows the format by ("image/png").
    const char* mimeType;
};

// The entry for a type name as returned by typeFichier, or null for a name
// without a loader ("GIF", "PPM", "PGM", "PBM", "ANY", anything else, null).
const ImageFormat* findImageFormat(const char* typeName);

// The entry whose saving type is `savingType` (0 to 3), or null.
const ImageFormat* findImageFormatBySavingType(int savingType);

// The entry whose extension ends `name` (a path, a file name or a bare
// extension such as ".png"), compared without regard to case: ".bmp", ".tif",
// ".tiff", ".png", ".jpg", ".jpeg". Null for no extension or another one; only
// the last component of a path counts ("a.png/b" has none).
const ImageFormat* findImageFormatByExtension(const char* name);

// Writes `image` to `path` with the format's writer; `quality` (10 to 100)
// is used by JPEG only. Returns the writer's result (1 success, -1 failure),
// -1 for a null format.
int saveWithFormat(const ImageFormat* format, const char* path, ImageData* image, int quality);

// Runs the loader of `typeName` on `path`. Returns true when it succeeded and
// `out` holds the new image (the caller owns out->pixels); false for a name
// without a loader or a failed load, with `out` untouched.
bool loadImageFile(const char* path, const char* typeName, ImageData* out);

// typeFichier followed by loadImageFile. When `savingType` is not null it
// receives the format's saving type on success (untouched otherwise).
bool loadAnyImageFile(const char* path, ImageData* out, int* savingType = nullptr);

// Decodes a picture held in memory (a pasted file, for instance): the format
// is recognised from the bytes as typeFichier does for a file of `size`
// bytes, the same structure checks run before decoding, and the pixels are
// those the file loader gives for a file holding the same bytes. Returns true
// when `out` holds the new image (the caller owns out->pixels) and, when
// `format` is not null, *format the format's row; false otherwise, with `out`
// and *format untouched. `data` is only read and may be released afterwards.
bool loadImageMemory(const unsigned char* data, size_t size, ImageData* out,
                     const ImageFormat** format = nullptr);

#endif
