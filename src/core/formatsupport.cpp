/*
 * Helpers the format readers and writers share: moving decoded pixels into the caller's ImageData,
 * turning them upright, converting grey pictures through their profile, recording why a picture
 * cannot be read or saved, and reading a whole file before decoding it.
 */
#include "formatsupport.h"

#include "imagecheck.h"
#include "metadata.h"
#include "openerror.h"
#include "pixelbuffer.h"
#include "progress.h"
#include "safefile.h"

#include <cstdio>

void handOver(Pixels& pixels, uint32_t width, uint32_t height, ImageData& out) {
    // out takes the buffer; pixels is left empty and no longer frees it.
    out.pixels = pixels.release();
    out.width = int(width);
    out.height = int(height);
}

bool handOverUpright(Pixels& pixels, uint32_t width, uint32_t height, int orientation, ImageData& out) {
    ImageData picture{int(width), int(height), pixels.get()};
    if (!orientPicture(picture, orientation))
        return false;
    // Released first so that reset does not free the buffer it held; pixels then owns whatever
    // picture.pixels names after the turn.
    pixels.release();
    pixels.reset(picture.pixels);
    handOver(pixels, uint32_t(picture.width), uint32_t(picture.height), out);
    return true;
}

void applyGreyProfile(const std::vector<unsigned char>& icc, unsigned char* rgba, size_t count) {
    if (icc.empty())
        return;
    ProfileConverter grey(icc, ProfileConverter::Stored::Grey);
    // A profile the converter cannot use also leaves the pixels as decoded.
    if (grey.usable())
        grey.convertGreyPicture(rgba, count);
}

bool refuseLayout(const char* what, long count, const char* unit) {
    char detail[120];
    // A longer text is cut to fit the 120-byte buffer.
    snprintf(detail, sizeof detail, "%s %ld %s", what, count, unit);
    setOpenError(OpenError::Unsupported, detail);
    return false;
}

bool writable(const char* path, const ImageData* image) {
    if (path && image && image->pixels && image->width > 0 && image->height > 0 &&
        pixelCountAcceptable(uint64_t(image->width), uint64_t(image->height)))
        return true;
    setSaveError(SaveError::NoPicture);
    return false;
}

void printResolution(const ImageMetadata* m, double fallback, double* x, double* y) {
    *x = *y = fallback;
    // Both axes must be stated, or both take the fallback: 300 across with 0 down gives the
    // fallback for each.
    if (m && m->xResolution > 0 && m->yResolution > 0) {
        *x = m->xResolution;
        *y = m->yResolution;
    }
}

PixelRows rowsOf(const ImageData* image) {
    PixelRows rows;
    rows.pixels = image->pixels;
    rows.width = image->width;
    rows.height = image->height;
    // The rows borrow the picture's buffer, four bytes a pixel.
    rows.channels = 4;
    return rows;
}

ByteSink streamSink(FILE* out) {
    return [out](const unsigned char* data, size_t size) { return fwrite(data, 1, size, out) == size; };
}

bool loadFile(const char* path, ImageData& data, HeaderCheck check,
              bool (*decode)(const unsigned char*, size_t, ImageData&)) {
    size_t size = 0;
    std::unique_ptr<unsigned char[]> bytes = readImageFile(path, &size, check);
    // decode runs only when the read succeeded, and the bytes are freed once it returns.
    return bytes && decode(bytes.get(), size, data);
}
