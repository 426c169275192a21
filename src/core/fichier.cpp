#include "fichier.h"

#include "imagecheck.h"
#include "imagecore.h"

#include <FL/Fl_BMP_Image.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_JPEG_Image.H>
#include <FL/Fl_PNG_Image.H>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace {

// libtiff's largest single buffer while reading (strips, tiles, tag arrays).
// Far above what a picture within kMaxImagePixels needs per strip in practice,
// far below what a hostile header could ask for.
constexpr tmsize_t kTiffMaxSingleAlloc = tmsize_t(1) << 30;

// A new[] buffer of `bytes`, or null when memory runs out.
unsigned char* newPixels(size_t bytes) {
    unsigned char* px = new (std::nothrow) unsigned char[bytes];
    adviseHugePages(px, bytes);
    return px;
}

template <class Reader> int loadWithFltk(const char* path, ImageData& data, bool (*check)(const char*)) {
    installImageLimits();
    if (!check(path))
        return 1;
    try {
        std::unique_ptr<Fl_Image> image(new Reader(path));
        return storeImage(image.get(), data);
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

const ImageFormat kFormats[] = {
    {"PNG", loadingPNG, 0, 2},
    {"JPEG", loadingJPEG, 0, 3},
    {"TIFF", loadingTIFF, 1, 1},
    {"BMP", loadingBMP, 0, 0},
};

} // namespace

void installImageLimits() {
    // FLTK compares width x height x depth (at most 4 bytes) with this limit
    // before allocating its int-sized buffer; it stays below 2^31.
    Fl_RGB_Image::max_size(size_t(kMaxImagePixels) * 4);
}

char* typeFichier(const char* path) {
    char* result = new char[6];
    memcpy(result, "ANY", 4);
    if (path == nullptr)
        return result;
    // Opened without blocking so that a named pipe cannot stall us, then
    // accepted only as a regular file.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return result;
    struct stat st;
    unsigned char h[64];
    size_t got = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        while (got < sizeof h) {
            ssize_t n = read(fd, h + got, sizeof h - got);
            if (n <= 0)
                break;
            got += size_t(n);
        }
    }
    close(fd);
    if (got < sizeof h)
        return result;
    auto name = [&](const char* n) { memcpy(result, n, strlen(n) + 1); };
    if (memcmp(h, "GIF87a", 6) == 0 || memcmp(h, "GIF89a", 6) == 0)
        name("GIF");
    if (h[0] == 'B' && h[1] == 'M')
        name("BMP");
    if (h[0] == 'P' && (h[1] == '3' || h[1] == '6'))
        name("PPM");
    if (h[0] == 'P' && (h[1] == '2' || h[1] == '5'))
        name("PGM");
    if (h[0] == 'P' && h[1] == '1')
        name("PBM");
    if (h[0] == 0x89 && h[1] == 'P' && h[2] == 'N' && h[3] == 'G')
        name("PNG");
    if (h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF)
        name("JPEG");
    if ((h[0] == 'I' && h[1] == 'I' && h[2] == 0x2A) ||
        (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 0x2A))
        name("TIFF");
    return result;
}

int storeImage(Fl_Image* image, ImageData& data) {
    if (image == nullptr || image->d() <= 0 || image->w() <= 0 || image->h() <= 0)
        return 1;
    if (image->count() < 1 || image->data() == nullptr || image->data()[0] == nullptr)
        return 1;
    if (!pixelCountAcceptable(uint64_t(image->w()), uint64_t(image->h())))
        return 1;
    const size_t width = size_t(image->w()), height = size_t(image->h());
    const size_t depth = size_t(image->d());
    // FLTK's readers give contiguous rows (ld() == 0); honour a line length
    // anyway.
    const size_t stride = image->ld() > 0 ? size_t(image->ld()) : width * depth;
    unsigned char* out = newPixels(width * height * 4);
    if (out == nullptr)
        return 1;
    const unsigned char* rows = reinterpret_cast<const unsigned char*>(image->data()[0]);
    unsigned char* p = out;
    for (size_t y = 0; y < height; ++y) {
        const unsigned char* s = rows + y * stride;
        if (depth <= 2) {
            for (size_t x = 0; x < width; ++x, s += depth, p += 4) {
                p[0] = p[1] = p[2] = s[0];
                p[3] = 255;
            }
        } else {
            for (size_t x = 0; x < width; ++x, s += depth, p += 4) {
                p[0] = s[0];
                p[1] = s[1];
                p[2] = s[2];
                p[3] = 255;
            }
        }
    }
    data.pixels = out;
    data.width = image->w();
    data.height = image->h();
    return 0;
}

