#include "fichier.h"

#include "decoders.h"
#include "imagecheck.h"
#include "imagecore.h"

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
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

// zlib level and row filters of the PNG writer: level 3 with libpng's
// adaptive filter choice keeps photographs within a few percent of the
// default's size at a fraction of its time.
constexpr int kPngZlibLevel = 3;
constexpr int kPngFilters = PNG_ALL_FILTERS;

// A new[] buffer of `bytes`, or null when memory runs out.
unsigned char* newPixels(size_t bytes) {
    unsigned char* px = new (std::nothrow) unsigned char[bytes];
    adviseHugePages(px, bytes);
    return px;
}

// ---------------------------------------------------------------------------
// Writing beside the target and renaming over it, so that a failed save never
// destroys the file that was there.
class ReplacingFile {
  public:
    explicit ReplacingFile(const char* target) : target_(target) {}
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile() {
        if (stream_)
            fclose(stream_);
        else if (fd_ >= 0)
            close(fd_);
        if (!committed_ && !tempPath_.empty())
            unlink(tempPath_.c_str());
    }

    // Creates the temporary file in the target's folder with the target's
    // permissions (or the usual ones for a new file). False on failure.
    bool create() {
        std::string t = target_;
        size_t slash = t.rfind('/');
        std::string dir = slash == std::string::npos ? std::string(".") : t.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? t : t.substr(slash + 1);
        if (base.empty())
            return false;
        tempPath_ = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
        fd_ = mkstemp(&tempPath_[0]);
        if (fd_ < 0) {
            tempPath_.clear();
            return false;
        }
        struct stat st;
        mode_t mode;
        if (stat(target_, &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        fchmod(fd_, mode);
        return true;
    }

    // A stdio stream on the temporary file; the stream owns the descriptor.
    FILE* stream() {
        if (!stream_ && fd_ >= 0) {
            stream_ = fdopen(fd_, "wb");
            if (stream_)
                fd_ = -1;
        }
        return stream_;
    }
    // Hands the descriptor over to a library that closes it itself.
    int releaseFd() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    const char* tempPath() const { return tempPath_.c_str(); }

    // Closes the stream, if any, and renames the temporary file over the
    // target. False when anything failed (the temporary file is then removed).
    bool commit() {
        if (stream_) {
            bool ok = fflush(stream_) == 0 && !ferror(stream_);
            ok = fclose(stream_) == 0 && ok;
            stream_ = nullptr;
            if (!ok)
                return false;
        }
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
        if (rename(tempPath_.c_str(), target_) != 0)
            return false;
        committed_ = true;
        return true;
    }

  private:
    const char* target_;
    std::string tempPath_;
    int fd_ = -1;
    FILE* stream_ = nullptr;
    bool committed_ = false;
};

// An image a writer can store: pixels present, positive size, byte count
// representable.
bool writable(const ImageData* image) {
    return image && image->pixels && image->width > 0 && image->height > 0 &&
           pixelCountAcceptable(uint64_t(image->width), uint64_t(image->height));
}

// Copies the red, green and blue bytes of `count` RGBA pixels.
void rgbaToRgb(const unsigned char* src, unsigned char* dst, size_t count) {
    for (size_t i = 0; i < count; ++i, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

void putLe16(unsigned char* p, uint32_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}
void putLe32(unsigned char* p, uint32_t v) {
    putLe16(p, v & 0xFFFF);
    putLe16(p + 2, v >> 16);
}

// libjpeg's error exit comes back here instead of ending the program.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf back;
};
void jpegErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->back, 1);
}

// The part of the JPEG writer that libjpeg may jump out of: only plain data
// lives here, so the jump skips no destructor. True when all was written.
bool compressJpeg(jpeg_compress_struct* cinfo, FILE* out, const ImageData* image, int quality,
                  unsigned char* row) {
    JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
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
        rgbaToRgb(image->pixels + size_t(cinfo->next_scanline) * width * 4, row, width);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(cinfo, rows, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// The part of the PNG writer that libpng may jump out of (see compressJpeg).
bool compressPng(png_structp png, png_infop info, FILE* out, const ImageData* image, unsigned char* row) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, out);
    png_set_IHDR(png, info, png_uint_32(image->width), png_uint_32(image->height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_compression_level(png, kPngZlibLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kPngFilters);
    png_write_info(png, info);
    const size_t width = size_t(image->width);
    for (int y = 0; y < image->height; ++y) {
        rgbaToRgb(image->pixels + size_t(y) * width * 4, row, width);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

// ---------------------------------------------------------------------------
// Signature tests of the format table. Each sees the first `length` bytes of
// a file: its first 64 when it is longer, else the whole file. A file of 64
// bytes or more is recognised by its signature alone; a shorter one only when
// its header is complete as well (the smallest pictures, such as a 1 x 1 BMP,
// are under 64 bytes).
constexpr size_t kHeadBytes = 64;

uint32_t headLe16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
uint32_t headLe32(const unsigned char* p) {
    return headLe16(p) | (headLe16(p + 2) << 16);
}
uint32_t headBe16(const unsigned char* p) {
    return (p[0] << 8) | p[1];
}
uint32_t headBe32(const unsigned char* p) {
    return (headBe16(p) << 16) | headBe16(p + 2);
}

bool isGif(const unsigned char* h, size_t n) {
    if (n < 6 || (memcmp(h, "GIF87a", 6) != 0 && memcmp(h, "GIF89a", 6) != 0))
        return false;
    return n >= kHeadBytes || n >= 6 + 7; // signature and screen descriptor
}

bool isBmp(const unsigned char* h, size_t n) {
    if (n < 2 || h[0] != 'B' || h[1] != 'M')
        return false;
    if (n >= kHeadBytes)
        return true;
    // File header, then the information header, whose first field is its size.
    return n >= 18 && headLe32(h + 14) >= 12 && 14 + uint64_t(headLe32(h + 14)) <= n;
}

// A netpbm header: the two magic bytes, then `numbers` decimal fields each
// after white space (comments from '#' to the end of a line count as white
// space), the last one followed by one white-space byte.
bool netpbmHeaderComplete(const unsigned char* h, size_t n, int numbers) {
    size_t i = 2;
    for (int k = 0; k < numbers; ++k) {
        bool space = false;
        while (i < n && (isspace(h[i]) || h[i] == '#')) {
            if (h[i] == '#')
                while (i < n && h[i] != '\n' && h[i] != '\r')
                    ++i;
            else
                ++i;
            space = true;
        }
        if (!space || i >= n || !isdigit(h[i]))
            return false;
        while (i < n && isdigit(h[i]))
            ++i;
    }
    return i < n && isspace(h[i]);
}

bool isNetpbm(const unsigned char* h, size_t n, const char* kinds, int numbers) {
    if (n < 2 || h[0] != 'P' || h[1] == 0 || strchr(kinds, h[1]) == nullptr)
        return false;
    return n >= kHeadBytes || netpbmHeaderComplete(h, n, numbers);
}
bool isPpm(const unsigned char* h, size_t n) {
    return isNetpbm(h, n, "36", 3);
}
bool isPgm(const unsigned char* h, size_t n) {
    return isNetpbm(h, n, "25", 3);
}
bool isPbm(const unsigned char* h, size_t n) {
    return isNetpbm(h, n, "1", 2);
}

bool isPng(const unsigned char* h, size_t n) {
    if (n < 4 || h[0] != 0x89 || h[1] != 'P' || h[2] != 'N' || h[3] != 'G')
        return false;
    if (n >= kHeadBytes)
        return true;
    // Signature and the whole IHDR chunk with its checksum.
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return n >= 8 + 8 + 13 + 4 && memcmp(h, kSignature, 8) == 0 && headBe32(h + 8) == 13 &&
           memcmp(h + 12, "IHDR", 4) == 0;
}

bool isJpeg(const unsigned char* h, size_t n) {
    if (n < 3 || h[0] != 0xFF || h[1] != 0xD8 || h[2] != 0xFF)
        return false;
    if (n >= kHeadBytes)
        return true;
    // The first marker segment after the start of the picture, complete.
    return n >= 6 && h[3] != 0x00 && h[3] != 0xFF && 4 + headBe16(h + 4) <= n;
}

bool isTiff(const unsigned char* h, size_t n) {
    const bool little = n >= 3 && h[0] == 'I' && h[1] == 'I' && h[2] == 0x2A;
    const bool big = n >= 4 && h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 0x2A;
    if (!little && !big)
        return false;
    if (n >= kHeadBytes)
        return true;
    // The 8-byte header and the whole first directory.
    if (n < 8)
        return false;
    const uint64_t ifd = little ? headLe32(h + 4) : headBe32(h + 4);
    if (ifd < 8 || ifd + 2 > n)
        return false;
    const uint64_t entries = little ? headLe16(h + ifd) : headBe16(h + ifd);
    return ifd + 2 + entries * 12 + 4 <= n;
}

// The formats, in the order typeFichier tries them (the signatures cannot
// overlap). Only the last four have a loader and a writer.
const ImageFormat kFormats[] = {
    {"GIF", nullptr, 0, -1, isGif, nullptr, nullptr, nullptr, {nullptr}},
    {"BMP", loadingBMP, 0, 0, isBmp, decodeBmp, savingBMP, nullptr, {".bmp", nullptr}},
    {"PPM", nullptr, 0, -1, isPpm, nullptr, nullptr, nullptr, {nullptr}},
    {"PGM", nullptr, 0, -1, isPgm, nullptr, nullptr, nullptr, {nullptr}},
    {"PBM", nullptr, 0, -1, isPbm, nullptr, nullptr, nullptr, {nullptr}},
    {"PNG", loadingPNG, 0, 2, isPng, decodePng, savingPNG, nullptr, {".png", nullptr}},
    {"JPEG", loadingJPEG, 0, 3, isJpeg, decodeJpeg, nullptr, savingJPEG, {".jpg", ".jpeg", nullptr}},
    {"TIFF", loadingTIFF, 1, 1, isTiff, decodeTiff, savingTIFF, nullptr, {".tif", ".tiff", nullptr}},
};

// The first format whose signature matches the first `length` bytes of a
// file (its first 64 when longer), or null.
const ImageFormat* detectFormat(const unsigned char* head, size_t length) {
    for (const ImageFormat& f : kFormats)
        if (f.signature(head, length))
            return &f;
    return nullptr;
}

// Reads a whole file and decodes it from memory.
bool loadFile(const char* path, ImageData& data, bool (*decode)(const unsigned char*, size_t, ImageData&)) {
    size_t size = 0;
    std::unique_ptr<unsigned char[]> bytes = readImageFile(path, &size);
    return bytes && decode(bytes.get(), size, data);
}
} // namespace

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
    unsigned char h[kHeadBytes];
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
    if (const ImageFormat* f = detectFormat(h, got))
        memcpy(result, f->name, strlen(f->name) + 1);
    return result;
}

int loadingPNG(const char* path, ImageData& data) {
    return loadFile(path, data, decodePng) ? 0 : 1;
}
int loadingPNG(const char* path, ImageData* data) {
    return data ? loadingPNG(path, *data) : 1;
}
int loadingJPEG(const char* path, ImageData& data) {
    return loadFile(path, data, decodeJpeg) ? 0 : 1;
}
int loadingJPEG(const char* path, ImageData* data) {
    return data ? loadingJPEG(path, *data) : 1;
}
int loadingBMP(const char* path, ImageData& data) {
    return loadFile(path, data, decodeBmp) ? 0 : 1;
}
int loadingBMP(const char* path, ImageData* data) {
    return data ? loadingBMP(path, *data) : 1;
}
// libtiff reads the file piece by piece itself: a large uncompressed file is
// never held whole beside its picture.
int loadingTIFF(const char* path, ImageData& data) {
    return decodeTiffFile(path, data) ? 1 : -1;
}
int loadingTIFF(const char* path, ImageData* data) {
    return data ? loadingTIFF(path, *data) : -1;
}

int savingBMP(const char* path, ImageData* image) {
    if (path == nullptr || !writable(image))
        return -1;
    const size_t width = size_t(image->width), height = size_t(image->height);
    const size_t rowLength = (width * 3 + 3) / 4 * 4;
    const uint64_t fileSize = 54 + uint64_t(height) * rowLength;
    if (fileSize > 0xFFFFFFFFu)
        return -1;
    unsigned char header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    putLe32(header + 2, uint32_t(fileSize));
    putLe32(header + 10, 54);
    putLe32(header + 14, 40);
    putLe32(header + 18, uint32_t(width));
    putLe32(header + 22, uint32_t(height));
    putLe16(header + 26, 1);
    putLe16(header + 28, 24);
    putLe32(header + 46, 3); // colours used: 3, as the editor has always written
    try {
        // Rows go out in blocks of about a megabyte, bottom row first.
        const size_t rowsPerBlock = std::max<size_t>(1, (1u << 20) / rowLength);
        std::unique_ptr<unsigned char[]> block(new unsigned char[rowsPerBlock * rowLength]());
        ReplacingFile file(path);
        if (!file.create())
            return -1;
        FILE* out = file.stream();
        if (out == nullptr || fwrite(header, 14, 1, out) != 1 || fwrite(header + 14, 40, 1, out) != 1)
            return -1;
        size_t k = 0; // file row
        while (k < height) {
            const size_t rows = std::min(rowsPerBlock, height - k);
            for (size_t i = 0; i < rows; ++i) {
                const unsigned char* s = image->pixels + (height - 1 - (k + i)) * width * 4;
                unsigned char* d = block.get() + i * rowLength;
                for (size_t x = 0; x < width; ++x, s += 4, d += 3) {
                    d[0] = s[2];
                    d[1] = s[1];
                    d[2] = s[0];
                }
            }
            if (fwrite(block.get(), 1, rows * rowLength, out) != rows * rowLength)
                return -1;
            k += rows;
        }
        return file.commit() ? 1 : -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int savingTIFF(const char* path, ImageData* image) {
    if (path == nullptr || !writable(image))
        return -1;
    const uint32_t width = uint32_t(image->width), height = uint32_t(image->height);
    ReplacingFile file(path);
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
        rgbaToRgb(image->pixels + size_t(i) * width * 4, row.get(), width);
        if (TIFFWriteScanline(t, row.get(), i, 0) != 1)
            return -1;
    }
    // The directory is written by the flush; its failure is a failed save.
    if (TIFFFlush(t) != 1)
        return -1;
    tif.reset(); // closes the descriptor
    return file.commit() ? 1 : -1;
}

int savingPNG(const char* path, ImageData* image) {
    if (path == nullptr || !writable(image))
        return -1;
    std::unique_ptr<unsigned char[]> row(newPixels(size_t(image->width) * 3));
    if (!row)
        return -1;
    ReplacingFile file(path);
    if (!file.create())
        return -1;
    FILE* out = file.stream();
    if (out == nullptr)
        return -1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return -1;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return -1;
    }
    const bool ok = compressPng(png, info, out, image, row.get());
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        printf("Erreur\n");
        fflush(stdout);
        return -1;
    }
    return file.commit() ? 1 : -1;
}

int savingJPEG(const char* path, ImageData* image, int quality) {
    if (path == nullptr || !writable(image))
        return -1;
    std::unique_ptr<unsigned char[]> row(newPixels(size_t(image->width) * 3));
    if (!row)
        return -1;
    ReplacingFile file(path);
    if (!file.create() || file.stream() == nullptr) {
        fprintf(stderr, "can't open %s\n", path);
        return -1;
    }
    JpegError err;
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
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

const ImageFormat* findImageFormat(const char* typeName) {
    if (typeName == nullptr)
        return nullptr;
    for (const ImageFormat& f : kFormats)
        if (f.load && strcmp(f.name, typeName) == 0)
            return &f;
    return nullptr;
}

const ImageFormat* findImageFormatBySavingType(int savingType) {
    for (const ImageFormat& f : kFormats)
        if (f.load && f.savingType == savingType)
            return &f;
    return nullptr;
}

const ImageFormat* findImageFormatByExtension(const char* name) {
    if (name == nullptr)
        return nullptr;
    const char* slash = strrchr(name, '/');
    const char* dot = strrchr(slash ? slash + 1 : name, '.');
    if (dot == nullptr)
        return nullptr;
    for (const ImageFormat& f : kFormats)
        for (const char* const* e = f.extensions; *e; ++e)
            if (strcasecmp(*e, dot) == 0)
                return &f;
    return nullptr;
}

int saveWithFormat(const ImageFormat* format, const char* path, ImageData* image, int quality) {
    if (format == nullptr)
        return -1;
    if (format->saveWithQuality)
        return format->saveWithQuality(path, image, quality);
    return format->save ? format->save(path, image) : -1;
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

bool loadImageMemory(const unsigned char* data, size_t size, ImageData* out, const ImageFormat** format) {
    if (data == nullptr || out == nullptr)
        return false;
    const ImageFormat* f = detectFormat(data, std::min(size, kHeadBytes));
    if (f == nullptr || f->decode == nullptr)
        return false;
    try {
        if (!f->decode(data, size, *out))
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (format)
        *format = f;
    return true;
}
