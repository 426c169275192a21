/*
 * Records, per thread, why the last picture open failed: a code, a detail text and a user sentence
 * built from both, all in fixed buffers so that recording never allocates. setOpenError stores the
 * code and detail, then composes the sentence. setOpenErrorIfNone keeps an earlier reason.
 * acceptPictureSize and setOpenErrorForPath pick the code and detail from a picture size or from
 * the file's state. The readers return pointers into this thread's buffers, and openFailureAlert
 * puts a first line before the sentence.
 */
#include "openerror.h"

#include "imageformat.h"

#include "imagecheck.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fixed buffers: recording a reason must work when memory has run out.
struct OpenFailure {
    OpenError code = OpenError::NoError;
    char detail[208] = "";
    char sentence[400] = "";
};

// One record per thread, so opens on different threads never overwrite each other's reason.
thread_local OpenFailure lastFailure;

// The sentence depends on the code, and the detail is joined by ": " or a space only when it is
// not empty. For example, Unreadable with "it is a folder" gives "The file cannot be read: it is a
// folder." snprintf cuts anything longer than the buffer.
void compose(OpenFailure& f) {
    const char* d = f.detail;
    char* s = f.sentence;
    const size_t n = sizeof f.sentence;
    switch (f.code) {
    case OpenError::NoError:
        s[0] = '\0';
        break;
    case OpenError::Unreadable:
        snprintf(s, n, "The file cannot be read%s%s.", d[0] ? ": " : "", d);
        break;
    case OpenError::NotAPicture: {
        char formats[120];
        // The joining word of the format list depends on whether the detail names a format.
        readableFormatNames(formats, sizeof formats, d[0] ? " and " : " or ");
        if (d[0])
            snprintf(s, n, "It is a %s picture, which the editor does not read (it reads %s).", d, formats);
        else
            snprintf(s, n, "It is not a picture the editor reads (%s).", formats);
        break;
    }
    case OpenError::Damaged:
        snprintf(s, n, "The file is damaged or cut short%s%s.", d[0] ? " " : "", d);
        break;
    case OpenError::TooLarge:
        snprintf(s, n, "The picture is larger than the editor's limit%s%s.", d[0] ? ": " : "", d);
        break;
    case OpenError::Unsupported:
        snprintf(s, n, "The picture is stored in a way the editor cannot read%s%s.", d[0] ? ": " : "", d);
        break;
    case OpenError::OutOfMemory:
        snprintf(s, n, "There is not enough memory to open the picture%s%s.", d[0] ? " " : "", d);
        break;
    case OpenError::Cancelled:
        snprintf(s, n, "The file was not opened: the load was cancelled.");
        break;
    }
}

} // namespace

OpenError lastOpenErrorCode() {
    return lastFailure.code;
}
const char* lastOpenErrorDetail() {
    return lastFailure.detail;
}
const char* lastOpenError() {
    return lastFailure.sentence;
}

void setOpenError(OpenError error, const char* detail) {
    OpenFailure& f = lastFailure;
    f.code = error;
    // The detail is kept only for a real error with a non-null text, and "%s" cuts it to 207
    // characters.
    snprintf(f.detail, sizeof f.detail, "%s", error != OpenError::NoError && detail ? detail : "");
    compose(f);
}

void setOpenErrorIfNone(OpenError error, const char* detail) {
    if (lastFailure.code == OpenError::NoError)
        setOpenError(error, detail);
}

bool acceptPictureSize(uint64_t width, uint64_t height) {
    if (pixelCountAcceptable(width, height))
        return true;
    char text[160];
    // A side of 0 means the header is wrong, so it counts as damage rather than as a picture too
    // large.
    if (width == 0 || height == 0) {
        snprintf(text, sizeof text, "in its header (a picture %" PRIu64 " x %" PRIu64 " pixels)", width,
                 height);
        setOpenError(OpenError::Damaged, text);
    } else {
        snprintf(text, sizeof text, "%" PRIu64 " x %" PRIu64 " pixels, above %lld million pixels", width,
                 height, kMaxImagePixels / 1000000);
        setOpenError(OpenError::TooLarge, text);
    }
    return false;
}

void setOpenErrorForPath(const char* path) {
    struct stat st;
    // 0 means stat and access found a readable regular file, which leads to the sentence with no
    // detail. -1 marks a file that is not regular, and it is no errno value.
    int error = 0;
    if (path == nullptr || path[0] == '\0')
        error = ENOENT;
    else if (stat(path, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (!S_ISREG(st.st_mode))
        error = -1;
    else if (access(path, R_OK) != 0)
        error = errno;
    switch (error) {
    case -1:
        setOpenError(OpenError::Unreadable, "it is not a regular file");
        break;
    case EISDIR:
        setOpenError(OpenError::Unreadable, "it is a folder");
        break;
    case ENOENT:
    case ENOTDIR:
        setOpenError(OpenError::Unreadable, "it does not exist");
        break;
    case EACCES:
    case EPERM:
        setOpenError(OpenError::Unreadable, "you are not allowed to read it");
        break;
    case ENAMETOOLONG:
        setOpenError(OpenError::Unreadable, "its name is too long");
        break;
    case 0:
        setOpenError(OpenError::Unreadable);
        break;
    default:
        setOpenError(OpenError::Unreadable, strerror(error));
        break;
    }
}

std::string openFailureAlert(const char* firstLine) {
    std::string text = firstLine ? firstLine : "";
    // An empty sentence means NoError, so the alert is then the first line alone.
    if (lastOpenError()[0] != '\0') {
        text += "\n";
        text += lastOpenError();
    }
    return text;
}
