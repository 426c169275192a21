// The four writers of `fichier`: BMP and PNG through the shared encoders,
// TIFF and JPEG through libtiff and libjpeg. Each saves through a SafeFile.
#include "fichier.h"

#include "encoders.h"
#include "safefile.h"

#include "imagecheck.h"
#include "imagecore.h"
#include "jpegsupport.h"
#include "metadata.h"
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
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

namespace {

// A path and an image a writer can store: pixels present, positive size,
// byte count representable. Records the reason otherwise.
bool writable(const char* path, const ImageData* image) {
    if (path && image && image->pixels && image->width > 0 && image->height > 0 &&
        pixelCountAcceptable(uint64_t(image->width), uint64_t(image->height)))
        return true;
    setSaveError(SaveError::NoPicture);
    return false;
}

// The print resolution to write, pixels per inch across and down: the
// picture's, or `fallback` (0: none) when it states none.
void printResolution(const ImageMetadata* m, double fallback, double* x, double* y) {
    *x = *y = fallback;
    if (m && m->xResolution > 0 && m->yResolution > 0) {
        *x = m->xResolution;
        *y = m->yResolution;
    }
}

// The metadata segments, right after the JFIF header: EXIF, the ICC profile
// (split by libjpeg over as many segments as it needs), XMP. Written byte by
// byte where a buffer would be needed: libjpeg may jump out of here.
void writeJpegMetadata(jpeg_compress_struct* cinfo, const ImageMetadata* m) {
    if (m == nullptr)
        return;
    if (!m->exif.empty() && m->exif.size() <= kMaxExifBytes)
        jpeg_write_marker(cinfo, JPEG_APP0 + 1, m->exif.data(), unsigned(m->exif.size()));
    // A larger profile would need a 256th segment, which the count byte
    // cannot number: it is left out.
    if (m->icc.size() <= kMaxJpegIccBytes && iccFitsRgbFile(m->icc))
        jpeg_write_icc_profile(cinfo, m->icc.data(), unsigned(m->icc.size()));
    static const char kXmpName[] = "http://ns.adobe.com/xap/1.0/"; // and its NUL
    if (!m->xmp.empty() && m->xmp.size() + sizeof kXmpName <= kMaxExifBytes) {
        jpeg_write_m_header(cinfo, JPEG_APP0 + 1, unsigned(m->xmp.size() + sizeof kXmpName));
        for (char c : kXmpName)
            jpeg_write_m_byte(cinfo, c);
        for (unsigned char c : m->xmp)
            jpeg_write_m_byte(cinfo, c);
    }
}

// The part of the JPEG writer that libjpeg may jump out of: only plain data
// lives here, so the jump skips no destructor. True when all was written.
bool compressJpeg(jpeg_compress_struct* cinfo, FILE* out, const ImageData* image, int quality,
                  const ImageMetadata* metadata) {
    JpegErrorTrap* err = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
    if (setjmp(err->back))
        return false;
    jpeg_stdio_dest(cinfo, out);
    cinfo->image_width = JDIMENSION(image->width);
    cinfo->image_height = JDIMENSION(image->height);
    // libjpeg reads the RGBA rows as they are and leaves the fourth byte out.
    cinfo->input_components = 4;
    cinfo->in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    // Huffman tables made for the picture rather than the standard's: about
    // 8 % smaller files, as other programs write them.
    cinfo->optimize_coding = TRUE;
    double x, y; // the print resolution, in the JFIF header
    printResolution(metadata, 0, &x, &y);
    if (x > 0) {
        cinfo->density_unit = 1; // per inch
        cinfo->X_density = UINT16(std::min(std::max(x + 0.5, 1.0), 65535.0));
        cinfo->Y_density = UINT16(std::min(std::max(y + 0.5, 1.0), 65535.0));
    }
    jpeg_start_compress(cinfo, TRUE);
    writeJpegMetadata(cinfo, metadata);
    const size_t stride = size_t(image->width) * 4;
    constexpr JDIMENSION kRows = 16;
    JSAMPROW rows[kRows];
    while (cinfo->next_scanline < cinfo->image_height) {
        if (!progressStep(cinfo->next_scanline, cinfo->image_height))
            return false;
        const JDIMENSION first = cinfo->next_scanline;
        const JDIMENSION count = std::min(kRows, cinfo->image_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = image->pixels + size_t(first + i) * stride;
        jpeg_write_scanlines(cinfo, rows, count);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// The profile, the description tags and the print resolution of a TIFF being
// written. Baseline TIFF requires a resolution: 72 pixels per inch when the
// picture states none. Metadata libtiff will not take is left out; the
// picture is saved all the same.
void setTiffMetadata(TIFF* t, const ImageMetadata* m) {
    double x, y;
    printResolution(m, kDefaultResolution, &x, &y);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(x));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(y));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (m == nullptr)
        return;
    if (iccFitsRgbFile(m->icc))
        TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(m->icc.size()), m->icc.data());
    for (const TiffTextTag& text : m->tiffTexts)
        if (isTiffTextTag(text.tag))
            TIFFSetField(t, text.tag, text.text.c_str());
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

// A sink that writes the print resolution into the BMP header passing
// through it (pixels per metre at bytes 38 to 45).
ByteSink withBmpResolution(ByteSink sink, const ImageMetadata* m) {
    double x, y;
    printResolution(m, 0, &x, &y);
    if (x <= 0)
        return sink;
    unsigned char fields[8];
    for (int i = 0; i < 2; ++i) {
        const uint32_t perMetre = uint32_t(std::min((i ? y : x) / 0.0254 + 0.5, 2147483647.0));
        for (int k = 0; k < 4; ++k)
            fields[i * 4 + k] = (unsigned char)(perMetre >> (8 * k));
    }
    auto written = std::make_shared<uint64_t>(0);
    return [sink, fields, written](const unsigned char* data, size_t size) {
        const uint64_t at = *written;
        *written += size;
        if (at >= 46 || at + size <= 38)
            return sink(data, size);
        std::vector<unsigned char> copy(data, data + size);
        for (uint64_t k = std::max<uint64_t>(at, 38); k < std::min<uint64_t>(at + size, 46); ++k)
            copy[size_t(k - at)] = fields[k - 38];
        return sink(copy.data(), size);
    };
}

} // namespace

int savingBMP(const char* path, ImageData* image) {
    return savingBMP(path, image, nullptr);
}

int savingBMP(const char* path, ImageData* image, const ImageMetadata* metadata) {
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
    if (out == nullptr ||
        !writeBmp(rowsOf(image), BmpFlavour::File, withBmpResolution(streamSink(out), metadata)))
        return -1;
    return file.commit() ? 1 : -1;
}

int savingTIFF(const char* path, ImageData* image) {
    return savingTIFF(path, image, nullptr);
}

int savingTIFF(const char* path, ImageData* image, const ImageMetadata* metadata) {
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
    // A picture with transparency gets a fourth sample, alpha not multiplied
    // into the colours; an opaque one is written as RGB.
    const bool alpha = hasTransparency(image->pixels, size_t(width) * height);
    const uint16_t samples = alpha ? 4 : 3;
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    if (TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width) != 1 ||
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, height) != 1 ||
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples) != 1 ||
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) != 1 ||
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) != 1 ||
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) != 1 ||
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) != 1 ||
        (alpha && TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra) != 1))
        return -1;
    setTiffMetadata(t, metadata);
    std::unique_ptr<unsigned char, void (*)(void*)> row(
        static_cast<unsigned char*>(_TIFFmalloc(tmsize_t(width) * samples)), _TIFFfree);
    if (!row)
        return -1;
    if (TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, width * samples)) != 1)
        return -1;
    // A strip holds the whole picture; libtiff would otherwise buffer all of
    // it (zeroed, then copied) before writing. A 1 MB buffer is flushed into
    // the same strip as it fills: same file, a fraction of the time.
    if (TIFFWriteBufferSetup(t, nullptr, tmsize_t(1) << 20) != 1)
        return -1;
    for (uint32_t i = 0; i < height; ++i) {
        convertPixels(image->pixels + size_t(i) * width * 4, kRGBA, row.get(), alpha ? kRGBA : kRGB, width);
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
    return savingPNG(path, image, nullptr);
}