int loadingPNG(const char* path, ImageData& data) {
    return loadWithFltk<Fl_PNG_Image>(path, data, checkPngFile);
}
int loadingPNG(const char* path, ImageData* data) {
    return data ? loadingPNG(path, *data) : 1;
}
int loadingJPEG(const char* path, ImageData& data) {
    return loadWithFltk<Fl_JPEG_Image>(path, data, checkJpegFile);
}
int loadingJPEG(const char* path, ImageData* data) {
    return data ? loadingJPEG(path, *data) : 1;
}
int loadingBMP(const char* path, ImageData& data) {
    return loadWithFltk<Fl_BMP_Image>(path, data, checkBmpFile);
}
int loadingBMP(const char* path, ImageData* data) {
    return data ? loadingBMP(path, *data) : 1;
}

int loadingTIFF(const char* path, ImageData& data) {
    installImageLimits();
    if (!isRegularFile(path, nullptr))
        return -1;
    try {
        std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                             TIFFOpenOptionsFree);
        if (!options)
            return -1;
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kTiffMaxSingleAlloc);
        std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpenExt(path, "r", options.get()), TIFFClose);
        if (!tif)
            return -1;
        uint32_t width = 0, height = 0;
        if (TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
            TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) != 1)
            return -1;
        if (!pixelCountAcceptable(width, height))
            return -1;
        char message[1024];
        if (TIFFRGBAImageOK(tif.get(), message) != 1)
            return -1;
        const size_t count = size_t(width) * size_t(height);
        // Zeroed, so that nothing uninitialised can ever reach the picture.
        std::unique_ptr<uint32_t, void (*)(void*)> raster(
            static_cast<uint32_t*>(calloc(count, sizeof(uint32_t))), free);
        if (!raster)
            return -1;
        // Stop at the first damaged strip: only a completely decoded picture
        // is accepted.
        if (TIFFReadRGBAImage(tif.get(), width, height, raster.get(), 1) != 1)
            return -1;
        unsigned char* out = newPixels(count * 4);
        if (out == nullptr)
            return -1;
        // libtiff delivers the bottom row first: flip while unpacking.
        for (size_t j = 0; j < height; ++j) {
            const uint32_t* src = raster.get() + (size_t(height) - 1 - j) * width;
            unsigned char* dst = out + j * size_t(width) * 4;
            for (size_t x = 0; x < width; ++x, dst += 4) {
                const uint32_t w = src[x];
                dst[0] = uint8_t(TIFFGetR(w));
                dst[1] = uint8_t(TIFFGetG(w));
                dst[2] = uint8_t(TIFFGetB(w));
                dst[3] = 255;
            }
        }
        data.pixels = out;
        data.width = int(width);
        data.height = int(height);
        return 1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
int loadingTIFF(const char* path, ImageData* data) {
    return data ? loadingTIFF(path, *data) : -1;
}

const ImageFormat* findImageFormat(const char* typeName) {
    if (typeName == nullptr)
        return nullptr;
    for (const ImageFormat& f : kFormats)
        if (strcmp(f.name, typeName) == 0)
            return &f;
    return nullptr;
}

bool loadImageFile(const char* path, const char* typeName, ImageData* out) {
    const ImageFormat* format = findImageFormat(typeName);
    if (format == nullptr || out == nullptr)
        return false;
    return format->load(path, *out) == format->success;
}

bool loadAnyImageFile(const char* path, ImageData* out, int* savingType) {
    std::unique_ptr<char[]> type(typeFichier(path));
    const ImageFormat* format = findImageFormat(type.get());
    if (format == nullptr || !loadImageFile(path, type.get(), out))
        return false;
    if (savingType)
        *savingType = format->savingType;
    return true;
}
