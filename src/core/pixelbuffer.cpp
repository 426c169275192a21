#include "pixelbuffer.h"

#include "imagecheck.h"
#include "imagecore.h"
#include "openerror.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

unsigned char* newPixelBuffer(uint64_t width, uint64_t height, unsigned bytesPerPixel) {
    if (bytesPerPixel == 0 || bytesPerPixel > 16 || !acceptPictureSize(width, height))
        return nullptr;
    // At most kMaxImagePixels x 16 bytes: far inside 64 bits.
    const uint64_t bytes = width * height * bytesPerPixel;
    unsigned char* px =
        bytes <= uint64_t(SIZE_MAX) ? new (std::nothrow) unsigned char[size_t(bytes)] : nullptr;
    if (px == nullptr) {
        setOpenError(OpenError::OutOfMemory);
        return nullptr;
    }
    adviseHugePages(px, size_t(bytes));
    return px;
}

void clearPixelBuffer(unsigned char* buffer, size_t bytes) {
    if (buffer == nullptr)
        return;
    // Heap memory is private and anonymous: pages given up with
    // MADV_DONTNEED read as zeros afterwards.
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0 && bytes >= (size_t(1) << 20)) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
        const uintptr_t begin = (start + uintptr_t(page) - 1) & ~uintptr_t(page - 1);
        const uintptr_t end = (start + bytes) & ~uintptr_t(page - 1);
        if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) == 0) {
            memset(buffer, 0, begin - start);
            memset(reinterpret_cast<unsigned char*>(end), 0, start + bytes - end);
            return;
        }
    }
    memset(buffer, 0, bytes);
}

namespace {

// One loop per pair of layouts, so that each inner loop has constant strides
// and the compiler can vectorise it.
template <int From, int To> void convertLoop(const unsigned char* s, unsigned char* d, size_t count) {
    for (size_t i = 0; i < count; ++i, s += From, d += To) {
        if (From <= 2) {
            d[0] = d[1] = d[2] = s[0];
        } else {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
        if (To == 4)
            d[3] = (From == 2 || From == 4) ? s[From - 1] : 255;
    }
}

template <int To>
void convertTo(const unsigned char* src, PixelLayout from, unsigned char* dst, size_t count) {
    switch (from) {
    case kGrey:
        convertLoop<1, To>(src, dst, count);
        break;
    case kGreyAlpha:
        convertLoop<2, To>(src, dst, count);
        break;
    case kRGB:
        if (To == 3)
            memcpy(dst, src, count * 3);
        else
            convertLoop<3, To>(src, dst, count);
        break;
    case kRGBA:
        convertLoop<4, To>(src, dst, count);
        break;
    }
}

} // namespace

void convertPixels(const unsigned char* src, PixelLayout from, unsigned char* dst, PixelLayout to,
                   size_t count) {
    if (src == nullptr || dst == nullptr || count == 0)
        return;
    if (to == kRGB)
        convertTo<3>(src, from, dst, count);
    else if (to == kRGBA)
        convertTo<4>(src, from, dst, count);
}

namespace {

// The alpha byte of a pixel read as one 32-bit word.
uint32_t alphaMask() {
    const unsigned char alphaBytes[4] = {0, 0, 0, 255};
    uint32_t mask;
    memcpy(&mask, alphaBytes, 4);
    return mask;
}

// Pixels ANDed together as 32-bit words, a loop the compiler vectorises.
uint32_t andPixels(const unsigned char* src, size_t count) {
    uint32_t all = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) {
        uint32_t word;
        memcpy(&word, src + i * 4, 4);
        all &= word;
    }
    return all;
}

} // namespace

bool hasTransparency(const unsigned char* rgba, size_t count) {
    if (rgba == nullptr)
        return false;
    // In blocks, so that a transparent picture is found without reading it
    // all; an opaque one is read once to the end.
    const uint32_t mask = alphaMask();
    constexpr size_t kBlock = 4096;
    for (size_t done = 0; done < count; done += kBlock)
        if ((andPixels(rgba + done * 4, std::min(kBlock, count - done)) & mask) != mask)
            return true;
    return false;
}

bool copyPixelsFindingTransparency(const unsigned char* src, unsigned char* dst, size_t count) {
    if (src == nullptr || dst == nullptr)
        return false;
    // The library's copy, a cache-sized piece at a time, each piece then
    // read again while it is still in the cache: about the time of the copy
    // alone.
    const uint32_t mask = alphaMask();
    constexpr size_t kPiece = 8192;
    uint32_t all = 0xFFFFFFFFu;
    for (size_t done = 0; done < count; done += kPiece) {
        const size_t n = std::min(kPiece, count - done);
        memcpy(dst + done * 4, src + done * 4, n * 4);
        all &= andPixels(dst + done * 4, n);
    }
    return (all & mask) != mask;
}

