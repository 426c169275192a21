// TIFF: read through libtiff, piece by piece from the file or from memory
// (decoders.h); written by libtiff as 8-bit RGB, or RGBA for a picture with
// see-through pixels, with the colour profile and description tags.
#include "decoders.h"
#include "fichier.h"
#include "formatheaders.h"
#include "formatsupport.h"
#include "imagecheck.h"
#include "imagecore.h"
#include "imageformat.h"
#include "metadata.h"
#include "openerror.h"
#include "pixelbuffer.h"
#include "progress.h"
#include "safefile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <tiffio.h>
#include <unistd.h>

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

// ---------------------------------------------------------------------------
// Reading

// libtiff's largest single buffer while reading (strips, tiles, tag arrays).
// Far above what a picture within kMaxImagePixels needs per strip in practice,
// far below what a hostile header could ask for.
constexpr tmsize_t kTiffMaxSingleAlloc = tmsize_t(1) << 30;
// The largest strip our own reader decodes whole.
constexpr uint64_t kTiffMaxStripBuffer = uint64_t(64) << 20;

// libtiff's messages go nowhere; they are counted instead. An error is a
// failure. Most warnings are notices about a valid file (an old-style LZW or
// JPEG coding, an unknown tag, a missing tag libtiff gives its default),
// but a few say that data was missing or thrown away and that libtiff filled
// the gap with what it had: such a picture is refused.
struct TiffMessages {
    int errors = 0;
    bool damagedData = false; // lost or guessed data
};

// Whether a warning of libtiff (or of libjpeg through it) says that picture
// data was missing, cut short or thrown away.
bool tiffWarningIsDamage(const char* text) {
    static const char* const kDamage[] = {
        "ByteCounts",               // byte counts missing or wrong, guessed from the picture size
        "Premature",                // data ends early (libjpeg, fax: "Premature end", "Premature EOF/EOL")
        "Corrupt",                  // libjpeg: "Corrupt JPEG data: ..." (bad codes, lost markers)
        "Not enough data",          // a strip shorter than its rows
        "Discarding",               // PackBits data running past its row
        "Line length mismatch",     // a fax row of the wrong length
        "Inconsistent progression", // libjpeg: a scan refining what no scan coded
        "Invalid SOS",              // libjpeg: a sequential file with broken scan parameters
        "too many scanlines",       // libjpeg: more rows asked than the data held
        "Read error",
        "truncated", // "stream is truncated or corrupt"
    };
    for (const char* d : kDamage)
        if (strstr(text, d) != nullptr)
            return true;
    return false;
}

int tiffError(TIFF*, void* user, const char*, const char*, va_list) {
    ++static_cast<TiffMessages*>(user)->errors;
    return 1;
}
int tiffWarning(TIFF*, void* user, const char*, const char* format, va_list args) {
    TiffMessages* m = static_cast<TiffMessages*>(user);
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    if (tiffWarningIsDamage(text))
        m->damagedData = true;
    return 1;
}

struct TiffMemory {
    const unsigned char* data;
    uint64_t size;
    uint64_t pos;
};

tmsize_t tiffMemRead(thandle_t h, void* buf, tmsize_t n) {
    TiffMemory* m = static_cast<TiffMemory*>(h);
    if (n <= 0 || m->pos >= m->size)
        return 0;
    const uint64_t count = std::min<uint64_t>(uint64_t(n), m->size - m->pos);
    memcpy(buf, m->data + m->pos, size_t(count));
    m->pos += count;
    return tmsize_t(count);
}
tmsize_t tiffMemWrite(thandle_t, void*, tmsize_t) {
    return -1;
}
toff_t tiffMemSeek(thandle_t h, toff_t off, int whence) {
    TiffMemory* m = static_cast<TiffMemory*>(h);
    uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->size;
    const int64_t delta = int64_t(off);
    if ((delta < 0 && uint64_t(-delta) > base) || whence < SEEK_SET || whence > SEEK_END)
        return toff_t(-1);
    m->pos = base + uint64_t(delta);
    return m->pos;
}
int tiffMemClose(thandle_t) {
    return 0;
}
toff_t tiffMemSize(thandle_t h) {
    return static_cast<TiffMemory*>(h)->size;
}
int tiffMemMap(thandle_t h, void** base, toff_t* size) {
    TiffMemory* m = static_cast<TiffMemory*>(h);
    *base = const_cast<unsigned char*>(m->data);
    *size = m->size;
    return 1;
}
void tiffMemUnmap(thandle_t, void*, toff_t) {}

