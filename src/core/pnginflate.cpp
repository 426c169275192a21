#include "pnginflate.h"

#include "pixelbuffer.h"
#include "progress.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Whether the chunk at `p` (length, type, data, checksum; all inside the
// file, as the structure check made sure) has the checksum of its type and
// data.
bool chunkIntact(const unsigned char* p) {
    const uint32_t length = be32(p);
    return libdeflate_crc32(0, p + 4, size_t(length) + 4) == be32(p + 8 + length);
}

// Undoes one row's filter in place: `row` holds the filtered bytes of `n`
// bytes of RGB, `up` the decoded row above (zeros for the first row).
// False for a filter type the format does not have.
bool unfilterRow(int filter, unsigned char* row, const unsigned char* up, size_t n) {
    const size_t head = std::min<size_t>(3, n);
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (size_t i = 3; i < n; ++i)
            row[i] = static_cast<unsigned char>(row[i] + row[i - 3]);
        return true;
    case 2:
        for (size_t i = 0; i < n; ++i)
            row[i] = static_cast<unsigned char>(row[i] + up[i]);
        return true;
    case 3:
        for (size_t i = 0; i < head; ++i)
            row[i] = static_cast<unsigned char>(row[i] + (up[i] >> 1));
        for (size_t i = 3; i < n; ++i)
            row[i] = static_cast<unsigned char>(row[i] + ((row[i - 3] + up[i]) >> 1));
        return true;
    case 4:
        for (size_t i = 0; i < head; ++i)
            row[i] = static_cast<unsigned char>(row[i] + up[i]); // Paeth of (0, b, 0) is b
        for (size_t i = 3; i < n; ++i) {
            const int a = row[i - 3], b = up[i], c = up[i - 3];
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            row[i] = static_cast<unsigned char>(row[i] + ((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c)));
        }
        return true;
    default:
        return false;
    }
}

struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() {
        if (d)
            libdeflate_free_decompressor(d);
    }
};

// The largest pixel data inflated in one go: about 32 million pixels, whose
// inflating ends within a fraction of a second. libdeflate cannot be
// stopped half way, so a larger picture goes through libpng, row by row,
// where a cancel takes effect at once.
constexpr uint64_t kMaxQuickBytes = uint64_t(96) << 20;

bool decode(const unsigned char* data, size_t size, ImageData& out) {
    // Signature, then IHDR: 8-bit (byte 24), RGB (25), deflate (26), the
    // five filters (27), not interlaced (28).
    const unsigned char* ihdr = data + 8;
    if (size < 8 + 25 || ihdr[16] != 8 || ihdr[17] != 2 || ihdr[18] != 0 || ihdr[19] != 0 || ihdr[20] != 0 ||
        !chunkIntact(ihdr))
        return false;
    const uint32_t width = be32(ihdr + 8), height = be32(ihdr + 12);
    if ((uint64_t(width) * 3 + 1) * height > kMaxQuickBytes)
        return false;
    // The pixel data, joined when it is split over several IDAT chunks.
    std::unique_ptr<unsigned char[]> joined;
    const unsigned char* compressed = nullptr;
    size_t compressedSize = 0, idats = 0;
    for (int pass = 0; pass < 2; ++pass) {
        size_t at = 0;
        for (size_t pos = 8; pos + 12 <= size;) {
            const unsigned char* chunk = data + pos;
            const size_t length = be32(chunk);
            if (length > size - pos - 12)
                return false;
            if (std::memcmp(chunk + 4, "IEND", 4) == 0)
                break;
            // A colour marked transparent makes the picture one with
            // transparency: libpng reads it.
            if (std::memcmp(chunk + 4, "tRNS", 4) == 0)
                return false;
            if (std::memcmp(chunk + 4, "IDAT", 4) == 0) {
                if (pass == 0) {
                    if (!chunkIntact(chunk))
                        return false;
                    compressed = chunk + 8;
                    compressedSize += length;
                    ++idats;
                } else {
                    std::memcpy(joined.get() + at, chunk + 8, length);
                    at += length;
                }
            }
            pos += 12 + length;
        }
        if (pass == 0 && idats > 1) {
            joined.reset(new (std::nothrow) unsigned char[compressedSize]);
            if (!joined)
                return false;
            compressed = joined.get();
        } else {
            break;
        }
    }
    if (idats == 0)
        return false;

    // The filtered rows, one filter byte and 3 x width bytes each, are
    // inflated into the end of the picture buffer; each row is copied out,
    // unfiltered and spread to RGBA at the start of the buffer, which never
    // reaches the rows still to come (row y's RGBA ends at 4w(y + 1), row
    // y + 1's data starts at h(w - 1) + (3w + 1)(y + 1), never before).
    const size_t n = size_t(width) * 3, line = n + 1;
    std::unique_ptr<unsigned char[]> pixels(newPixelBuffer(width, height));
    std::unique_ptr<unsigned char[]> rows(new (std::nothrow) unsigned char[2 * n]);
    Decompressor inflater;
    if (!pixels || !rows || !inflater.d || !progressStep(0, height))
        return false;
    unsigned char* filtered = pixels.get() + size_t(width) * height * 4 - line * height;
    if (libdeflate_zlib_decompress(inflater.d, compressed, compressedSize, filtered, line * height,
                                   nullptr) != LIBDEFLATE_SUCCESS)
        return false;
    joined.reset();
    unsigned char* up = rows.get();
    unsigned char* cur = up + n;
    std::memset(up, 0, n);
    for (uint32_t y = 0; y < height; ++y) {
        const unsigned char* source = filtered + size_t(y) * line;
        std::memcpy(cur, source + 1, n);
        if (!unfilterRow(source[0], cur, up, n))
            return false;
        convertPixels(cur, kRGB, pixels.get() + size_t(y) * width * 4, kRGBA, width);
        std::swap(up, cur);
        if (!progressStep(y + 1, height))
            return false;
    }
    out.pixels = pixels.release();
    out.width = int(width);
    out.height = int(height);
    return true;
}

} // namespace

bool decodePngQuickly(const unsigned char* data, size_t size, ImageData& out) {
    if (data == nullptr)
        return false;
    try {
        return decode(data, size, out);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
