// PNG: read by libpng or, for plain 8-bit RGB, by the quick inflater
// (decoders.h, pnginflate.h); written 8-bit RGB by our own encoder
// (encoders.h), with its metadata chunks.
#include "fichier.h"
#include "formatheaders.h"
#include "imageformat.h"
#include "metadata.h"

#include "decoders.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kHeadBytes = 64;
// Signature, IHDR's length and type, and its 13 bytes of data.
constexpr size_t kHeaderBytes = 8 + 8 + 13;

bool isPng(const unsigned char* h, size_t n) {
    if (n < 4 || std::memcmp(h, kPngSignature, 4) != 0)
        return false;
    if (n >= kHeadBytes)
        return true;
    // Signature and the whole IHDR chunk with its checksum.
    PngHeader header;
    return n >= kHeaderBytes + 4 && parsePngHeader(h, n, &header) == HeaderParse::Ok;
}

bool readPngSize(const ByteSource& in, PictureHeader* out) {
    unsigned char h[kHeaderBytes];
    PngHeader png;
    if (!in.read(0, h, sizeof h) || parsePngHeader(h, sizeof h, &png) != HeaderParse::Ok)
        return false;
    out->width = png.width;
    out->height = png.height;
    out->orientation = 1; // an eXIf orientation is not applied
    return true;
}

int writePng(const char* path, ImageData* image, int, const ImageMetadata* metadata) {
    return savingPNG(path, image, metadata);
}

} // namespace

HeaderParse parsePngHeader(const unsigned char* h, size_t length, PngHeader* out) {
    if (h == nullptr || length < sizeof kPngSignature || std::memcmp(h, kPngSignature, 8) != 0)
        return HeaderParse::NotThisFormat;
    if (length < kHeaderBytes)
        return HeaderParse::Short;
    if (be32(h + 8) != 13 || std::memcmp(h + 12, "IHDR", 4) != 0)
        return HeaderParse::Damaged;
    out->width = be32(h + 16);
    out->height = be32(h + 20);
    out->bitDepth = h[24];
    out->colourType = h[25];
    out->interlace = h[28];
    return HeaderParse::Ok;
}

extern const ImageFormat kPngFormat = {
    "PNG",
    loadingPNG,
    0,
    2,
    isPng,
    decodePng,
    writePng,
    false,
    {".png", nullptr},
    readPngSize,
    checkPngData,
    checkPngHeader,
    nullptr,
    readPngMetadataFile,
    readPngMetadata,
    MetadataKept::Profile,
    false,
    "image/png",
    true,
};