using TiffOptions = std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)>;
using TiffFile = std::unique_ptr<TIFF, void (*)(TIFF*)>;

TiffOptions tiffOptions(TiffMessages* messages) {
    TiffOptions options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (options) {
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kTiffMaxSingleAlloc);
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiffError, messages);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiffWarning, messages);
    }
    return options;
}

// Whether the strips or tiles stored in the file could decode to the picture
// its header declares, for the codings whose expansion has a ceiling: plain
// data is as long as the picture, PackBits repeats a byte at most 128 times
// for 2 bytes, an LZW code of 9 to 12 bits stands for at most 5120 bytes
// (libtiff's table size), deflate expands at most about 1032 times. Checked
// before the picture is allocated, so that a few bytes of damaged data cannot
// cost a picture's worth of memory before libtiff finds them short. Other
// codings (fax, JPEG, zstd, ...) can code a flat page of any size in a few
// bytes; their damaged data is caught while decoding. A coding libtiff cannot
// decode is refused here too.
bool tiffDataPlausible(TIFF* tif, uint32_t height) {
    uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsCODECConfigured(compression)) // nothing could decode it
        return refuseLayout("TIFF coding", compression, "(unknown to the editor)");
    uint64_t ratio;
    switch (compression) {
    case COMPRESSION_NONE:
        ratio = 1;
        break;
    case COMPRESSION_PACKBITS:
        ratio = 64;
        break;
    case COMPRESSION_LZW:
        ratio = 3500;
        break;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
        ratio = 1100;
        break;
    default:
        return true;
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    const uint64_t needed = TIFFIsTiled(tif) ? uint64_t(TIFFTileSize64(tif)) * TIFFNumberOfTiles(tif)
                                             : uint64_t(TIFFScanlineSize64(tif)) * height * planes;
    // Only the bytes that lie inside the file count.
    const uint64_t fileSize = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
    uint64_t stored = 0;
    const uint32_t count = TIFFNumberOfStrips(tif); // tiles too
    for (uint32_t i = 0; i < count && stored * ratio + 65536 < needed; ++i) {
        const uint64_t offset = TIFFGetStrileOffset(tif, i), bytes = TIFFGetStrileByteCount(tif, i);
        if (offset < fileSize)
            stored += std::min(bytes, fileSize - offset);
    }
    if (stored * ratio + 65536 < needed) {
        setOpenError(OpenError::Damaged, "in its pixel data (too little of it for the picture)");
        return false;
    }
    return true;
}

// Grey or RGB in strips, rows as stored, with at most one extra sample (an
// alpha channel whose colours are not multiplied by it), in 8 or 16-bit
// integers or 32 or 64-bit floats: read strip by strip and converted to RGBA
// here, colours and alpha as they are in the file. Colours multiplied by
// their alpha go through libtiff's RGBA reader.
bool tiffPlainLayout(TIFF* tif, bool cmykAllowed, PixelLayout* layout, int* sampleBits, bool* cmyk) {
    uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, format = 0;
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    if (TIFFIsTiled(tif) || !TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples) ||
        !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes))
        return false;
    const bool integer = (bits == 8 || bits == 16) && format == SAMPLEFORMAT_UINT;
    const bool floating = (bits == 32 || bits == 64) && format == SAMPLEFORMAT_IEEEFP;
    if (!(integer || floating) || planar != PLANARCONFIG_CONTIG)
        return false;
    // CMYK inks, without alpha, when a profile turns them into colours.
    uint16_t inkSet = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
    *cmyk = cmykAllowed && integer && photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK &&
            samples == 4 && extraCount == 0;
    if (*cmyk) {
        *layout = kRGBA; // four samples a pixel
        *sampleBits = bits;
        return true;
    }
    const int colours = photometric == PHOTOMETRIC_MINISBLACK ? 1 : photometric == PHOTOMETRIC_RGB ? 3 : 0;
    if (colours == 0 || samples < colours || samples > colours + 1)
        return false;
    if (samples == colours + 1 &&
        (extraCount != 1 || extraTypes == nullptr || extraTypes[0] == EXTRASAMPLE_ASSOCALPHA))
        return false;
    *layout = PixelLayout(samples);
    *sampleBits = bits;
    return true;
}

