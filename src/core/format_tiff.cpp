// TIFF: read through libtiff, piece by piece from the file (decoders.h);
// written 8-bit RGB by libtiff with the colour profile and description tags.
#include "fichier.h"
#include "formatheaders.h"
#include "imageformat.h"
#include "metadata.h"

#include "decoders.h"

namespace {

constexpr size_t kHeadBytes = 64;

uint32_t u16(const unsigned char* p, bool little) {
    return little ? le16(p) : be16(p);
}
uint32_t u32(const unsigned char* p, bool little) {
    return little ? le32(p) : be32(p);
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
    const uint64_t ifd = u32(h + 4, little);
    if (ifd < 8 || ifd + 2 > n)
        return false;
    const uint64_t entries = u16(h + ifd, little);
    return ifd + 2 + entries * 12 + 4 <= n;
}

bool readTiffSize(const ByteSource& in, PictureHeader* out) {
    TiffHeader t;
    if (parseTiffHeader(in, &t) != HeaderParse::Ok)
        return false;
    out->width = t.width;
    out->height = t.height;
    out->orientation = t.orientation;
    return true;
}

int writeTiff(const char* path, ImageData* image, int, const ImageMetadata* metadata) {
    return savingTIFF(path, image, metadata);
}

} // namespace

HeaderParse parseTiffHeader(const ByteSource& in, TiffHeader* out) {
    unsigned char b[12];
    if (!in.read(0, b, 4) || !((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M')))
        return HeaderParse::NotThisFormat;
    const bool little = b[0] == 'I';
    if (u16(b + 2, little) != 42)
        return HeaderParse::NotThisFormat; // BigTIFF and others
    if (!in.read(4, b, 4))
        return HeaderParse::Short;
    const uint64_t dir = u32(b, little);
    if (!in.read(dir, b, 2))
        return HeaderParse::Short;
    const unsigned count = u16(b, little);
    bool haveWidth = false, haveHeight = false;
    int orientation = 1;
    for (unsigned i = 0; i < count; ++i) {
        if (!in.read(dir + 2 + 12 * uint64_t(i), b, 12)) {
            if (haveWidth && haveHeight)
                break; // the size is known; the rest of a cut directory is the decoder's concern
            return HeaderParse::Short;
        }
        const unsigned tag = u16(b, little), type = u16(b + 2, little);
        if (tag != 256 && tag != 257 && tag != 274)
            continue;
        if (type != 3 && type != 4) {
            if (tag == 274)
                continue; // an orientation nobody can read counts as none
            return HeaderParse::Damaged;
        }
        const uint64_t v = type == 3 ? u16(b + 8, little) : u32(b + 8, little);
        if (tag == 256) {
            out->width = v;
            haveWidth = true;
        } else if (tag == 257) {
            out->height = v;
            haveHeight = true;
        } else {
            orientation = v >= 1 && v <= 8 ? int(v) : 1;
        }
    }
    if (!haveWidth || !haveHeight)
        return HeaderParse::Damaged;
    out->littleEndian = little;
    out->orientation = orientation;
    return HeaderParse::Ok;
}

extern const ImageFormat kTiffFormat = {
    "TIFF",
    loadingTIFF,
    1,
    1,
    isTiff,
    decodeTiff,
    writeTiff,
    false,
    {".tif", ".tiff", nullptr},
    readTiffSize,
    nullptr,
    nullptr,
    nullptr,
    readTiffMetadata,
    nullptr,
    MetadataKept::Profile,
    false,
    "image/tiff",
    true,
};
