#include "decoders.h"

#include "imagecheck.h"
#include "jpegsupport.h"
#include "metadata.h"
#include "openerror.h"
#include "pixelbuffer.h"
#include "pnginflate.h"
#include "progress.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <png.h>
#include <tiffio.h>

namespace {

// Owns a picture buffer until it is handed to the caller.
using Pixels = std::unique_ptr<unsigned char[]>;

void handOver(Pixels& pixels, uint32_t width, uint32_t height, ImageData& out) {
    out.pixels = pixels.release();
    out.width = int(width);
    out.height = int(height);
}

// Hands over a picture decoded as stored, turned upright for a camera's
// orientation tag (1 to 8; other values mean as stored). False when there
// is no memory to turn it.
bool handOverUpright(Pixels& pixels, uint32_t width, uint32_t height, int orientation, ImageData& out) {
    ImageData picture{int(width), int(height), pixels.get()};
    if (!orientPicture(picture, orientation))
        return false;
    pixels.release();
    pixels.reset(picture.pixels);
    handOver(pixels, uint32_t(picture.width), uint32_t(picture.height), out);
    return true;
}

// A picture decoded from grey samples, turned into sRGB through the grey
// profile stored with it. Left as decoded when there is no such profile.
void applyGreyProfile(const std::vector<unsigned char>& icc, unsigned char* rgba, size_t count) {
    if (icc.empty())
        return;
    ProfileConverter grey(icc, ProfileConverter::Stored::Grey);
    if (grey.usable())
        grey.convertGreyPicture(rgba, count);
}

// The colour profiles of a PNG and a JPEG held in memory (empty when none).
std::vector<unsigned char> pngProfile(const unsigned char* data, size_t size) {
    ImageMetadata m;
    readPngMetadata(data, size, &m);
    return m.icc;
}
std::vector<unsigned char> jpegProfile(const unsigned char* data, size_t size) {
    ImageMetadata m;
    readJpegMetadata(data, size, &m);
    return m.icc;
}

uint32_t le16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// ---------------------------------------------------------------------------
// PNG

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

// ---------------------------------------------------------------------------
// JPEG

// Records a layout the editor cannot read (openerror.h) and fails.
bool refuseLayout(const char* what, long count, const char* unit) {
    char detail[120];
    snprintf(detail, sizeof detail, "%s %ld %s", what, count, unit);
    setOpenError(OpenError::Unsupported, detail);
    return false;
}

struct JpegResult {
    jpeg_progress_mgr progress{};
    int orientation = 1;                             // the camera's, from the EXIF block
    const std::vector<unsigned char>* icc = nullptr; // the embedded profile
    ProfileConverter* inkProfile = nullptr;          // CMYK to sRGB, once the inks are known
    bool grey = false;                               // stored as grey
    bool created = false;
    unsigned char* pixels = nullptr; // owned by the caller once set
    unsigned char* inks = nullptr;   // CMYK rows, owned by the caller once set
    unsigned char* strip = nullptr;  // rows of a turned picture, owned by the caller once set
    uint32_t width = 0, height = 0;  // of the upright picture
};

// CMYK as libjpeg delivers it (Adobe's inverted inks) to RGB.
void cmykToRgba(const unsigned char* s, unsigned char* d, size_t count) {
    for (size_t i = 0; i < count; ++i, s += 4, d += 4) {
        const unsigned k = s[3];
        d[0] = (unsigned char)((s[0] * k + 127) / 255);
        d[1] = (unsigned char)((s[1] * k + 127) / 255);
        d[2] = (unsigned char)((s[2] * k + 127) / 255);
        d[3] = 255;
    }
}

// libjpeg's progress monitor, called every few rows of every pass (a
// progressive file is read whole before its first row comes out). A
// cancelled decode leaves through the error trap, as damaged data does.
void jpegProgress(j_common_ptr cinfo) {
    const jpeg_progress_mgr* p = cinfo->progress;
    constexpr uint64_t kUnits = 1 << 16;
    const uint64_t inPass =
        p->pass_limit > 0 ? uint64_t(p->pass_counter) * kUnits / uint64_t(p->pass_limit) : 0;
    if (!progressStep(uint64_t(p->completed_passes) * kUnits + inPass,
                      uint64_t(std::max(p->total_passes, 1)) * kUnits))
        (*cinfo->err->error_exit)(cinfo);
}

// The part libjpeg may jump out of: plain data only (see jpegsupport.h).
bool jpegRead(jpeg_decompress_struct* cinfo, JpegErrorTrap* trap, const unsigned char* data, size_t size,
              JpegResult* r) {
    if (setjmp(trap->back))
        return false;
    jpeg_create_decompress(cinfo);
    r->created = true;
    r->progress.progress_monitor = jpegProgress;
    cinfo->progress = &r->progress;
    jpeg_mem_src(cinfo, data, (unsigned long)size);
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    const bool inks = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    r->grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
    if (inks)
        cinfo->out_color_space = JCS_CMYK;
    else if (cinfo->num_components == 1 || cinfo->num_components == 3)
        cinfo->out_color_space = JCS_EXT_RGBA;
    else
        return refuseLayout("a JPEG of", cinfo->num_components, "colour components");
    jpeg_start_decompress(cinfo);
    const uint32_t width = cinfo->output_width, height = cinfo->output_height;
    uprightSize(r->orientation, width, height, &r->width, &r->height);
    if (cinfo->output_components != 4)
        return false;
    r->pixels = newPixelBuffer(width, height);
    if (r->pixels == nullptr)
        return false;
    const size_t stride = size_t(width) * 4;
    constexpr int kRows = 16;
    if (inks) {
        r->inks = newPixelBuffer(width, kRows);
        if (r->inks == nullptr)
            return false;
        // Adobe's marker says the inks are stored inverted, as Photoshop
        // and libjpeg store them.
        if (r->icc && !r->icc->empty())
            r->inkProfile = new (std::nothrow)
                ProfileConverter(*r->icc, cinfo->saw_Adobe_marker ? ProfileConverter::Stored::InvertedCmyk
                                                                  : ProfileConverter::Stored::Cmyk);
    }
    // A turned photo is decoded a strip at a time and each strip put where
    // it belongs upright: one picture buffer, never two.
    const bool turned = r->orientation != 1;
    if (turned) {
        r->strip = newPixelBuffer(width, kRows);
        if (r->strip == nullptr)
            return false;
    }
    JSAMPROW rows[kRows];
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION first = cinfo->output_scanline;
        const int count = int(std::min<JDIMENSION>(kRows, cinfo->output_height - first));
        unsigned char* rgba = turned ? r->strip : r->pixels + size_t(first) * stride;
        for (int i = 0; i < count; ++i)
            rows[i] = (inks ? r->inks : rgba) + size_t(i) * stride;
        const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, JDIMENSION(count));
        if (got == 0)
            return false;
        if (inks && r->inkProfile && r->inkProfile->usable())
            r->inkProfile->convert(r->inks, rgba, size_t(got) * width);
        else if (inks)
            cmykToRgba(r->inks, rgba, size_t(got) * width);
        if (turned)
            placeStoredRows(r->strip, first, got, width, height, r->orientation, r->pixels);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// ---------------------------------------------------------------------------
// BMP

// One colour channel of a bit-field pixel, scaled to 8 bits the way
// ImageMagick does: the field is placed at the top of 16 bits, a 5 or 6-bit
// field repeats its top bits below itself, fields of 8 bits or fewer repeat their
// high byte as the low byte, and the 16-bit value is rounded to 8 bits.
struct BitField {
    uint32_t mask = 0;
    int shift = 0; // left shift that puts the field's top bit at bit 31
    int bits = 0;
    explicit BitField(uint32_t m = 0) : mask(m) {
        if (mask == 0)
            return;
        while (!(mask & (0x80000000u >> shift)))
            ++shift;
        for (uint32_t v = mask; v; v >>= 1)
            bits += v & 1;
    }
    unsigned char operator()(uint32_t pixel) const {
        if (mask == 0)
            return 0;
        uint32_t v = ((pixel & mask) << shift) >> 16;
        if (bits == 5)
            v |= (v & 0xE0E0) >> 5;
        else if (bits == 6)
            v |= (v & 0xC0C0) >> 6;
        if (bits <= 8)
            v |= (v & 0xFF00) >> 8;
        return (unsigned char)((v + 128) / 257);
    }
};

struct BmpHeader {
    uint32_t offBits, infoSize, depth, compression, colours;
    int64_t width, height;
    bool topDown;
};

bool readBmpHeader(const unsigned char* h, size_t size, BmpHeader& b) {
    b.offBits = le32(h + 10);
    b.infoSize = le32(h + 14);
    b.compression = 0;
    b.colours = 0;
    if (b.infoSize == 12) {
        b.width = le16(h + 18);
        b.height = le16(h + 20);
        b.depth = le16(h + 24);
    } else {
        b.width = int32_t(le32(h + 18));
        b.height = int32_t(le32(h + 22));
        b.depth = le16(h + 28);
        b.compression = le32(h + 30);
        b.colours = le32(h + 46);
    }
    b.topDown = b.height < 0;
    if (b.topDown)
        b.height = -b.height;
    return 14 + uint64_t(b.infoSize) <= size;
}

// Run-length data into one palette index per pixel, rows in file order, the
// way ImageMagick reads it: the rows form one continuous run of pixels, so a
// run longer than what is left of its row goes on into the next row, and an
// end-of-line code moves to the start of the next row. False when the data
// ends before the last row without an end-of-picture code.
bool decodeRle(const unsigned char* p, const unsigned char* end, bool rle4, unsigned char* index,
               uint64_t width, uint64_t height) {
    const uint64_t total = width * height;
    uint64_t x = 0, y = 0, at = 0;
    auto next = [&]() -> int { return p < end ? *p++ : -1; };
    while (y < height) {
        if (at > total)
            break;
        int count = next();
        if (count < 0)
            break;
        if (count > 0) {
            const int value = next();
            if (value < 0)
                break;
            const uint64_t n = std::min<uint64_t>(uint64_t(count), total - at);
            for (uint64_t i = 0; i < n; ++i)
                index[at + i] = rle4 ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value;
            at += n;
            x += n;
            continue;
        }
        const int code = next();
        if (code < 0)
            break;
        if (code == 0) { // end of line
            x = 0;
            ++y;
            at = y * width;
        } else if (code == 1) { // end of picture
            return true;
        } else if (code == 2) { // move right and up
            const int dx = next(), dy = next();
            if (dx < 0 || dy < 0)
                break;
            x += uint64_t(dx);
            y += uint64_t(dy);
            at = y * width + x;
        } else { // literal pixels
            const uint64_t n = std::min<uint64_t>(uint64_t(code), total - at);
            int value = 0;
            for (uint64_t i = 0; i < n; ++i) {
                if (!rle4) {
                    value = next();
                    index[at + i] = (unsigned char)std::max(value, 0);
                } else {
                    if ((i & 1) == 0)
                        value = std::max(next(), 0);
                    index[at + i] = (i & 1) ? (value & 0x0F) : (value >> 4);
                }
            }
            at += n;
            x += n;
            // Literal runs are padded to 16 bits.
            const uint64_t bytes = rle4 ? (n + 1) / 2 : n;
            if (bytes & 1)
                next();
        }
    }
    return y >= height;
}

bool bmpDecode(const unsigned char* data, size_t size, ImageData& out) {
    BmpHeader b;
    if (!readBmpHeader(data, size, b))
        return false;
    const uint64_t width = uint64_t(b.width), height = uint64_t(b.height);
    const bool rle = b.compression == 1 || b.compression == 2;

    // Colour table: 3-byte entries after a core header, 4-byte ones after a
    // Windows header; bit fields of a 40-byte header come before it.
    uint32_t palette[256] = {};
    if (b.depth <= 8) {
        const size_t entry = b.infoSize == 12 ? 3 : 4;
        const size_t start = 14 + size_t(b.infoSize) + (b.infoSize == 40 && b.compression == 3 ? 12 : 0);
        const uint32_t count = b.colours ? b.colours : (1u << b.depth);
        if (start + size_t(count) * entry > size) {
            setOpenError(OpenError::Damaged, "in its colour table");
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned char* e = data + start + i * entry;
            palette[i] = uint32_t(e[2]) | uint32_t(e[1]) << 8 | uint32_t(e[0]) << 16;
        }
        // Indexes past the table take its first colour.
        for (uint32_t i = count; i < 256; ++i)
            palette[i] = palette[0];
    }

    // At 32 bits the fourth byte is alpha (the header's alpha field, or the
    // top byte of plain pixels); a picture whose alpha is zero everywhere was
    // written by a program that left the byte unused, and is opaque.
    BitField red, green, blue, alpha;
    if (b.depth == 16 || b.depth == 32) {
        if (b.compression == 3) {
            if (size < 14 + 40 + 12)
                return false;
            red = BitField(le32(data + 54));
            green = BitField(le32(data + 58));
            blue = BitField(le32(data + 62));
            if (b.depth == 32 && b.infoSize >= 56)
                alpha = BitField(le32(data + 66));
        } else if (b.depth == 32) {
            alpha = BitField(0xFF000000u);
        } else if (b.depth == 16) {
            red = BitField(0x7C00);
            green = BitField(0x03E0);
            blue = BitField(0x001F);
        }
    }

    Pixels pixels(newPixelBuffer(width, height));
    if (!pixels)
        return false;
    std::unique_ptr<unsigned char[]> indexes;
    if (rle) {
        indexes.reset(newPixelBuffer(width, height, 1));
        if (!indexes)
            return false;
        memset(indexes.get(), 0, size_t(width * height));
        if (!decodeRle(data + b.offBits, data + size, b.compression == 2, indexes.get(), width, height)) {
            setOpenError(OpenError::Damaged, "in its pixel data (the run-length data ends early)");
            return false;
        }
    }

    const uint64_t rowBytes = ((width * b.depth + 31) / 32) * 4;
    unsigned seenAlpha = 0; // any alpha bit set
    for (uint64_t k = 0; k < height; ++k) {
        // Row k of the file is picture row k (top-down) or height-1-k.
        if (!progressStep(k, height))
            return false;
        unsigned char* d = pixels.get() + (b.topDown ? k : height - 1 - k) * width * 4;
        if (rle) {
            const unsigned char* s = indexes.get() + k * width;
            for (uint64_t x = 0; x < width; ++x, d += 4) {
                const uint32_t c = palette[s[x]];
                d[0] = c & 0xFF;
                d[1] = (c >> 8) & 0xFF;
                d[2] = (c >> 16) & 0xFF;
                d[3] = 255;
            }
            continue;
        }
        const unsigned char* s = data + b.offBits + k * rowBytes;
        switch (b.depth) {
        case 1:
        case 4:
        case 8: {
            const unsigned perByte = 8 / b.depth, mask = (1u << b.depth) - 1;
            for (uint64_t x = 0; x < width; ++x, d += 4) {
                const unsigned shift = 8 - b.depth * (1 + unsigned(x % perByte));
                const uint32_t c = palette[(s[x / perByte] >> shift) & mask];
                d[0] = c & 0xFF;
                d[1] = (c >> 8) & 0xFF;
                d[2] = (c >> 16) & 0xFF;
                d[3] = 255;
            }
            break;
        }
        case 16:
            for (uint64_t x = 0; x < width; ++x, s += 2, d += 4) {
                const uint32_t v = le16(s);
                d[0] = red(v);
                d[1] = green(v);
                d[2] = blue(v);
                d[3] = 255;
            }
            break;
        case 24:
        case 32:
            if (b.depth == 32 && b.compression == 3) {
                for (uint64_t x = 0; x < width; ++x, s += 4, d += 4) {
                    const uint32_t v = le32(s);
                    d[0] = red(v);
                    d[1] = green(v);
                    d[2] = blue(v);
                    d[3] = alpha.mask ? alpha(v) : 255;
                    seenAlpha |= v & alpha.mask;
                }
            } else if (b.depth == 32) { // blue, green, red, alpha
                for (uint64_t x = 0; x < width; ++x, s += 4, d += 4) {
                    d[0] = s[2];
                    d[1] = s[1];
                    d[2] = s[0];
                    d[3] = s[3];
                    seenAlpha |= s[3];
                }
            } else { // blue, green, red
                for (uint64_t x = 0; x < width; ++x, s += 3, d += 4) {
                    d[0] = s[2];
                    d[1] = s[1];
                    d[2] = s[0];
                    d[3] = 255;
                }
            }
            break;
        default:
            return false;
        }
    }
    if (alpha.mask && seenAlpha == 0)
        for (uint64_t i = 0; i < width * height; ++i)
            pixels[size_t(i * 4 + 3)] = 255;
    handOver(pixels, uint32_t(width), uint32_t(height), out);
    return true;
}

// ---------------------------------------------------------------------------
// TIFF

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

} // namespace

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

