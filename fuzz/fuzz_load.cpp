// libFuzzer target over one format's decoding: the format's decoder from the
// format table runs on the bytes, then the decoding from memory that
// recognises the format itself, as a paste does. The file loaders read the
// whole file and call the same decoders. For JPEG and PNG the metadata
// readers run too, and the EXIF found is rewritten as a save would. Built once per format with FUZZ_PNG,
// FUZZ_JPEG, FUZZ_BMP or FUZZ_TIFF defined.
#include "fichier.h"
#include "metadata.h"

#include <cstdint>
#include <cstdlib>

#if defined(FUZZ_PNG)
static const char* const kType = "PNG";
#elif defined(FUZZ_JPEG)
static const char* const kType = "JPEG";
#elif defined(FUZZ_BMP)
static const char* const kType = "BMP";
#else
static const char* const kType = "TIFF";
#endif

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The format's decoder on every input, whatever its header says.
    const ImageFormat* format = findImageFormat(kType);
    unsigned char sentinel = 0;
    ImageData img{-7, -9, &sentinel};
    if (format->decode(data, size, img)) {
        checkPicture(img);
        delete[] img.pixels;
    } else if (img.width != -7 || img.height != -9 || img.pixels != &sentinel) {
        abort(); // a failed decoding touched the destination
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
#if defined(FUZZ_JPEG) || defined(FUZZ_PNG)
    ImageMetadata m;
#if defined(FUZZ_JPEG)
    readJpegMetadata(data, size, &m);
#else
    readPngMetadata(data, size, &m);
#endif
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
#endif
    return 0;
}
