// PNG: read by libpng or, for plain 8-bit RGB, by the quick inflater
// (decoders.h, pnginflate.h); written as 8-bit RGB, or RGBA for a picture
// with see-through pixels, by our own encoder (encoders.h), with its
// metadata chunks.
#include "decoders.h"
#include "encoders.h"
#include "fichier.h"
#include "formatheaders.h"
#include "formatsupport.h"
#include "imagecheck.h"
#include "imagecore.h"
#include "imageformat.h"
#include "metadata.h"
#include "openerror.h"
#include "pixelbuffer.h"
#include "pnginflate.h"
#include "progress.h"
#include "safefile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <png.h>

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

// ---------------------------------------------------------------------------
// Reading

// The colour profile of a PNG held in memory (empty when none).
std::vector<unsigned char> pngProfile(const unsigned char* data, size_t size) {
    ImageMetadata m;
    readPngMetadata(data, size, &m);
    return m.icc;
}

struct PngInput {
    const unsigned char* data;
    size_t size;
    size_t pos;
    uint64_t rowsDone = 0, rowsTotal = 0; // rows of all passes, for progress
    bool grey = false;                    // stored as grey, with or without alpha
};

void pngRead(png_structp png, png_bytep out, size_t n) {
    PngInput* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (n > in->size - in->pos)
        png_error(png, "truncated");
    memcpy(out, in->data + in->pos, n);
    in->pos += n;
}

// After each row (of each pass): progress, and the way out when cancelled.
void pngRowDone(png_structp png, png_uint_32, int) {
    PngInput* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (!progressStep(++in->rowsDone, in->rowsTotal))
        png_error(png, "cancelled");
}

void pngFail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void pngQuiet(png_structp, png_const_charp) {}

// Reads the header and sets up the transforms to 8-bit RGBA.
// Only plain data here: libpng may jump out of it.
bool pngStart(png_structp png, png_infop info, PngInput* in, png_uint_32* width, png_uint_32* height) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, in, pngRead);
    // libpng's own limits (a million rows or columns by default) give way
    // to the editor's, which the check has applied already: a 1 x 200,000,000
    // strip is a picture like any other.
    png_set_user_limits(png, png_uint_32(kMaxImagePixels), png_uint_32(kMaxImagePixels));
    png_read_info(png, info);
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    in->grey = !(colourType & PNG_COLOR_MASK_COLOR);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (bitDepth == 16)
        png_set_strip_16(png);
    // Transparency is kept: an alpha channel as it is, a transparency chunk
    // (transparent palette entries, or one grey level or colour) as alpha.
    // A picture without either gets alpha 255.
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (!(colourType & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_set_read_status_fn(png, pngRowDone);
    png_read_update_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    // Rows of an interlaced picture come pass by pass; a pass without
    // pixels in a row or column is skipped.
    in->rowsTotal = *height;
    if (passes > 1) {
        in->rowsTotal = 0;
        for (int pass = 0; pass < 7; ++pass)
            if (PNG_PASS_COLS(*width, pass) > 0)
                in->rowsTotal += PNG_PASS_ROWS(*height, pass);
    }
    return png_get_rowbytes(png, info) == size_t(*width) * 4 && png_get_channels(png, info) == 4;
}

bool pngRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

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

// ---------------------------------------------------------------------------
// Reading and writing

bool decodePng(const unsigned char* data, size_t size, ImageData& out) {
    setOpenError(OpenError::NoError);
    if (!checkPngData(data, size))
        return false;
    if (decodePngQuickly(data, size, out))
        return true;
    if (progressCancelled())
        return false;
    try {
        PngReader r;
        r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
        if (r.png == nullptr)
            return false;
        r.info = png_create_info_struct(r.png);
        if (r.info == nullptr)
            return false;
        PngInput in{data, size, 0};
        png_uint_32 width = 0, height = 0;
        if (!pngStart(r.png, r.info, &in, &width, &height)) {
            setOpenError(OpenError::Damaged, "in its header");
            return false;
        }
        if (!acceptPictureSize(width, height))
            return false;
        Pixels pixels(newPixelBuffer(width, height));
        if (!pixels)
            return false;
        std::vector<png_bytep> rows(height);
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = pixels.get() + size_t(y) * width * 4;
        if (!pngRows(r.png, rows.data())) {
            setOpenError(OpenError::Damaged, "in its pixel data");
            return false;
        }
        if (in.grey)
            applyGreyProfile(pngProfile(data, size), pixels.get(), size_t(width) * height);
        handOver(pixels, width, height, out);
        return true;
    } catch (const std::bad_alloc&) {
        setOpenError(OpenError::OutOfMemory);
        return false;
    }
}

int loadingPNG(const char* path, ImageData& data) {
    return loadFile(path, data, checkPngHeader, decodePng) ? 0 : 1;
}
int loadingPNG(const char* path, ImageData* data) {
    return data ? loadingPNG(path, *data) : 1;
}
int savingPNG(const char* path, ImageData* image) {
    return savingPNG(path, image, nullptr);
}

int savingPNG(const char* path, ImageData* image, const ImageMetadata* metadata) {
    if (!writable(path, image))
        return -1;
    SafeFile file(path);
    if (!file.create())
        return -1;
    FILE* out = file.stream();
    if (out == nullptr)
        return -1;
    // A picture with transparency is written with its alpha; an opaque one
    // as RGB.
    PixelRows rows = rowsOf(image);
    rows.alpha = hasTransparency(image->pixels, size_t(image->width) * size_t(image->height));
    PngEncoder encoder(rows);
    if (metadata)
        for (const PngChunk& chunk : pngMetadataChunks(*metadata))
            encoder.addChunk(chunk.type, chunk.data);
    if (!encoder.writeAll(streamSink(out))) {
        if (progressCancelled())
            return -1;
        printf("Erreur\n");
        fflush(stdout);
        return -1;
    }
    return file.commit() ? 1 : -1;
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
    nullptr,
};
