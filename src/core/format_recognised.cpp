// Formats the editor recognises, to tell the user what a file is, but does
// not read: GIF and the netpbm family (PPM, PGM, PBM).
#include "imageformat.h"

#include <cctype>
#include <cstring>

namespace {

constexpr size_t kHeadBytes = 64;

bool isGif(const unsigned char* h, size_t n) {
    if (n < 6 || (std::memcmp(h, "GIF87a", 6) != 0 && std::memcmp(h, "GIF89a", 6) != 0))
        return false;
    return n >= kHeadBytes || n >= 6 + 7; // signature and screen descriptor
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
    if (n < 2 || h[0] != 'P' || h[1] == 0 || std::strchr(kinds, h[1]) == nullptr)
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

// A row with a name, a signature and a media type only.
constexpr ImageFormat recognised(const char* name, bool (*signature)(const unsigned char*, size_t),
                                 const char* mimeType) {
    return {name,    nullptr, 0,       -1,      signature, nullptr, nullptr, false, {nullptr},
            nullptr, nullptr, nullptr, nullptr, nullptr,   nullptr, MetadataKept::Resolution, false, mimeType, false, nullptr};
}

} // namespace

extern const ImageFormat kGifFormat = recognised("GIF", isGif, "image/gif");
extern const ImageFormat kPpmFormat = recognised("PPM", isPpm, "image/x-portable-pixmap");
extern const ImageFormat kPgmFormat = recognised("PGM", isPgm, "image/x-portable-graymap");
extern const ImageFormat kPbmFormat = recognised("PBM", isPbm, "image/x-portable-bitmap");
