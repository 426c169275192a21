// BMP: Windows and OS/2 bitmaps. Read by our own decoder (decoders.h),
// written as 24-bit uncompressed files by the encoder the clipboard shares
// (encoders.h).
#include "decoders.h"
#include "encoders.h"
#include "fichier.h"
#include "formatheaders.h"
#include "formatsupport.h"
#include "imagecheck.h"
#include "imageformat.h"
#include "metadata.h"
#include "openerror.h"
#include "pixelbuffer.h"
#include "progress.h"
#include "safefile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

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

// ---------------------------------------------------------------------------
// Reading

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

bool readBmpHeader(const unsigned char* h, size_t size, BmpHeader& b) {
    return parseBmpHeader(h, size, &b) == HeaderParse::Ok;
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
                convertPixels(s, kBGRA, d, kRGBA, size_t(width));
                for (uint64_t x = 0; x < width; ++x)
                    seenAlpha |= s[x * 4 + 3];
            } else { // blue, green, red
                convertPixels(s, kBGR, d, kRGBA, size_t(width));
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
// Writing

// A sink that writes the print resolution into the BMP header passing
// through it (pixels per metre at bytes 38 to 45).
ByteSink withBmpResolution(ByteSink sink, const ImageMetadata* m) {
    double x, y;
    printResolution(m, 0, &x, &y);
    if (x <= 0)
        return sink;
    unsigned char fields[8];
    for (int i = 0; i < 2; ++i) {
        const uint32_t perMetre = uint32_t(std::min((i ? y : x) / 0.0254 + 0.5, 2147483647.0));
        for (int k = 0; k < 4; ++k)
            fields[i * 4 + k] = (unsigned char)(perMetre >> (8 * k));
    }
    auto written = std::make_shared<uint64_t>(0);
    return [sink, fields, written](const unsigned char* data, size_t size) {
        const uint64_t at = *written;
        *written += size;
        if (at >= 46 || at + size <= 38)
            return sink(data, size);
        std::vector<unsigned char> copy(data, data + size);
        for (uint64_t k = std::max<uint64_t>(at, 38); k < std::min<uint64_t>(at + size, 46); ++k)
            copy[size_t(k - at)] = fields[k - 38];
        return sink(copy.data(), size);
    };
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

// ---------------------------------------------------------------------------
// Reading and writing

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

int loadingBMP(const char* path, ImageData& data) {
    return loadFile(path, data, checkBmpHeader, decodeBmp) ? 0 : 1;
}
int loadingBMP(const char* path, ImageData* data) {
    return data ? loadingBMP(path, *data) : 1;
}
int savingBMP(const char* path, ImageData* image) {
    return savingBMP(path, image, nullptr);
}

int savingBMP(const char* path, ImageData* image, const ImageMetadata* metadata) {
    if (!writable(path, image))
        return -1;
    if (bmpFileSize(image->width, image->height) == 0) {
        setSaveError(SaveError::WriteFailed); // beyond the format's 4 GB
        return -1;
    }
    SafeFile file(path);
    if (!file.create())
        return -1;
    FILE* out = file.stream();
    if (out == nullptr ||
        !writeBmp(rowsOf(image), BmpFlavour::File, withBmpResolution(streamSink(out), metadata)))
        return -1;
    return file.commit() ? 1 : -1;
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
    nullptr,
};
