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

constexpr size_t kHeadBytes = 64;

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
    const ImageFormat* f = detectImageFormat(h, got);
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

const ImageFormat* findImageFormat(const char* typeName) {
    if (typeName == nullptr)
        return nullptr;
    for (const ImageFormat* f : imageFormats())
        if (f->load && strcmp(f->name, typeName) == 0)
            return f;
    return nullptr;
}

const ImageFormat* findImageFormatBySavingType(int savingType) {
    for (const ImageFormat* f : imageFormats())
        if (f->load && f->write && f->savingType == savingType)
            return f;
    return nullptr;
}

const ImageFormat* findImageFormatByExtension(const char* name) {
    if (name == nullptr)
        return nullptr;
    const char* slash = strrchr(name, '/');
    const char* dot = strrchr(slash ? slash + 1 : name, '.');
    if (dot == nullptr)
        return nullptr;
    for (const ImageFormat* f : imageFormats())
        for (const char* const* e = f->extensions; *e; ++e)
            if (strcasecmp(*e, dot) == 0)
                return f;
    return nullptr;
}

int saveWithFormat(const ImageFormat* format, const char* path, ImageData* image, int quality,
                   const ImageMetadata* metadata) {
    if (format == nullptr || format->write == nullptr)
        return -1;
    return format->write(path, image, quality, metadata);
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
    const ImageFormat* f = detectImageFormat(data, std::min(size, kHeadBytes));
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