// Wider samples brought down to 8 bits in place, at the start of the strip:
// 16-bit values rounded, floats read as 0.0 for black to 1.0 for full and
// clamped (NaN as 0).
void tiffNarrowSamples(unsigned char* strip, size_t count, int sampleBits) {
    if (sampleBits == 16) {
        for (size_t i = 0; i < count; ++i) {
            uint16_t v;
            memcpy(&v, strip + i * 2, 2);
            strip[i] = static_cast<unsigned char>((uint32_t(v) * 255 + 32767) / 65535);
        }
    } else if (sampleBits == 32) {
        for (size_t i = 0; i < count; ++i) {
            float v;
            memcpy(&v, strip + i * 4, 4);
            const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; // NaN fails v > 0
            strip[i] = static_cast<unsigned char>(c * 255.0f + 0.5f);
        }
    } else if (sampleBits == 64) {
        for (size_t i = 0; i < count; ++i) {
            double v;
            memcpy(&v, strip + i * 8, 8);
            const double c = v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;
            strip[i] = static_cast<unsigned char>(c * 255.0 + 0.5);
        }
    }
}

bool tiffReadPlain(TIFF* tif, PixelLayout layout, int sampleBits, const ProfileConverter* inks,
                   uint32_t width, uint32_t height, unsigned char* pixels) {
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::min(std::max<uint32_t>(rowsPerStrip, 1), height);
    const size_t rowSamples = size_t(width) * layout;
    const size_t rowBytes = rowSamples * size_t(sampleBits / 8);
    if (TIFFScanlineSize64(tif) != rowBytes || rowBytes > uint64_t(kTiffMaxSingleAlloc))
        return false;
    // One strip may hold the whole picture, at up to 16 bytes a pixel: a
    // large strip is read a row at a time rather than into a buffer of its
    // size (a few bytes of header could otherwise ask for gigabytes).
    const bool byRow = rowBytes * rowsPerStrip > kTiffMaxStripBuffer;
    if (byRow)
        rowsPerStrip = 1;
    std::unique_ptr<unsigned char[]> strip(new (std::nothrow) unsigned char[rowBytes * rowsPerStrip]);
    if (!strip)
        return false;
    for (uint32_t y = 0; y < height; y += rowsPerStrip) {
        const uint32_t rows = std::min(rowsPerStrip, height - y);
        const tmsize_t want = tmsize_t(rowBytes * rows);
        if (byRow ? TIFFReadScanline(tif, strip.get(), y, 0) != 1
                  : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), strip.get(), want) != want)
            return false;
        tiffNarrowSamples(strip.get(), rowSamples * rows, sampleBits);
        if (inks)
            inks->convert(strip.get(), pixels + size_t(y) * width * 4, size_t(rows) * width);
        else
            convertPixels(strip.get(), layout, pixels + size_t(y) * width * 4, kRGBA, size_t(rows) * width);
        if (!progressStep(y + rows, height))
            return false;
    }
    return true;
}

// Rows read by each call of libtiff's RGBA reader: whole strips or tiles
// adding up to about a million pixels, so that progress can be followed and
// no strip is read twice. A picture stored in another orientation than top
// row first is read in one go.
uint32_t tiffBandRows(TIFF* tif, uint32_t width, uint32_t height) {
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint32_t unit = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    const int known = TIFFIsTiled(tif) ? TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit)
                                       : TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    if (orientation != ORIENTATION_TOPLEFT || !known || unit == 0 || unit >= height)
        return height;
    const uint32_t wanted = std::max<uint32_t>(1, (uint32_t(1) << 20) / std::max<uint32_t>(width, 1));
    return std::min(height, std::max(unit, wanted / unit * unit));
}

