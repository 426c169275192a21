// Image files: recognising a file's format from its first 64 bytes, reading
// PNG, JPEG, BMP and TIFF into an ImageData, and writing BMP, TIFF, PNG and
// JPEG. No user interface: callers report failures to the user.
//
// Loader contract (all four): on success the destination receives a new[]
// buffer of width x height RGBA pixels (alpha 255), top row first; the caller
// owns it. On any failure (missing or non-regular file, wrong format, damaged
// data, a picture above kMaxImagePixels, too little memory) the loader returns
// its failure code and the destination is untouched. A loader never releases a
// buffer the destination already holds. No exception leaves this unit.
#ifndef VELMORA_FICHIER_H
#define VELMORA_FICHIER_H

#include "imagedata.h"

class Fl_Image;

// Sets the toolkit's image-size limit (Fl_RGB_Image::max_size) so that FLTK's
// readers refuse pictures above kMaxImagePixels before their own allocation.
// Idempotent; main calls it once, and every loader calls it again.
void installImageLimits();

// Type name of the image in `path`, judged from its first 64 bytes: "PNG",
// "JPEG", "TIFF", "BMP", "GIF", "PPM", "PGM", "PBM", or "ANY" when nothing is
// recognised (missing, unreadable, shorter than 64 bytes, not a regular file).
// Returns a new[] buffer of 6 chars, NUL-terminated, which the caller releases
// with delete[]. Never fails and never blocks on a pipe.
char* typeFichier(const char* path);

// Copies a decoded FLTK image (depth 1 to 4) into `data` as RGBA with alpha
// 255; grey is replicated and any alpha channel dropped. Returns 0 on success,
// 1 when the image is empty, too large or memory runs out (`data` untouched).
int storeImage(Fl_Image* image, ImageData& data);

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
// `quality` goes to libjpeg as it is (the document's saving quality).
int savingJPEG(const char* path, ImageData* image, int quality);

// The format table, the one place that maps an image type name to its loader,
// the loader's success value and the saving type (0 BMP, 1 TIFF, 2 PNG,
// 3 JPEG). Every caller that opens a file (open command, thumbnails, open
// dialog) goes through it instead of repeating the table.
struct ImageFormat {
    const char* name;                               // "PNG", "JPEG", "TIFF" or "BMP"
    int (*load)(const char* path, ImageData& data); // the loader
    int success;                                    // the loader's success value
    int savingType;                                 // saving type of the document
};

// The entry for a type name as returned by typeFichier, or null for a name
// without a loader ("GIF", "PPM", "PGM", "PBM", "ANY", anything else, null).
const ImageFormat* findImageFormat(const char* typeName);

// Runs the loader of `typeName` on `path`. Returns true when it succeeded and
// `out` holds the new image (the caller owns out->pixels); false for a name
// without a loader or a failed load, with `out` untouched.
bool loadImageFile(const char* path, const char* typeName, ImageData* out);

// typeFichier followed by loadImageFile. When `savingType` is not null it
// receives the format's saving type on success (untouched otherwise).
bool loadAnyImageFile(const char* path, ImageData* out, int* savingType = nullptr);

#endif
