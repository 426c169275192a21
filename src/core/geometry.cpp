#include "geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <stb_image_resize.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imagecore.h"
#include "pixelbuffer.h"

namespace {

// Square tiles keep both the rows read and the rows written of a quarter
// turn in the cache: each element is touched once, in 64 x 64 blocks.
constexpr int kTile = 64;

// Source (x, y) goes to (h - 1 - y, x) turning clockwise, to (y, w - 1 - x)
// the other way; the output is h wide. One element at a time, for the
// columns x0..x1 - 1 and the rows y0..y1 - 1.
template <class T>
void quarterTurnPart(const T* in, size_t W, size_t H, bool clockwise, T* out, size_t x0, size_t x1, size_t y0,
                     size_t y1) {
    for (size_t ty = y0; ty < y1; ty += kTile) {
        const size_t ey = std::min(y1, ty + kTile);
        for (size_t tx = x0; tx < x1; tx += kTile) {
            const size_t ex = std::min(x1, tx + kTile);
            for (size_t x = tx; x < ex; ++x) {
                if (clockwise) {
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
}

#if defined(__SSE2__)
// Transposes the 4 x 4 block of 32-bit pixels held as the rows a, b, c, d:
// afterwards a holds the first pixel of each row, b the second, and so on.
inline void transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab0, cd0);
    b = _mm_unpackhi_epi64(ab0, cd0);
    c = _mm_unpacklo_epi64(ab1, cd1);
    d = _mm_unpackhi_epi64(ab1, cd1);
}

// Stores 16 bytes; with `stream`, around the cache (dst 16-byte aligned).
inline void store4(uint32_t* dst, __m128i v, bool stream) {
    if (stream)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst), v);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
}

// The quarter turn of 32-bit pixels for the columns 0..w4 - 1 and the rows
// 0..h4 - 1 (both multiples of 4), in 4 x 4 blocks moved through registers.
// Bands of 32 rows give each output row 128 bytes per band: when these are
// two whole cache lines, they are written straight to memory without being
// read in first, which makes the turn about as fast as a copy. (16 rows are
// half as fast, 64 rows slower again, and so are lines written in part.)
// So when every output row starts at the same place in a cache line (h a
// multiple of 16), the bands start where the output's lines do.
void quarterTurnBlocks(const uint32_t* in, size_t W, size_t H, bool clockwise, uint32_t* out, size_t w4, size_t h4) {
    constexpr size_t kBandRows = 32, kBandColumns = 256;
    const uintptr_t address = reinterpret_cast<uintptr_t>(out);
    const bool stream = H % 16 == 0 && address % 16 == 0;
    // Pixels from the output's start to its next cache line.
    const size_t offset = (address % 64) / 4;
    const size_t lead = !stream ? 0 : clockwise ? offset : (16 - offset) % 16;
    for (size_t ty = 0; ty < h4;) {
        const size_t ey = std::min(h4, ty == 0 && lead > 0 ? lead : ty + kBandRows);
        for (size_t tx = 0; tx < w4; tx += kBandColumns) {
            const size_t ex = std::min(w4, tx + kBandColumns);
            for (size_t x = tx; x < ex; x += 4) {
                for (size_t y = ty; y < ey; y += 4) {
                    const uint32_t* at = in + y * W + x;
                    __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                    __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + W));
                    __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2 * W));
                    __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 3 * W));
                    if (clockwise) {
                        // Rows in reverse: each column comes out bottom row
                        // first, as it lies in its output row.
                        transpose4(r3, r2, r1, r0);
                        uint32_t* dst = out + x * H + (H - 4 - y);
                        store4(dst, r3, stream);
                        store4(dst + H, r2, stream);
                        store4(dst + 2 * H, r1, stream);
                        store4(dst + 3 * H, r0, stream);
                    } else {
                        transpose4(r0, r1, r2, r3);
                        uint32_t* dst = out + (W - 1 - x) * H + y;
                        store4(dst, r0, stream);
                        store4(dst - H, r1, stream);
                        store4(dst - 2 * H, r2, stream);
                        store4(dst - 3 * H, r3, stream);
                    }
                }
            }
        }
        ty = ey;
    }
    if (stream)
        _mm_sfence(); // the streamed stores are seen before anything after
}
#endif

// The quarter turn of a whole grid.
template <class T> void quarterTurn(const T* in, size_t W, size_t H, bool clockwise, T* out) {
#if defined(__SSE2__)
    if constexpr (sizeof(T) == 4) {
        // Whole 4 x 4 blocks through registers, the last rows and columns
        // one by one.
        const size_t w4 = W / 4 * 4, h4 = H / 4 * 4;
        quarterTurnBlocks(reinterpret_cast<const uint32_t*>(in), W, H, clockwise, reinterpret_cast<uint32_t*>(out),
                          w4, h4);
        quarterTurnPart(in, W, H, clockwise, out, w4, W, 0, h4);
        quarterTurnPart(in, W, H, clockwise, out, 0, W, h4, H);
        return;
    }
#endif
    quarterTurnPart(in, W, H, clockwise, out, 0, W, 0, H);
}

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
        quarterTurn(in, W, H, turn == Turn::Clockwise, out);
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
    // Colours are weighted by their alpha, so that a see-through pixel's
    // colour does not bleed into its neighbours; an opaque picture is
    // resampled as four plain channels, which spares that work.
    const int alpha = hasTransparency(in, static_cast<size_t>(w) * static_cast<size_t>(h)) ? 3
                                                                                       : STBIR_ALPHA_CHANNEL_NONE;
    auto band = [&](int first, int last) {
        // Output rows first..last - 1 from the matching part of the input;
        // the filter still reads the rows around it.
        return stbir_resize_region(in, w, h, 0, out + rgbaBytes(dw, first), dw, last - first, 0, STBIR_TYPE_UINT8,
                                   4, alpha, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, fx, fy, STBIR_COLORSPACE_LINEAR,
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