// Everything else through libtiff's RGBA reader, straight into the picture:
// on a little-endian machine its packed words are the bytes R, G, B, A.
bool tiffReadRgba(TIFF* tif, uint32_t width, uint32_t height, unsigned char* pixels) {
    char message[1024];
    TIFFRGBAImage img;
    if (TIFFRGBAImageOK(tif, message) != 1) {
        uint16_t bits = 0, samples = 0, format = SAMPLEFORMAT_UINT;
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
        char detail[160];
        snprintf(detail, sizeof detail, "a TIFF sample layout of %u sample%s of %u bits%s", unsigned(samples),
                 samples == 1 ? "" : "s", unsigned(bits),
                 format == SAMPLEFORMAT_IEEEFP ? " in floating point"
                 : format == SAMPLEFORMAT_INT  ? " with a sign"
                                               : "");
        setOpenError(OpenError::Unsupported, detail);
        return false;
    }
    if (TIFFRGBAImageBegin(&img, tif, 1, message) != 1)
        return false;
    // Rows as stored: the picture is turned upright afterwards, as the
    // strip reader's are (libtiff's own turning leaves out the diagonals).
    img.req_orientation = img.orientation;
    // Zeroed, so that nothing uninitialised can ever reach the picture.
    const size_t count = size_t(width) * height;
    clearPixelBuffer(pixels, count * 4);
    uint32_t* raster = reinterpret_cast<uint32_t*>(pixels);
    const uint32_t band = tiffBandRows(tif, width, height);
    bool ok = true;
    for (uint32_t y = 0; ok && y < height; y += band) {
        const uint32_t rows = std::min(band, height - y);
        img.row_offset = int(y);
        ok = TIFFRGBAImageGet(&img, raster + size_t(y) * width, width, rows) == 1 &&
             progressStep(y + rows, height);
    }
    // The reader hands out colours multiplied by their alpha, whatever the
    // file holds; the picture keeps them as they are before that.
    const bool alpha = img.alpha != 0;
    TIFFRGBAImageEnd(&img);
    if (!ok)
        return false;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t w = raster[i];
        unsigned char* d = pixels + i * 4;
        const unsigned a = alpha ? TIFFGetA(w) : 255;
        d[0] = (unsigned char)TIFFGetR(w);
        d[1] = (unsigned char)TIFFGetG(w);
        d[2] = (unsigned char)TIFFGetB(w);
        d[3] = (unsigned char)a;
        if (a < 255)
            for (int c = 0; c < 3; ++c)
                d[c] = a == 0 ? 0 : (unsigned char)std::min(255u, (d[c] * 255u + a / 2) / a);
    }
    return true;
}

bool tiffDecode(TIFF* tif, TiffMessages& messages, ImageData& out) {
    uint32_t width = 0, height = 0;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1) {
        setOpenError(OpenError::Damaged, "in its header");
        return false;
    }
    if (!acceptPictureSize(width, height))
        return false;
    if (messages.damagedData) {
        setOpenError(OpenError::Damaged, "in its pixel data (its strip sizes are missing)");
        return false;
    }
    if (!tiffDataPlausible(tif, height))
        return false;
    Pixels pixels(newPixelBuffer(width, height));
    if (!pixels)
        return false;
    // The embedded profile turns CMYK inks and grey levels into sRGB.
    std::vector<unsigned char> icc;
    uint32_t iccBytes = 0;
    void* iccData = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccBytes, &iccData) == 1 && iccData &&
        iccBytes <= kMaxIccBytes)
        icc.assign(static_cast<unsigned char*>(iccData), static_cast<unsigned char*>(iccData) + iccBytes);
    const ProfileConverter inks(icc, ProfileConverter::Stored::Cmyk);
    PixelLayout layout;
    int sampleBits = 8;
    bool cmyk = false;
    const bool ok =
        tiffPlainLayout(tif, inks.usable(), &layout, &sampleBits, &cmyk)
            ? tiffReadPlain(tif, layout, sampleBits, cmyk ? &inks : nullptr, width, height, pixels.get())
            : tiffReadRgba(tif, width, height, pixels.get());
    if (!ok || messages.errors > 0 || messages.damagedData) {
        setOpenErrorIfNone(OpenError::Damaged, "in its pixel data");
        return false;
    }
    uint16_t photometric = 0, samples = 1, extraCount = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    if ((photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
        samples == 1 + extraCount)
        applyGreyProfile(icc, pixels.get(), size_t(width) * height);
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    return handOverUpright(pixels, width, height, orientation, out);
}

// ---------------------------------------------------------------------------
// Writing

// The profile, the description tags and the print resolution of a TIFF being
// written. Baseline TIFF requires a resolution: 72 pixels per inch when the
// picture states none. Metadata libtiff will not take is left out; the
// picture is saved all the same.
void setTiffMetadata(TIFF* t, const ImageMetadata* m) {
    double x, y;
    printResolution(m, kDefaultResolution, &x, &y);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(x));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(y));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (m == nullptr)
        return;
    if (iccFitsRgbFile(m->icc))
        TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(m->icc.size()), m->icc.data());
    for (const TiffTextTag& text : m->tiffTexts)
        if (isTiffTextTag(text.tag))
            TIFFSetField(t, text.tag, text.text.c_str());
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

