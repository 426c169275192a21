#include "pixelbuffer.h"

#include "imagecheck.h"
#include "imagecore.h"

#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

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
