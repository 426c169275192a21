// libFuzzer target over the formats' decoding, read from the format
// registry: every format's decoder from memory runs on the bytes (whatever
// their header says), then the decoding from memory that recognises the
// format itself, as a paste does. The file loaders read the whole file and
// call the same decoders. A format that reads its metadata from memory
// reads it too, and the EXIF found is rewritten as a save would.
// VELMORA_FUZZ_FORMAT=PNG (a type name) limits the decoders to one format.
#include "fichier.h"
#include "imageformat.h"
#include "metadata.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// A decoded picture must be whole: every pixel is read, so that the
// sanitizers see a buffer shorter than its size says. Alpha may be anything
// (pictures keep their transparency).
static void checkPicture(const ImageData& img) {
    if (img.width <= 0 || img.height <= 0 || img.pixels == nullptr)
        abort();
    const size_t n = size_t(img.width) * size_t(img.height);
    unsigned seen = 0;
    for (size_t i = 0; i < n; ++i)
        seen |= img.pixels[i * 4 + 3];
    volatile unsigned sink = seen;
    (void)sink;
}

static bool chosen(const ImageFormat* format) {
    static const char* const only = getenv("VELMORA_FUZZ_FORMAT");
    return only == nullptr || *only == '\0' || strcmp(only, format->name) == 0;
}

static void checkMetadata(const ImageMetadata& m) {
    size_t texts = 0;
    for (const PngChunk& c : m.pngTexts)
        texts += c.data.size();
    if (m.icc.size() > kMaxIccBytes || m.exif.size() > kMaxExifBytes || texts > kMaxTextBytes)
        abort();
    const int orientation = exifOrientation(m.exif.data(), m.exif.size());
    if (orientation < 1 || orientation > 8)
        abort();
    if (exifForSaving(m.exif, 3, 2).size() > kMaxExifBytes)
        abort();
    pngMetadataChunks(m);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char sentinel = 0;
    for (const ImageFormat* format : imageFormats()) {
        if (!format->decode || !chosen(format))
            continue;
        ImageData img{-7, -9, &sentinel};
        if (format->decode(data, size, img)) {
            checkPicture(img);
            delete[] img.pixels;
        } else if (img.width != -7 || img.height != -9 || img.pixels != &sentinel) {
            abort(); // a failed decoding touched the destination
        }
        if (format->readMetadataFromMemory) {
            ImageMetadata m;
            format->readMetadataFromMemory(data, size, &m);
            checkMetadata(m);
        }
    }
    // And with the format recognised from the bytes, as a paste does.
    const ImageFormat* found = nullptr;
    ImageData any{-7, -9, &sentinel};
    if (loadImageMemory(data, size, &any, &found)) {
        if (found == nullptr)
            abort();
        checkPicture(any);
        delete[] any.pixels;
    } else if (any.width != -7 || any.height != -9 || any.pixels != &sentinel || found != nullptr) {
        abort();
    }
    return 0;
}