// ---------------------------------------------------------------------------
// Reading and writing

bool decodeTiff(const unsigned char* data, size_t size, ImageData& out) {
    setOpenError(OpenError::NoError);
    if (data == nullptr || size < 8) {
        setOpenError(OpenError::Damaged, "in its header");
        return false;
    }
    try {
        TiffMessages messages;
        TiffOptions options = tiffOptions(&messages);
        if (!options)
            return false;
        TiffMemory memory{data, size, 0};
        TiffFile tif(TIFFClientOpenExt("memory", "r", &memory, tiffMemRead, tiffMemWrite, tiffMemSeek,
                                       tiffMemClose, tiffMemSize, tiffMemMap, tiffMemUnmap, options.get()),
                     TIFFClose);
        if (!tif) {
            setOpenError(OpenError::Damaged, "in its header");
            return false;
        }
        return tiffDecode(tif.get(), messages, out);
    } catch (const std::bad_alloc&) {
        setOpenError(OpenError::OutOfMemory);
        return false;
    }
}

bool decodeTiffFile(const char* path, ImageData& out) {
    setOpenError(OpenError::NoError);
    if (!isRegularFile(path, nullptr)) {
        setOpenErrorForPath(path);
        return false;
    }
    try {
        TiffMessages messages;
        TiffOptions options = tiffOptions(&messages);
        if (!options)
            return false;
        TiffFile tif(TIFFOpenExt(path, "r", options.get()), TIFFClose);
        if (!tif) {
            setOpenError(OpenError::Damaged, "in its header");
            return false;
        }
        return tiffDecode(tif.get(), messages, out);
    } catch (const std::bad_alloc&) {
        setOpenError(OpenError::OutOfMemory);
        return false;
    }
}
// libtiff reads the file piece by piece itself: a large uncompressed file is
// never held whole beside its picture.
int loadingTIFF(const char* path, ImageData& data) {
    return decodeTiffFile(path, data) ? 1 : -1;
}
int loadingTIFF(const char* path, ImageData* data) {
    return data ? loadingTIFF(path, *data) : -1;
}

int savingTIFF(const char* path, ImageData* image) {
    return savingTIFF(path, image, nullptr);
}

int savingTIFF(const char* path, ImageData* image, const ImageMetadata* metadata) {
    if (!writable(path, image))
        return -1;
    const uint32_t width = uint32_t(image->width), height = uint32_t(image->height);
    SafeFile file(path);
    if (!file.create())
        return -1;
    const int fd = file.releaseFd(); // from here on closed by TIFFClose
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFFdOpen(fd, file.tempPath(), "w"), TIFFClose);
    if (!tif) {
        close(fd);
        return -1;
    }
    TIFF* t = tif.get();
    // A picture with transparency gets a fourth sample, alpha not multiplied
    // into the colours; an opaque one is written as RGB.
    const bool alpha = hasTransparency(image->pixels, size_t(width) * height);
    const uint16_t samples = alpha ? 4 : 3;
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    if (TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width) != 1 ||
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, height) != 1 ||
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples) != 1 ||
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) != 1 ||
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) != 1 ||
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) != 1 ||
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) != 1 ||
        (alpha && TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra) != 1))
        return -1;
    setTiffMetadata(t, metadata);
    std::unique_ptr<unsigned char, void (*)(void*)> row(
        static_cast<unsigned char*>(_TIFFmalloc(tmsize_t(width) * samples)), _TIFFfree);
    if (!row)
        return -1;
    if (TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, width * samples)) != 1)
        return -1;
    // A strip holds the whole picture; libtiff would otherwise buffer all of
    // it (zeroed, then copied) before writing. A 1 MB buffer is flushed into
    // the same strip as it fills: same file, a fraction of the time.
    if (TIFFWriteBufferSetup(t, nullptr, tmsize_t(1) << 20) != 1)
        return -1;
    for (uint32_t i = 0; i < height; ++i) {
        convertPixels(image->pixels + size_t(i) * width * 4, kRGBA, row.get(), alpha ? kRGBA : kRGB, width);
        if (!progressStep(i, height) || TIFFWriteScanline(t, row.get(), i, 0) != 1)
            return -1;
    }
    // The directory is written by the flush; its failure is a failed save.
    if (TIFFFlush(t) != 1)
        return -1;
    tif.reset(); // closes the descriptor
    return file.commit() ? 1 : -1;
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
    nullptr,
};