void composeOverWhite(const unsigned char* rgba, unsigned char* out, size_t count) {
    for (size_t i = 0; i < count; ++i, rgba += 4, out += 4) {
        const unsigned a = rgba[3], white = 255 * (255 - a) + 127;
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<unsigned char>((rgba[c] * a + white) / 255);
        out[3] = 255;
    }
}

namespace {

// Each picture pixel as one 32-bit word: orientation only moves pixels.
using Word = uint32_t;

void mirrorRows(Word* px, size_t w, size_t h) {
    for (size_t y = 0; y < h; ++y)
        std::reverse(px + y * w, px + y * w + w);
}

void mirrorColumns(Word* px, size_t w, size_t h) {
    for (size_t top = 0, bottom = h - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(px + top * w, px + top * w + w, px + bottom * w);
}

} // namespace

bool orientPicture(ImageData& picture, int orientation) {
    if (picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0 || orientation < 2 ||
        orientation > 8)
        return true;
    const size_t w = size_t(picture.width), h = size_t(picture.height);
    // new[] of unsigned char is aligned for any fundamental type.
    Word* px = reinterpret_cast<Word*>(picture.pixels);
    switch (orientation) {
    case 2:
        mirrorRows(px, w, h);
        return true;
    case 3:
        std::reverse(px, px + w * h);
        return true;
    case 4:
        mirrorColumns(px, w, h);
        return true;
    default:
        break;
    }
    unsigned char* turned = newPixelBuffer(h, w);
    if (turned == nullptr)
        return false;
    placeStoredRows(picture.pixels, 0, uint32_t(h), uint32_t(w), uint32_t(h), orientation, turned);
    delete[] picture.pixels;
    picture.pixels = turned;
    std::swap(picture.width, picture.height);
    return true;
}

void uprightSize(int orientation, uint32_t storedWidth, uint32_t storedHeight, uint32_t* width,
                 uint32_t* height) {
    const bool swapped = orientation >= 5 && orientation <= 8;
    *width = swapped ? storedHeight : storedWidth;
    *height = swapped ? storedWidth : storedHeight;
}

void placeStoredRows(const unsigned char* rows, uint32_t first, uint32_t count, uint32_t storedWidth,
                     uint32_t storedHeight, int orientation, unsigned char* upright) {
    if (orientation < 1 || orientation > 8)
        orientation = 1;
    const ptrdiff_t w = ptrdiff_t(storedWidth), h = ptrdiff_t(storedHeight);
    // Stored pixel (x, y) goes to upright word start(y) + x * step.
    const bool swapped = orientation >= 5;
    const ptrdiff_t uprightWidth = swapped ? h : w;
    const bool mirrorX = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    const bool mirrorY = orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
    const ptrdiff_t step = (swapped ? uprightWidth : 1) * (mirrorX ? -1 : 1);
    auto start = [&](ptrdiff_t y) {
        const ptrdiff_t line = mirrorY ? h - 1 - y : y; // where the stored row goes
        const ptrdiff_t origin = mirrorX ? (w - 1) * (swapped ? uprightWidth : 1) : 0;
        return swapped ? origin + line : origin + line * uprightWidth;
    };
    const Word* src = reinterpret_cast<const Word*>(rows);
    Word* dst = reinterpret_cast<Word*>(upright);
    if (!swapped) {
        for (uint32_t k = 0; k < count; ++k) {
            const Word* s = src + ptrdiff_t(k) * w;
            Word* d = dst + start(ptrdiff_t(first + k));
            if (step == 1)
                std::memcpy(d, s, size_t(w) * sizeof(Word));
            else
                for (ptrdiff_t x = 0; x < w; ++x)
                    *(d - x) = s[x];
        }
        return;
    }
    // Turned: the stored rows become neighbouring upright columns, so the
    // pixels of one column of the strip land side by side in one upright row.
    ptrdiff_t starts[64];
    for (uint32_t k0 = 0; k0 < count; k0 += 64) {
        const uint32_t n = std::min<uint32_t>(64, count - k0);
        for (uint32_t k = 0; k < n; ++k)
            starts[k] = start(ptrdiff_t(first + k0 + k));
        for (ptrdiff_t x = 0; x < w; ++x) {
            const Word* s = src + ptrdiff_t(k0) * w + x;
            const ptrdiff_t offset = x * step;
            for (uint32_t k = 0; k < n; ++k)
                dst[starts[k] + offset] = s[ptrdiff_t(k) * w];
        }
    }
}
