#include "pixelbuffer.h"

#include "imagecheck.h"
#include "imagecore.h"

#include <algorithm>
#include <cstring>
#include <new>

unsigned char* newPixelBuffer(uint64_t width, uint64_t height, unsigned bytesPerPixel) {
    if (bytesPerPixel == 0 || bytesPerPixel > 16 || !pixelCountAcceptable(width, height))
        return nullptr;
    // At most kMaxImagePixels x 16 bytes: far inside 64 bits.
    const uint64_t bytes = width * height * bytesPerPixel;
    if (bytes > uint64_t(SIZE_MAX))
        return nullptr;
    unsigned char* px = new (std::nothrow) unsigned char[size_t(bytes)];
    adviseHugePages(px, size_t(bytes));
    return px;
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
            d[3] = 255;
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

// Orientations 5 to 8: the upright picture is h wide and w high. Its pixel
// (x, y) is the stored word at start + x * across + y * down, so each
// upright row is read with one constant step. Done in tiles so that the
// reads down the stored columns stay in the cache.
void transposeInto(const Word* src, size_t w, size_t h, int orientation, Word* dst) {
    const size_t dw = h, dh = w;
    const ptrdiff_t stride = ptrdiff_t(w);
    ptrdiff_t start = 0, across = 0, down = 0;
    switch (orientation) {
    case 5: // upright (x, y) is stored (y, x)
        start = 0, across = stride, down = 1;
        break;
    case 6: // stored (y, h - 1 - x)
        start = ptrdiff_t(h - 1) * stride, across = -stride, down = 1;
        break;
    case 7: // stored (w - 1 - y, h - 1 - x)
        start = ptrdiff_t(h - 1) * stride + ptrdiff_t(w - 1), across = -stride, down = -1;
        break;
    default: // 8: stored (w - 1 - y, x)
        start = ptrdiff_t(w - 1), across = stride, down = -1;
        break;
    }
    constexpr size_t kTile = 64;
    for (size_t y0 = 0; y0 < dh; y0 += kTile) {
        const size_t y1 = std::min(dh, y0 + kTile);
        for (size_t x0 = 0; x0 < dw; x0 += kTile) {
            const size_t x1 = std::min(dw, x0 + kTile);
            for (size_t y = y0; y < y1; ++y) {
                const Word* s = src + start + ptrdiff_t(y) * down + ptrdiff_t(x0) * across;
                Word* d = dst + y * dw + x0;
                for (size_t x = x0; x < x1; ++x, s += across)
                    *d++ = *s;
            }
        }
    }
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
    transposeInto(px, w, h, orientation, reinterpret_cast<Word*>(turned));
    delete[] picture.pixels;
    picture.pixels = turned;
    std::swap(picture.width, picture.height);
    return true;
}