bool decodeJpeg(const unsigned char* data, size_t size, ImageData& out) {
    setOpenError(OpenError::NoError);
    if (!checkJpegData(data, size))
        return false;
    JpegErrorTrap trap;
    jpeg_decompress_struct cinfo;
    cinfo.err = jpegErrorTrap(&trap);
    JpegResult r;
    r.orientation = jpegOrientation(data, size);
    std::vector<unsigned char> icc;
    try {
        icc = jpegProfile(data, size);
    } catch (const std::bad_alloc&) {
        // decoded as stored, without its profile
    }
    r.icc = &icc;
    const bool ok = jpegRead(&cinfo, &trap, data, size, &r);
    if (r.created)
        jpeg_destroy_decompress(&cinfo);
    Pixels pixels(r.pixels);
    delete[] r.inks;
    delete[] r.strip;
    delete r.inkProfile;
    if (!ok || !pixels) {
        setOpenErrorIfNone(OpenError::Damaged, "in its picture data");
        return false;
    }
    if (r.grey)
        applyGreyProfile(icc, pixels.get(), size_t(r.width) * r.height);
    handOver(pixels, r.width, r.height, out);
    return true;
}

bool decodeBmp(const unsigned char* data, size_t size, ImageData& out) {
    setOpenError(OpenError::NoError);
    if (!checkBmpData(data, size))
        return false;
    try {
        return bmpDecode(data, size, out);
    } catch (const std::bad_alloc&) {
        setOpenError(OpenError::OutOfMemory);
        return false;
    }
}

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
