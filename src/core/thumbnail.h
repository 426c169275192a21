// Thumbnails of the file browser, made without a display: the size of a
// picture read from its header, a JPEG decoded at a reduced size, one
// 32 x 32 thumbnail per file, and a background maker that works through a
// folder without holding up the dialog.
#ifndef VELMORA_THUMBNAIL_H
#define VELMORA_THUMBNAIL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagedata.h"

// Thumbnails are kThumbnailSize x kThumbnailSize RGBA pixels.
constexpr int kThumbnailSize = 32;
constexpr size_t kThumbnailBytes = size_t(kThumbnailSize) * kThumbnailSize * 4;

// Pictures above this many pixels get no thumbnail: decoding one would cost
// seconds and gigabytes for a picture shown 32 pixels wide.
constexpr uint64_t kMaxThumbnailPixels = 40000000;

// Width and height as declared by the header of the picture file at `path`
// (`typeName` as typeFichier names it), read by its format's header-only
// read (imageformat.h), without decoding any pixels. Returns false, outputs untouched, for another type, a missing or
// short file, or a header that does not say.
bool readPictureSize(const char* path, const char* typeName, uint64_t* width, uint64_t* height);

// Reads the JPEG at `path` reduced by 8, 4 or 2 (the most that leaves at
// least `minSize` pixels along both sides) for making a thumbnail, with the
// JPEG loader's guards, turned upright as the loader turns it. Returns true
// with a new[] RGBA buffer in `out` (the caller owns it); false for anything
// else, `out` untouched.
bool loadJpegThumbnailSource(const char* path, int minSize, ImageData* out);

// What makeThumbnail made.
enum ThumbnailKind {
    kThumbnailNone = 0,    // not a picture the editor reads: name only
    kThumbnailPage = 1,    // a picture format we read, but too large or unreadable:
                           // shown as a plain page with the format's name
    kThumbnailPicture = 2, // `pixels` holds the thumbnail
};

// Makes the thumbnail of the file at `path`: `type` (8 bytes) receives its
// type name as typeFichier gives it; for kThumbnailPicture `pixels`
// (kThumbnailBytes) receives the whole picture squeezed into 32 x 32 by
// nearest-pixel sampling. Pictures above kMaxThumbnailPixels are not decoded.
// A JPEG is decoded at a reduced size. Safe to call from any thread.
ThumbnailKind makeThumbnail(const char* path, char* type, unsigned char* pixels);

// One file to make a thumbnail of, and the result.
struct ThumbnailJob {
    int index; // the caller's number for it (the browser's cell index)
    std::string path;
};
struct ThumbnailDone {
    int index;
    ThumbnailKind kind;
    char type[8];
    unsigned char pixels[kThumbnailBytes];
};

// Makes thumbnails on a thread of its own, one file at a time, so that the
// caller's event loop never waits for a decode. The caller collects finished
// ones with take(). cancel(), start() and the destructor return at once: a
// file being decoded at that moment is finished by the thread in the
// background and its result thrown away.
class ThumbnailMaker {
  public:
    ThumbnailMaker();
    ~ThumbnailMaker();
    ThumbnailMaker(const ThumbnailMaker&) = delete;
    ThumbnailMaker& operator=(const ThumbnailMaker&) = delete;

    // Drops any earlier work and starts on `jobs` (sorted by index), from
    // the first whose index is `preferred` or more, then those before.
    void start(std::vector<ThumbnailJob> jobs, int preferred = 0);
    // Drops all work; take() returns nothing until the next start().
    void cancel();
    // Makes the jobs from `index` on next (the part of a folder on screen),
    // then goes back to those before.
    void prefer(int index);
    // Appends the thumbnails finished since the last call to `out`; returns
    // how many.
    size_t take(std::vector<std::unique_ptr<ThumbnailDone>>& out);
    // True while jobs remain to be made or results to be taken.
    bool busy() const;

  private:
    struct Work;
    std::shared_ptr<Work> work_;
};

#endif
