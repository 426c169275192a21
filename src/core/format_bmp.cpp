// BMP: Windows and OS/2 bitmaps. Read by our own decoder (decoders.h),
// written as 24-bit uncompressed files (encoders.h).
#include "fichier.h"
#include "formatheaders.h"
#include "imageformat.h"
#include "metadata.h"

#include "decoders.h"

#include <algorithm>

namespace {

constexpr size_t kHeadBytes = 64;

bool isBmp(const unsigned char* h, size_t n) {
    if (n < 2 || h[0] != 'B' || h[1] != 'M')
        return false;
    if (n >= kHeadBytes)
        return true;
    // File header, then the information header, whose first field is its size.
    return n >= 18 && le32(h + 14) >= 12 && 14 + uint64_t(le32(h + 14)) <= n;
}

// The largest information header (version 5) with the file header.
constexpr size_t kLongestHeader = 14 + 124;

bool readBmpSize(const ByteSource& in, PictureHeader* out) {
    unsigned char h[kLongestHeader];
    const size_t n = size_t(std::min<uint64_t>(in.size(), sizeof h));
    BmpHeader b;
    if (!in.read(0, h, n) || parseBmpHeader(h, n, &b) != HeaderParse::Ok)
        return false;
    out->width = b.width < 0 ? 0 : uint64_t(b.width);
    out->height = uint64_t(b.height);
    out->orientation = 1;
    return true;
}

int writeBmp(const char* path, ImageData* image, int, const ImageMetadata* metadata) {
    return savingBMP(path, image, metadata);
}

} // namespace

HeaderParse parseBmpHeader(const unsigned char* h, size_t length, BmpHeader* b) {
    if (h == nullptr || length < 2 || h[0] != 'B' || h[1] != 'M')
        return HeaderParse::NotThisFormat;
    if (length < 14 + 12)
        return HeaderParse::Short;
    const uint32_t infoSize = le32(h + 14);
    if (infoSize != 12 && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 &&
        infoSize != 124)
        return HeaderParse::Damaged;
    if (length < 14 + uint64_t(infoSize))
        return HeaderParse::Short;
    b->offBits = le32(h + 10);
    b->infoSize = infoSize;
    b->compression = 0;
    b->colours = 0;
    if (infoSize == 12) {
        b->width = le16(h + 18);
        b->height = le16(h + 20);
        b->depth = le16(h + 24);
    } else {
        b->width = int32_t(le32(h + 18));
        b->height = int32_t(le32(h + 22));
        b->depth = le16(h + 28);
        b->compression = le32(h + 30);
        b->colours = le32(h + 46);
    }
    b->topDown = b->height < 0;
    if (b->topDown)
        b->height = -b->height;
    return HeaderParse::Ok;
}

extern const ImageFormat kBmpFormat = {
    "BMP",
    loadingBMP,
    0,
    0,
    isBmp,
    decodeBmp,
    writeBmp,
    false,
    {".bmp", nullptr},
    readBmpSize,
    checkBmpData,
    checkBmpHeader,
    nullptr,
    readBmpMetadata,
    nullptr,
    MetadataKept::Resolution,
    false,
    "image/bmp",
    false,
};
