// The four writers of `fichier`: BMP and PNG through the shared encoders,
// TIFF and JPEG through libtiff and libjpeg. Each saves through a SafeFile.
#include "fichier.h"

#include "encoders.h"
#include "safefile.h"

#include "imagecheck.h"
#include "imagecore.h"
#include "jpegsupport.h"
#include "pixelbuffer.h"
#include "progress.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <tiffio.h>

namespace {

// A new[] buffer of `bytes`, or null when memory runs out.
unsigned char* newPixels(size_t bytes) {
    return new (std::nothrow) unsigned char[bytes];
}

// A path and an image a writer can store: pixels present, positive size,
// byte count representable. Records the reason otherwise.
bool writable(const char* path, const ImageData* image) {
    if (path && image && image->pixels && image->width > 0 && image->height > 0 &&
        pixelCountAcceptable(uint64_t(image->width), uint64_t(image->height)))
        return true;
    setSaveError(SaveError::NoPicture);
    return false;
}


// The part of the JPEG writer that libjpeg may jump out of: only plain data
// lives here, so the jump skips no destructor. True when all was written.
bool compressJpeg(jpeg_compress_struct* cinfo, FILE* out, const ImageData* image, int quality,
                  unsigned char* row) {
    JpegErrorTrap* err = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
    if (setjmp(err->back))
        return false;
    jpeg_stdio_dest(cinfo, out);
    cinfo->image_width = JDIMENSION(image->width);
    cinfo->image_height = JDIMENSION(image->height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    const size_t width = size_t(image->width);
    while (cinfo->next_scanline < cinfo->image_height) {
        if (!progressStep(cinfo->next_scanline, cinfo->image_height))
            return false;
        convertPixels(image->pixels + size_t(cinfo->next_scanline) * width * 4, kRGBA, row, kRGB, width);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(cinfo, rows, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// Rows of an ImageData for the shared encoders.
PixelRows rowsOf(const ImageData* image) {
    PixelRows rows;
    rows.pixels = image->pixels;
    rows.width = image->width;
    rows.height = image->height;
    rows.channels = 4;
    return rows;
}

// A sink writing to a stdio stream.
ByteSink streamSink(FILE* out) {
    return [out](const unsigned char* data, size_t size) { return fwrite(data, 1, size, out) == size; };
}

} // namespace

int savingBMP(const char* path, ImageData* image) {
    if (!writable(path, image))
        return -1;
    if (bmpFileSize(image->width, image->height) == 0) {
        setSaveError(SaveError::WriteFailed); // beyond the format's 4 GB
        return -1;
    }
    SafeFile file(path);
    if (!file.create())
        return -1;
    FILE* out = file.stream();
    if (out == nullptr || !writeBmp(rowsOf(image), BmpFlavour::File, streamSink(out)))
        return -1;
    return file.commit() ? 1 : -1;
}

int savingTIFF(const char* path, ImageData* image) {
    if (!writable(path, image))
        return -1;
    const uint32_t width = uint32_t(image->width), height = uint32_t(image->height);
    SafeFile file(path);
    if (!file.create())
        return -1;
    const int fd = file.releaseFd(); // from here on closed by TIFFClose
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFFdOpen(fd, file.tempPath(), "w"), TIFFClose);
    if (!tif) {
        close(fd);
        return -1;
    }
    TIFF* t = tif.get();
    if (TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width) != 1 ||
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, height) != 1 ||
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3) != 1 || TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) != 1 ||
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) != 1 ||
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) != 1 ||
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) != 1)
        return -1;
    std::unique_ptr<unsigned char, void (*)(void*)> row(
        static_cast<unsigned char*>(_TIFFmalloc(tmsize_t(width) * 3)), _TIFFfree);
    if (!row)
        return -1;
    if (TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, width * 3)) != 1)
        return -1;
    // A strip holds the whole picture; libtiff would otherwise buffer all of
    // it (zeroed, then copied) before writing. A 1 MB buffer is flushed into
    // the same strip as it fills: same file, a fraction of the time.
    if (TIFFWriteBufferSetup(t, nullptr, tmsize_t(1) << 20) != 1)
        return -1;
    for (uint32_t i = 0; i < height; ++i) {
        convertPixels(image->pixels + size_t(i) * width * 4, kRGBA, row.get(), kRGB, width);
        if (!progressStep(i, height) || TIFFWriteScanline(t, row.get(), i, 0) != 1)
            return -1;
    }
    // The directory is written by the flush; its failure is a failed save.
    if (TIFFFlush(t) != 1)
        return -1;
    tif.reset(); // closes the descriptor
    return file.commit() ? 1 : -1;
}

int savingPNG(const char* path, ImageData* image) {
    if (!writable(path, image))
        return -1;
    SafeFile file(path);
    if (!file.create())
        return -1;
    FILE* out = file.stream();
    if (out == nullptr)
        return -1;
    PngEncoder encoder(rowsOf(image));
    if (!encoder.writeAll(streamSink(out))) {
        if (progressCancelled())
            return -1;
        printf("Erreur\n");
        fflush(stdout);
        return -1;
    }
    return file.commit() ? 1 : -1;
}

int savingJPEG(const char* path, ImageData* image, int quality) {
    if (!writable(path, image))
        return -1;
    SafeFile file(path);
    if (!file.create() || file.stream() == nullptr) {
        fprintf(stderr, "can't open %s\n", path);
        return -1;
    }
    std::unique_ptr<unsigned char[]> row(newPixels(size_t(image->width) * 3));
    if (!row)
        return -1;
    JpegErrorTrap err;
    jpeg_compress_struct cinfo;
    cinfo.err = jpegErrorTrap(&err, true);
    if (setjmp(err.back)) { // an error while creating the compressor
        jpeg_destroy_compress(&cinfo);
        return -1;
    }
    jpeg_create_compress(&cinfo);
    const bool ok = compressJpeg(&cinfo, file.stream(), image, quality, row.get());
    jpeg_destroy_compress(&cinfo);
    if (!ok)
        return -1;
    return file.commit() ? 1 : -1;
}
