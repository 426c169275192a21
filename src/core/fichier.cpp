#include "fichier.h"

#include "decoders.h"
#include "imagecheck.h"
#include "openerror.h"
#include "progress.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    {"GIF", nullptr, 0, -1, isGif, nullptr, nullptr, nullptr, {nullptr}, "image/gif"},
    {"BMP", loadingBMP, 0, 0, isBmp, decodeBmp, savingBMP, nullptr, {".bmp", nullptr}, "image/bmp"},
    {"PPM", nullptr, 0, -1, isPpm, nullptr, nullptr, nullptr, {nullptr}, "image/x-portable-pixmap"},
    {"PGM", nullptr, 0, -1, isPgm, nullptr, nullptr, nullptr, {nullptr}, "image/x-portable-graymap"},
    {"PBM", nullptr, 0, -1, isPbm, nullptr, nullptr, nullptr, {nullptr}, "image/x-portable-bitmap"},
    {"PNG", loadingPNG, 0, 2, isPng, decodePng, savingPNG, nullptr, {".png", nullptr}, "image/png"},
    {"JPEG", loadingJPEG, 0, 3, isJpeg, decodeJpeg, nullptr, savingJPEG, {".jpg", ".jpeg", nullptr}, "image/jpeg"},
    {"TIFF", loadingTIFF, 1, 1, isTiff, decodeTiff, savingTIFF, nullptr, {".tif", ".tiff", nullptr}, "image/tiff"},
};

// The first format whose signature matches the first `length` bytes of a
// file (its first 64 when longer), or null.
const ImageFormat* detectFormat(const unsigned char* head, size_t length) {
    for (const ImageFormat& f : kFormats)
        if (f.signature(head, length))
            return &f;
    return nullptr;
}

// Reads a whole file, once its header has passed the format's header check,
// and decodes it from memory.
bool loadFile(const char* path, ImageData& data, HeaderCheck check,
              bool (*decode)(const unsigned char*, size_t, ImageData&)) {
    size_t size = 0;
    std::unique_ptr<unsigned char[]> bytes = readImageFile(path, &size, check);
    return bytes && decode(bytes.get(), size, data);
}
} // namespace

char* typeFichier(const char* path) {
    char* result = new char[6];
    memcpy(result, "ANY", 4);
    setOpenError(OpenError::NoError);
    // Opened without blocking so that a named pipe cannot stall us, then
    // accepted only as a regular file.
    int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) {
        setOpenErrorForPath(path);
        return result;
    }
    struct stat st;
    unsigned char h[kHeadBytes];
    size_t got = 0;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) {
        while (got < sizeof h) {
            ssize_t n = read(fd, h + got, sizeof h - got);
            if (n <= 0)
                break;
            got += size_t(n);
        }
    }
    close(fd);
    const ImageFormat* f = detectFormat(h, got);
    if (f)
        memcpy(result, f->name, strlen(f->name) + 1);
    // Why the file cannot be opened, for an open path that reads it next.
    if (!regular)
        setOpenErrorForPath(path);
    else if (got == 0)
        setOpenError(OpenError::Damaged, "(it is empty)");
    else if (f == nullptr)
        setOpenError(OpenError::NotAPicture);
    else if (f->load == nullptr)
        setOpenError(OpenError::NotAPicture, f->name);
    return result;
}

int loadingPNG(const char* path, ImageData& data) {
    return loadFile(path, data, checkPngHeader, decodePng) ? 0 : 1;
}
int loadingPNG(const char* path, ImageData* data) {
    return data ? loadingPNG(path, *data) : 1;
}
int loadingJPEG(const char* path, ImageData& data) {
    return loadFile(path, data, checkJpegHeader, decodeJpeg) ? 0 : 1;
}
int loadingJPEG(const char* path, ImageData* data) {
    return data ? loadingJPEG(path, *data) : 1;
}
int loadingBMP(const char* path, ImageData& data) {
    return loadFile(path, data, checkBmpHeader, decodeBmp) ? 0 : 1;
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

namespace {
// After a failed load: the reason the part that failed recorded, or the
// cancel, or at least that the file is damaged.
void recordLoadFailure() {
    if (progressCancelled())
        setOpenError(OpenError::Cancelled);
    else
        setOpenErrorIfNone(OpenError::Damaged);
}
} // namespace

bool loadImageFile(const char* path, const char* typeName, ImageData* out) {
    const ImageFormat* format = findImageFormat(typeName);
    if (format == nullptr || out == nullptr) {
        // typeFichier has said why when it named no format.
        setOpenErrorIfNone(OpenError::NotAPicture);
        return false;
    }
    setOpenError(OpenError::NoError);
    if (format->load(path, *out) != format->success) {
        recordLoadFailure();
        return false;
    }
    setOpenError(OpenError::NoError);
    return true;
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
    setOpenError(OpenError::NoError);
    if (data == nullptr || out == nullptr) {
        setOpenError(OpenError::NotAPicture);
        return false;
    }
    const ImageFormat* f = detectFormat(data, std::min(size, kHeadBytes));
    if (f == nullptr || f->decode == nullptr) {
        setOpenError(OpenError::NotAPicture, f ? f->name : nullptr);
        return false;
    }
    try {
        if (!f->decode(data, size, *out)) {
            recordLoadFailure();
            return false;
        }
    } catch (const std::bad_alloc&) {
        setOpenError(OpenError::OutOfMemory);
        return false;
    }
    setOpenError(OpenError::NoError);
    if (format)
        *format = f;
    return true;
}
