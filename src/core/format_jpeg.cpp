// JPEG: read by libjpeg (decoders.h), turned upright by its EXIF
// orientation; written by libjpeg at the document's quality, with EXIF,
// colour profile and XMP.
#include "fichier.h"
#include "formatheaders.h"
#include "imageformat.h"
#include "metadata.h"
#include "thumbnail.h"

#include "decoders.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kHeadBytes = 64;

bool isJpeg(const unsigned char* h, size_t n) {
    if (n < 3 || h[0] != 0xFF || h[1] != 0xD8 || h[2] != 0xFF)
        return false;
    if (n >= kHeadBytes)
        return true;
    // The first marker segment after the start of the picture, complete.
    return n >= 6 && h[3] != 0x00 && h[3] != 0xFF && 4 + be16(h + 4) <= n;
}

bool isFrameMarker(unsigned marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Skips stray bytes from `at` to the next 0xFF. False when the file ends
// first; `skipped` counts what was passed over.
bool skipToMarker(const ByteSource& in, uint64_t& at, uint64_t& skipped) {
    unsigned char piece[4096];
    while (at < in.size()) {
        const size_t n = size_t(std::min<uint64_t>(sizeof piece, in.size() - at));
        if (!in.read(at, piece, n))
            return false;
        const void* hit = std::memchr(piece, 0xFF, n);
        if (hit) {
            const size_t k = size_t(static_cast<const unsigned char*>(hit) - piece);
            at += k;
            skipped += k;
            return true;
        }
        at += n;
        skipped += n;
    }
    return false;
}

bool readJpegSize(const ByteSource& in, PictureHeader* out) {
    JpegFrame frame;
    if (findJpegFrame(in, &frame) != HeaderParse::Ok)
        return false;
    int orientation = 1;
    if (frame.exifSize > 0) {
        std::vector<unsigned char> exif;
        try {
            exif.resize(size_t(frame.exifSize));
            if (in.read(frame.exifAt, exif.data(), exif.size()))
                orientation = exifOrientation(exif.data(), exif.size());
        } catch (const std::bad_alloc&) {
        }
    }
    out->width = frame.width;
    out->height = frame.height;
    out->orientation = orientation;
    return true;
}

int writeJpeg(const char* path, ImageData* image, int quality, const ImageMetadata* metadata) {
    return savingJPEG(path, image, quality, metadata);
}

} // namespace

HeaderParse findJpegFrame(const ByteSource& in, JpegFrame* out) {
    unsigned char m[9];
    if (!in.read(0, m, 2) || m[0] != 0xFF || m[1] != 0xD8)
        return HeaderParse::NotThisFormat;
    constexpr uint64_t kMaxStray = uint64_t(1) << 20;
    uint64_t at = 2, stray = 0, exifAt = 0, exifSize = 0;
    for (int segments = 0; segments < 4096; ++segments) {
        if (!in.read(at, m, 2))
            return HeaderParse::Short;
        if (m[0] != 0xFF || m[1] == 0x00) {
            // Stray bytes, or a stuffed zero outside any scan: skipped.
            at += m[0] == 0xFF ? 2 : 0;
            stray += m[0] == 0xFF ? 2 : 0;
            if (!skipToMarker(in, at, stray))
                return HeaderParse::Short;
            if (stray > kMaxStray)
                return HeaderParse::Unknown;
            continue;
        }
        const unsigned marker = m[1];
        if (marker == 0xFF) { // a fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no segment
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9 || marker == 0xD8)
            return HeaderParse::Damaged;
        if (!in.read(at + 2, m, 2))
            return HeaderParse::Short;
        const uint32_t length = be16(m);
        if (length < 2)
            return HeaderParse::Damaged;
        if (isFrameMarker(marker)) {
            if (!in.read(at + 4, m, 5))
                return HeaderParse::Short;
            out->height = be16(m + 1);
            out->width = be16(m + 3);
            out->arithmetic = marker >= 0xC9;
            out->exifAt = exifAt;
            out->exifSize = exifSize;
            out->strayBytes = stray > 0;
            return HeaderParse::Ok;
        }
        if (marker == 0xE1 && exifSize == 0 && length >= 2 + 6 && in.read(at + 4, m, 6) &&
            std::memcmp(m, "Exif\0\0", 6) == 0 && at + 2 + length <= in.size()) {
            exifAt = at + 4;
            exifSize = length - 2;
        }
        at += 2 + length;
    }
    return HeaderParse::Unknown;
}

extern const ImageFormat kJpegFormat = {
    "JPEG",
    loadingJPEG,
    0,
    3,
    isJpeg,
    decodeJpeg,
    writeJpeg,
    true,
    {".jpg", ".jpeg", nullptr},
    readJpegSize,
    checkJpegData,
    checkJpegHeader,
    loadJpegThumbnailSource,
    readJpegMetadataFile,
    readJpegMetadata,
    MetadataKept::Profile,
    true,
    "image/jpeg",
    false,
};
