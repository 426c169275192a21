#include "geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <stb_image_resize.h>

#include "imagecore.h"

namespace {

// Square tiles keep both the rows read and the rows written of a quarter
// turn in the cache: each element is touched once, in 64 x 64 blocks.
constexpr int kTile = 64;

template <class T> void turnGrid(const T* in, int w, int h, Turn turn, T* out) {
    const size_t W = static_cast<size_t>(w), H = static_cast<size_t>(h);
    switch (turn) {
    case Turn::FlipVertical:
        for (size_t y = 0; y < H; ++y)
            std::memcpy(out + (H - 1 - y) * W, in + y * W, W * sizeof(T));
        return;
    case Turn::FlipHorizontal:
    case Turn::HalfTurn:
        for (size_t y = 0; y < H; ++y) {
            const T* src = in + y * W;
            T* dst = out + (turn == Turn::HalfTurn ? H - 1 - y : y) * W + W - 1;
            for (size_t x = 0; x < W; ++x)
                *(dst - x) = src[x];
        }
        return;
    case Turn::Clockwise:
    case Turn::CounterClockwise:
        // Source (x, y) goes to (h - 1 - y, x) turning clockwise, to
        // (y, w - 1 - x) the other way; the output is h wide.
        for (size_t ty = 0; ty < H; ty += kTile) {
            const size_t ey = std::min(H, ty + kTile);
            for (size_t tx = 0; tx < W; tx += kTile) {
                const size_t ex = std::min(W, tx + kTile);
                for (size_t x = tx; x < ex; ++x) {
                    if (turn == Turn::Clockwise) {
                        T* dst = out + x * H + (H - 1);
                        for (size_t y = ty; y < ey; ++y)
                            *(dst - y) = in[y * W + x];
                    } else {
                        T* dst = out + (W - 1 - x) * H;
                        for (size_t y = ty; y < ey; ++y)
                            dst[y] = in[y * W + x];
                    }
                }
            }
        }
        return;
    }
}

} // namespace

void turnedSize(Turn turn, int w, int h, int* tw, int* th) {
    const bool quarter = turn == Turn::Clockwise || turn == Turn::CounterClockwise;
    *tw = quarter ? h : w;
    *th = quarter ? w : h;
}

void turnPixels(const unsigned char* in, int w, int h, Turn turn, unsigned char* out) {
    // Whole pixels as 32-bit words; the buffers come from new[], which
    // aligns them for any type.
    turnGrid(reinterpret_cast<const uint32_t*>(in), w, h, turn, reinterpret_cast<uint32_t*>(out));
}

void turnMask(const PixelBW* in, int w, int h, Turn turn, PixelBW* out) {
    static_assert(sizeof(PixelBW) == 2, "mask element");
    turnGrid(reinterpret_cast<const uint16_t*>(in), w, h, turn, reinterpret_cast<uint16_t*>(out));
}

bool selectionBounds(const PixelBW* mask, int w, int h, int* x, int* y, int* cw, int* ch) {
    int left = w, right = -1, top = h, bottom = -1;
    for (int j = 0; j < h; ++j) {
        const PixelBW* row = mask + static_cast<size_t>(j) * w;
        int first = -1, last = -1;
        for (int i = 0; i < w; ++i)
            if (row[i].alpha) {
                if (first < 0)
                    first = i;
                last = i;
            }
        if (first < 0)
            continue;
        top = std::min(top, j);
        bottom = j;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (right < 0)
        return false;
    *x = left;
    *y = top;
    *cw = right - left + 1;
    *ch = bottom - top + 1;
    return true;
}

void cropPixels(const unsigned char* in, int w, int x, int y, int cw, int ch, unsigned char* out) {
    for (int j = 0; j < ch; ++j)
        std::memcpy(out + rgbaBytes(cw, j), in + rgbaBytes(w, y + j) + 4 * static_cast<size_t>(x),
                    4 * static_cast<size_t>(cw));
}

void cropMask(const PixelBW* in, int w, int x, int y, int cw, int ch, PixelBW* out) {
    for (int j = 0; j < ch; ++j)
        std::memcpy(out + static_cast<size_t>(j) * cw, in + static_cast<size_t>(y + j) * w + x,
                    static_cast<size_t>(cw) * sizeof(PixelBW));
}

bool resizePixels(const unsigned char* in, int w, int h, unsigned char* out, int dw, int dh) {
    // The box filter averages the source pixels each output pixel covers
    // when shrinking; growing, it would only repeat pixels. (The library's
    // triangle filter trips an assertion at some ratios: not used.)
    const stbir_filter fx = dw < w ? STBIR_FILTER_BOX : STBIR_FILTER_CATMULLROM;
    const stbir_filter fy = dh < h ? STBIR_FILTER_BOX : STBIR_FILTER_CATMULLROM;
    auto band = [&](int first, int last) {
        // Output rows first..last - 1 from the matching part of the input;
        // the filter still reads the rows around it.
        return stbir_resize_region(in, w, h, 0, out + rgbaBytes(dw, first), dw, last - first, 0, STBIR_TYPE_UINT8,
                                   4, 3, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, fx, fy, STBIR_COLORSPACE_LINEAR,
                                   nullptr, 0.0f, static_cast<float>(first) / dh, 1.0f,
                                   static_cast<float>(last) / dh) == 1;
    };
    // A large picture shrinking is shared between two threads, a band
    // each. (Growing, the library's bands do not meet exactly.)
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores < 2 || dw >= w || dh >= h || static_cast<long long>(dw) * dh < (1 << 18) || dh < 64)
        return band(0, dh);
    const int middle = dh / 2;
    bool upper = false;
    try {
        std::thread other([&] { upper = band(0, middle); });
        const bool lower = band(middle, dh);
        other.join();
        return upper && lower;
    } catch (const std::system_error&) {
        return band(0, dh); // no second thread to be had
    }
}

void resizeMask(const PixelBW* in, int w, int h, PixelBW* out, int dw, int dh) {
    std::vector<int> columns(static_cast<size_t>(dw));
    for (int i = 0; i < dw; ++i)
        columns[static_cast<size_t>(i)] = scaleSource(i, dw, w);
    for (int j = 0; j < dh; ++j) {
        const PixelBW* src = in + static_cast<size_t>(scaleSource(j, dh, h)) * w;
        PixelBW* dst = out + static_cast<size_t>(j) * dw;
        for (int i = 0; i < dw; ++i)
            dst[i] = src[columns[static_cast<size_t>(i)]];
    }
}

int proportionalSide(int side, int from, int to) {
    if (from <= 0)
        return 1;
    const double other = std::floor(static_cast<double>(side) * to / from + 0.5);
    return static_cast<int>(std::clamp(other, 1.0, 2147483647.0));
}