int savingPNG(const char* path, ImageData* image, const ImageMetadata* metadata) {
    if (!writable(path, image))
        return -1;
    SafeFile file(path);
    if (!file.create())
        return -1;
    FILE* out = file.stream();
    if (out == nullptr)
        return -1;
    // A picture with transparency is written with its alpha; an opaque one
    // as RGB.
    PixelRows rows = rowsOf(image);
    rows.alpha = hasTransparency(image->pixels, size_t(image->width) * size_t(image->height));
    PngEncoder encoder(rows);
    if (metadata)
        for (const PngChunk& chunk : pngMetadataChunks(*metadata))
            encoder.addChunk(chunk.type, chunk.data);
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
    return savingJPEG(path, image, quality, nullptr);
}

int savingJPEG(const char* path, ImageData* image, int quality, const ImageMetadata* metadata) {
    if (!writable(path, image))
        return -1;
    SafeFile file(path);
    if (!file.create() || file.stream() == nullptr) {
        fprintf(stderr, "can't open %s\n", path);
        return -1;
    }
    JpegErrorTrap err;
    jpeg_compress_struct cinfo;
    cinfo.err = jpegErrorTrap(&err, true);
    if (setjmp(err.back)) { // an error while creating the compressor
        jpeg_destroy_compress(&cinfo);
        return -1;
    }
    jpeg_create_compress(&cinfo);
    const bool ok = compressJpeg(&cinfo, file.stream(), image, quality, metadata);
    jpeg_destroy_compress(&cinfo);
    if (!ok)
        return -1;
    return file.commit() ? 1 : -1;
}
