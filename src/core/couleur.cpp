#include "couleur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define VELMORA_AVX2 1
#endif

namespace {

// ---------------------------------------------------------------------------
// The walker shared by the four adjustments: it finds the runs of selected
// pixels and hands each run to the adjustment's rule, rule(src, dst, n), where
// src and dst point at the run's first RGBA pixel in the base and the working
// image. Rules write only bytes 0..2 of each pixel.
// ---------------------------------------------------------------------------

// Below this many pixels a second thread costs more than it saves.
constexpr size_t kPixelsPerThread = size_t(1) << 18;
constexpr unsigned kMaxThreads = 2;

// Four mask elements at once: alpha is the second byte of each element.
constexpr uint64_t kAlphaBytes = 0xFF00FF00FF00FF00ull;

inline uint64_t loadFour(const PixelBW* mask) {
    uint64_t word;
    std::memcpy(&word, mask, sizeof word);
    return word;
}

// True when all four alpha bytes of a word are non-zero: each 16-bit lane
// holds its alpha after the shift, and adding 255 carries into bit 8 exactly
// when the alpha is not 0.
inline bool allSelected(uint64_t word) {
    const uint64_t alphas = (word & kAlphaBytes) >> 8;
    return ((alphas + 0x00FF00FF00FF00FFull) & 0x0100010001000100ull) == 0x0100010001000100ull;
}

// A null mask here means every pixel (the whole picture).
template <class Rule>
void walkRange(const unsigned char* src, const PixelBW* mask, unsigned char* dst, size_t begin, size_t end,
               const Rule& rule) {
    static_assert(sizeof(PixelBW) == 2, "mask elements are two bytes");
    if (!mask) {
        if (end > begin)
            rule(src + begin * 4, dst + begin * 4, end - begin);
        return;
    }
    size_t i = begin;
    while (i < end) {
        while (i + 4 <= end && (loadFour(mask + i) & kAlphaBytes) == 0)
            i += 4;
        while (i < end && mask[i].alpha == 0)
            ++i;
        const size_t start = i;
        while (i + 4 <= end && allSelected(loadFour(mask + i)))
            i += 4;
        while (i < end && mask[i].alpha != 0)
            ++i;
        if (i > start)
            rule(src + start * 4, dst + start * 4, i - start);
    }
}

// True when all four alpha bytes of a word are 255.
inline bool allWhole(uint64_t word) { return (word & kAlphaBytes) == kAlphaBytes; }

// Pixels blended per round by the weighted walk.
constexpr size_t kBlendRun = 64;

// A run of pixels of weights between 0 and 255: the rule writes a scratch
// copy, which is then blended with the accepted colours.
template <class Rule>
void blendRun(const unsigned char* src, const PixelBW* mask, unsigned char* dst, size_t begin, size_t end,
              const Rule& rule) {
    unsigned char scratch[kBlendRun * 4];
    for (size_t k = begin; k < end; k += kBlendRun) {
        const size_t m = std::min(kBlendRun, end - k);
        const unsigned char* s = src + k * 4;
        unsigned char* d = dst + k * 4;
        std::memcpy(scratch, s, m * 4);
        rule(s, scratch, m);
        for (size_t j = 0; j < m; ++j) {
            const unsigned w = mask[k + j].alpha, keep = 255 - w;
            for (int c = 0; c < 3; ++c)
                d[j * 4 + c] = static_cast<unsigned char>((s[j * 4 + c] * keep + scratch[j * 4 + c] * w + 127) / 255);
        }
    }
}

// The walk with weights: runs of weight 255 go to the rule as they are (so
// a mask of only 0 and 255 costs and writes what the plain walk does), runs
// of partial weights are blended, pixels of weight 0 are skipped.
template <class Rule>
void walkWeightedRange(const unsigned char* src, const PixelBW* mask, unsigned char* dst, size_t begin,
                       size_t end, const Rule& rule) {
    if (!mask) {
        walkRange(src, mask, dst, begin, end, rule);
        return;
    }
    size_t i = begin;
    while (i < end) {
        while (i + 4 <= end && (loadFour(mask + i) & kAlphaBytes) == 0)
            i += 4;
        while (i < end && mask[i].alpha == 0)
            ++i;
        const size_t start = i;
        while (i + 4 <= end && allWhole(loadFour(mask + i)))
            i += 4;
        while (i < end && mask[i].alpha == 255)
            ++i;
        if (i > start) {
            rule(src + start * 4, dst + start * 4, i - start);
            continue;
        }
        while (i < end && mask[i].alpha != 0 && mask[i].alpha != 255)
            ++i;
        if (i > start)
            blendRun(src, mask, dst, start, i, rule);
    }
}

bool sameShape(const ImageData& base, const ImageData& work) {
    return base.pixels && work.pixels && base.width == work.width && base.height == work.height &&
           base.width > 0 && base.height > 0;
}

// Runs the rule over every selected pixel (every pixel for a null mask), the
// image split in two halves on two threads when it is large enough. Each
// thread writes its own pixels.
template <class Rule>
void walkSelection(const ImageData& base, const PixelBW* mask, ImageData& work, const Rule& rule,
                   bool weighted = false) {
    if (!sameShape(base, work))
        return;
    const size_t count = static_cast<size_t>(base.width) * static_cast<size_t>(base.height);
    const unsigned char* src = base.pixels;
    unsigned char* dst = work.pixels;
    auto walk = [&](size_t begin, size_t end) {
        if (weighted)
            walkWeightedRange(src, mask, dst, begin, end, rule);
        else
            walkRange(src, mask, dst, begin, end, rule);
    };
    const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), kMaxThreads));
    if (cores < 2 || count < 2 * kPixelsPerThread) {
        walk(0, count);
        return;
    }
    const size_t half = count / 2;
    std::thread second;
    try {
        second = std::thread([&] { walk(half, count); });
    } catch (const std::system_error&) {
        // No thread to be had: do it all here.
        walk(0, count);
        return;
    }
    walk(0, half);
    second.join();
}

// A new channel value: below 0 becomes 0, above 255 becomes 255, then
// truncated toward zero.
inline int toChannel(double v) {
    v = v < 0 ? 0.0 : v;
    v = v > 255 ? 255.0 : v;
    return static_cast<int>(v);
}

// Pixels handled per block by the per-pixel rules: the double arithmetic of a
// block runs as one branch-free loop over small arrays, which the compiler
// turns into vector code; the byte gathering before it and the stores after
// it stay scalar.
constexpr size_t kBlock = 64;

// ---------------------------------------------------------------------------
// Rules
// ---------------------------------------------------------------------------

// Brightness/contrast and colouring: the new pixel is a table lookup.
struct ChannelTableRule {
    unsigned char table[256]; // same table for the three channels
    void operator()(const unsigned char* src, unsigned char* dst, size_t n) const {
        for (size_t j = 0; j < n; ++j, src += 4, dst += 4) {
            dst[0] = table[src[0]];
            dst[1] = table[src[1]];
            dst[2] = table[src[2]];
        }
    }
};

struct ChannelSumRule {
    unsigned char table[766][4]; // indexed by R + G + B; the fourth byte is padding
    void operator()(const unsigned char* src, unsigned char* dst, size_t n) const {
        for (size_t j = 0; j < n; ++j, src += 4, dst += 4) {
            const unsigned char* c = table[src[0] + src[1] + src[2]];
            dst[0] = c[0];
            dst[1] = c[1];
            dst[2] = c[2];
        }
    }
};

#if VELMORA_AVX2
// When the processor has AVX2, the balance and hue/saturation rules take
// four and eight pixels at a time. Those copies are compiled for AVX2
// alone: without fused multiply-add every product and sum is rounded on its
// own, exactly as in the one-pixel code, so both give the same bytes.
bool vectorKernelsWanted = true;

bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have && vectorKernelsWanted;
}

// Red, green and blue of four RGBA pixels, one per 32-bit lane.
__attribute__((target("avx2"))) inline void splitFour(__m128i px, __m128i& r, __m128i& g, __m128i& b) {
    const __m128i low = _mm_set1_epi32(0xFF);
    r = _mm_and_si128(px, low);
    g = _mm_and_si128(_mm_srli_epi32(px, 8), low);
    b = _mm_and_si128(_mm_srli_epi32(px, 16), low);
}

// Clamped to 0..255 and truncated toward zero, as toChannel.
__attribute__((target("avx2"))) inline __m128i toChannelFour(__m256d v) {
    v = _mm256_max_pd(v, _mm256_setzero_pd());
    v = _mm256_min_pd(v, _mm256_set1_pd(255.0));
    return _mm256_cvttpd_epi32(v);
}
#endif

// Colour balance. Per pixel the new channels are x * gain + offset; their
// sum, when not 0, scales them by k = mean / (sum / 3), the mean being the
// tabled third of R + G + B. On x86-64 with AVX2, four pixels go through
// that pipeline at once (two vector divisions per four pixels); the
// remainder of a run, and other processors, take the one-pixel loop, whose
// division loop the compiler vectorises.
struct BalanceRule {
    double scaled[3][256]; // x * gain + offset, per channel
    double mean[766];      // (R + G + B) / 3
    double gain[3], offset[3];

#if VELMORA_AVX2
    // Returns how many pixels it did: n rounded down to a multiple of four.
    __attribute__((target("avx2"))) size_t four(const unsigned char* src, unsigned char* dst,
                                                size_t n) const {
        const __m256d gR = _mm256_set1_pd(gain[0]), gG = _mm256_set1_pd(gain[1]),
                      gB = _mm256_set1_pd(gain[2]);
        const __m256d oR = _mm256_set1_pd(offset[0]), oG = _mm256_set1_pd(offset[1]),
                      oB = _mm256_set1_pd(offset[2]);
        const __m256d three = _mm256_set1_pd(3.0), one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
        const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        size_t j = 0;
        for (; j + 4 <= n; j += 4) {
            __m128i R, G, B;
            splitFour(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j * 4)), R, G, B);
            const __m256d r = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(R), gR), oR);
            const __m256d g = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(G), gG), oG);
            const __m256d b = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(B), gB), oB);
            // The masked gather with all lanes on: the plain one leaves the compiler
            // warning about its undefined starting value.
            const __m256d m0 = _mm256_mask_i32gather_pd(zero, mean, _mm_add_epi32(_mm_add_epi32(R, G), B),
                                                        _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
            const __m256d total = _mm256_add_pd(_mm256_add_pd(r, g), b);
            const __m256d scale = _mm256_cmp_pd(total, zero, _CMP_NEQ_OQ);
            const __m256d sum = _mm256_blendv_pd(three, total, scale);
            const __m256d k = _mm256_div_pd(m0, _mm256_div_pd(sum, three));
            const __m256d factor = _mm256_blendv_pd(one, k, scale);
            const __m128i nr = toChannelFour(_mm256_mul_pd(r, factor));
            const __m128i ng = toChannelFour(_mm256_mul_pd(g, factor));
            const __m128i nb = toChannelFour(_mm256_mul_pd(b, factor));
            unsigned char* d = dst + j * 4;
            const __m128i kept = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)), alpha);
            const __m128i out = _mm_or_si128(_mm_or_si128(nr, _mm_slli_epi32(ng, 8)),
                                             _mm_or_si128(_mm_slli_epi32(nb, 16), kept));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
        }
        return j;
    }
#endif

    void operator()(const unsigned char* src, unsigned char* dst, size_t n) const {
#if VELMORA_AVX2
        if (haveAvx2()) {
            const size_t done = four(src, dst, n);
            src += done * 4, dst += done * 4, n -= done;
        }
#endif
        double r[kBlock], g[kBlock], b[kBlock], m0[kBlock], sum[kBlock], k[kBlock];
        bool scale[kBlock];
        for (size_t done = 0; done < n; done += kBlock) {
            const size_t m = std::min(kBlock, n - done);
            const unsigned char* s = src + done * 4;
            for (size_t j = 0; j < m; ++j, s += 4) {
                r[j] = scaled[0][s[0]];
                g[j] = scaled[1][s[1]];
                b[j] = scaled[2][s[2]];
                m0[j] = mean[s[0] + s[1] + s[2]];
                const double total = r[j] + g[j] + b[j];
                scale[j] = total != 0; // so is the new mean, total / 3
                sum[j] = scale[j] ? total : 3.0;
            }
            // A sum of 0 was replaced by 3 above: its factor is not used.
            for (size_t j = 0; j < m; ++j)
                k[j] = m0[j] / (sum[j] / 3);
            unsigned char* d = dst + done * 4;
            for (size_t j = 0; j < m; ++j, d += 4) {
                // When the new mean is 0 the values stay unscaled.
                const double factor = scale[j] ? k[j] : 1.0;
                d[0] = static_cast<unsigned char>(toChannel(r[j] * factor));
                d[1] = static_cast<unsigned char>(toChannel(g[j] * factor));
                d[2] = static_cast<unsigned char>(toChannel(b[j] * factor));
            }
        }
    }
};

// Hue/saturation. After the correction and the conversion back, one channel
// is the pixel's largest channel V, one is p1 = V * (1 - S) and the third is
// V * (1 - S * t), with t = f in odd sectors of the colour circle and 1 - f in
// even ones (f the fractional part of the corrected hue). S and p1 depend
// only on the largest and smallest channels; the sector and t only on which
// channel is largest, their spread and the difference of the other two. On
// x86-64 with AVX2 eight pixels at a time work both out in the registers;
// elsewhere both are tabled once per call. Either way each value is computed
// with the same operations in the same order as the toolkit's conversions.
struct TeinteRule {
    // By (hi, lo), lo <= hi, at byHiLo(hi, lo): the corrected saturation (0
    // where the conversion back gives the grey V) and p1.
    std::vector<double> saturation;
    std::vector<unsigned char> lowest;
    // By (top, spread, num) at byHue(...): t and the sector. top is the
    // largest channel (0 red, 1 green, 2 blue, red winning ties, then
    // green), spread = hi - lo, num = the difference that the hue is made
    // of, -spread..spread.
    std::vector<double> fraction;
    std::vector<unsigned char> sector;
    double hueStep, saturationStep; // the two shifts, kept for eight()

    static size_t byHiLo(int hi, int lo) { return static_cast<size_t>(unsigned(hi * (hi + 1)) / 2 + lo); }
    static size_t byHue(int top, int spread, int num) {
        return static_cast<size_t>(top * 65536 + spread * spread + spread + num);
    }

    // The eight-pixel code needs no tables: they are built only without it.
    TeinteRule(double hueShift, double saturationShift) : hueStep(hueShift), saturationStep(saturationShift) {
        if (inRegisters())
            return;
        saturation.resize(byHiLo(255, 255) + 1);
        lowest.resize(saturation.size());
        fraction.resize(byHue(2, 255, 255) + 1);
        sector.resize(fraction.size());
        for (int hi = 0; hi < 256; ++hi)
            for (int lo = 0; lo <= hi; ++lo) {
                // Black has no saturation of its own: it starts from 0.
                double S = hi == 0 ? 0.0 : 1.0 - static_cast<double>(lo) / hi;
                S = S + saturationShift;
                if (S > 1)
                    S = 1;
                if (S < 0)
                    S = 0;
                const bool grey = S < 5.0e-6;
                saturation[byHiLo(hi, lo)] = grey ? 0.0 : S;
                lowest[byHiLo(hi, lo)] = static_cast<unsigned char>(grey ? hi : toChannel(hi * (1.0 - S)));
            }
        for (int top = 0; top < 3; ++top)
            for (int spread = 0; spread < 256; ++spread)
                for (int num = -spread; num <= spread; ++num) {
                    // Grey (spread 0) has no hue of its own: it starts from 0.
                    double H = 0;
                    if (spread > 0) {
                        const double q = static_cast<double>(num) / spread;
                        H = top == 0 ? (q < 0 ? q + 6.0 : q) : top == 1 ? 2.0 + q : 4.0 + q;
                    }
                    H = H + hueShift;
                    if (H < 0)
                        H += 6;
                    // Exactly 6 is red again (the conversion back knows only 0..6).
                    if (H >= 6)
                        H -= 6;
                    const int i = static_cast<int>(H);
                    const double f = H - i;
                    fraction[byHue(top, spread, num)] = i % 2 == 1 ? f : 1.0 - f;
                    sector[byHue(top, spread, num)] = static_cast<unsigned char>(i);
                }
    }

    static bool inRegisters() {
#if VELMORA_AVX2
        return haveAvx2();
#else
        return false;
#endif
    }

#if VELMORA_AVX2
    // The double part of four pixels: from the largest channel, the smallest
    // and the spread (both with black's and grey's divisor made 1, see
    // eight()), the hue's numerator and its start on the circle, the sector,
    // p1 and the third value. Every operation is the one-pixel code's.
    __attribute__((target("avx2"))) inline void doubles(__m128i hiI, __m128i loI, __m128i hiDivisor,
                                                        __m128i numI, __m128i spreadDivisor, __m128i start,
                                                        __m128i& sector, __m128i& p1, __m128i& third) const {
        const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), six = _mm256_set1_pd(6.0);
        const __m256d hi = _mm256_cvtepi32_pd(hiI);
        __m256d S = _mm256_sub_pd(one, _mm256_div_pd(_mm256_cvtepi32_pd(loI), _mm256_cvtepi32_pd(hiDivisor)));
        S = _mm256_add_pd(S, _mm256_set1_pd(saturationStep));
        S = _mm256_min_pd(S, one);
        // Below 0 is 0, and so is anything the conversion back takes for
        // grey.
        S = _mm256_andnot_pd(_mm256_cmp_pd(S, _mm256_set1_pd(5.0e-6), _CMP_LT_OQ), S);

        const __m256d q = _mm256_div_pd(_mm256_cvtepi32_pd(numI), _mm256_cvtepi32_pd(spreadDivisor));
        __m256d H = _mm256_add_pd(q, _mm256_cvtepi32_pd(start));
        H = _mm256_add_pd(H, _mm256_set1_pd(hueStep));
        H = _mm256_blendv_pd(H, _mm256_add_pd(H, six), _mm256_cmp_pd(H, zero, _CMP_LT_OQ));
        H = _mm256_blendv_pd(H, _mm256_sub_pd(H, six), _mm256_cmp_pd(H, six, _CMP_GE_OQ));
        sector = _mm256_cvttpd_epi32(H);
        const __m256d f = _mm256_sub_pd(H, _mm256_cvtepi32_pd(sector));
        const __m128i odd = _mm_slli_epi32(sector, 31); // sign bit set in odd sectors
        const __m256d t =
            _mm256_blendv_pd(_mm256_sub_pd(one, f), f, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(odd)));
        p1 = toChannelFour(_mm256_mul_pd(hi, _mm256_sub_pd(one, S)));
        third = toChannelFour(_mm256_mul_pd(hi, _mm256_sub_pd(one, _mm256_mul_pd(S, t))));
    }

    // Eight pixels at once, with the two conversions worked out in the
    // registers instead of read from tables: building the tables costs as
    // much as a tenth of a full picture, and they are too large for the
    // cache, while two vector divisions per four pixels are cheap. A run's
    // last one to seven pixels go through a padded copy.
    __attribute__((target("avx2"))) void eight(const unsigned char* src, unsigned char* dst, size_t n) const {
        const __m256i zero = _mm256_setzero_si256(), low = _mm256_set1_epi32(0xFF);
        const __m256i two = _mm256_set1_epi32(2), three = _mm256_set1_epi32(3);
        const __m256i four = _mm256_set1_epi32(4), six = _mm256_set1_epi32(6);
        const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
        // Two bits per sector, sector 0 lowest: where V, p1 and the third
        // value go, as 0 red, 1 green, 2 blue (the offsets table of the
        // one-pixel loop, divided by 8).
        const __m256i placeV = _mm256_set1_epi32(0x294), placeP1 = _mm256_set1_epi32(0x50A),
                      placeThird = _mm256_set1_epi32(0x861);
        for (size_t j = 0; j < n; j += 8) {
            const size_t left = n - j;
            const unsigned char* s = src + j * 4;
            unsigned char* d = dst + j * 4;
            unsigned char padSrc[32] = {}, padDst[32] = {};
            if (left < 8) {
                std::memcpy(padSrc, s, left * 4);
                std::memcpy(padDst, d, left * 4);
                s = padSrc;
                d = padDst;
            }
            const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
            const __m256i R = _mm256_and_si256(px, low);
            const __m256i G = _mm256_and_si256(_mm256_srli_epi32(px, 8), low);
            const __m256i B = _mm256_and_si256(_mm256_srli_epi32(px, 16), low);
            const __m256i hiI = _mm256_max_epi32(R, _mm256_max_epi32(G, B));
            const __m256i loI = _mm256_min_epi32(R, _mm256_min_epi32(G, B));
            const __m256i redTop = _mm256_cmpeq_epi32(hiI, R);
            const __m256i greenTop = _mm256_andnot_si256(redTop, _mm256_cmpeq_epi32(hiI, G));
            const __m256i numI = _mm256_blendv_epi8(
                _mm256_blendv_epi8(_mm256_sub_epi32(R, G), _mm256_sub_epi32(B, R), greenTop),
                _mm256_sub_epi32(G, B), redTop);
            const __m256i spreadI = _mm256_sub_epi32(hiI, loI);
            // Black has no saturation of its own: its 0 / 0 becomes 1 / 1 (a
            // mask lane is -1), which gives 0. Grey has no hue of its own:
            // its red top, a numerator of 0 and a divisor made 1 give 0.
            // Red's negative quotients are taken round the circle.
            const __m256i black = _mm256_cmpeq_epi32(hiI, zero);
            const __m256i loDividend = _mm256_sub_epi32(loI, black), hiDivisor = _mm256_sub_epi32(hiI, black);
            const __m256i spreadDivisor = _mm256_sub_epi32(spreadI, _mm256_cmpeq_epi32(spreadI, zero));
            const __m256i redStart = _mm256_and_si256(_mm256_cmpgt_epi32(zero, numI), six);
            const __m256i start =
                _mm256_blendv_epi8(_mm256_blendv_epi8(four, two, greenTop), redStart, redTop);

            __m128i sector[2], p1[2], third[2];
            doubles(_mm256_castsi256_si128(hiI), _mm256_castsi256_si128(loDividend),
                    _mm256_castsi256_si128(hiDivisor), _mm256_castsi256_si128(numI),
                    _mm256_castsi256_si128(spreadDivisor), _mm256_castsi256_si128(start), sector[0], p1[0],
                    third[0]);
            doubles(_mm256_extracti128_si256(hiI, 1), _mm256_extracti128_si256(loDividend, 1),
                    _mm256_extracti128_si256(hiDivisor, 1), _mm256_extracti128_si256(numI, 1),
                    _mm256_extracti128_si256(spreadDivisor, 1), _mm256_extracti128_si256(start, 1), sector[1],
                    p1[1], third[1]);
            const __m256i by = _mm256_slli_epi32(_mm256_set_m128i(sector[1], sector[0]), 1);
            const __m256i atV = _mm256_slli_epi32(_mm256_and_si256(_mm256_srlv_epi32(placeV, by), three), 3);
            const __m256i atP1 =
                _mm256_slli_epi32(_mm256_and_si256(_mm256_srlv_epi32(placeP1, by), three), 3);
            const __m256i atThird =
                _mm256_slli_epi32(_mm256_and_si256(_mm256_srlv_epi32(placeThird, by), three), 3);
            const __m256i kept =
                _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)), alpha);
            const __m256i out = _mm256_or_si256(
                _mm256_or_si256(_mm256_sllv_epi32(hiI, atV),
                                _mm256_sllv_epi32(_mm256_set_m128i(p1[1], p1[0]), atP1)),
                _mm256_or_si256(_mm256_sllv_epi32(_mm256_set_m128i(third[1], third[0]), atThird), kept));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
            if (left < 8)
                std::memcpy(dst + j * 4, padDst, left * 4);
        }
    }
#endif

    void operator()(const unsigned char* src, unsigned char* dst, size_t n) const {
#if VELMORA_AVX2
        if (inRegisters()) {
            eight(src, dst, n);
            return;
        }
#endif
        // Where V, p1 and the third value go, by sector: the bit offsets of
        // each in a packed red | green << 8 | blue << 16 word.
        static constexpr unsigned char offsets[6][3] = {{0, 16, 8}, {8, 16, 0}, {8, 0, 16},
                                                        {16, 0, 8}, {16, 8, 0}, {0, 8, 16}};
        const double* sat = saturation.data();
        const unsigned char* low = lowest.data();
        const double* frac = fraction.data();
        const unsigned char* sect = sector.data();
        for (size_t j = 0; j < n; ++j, src += 4, dst += 4) {
            const int R = src[0], G = src[1], B = src[2];
            const int hi = std::max(R, std::max(G, B));
            const int lo = std::min(R, std::min(G, B));
            const bool redTop = hi == R;
            const bool greenTop = !redTop && hi == G;
            const int top = redTop ? 0 : greenTop ? 1 : 2;
            const int num = redTop ? G - B : greenTop ? B - R : R - G;
            const size_t a = byHiLo(hi, lo), h = byHue(top, hi - lo, num);
            const double third = static_cast<double>(hi) * (1.0 - sat[a] * frac[h]);
            const unsigned char* at = offsets[sect[h]];
            const uint32_t rgb = static_cast<uint32_t>(hi) << at[0] | static_cast<uint32_t>(low[a]) << at[1] |
                                 static_cast<uint32_t>(toChannel(third)) << at[2];
            dst[0] = static_cast<unsigned char>(rgb);
            dst[1] = static_cast<unsigned char>(rgb >> 8);
            dst[2] = static_cast<unsigned char>(rgb >> 16);
        }
    }
};

// Replace colour. A pixel's lightness and saturation depend only on its
// largest and smallest channels, its hue only on which channel is largest,
// their spread and the difference of the other two, and its new colour at
// full weight (the target's hue and saturation, its lightness moved) only on
// their sum: each is a table built once per rule, and per pixel there remain
// three lookups, a square root and the blend. `maskOnly` writes the weight
// as a grey.
struct ReplaceColorRule {
    struct Near {
        double partial;    // ds^2 + (dl / 2)^2
        double saturation; // min(s, source saturation), for the hue term
    };
    std::vector<Near> near; // by (hi, lo) at byHiLo
    // Every hue in half circles (0..2), by (top, spread, num) at byHue as
    // the hue/saturation rule indexes them: the same for every rule, built
    // once.
    const std::vector<float>* hues = nullptr;
    double sourceTurn = 0;    // the source's hue in half circles
    std::vector<double> full; // by hi + lo: red, green, blue at full weight
    double sourceHue = 0;
    double inner = 0, outer = 0; // (range / 200)^2 and (range / 100)^2
    double range = 0;
    bool maskOnly = false;

    static size_t byHiLo(int hi, int lo) { return static_cast<size_t>(unsigned(hi * (hi + 1)) / 2 + lo); }
    static size_t byHue(int top, int spread, int num) {
        return static_cast<size_t>(top * 65536 + spread * spread + spread + num);
    }

    // Hue in degrees (0 for greys), saturation and lightness 0..1.
    static void hsl(double r, double g, double b, double& h, double& s, double& l) {
        const double hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
        l = (hi + lo) / 510;
        h = s = 0;
        if (hi == lo)
            return;
        s = (hi - lo) / (l <= 0.5 ? hi + lo : 510 - hi - lo);
        h = hueOf(r, g, b, hi, lo);
    }
    static double hueOf(double r, double g, double b, double hi, double lo) {
        const double c = hi - lo;
        double h = hi == r ? (g - b) / c : hi == g ? (b - r) / c + 2 : (r - g) / c + 4;
        h *= 60;
        return h < 0 ? h + 360 : h;
    }

    static double hueChannel(double p, double q, double t) {
        if (t < 0)
            t += 1;
        if (t > 1)
            t -= 1;
        if (t < 1.0 / 6)
            return p + (q - p) * 6 * t;
        if (t < 0.5)
            return q;
        if (t < 2.0 / 3)
            return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    }

    // The colour of HSL (h degrees, s, l), channels 0..255.
    static void rgb(double h, double s, double l, double& r, double& g, double& b) {
        if (s <= 0) {
            r = g = b = l * 255;
            return;
        }
        const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
        const double p = 2 * l - q;
        const double t = h / 360;
        r = hueChannel(p, q, t + 1.0 / 3) * 255;
        g = hueChannel(p, q, t) * 255;
        b = hueChannel(p, q, t - 1.0 / 3) * 255;
    }

    // The weight of a pixel with channels r, g, b (hi and lo its largest
    // and smallest). Most pixels of a picture are far from the source: they
    // leave at the first or second test, before the square root. (A
    // branch-free version doing the whole arithmetic for every pixel
    // measured slower.)
    double weight(int r, int g, int b, int hi, int lo) const {
        const Near& n = near[byHiLo(hi, lo)];
        if (n.partial >= outer)
            return 0;
        const bool redTop = hi == r, greenTop = !redTop && hi == g;
        const int top = redTop ? 0 : greenTop ? 1 : 2;
        const int num = redTop ? g - b : greenTop ? b - r : r - g;
        double dh = std::fabs((*hues)[byHue(top, hi - lo, num)] - sourceTurn);
        dh = (dh > 1 ? 2 - dh : dh) * n.saturation;
        const double d2 = n.partial + dh * dh;
        if (d2 >= outer)
            return 0;
        if (d2 <= inner)
            return 1;
        const double u = (1 - 100 * std::sqrt(d2) / range) * 2;
        return u * u * (3 - 2 * u);
    }

#if VELMORA_AVX2
    // Four pixels at once, with every operation of weight() and the blend
    // below done in the same order on each lane, so the bytes are the same:
    // the tables are read with gathers, and the tests that end weight()
    // early become selections between the three outcomes. Four pixels all
    // beyond the range keep their colours (or turn black in the mask)
    // without the rest of the work. Returns how many pixels it did: n
    // rounded down to a multiple of four.
    __attribute__((target("avx2"))) size_t four(const unsigned char* src, unsigned char* dst, size_t n) const {
        const __m128i low = _mm_set1_epi32(0xFF), alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        const __m128i one32 = _mm_set1_epi32(1), two32 = _mm_set1_epi32(2), three32 = _mm_set1_epi32(3);
        const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
        const __m256d three = _mm256_set1_pd(3.0), hundred = _mm256_set1_pd(100.0), half = _mm256_set1_pd(0.5);
        const __m256d outerV = _mm256_set1_pd(outer), innerV = _mm256_set1_pd(inner);
        const __m256d rangeV = _mm256_set1_pd(range), turn = _mm256_set1_pd(sourceTurn);
        const __m256d sign = _mm256_set1_pd(-0.0), full255 = _mm256_set1_pd(255.0);
        const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        const double* nearD = reinterpret_cast<const double*>(near.data());
        static_assert(sizeof(Near) == 2 * sizeof(double), "two doubles per entry");
        size_t j = 0;
        for (; j + 4 <= n; j += 4) {
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j * 4));
            unsigned char* d = dst + j * 4;
            const __m128i kept = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)), alpha);
            const __m128i R = _mm_and_si128(px, low), G = _mm_and_si128(_mm_srli_epi32(px, 8), low),
                          B = _mm_and_si128(_mm_srli_epi32(px, 16), low);
            const __m128i hi = _mm_max_epi32(R, _mm_max_epi32(G, B)), lo = _mm_min_epi32(R, _mm_min_epi32(G, B));
            // byHiLo, doubled: two doubles per entry.
            const __m128i at = _mm_add_epi32(_mm_mullo_epi32(hi, _mm_add_epi32(hi, one32)), _mm_slli_epi32(lo, 1));
            const __m256d partial = _mm256_mask_i32gather_pd(zero, nearD, at, all, 8);
            if (_mm256_movemask_pd(_mm256_cmp_pd(partial, outerV, _CMP_LT_OQ)) == 0) {
                const __m128i out = maskOnly ? kept : _mm_or_si128(_mm_andnot_si128(alpha, px), kept);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
                continue;
            }
            const __m256d saturation = _mm256_mask_i32gather_pd(zero, nearD + 1, at, all, 8);
            const __m128i redTop = _mm_cmpeq_epi32(hi, R);
            const __m128i greenTop = _mm_andnot_si128(redTop, _mm_cmpeq_epi32(hi, G));
            const __m128i top = _mm_andnot_si128(redTop, _mm_blendv_epi8(two32, one32, greenTop));
            const __m128i num = _mm_blendv_epi8(_mm_blendv_epi8(_mm_sub_epi32(R, G), _mm_sub_epi32(B, R), greenTop),
                                                _mm_sub_epi32(G, B), redTop);
            const __m128i spread = _mm_sub_epi32(hi, lo);
            const __m128i hueAt = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(top, 16), _mm_mullo_epi32(spread, spread)),
                                                _mm_add_epi32(spread, num));
            const __m256d hue =
                _mm256_cvtps_pd(_mm_mask_i32gather_ps(_mm_setzero_ps(), hues->data(), hueAt, _mm_castsi128_ps(_mm_set1_epi32(-1)), 4));
            __m256d dh = _mm256_andnot_pd(sign, _mm256_sub_pd(hue, turn));
            dh = _mm256_blendv_pd(dh, _mm256_sub_pd(two, dh), _mm256_cmp_pd(dh, one, _CMP_GT_OQ));
            dh = _mm256_mul_pd(dh, saturation);
            const __m256d d2 = _mm256_add_pd(partial, _mm256_mul_pd(dh, dh));
            const __m256d u = _mm256_mul_pd(
                _mm256_sub_pd(one, _mm256_div_pd(_mm256_mul_pd(hundred, _mm256_sqrt_pd(d2)), rangeV)), two);
            __m256d w = _mm256_mul_pd(_mm256_mul_pd(u, u), _mm256_sub_pd(three, _mm256_mul_pd(two, u)));
            w = _mm256_blendv_pd(w, one, _mm256_cmp_pd(d2, innerV, _CMP_LE_OQ));
            w = _mm256_blendv_pd(w, zero, _mm256_cmp_pd(d2, outerV, _CMP_GE_OQ));
            if (maskOnly) {
                const __m128i v = toChannelFour(_mm256_add_pd(_mm256_mul_pd(w, full255), half));
                const __m128i out = _mm_or_si128(_mm_or_si128(v, _mm_slli_epi32(v, 8)),
                                                 _mm_or_si128(_mm_slli_epi32(v, 16), kept));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
                continue;
            }
            // The colour at full weight, by hi + lo; a weight of 0 gives
            // the pixel back: x + 0 * (f - x) + 0.5 truncates to x.
            const __m128i fAt = _mm_mullo_epi32(_mm_add_epi32(hi, lo), three32);
            const double* f = full.data();
            __m128i channel[3];
            const __m128i in[3] = {R, G, B};
            for (int c = 0; c < 3; ++c) {
                const __m256d fc = _mm256_mask_i32gather_pd(zero, f + c, fAt, all, 8);
                const __m256d x = _mm256_cvtepi32_pd(in[c]);
                channel[c] = toChannelFour(_mm256_add_pd(_mm256_add_pd(x, _mm256_mul_pd(w, _mm256_sub_pd(fc, x))), half));
            }
            const __m128i out = _mm_or_si128(_mm_or_si128(channel[0], _mm_slli_epi32(channel[1], 8)),
                                             _mm_or_si128(_mm_slli_epi32(channel[2], 16), kept));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
        }
        return j;
    }
#endif

    void operator()(const unsigned char* src, unsigned char* dst, size_t n) const {
#if VELMORA_AVX2
        if (range > 0 && haveAvx2()) {
            const size_t done = four(src, dst, n);
            src += done * 4, dst += done * 4, n -= done;
        }
#endif
        for (size_t j = 0; j < n; ++j, src += 4, dst += 4) {
            const int r = src[0], g = src[1], b = src[2];
            const int hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
            const double w = range > 0 ? weight(r, g, b, hi, lo) : 0.0;
            if (maskOnly) {
                dst[0] = dst[1] = dst[2] = static_cast<unsigned char>(toChannel(w * 255 + 0.5));
                continue;
            }
            if (w <= 0) {
                dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
                continue;
            }
            const double* f = &full[static_cast<size_t>(hi + lo) * 3];
            // Rounded, not truncated: the source colour itself must land
            // exactly on the target.
            dst[0] = static_cast<unsigned char>(toChannel(r + w * (f[0] - r) + 0.5));
            dst[1] = static_cast<unsigned char>(toChannel(g + w * (f[1] - g) + 0.5));
            dst[2] = static_cast<unsigned char>(toChannel(b + w * (f[2] - b) + 0.5));
        }
    }

    static const std::vector<float>& hueTable() {
        static const std::vector<float> table = [] {
            std::vector<float> t(byHue(2, 255, 255) + 1, 0.0f);
            for (int top = 0; top < 3; ++top)
                for (int spread = 1; spread < 256; ++spread)
                    for (int num = -spread; num <= spread; ++num) {
                        // A pixel of that kind: only the channels' order and
                        // differences matter to the hue.
                        const int hi = spread, lo = 0, mid = num < 0 ? -num : num;
                        const int r = top == 0 ? hi : top == 1 ? (num < 0 ? mid : lo) : (num < 0 ? lo : mid);
                        const int g = top == 1 ? hi : top == 0 ? (num < 0 ? lo : mid) : (num < 0 ? mid : lo);
                        const int b = top == 2 ? hi : top == 0 ? (num < 0 ? mid : lo) : (num < 0 ? lo : mid);
                        t[byHue(top, spread, num)] = static_cast<float>(hueOf(r, g, b, hi, lo) / 180);
                    }
            return t;
        }();
        return table;
    }

    static ReplaceColorRule from(const ReplaceColorSettings& s, bool maskOnly) {
        ReplaceColorRule rule;
        double sourceSaturation = 0, sourceLightness = 0, targetHue = 0, targetSaturation = 0,
               targetLightness = 0;
        hsl(s.source[0], s.source[1], s.source[2], rule.sourceHue, sourceSaturation, sourceLightness);
        hsl(s.target[0], s.target[1], s.target[2], targetHue, targetSaturation, targetLightness);
        rule.range = s.range;
        rule.inner = (s.range / 200) * (s.range / 200);
        rule.outer = (s.range / 100) * (s.range / 100);
        rule.maskOnly = maskOnly;
        if (s.range <= 0)
            return rule;
        rule.near.resize(byHiLo(255, 255) + 1);
        for (int hi = 0; hi < 256; ++hi)
            for (int lo = 0; lo <= hi; ++lo) {
                double h, sat, l;
                hsl(hi, lo, lo, h, sat, l);
                const double ds = sat - sourceSaturation, dl = (l - sourceLightness) / 2;
                rule.near[byHiLo(hi, lo)] = {ds * ds + dl * dl, std::min(sat, sourceSaturation)};
            }
        rule.hues = &hueTable();
        rule.sourceTurn = rule.sourceHue / 180;
        rule.full.resize(511 * 3);
        for (int sum = 0; sum <= 510; ++sum) {
            const double l = std::clamp(sum / 510.0 + targetLightness - sourceLightness, 0.0, 1.0);
            rgb(targetHue, targetSaturation, l, rule.full[sum * 3], rule.full[sum * 3 + 1],
                rule.full[sum * 3 + 2]);
        }
        return rule;
    }
};

} // namespace

template <class Rule> AdjustmentRule AdjustmentRule::wrap(Rule rule) {
    // One copy of the rule's tables, shared by both entry points and every
    // copy of the AdjustmentRule.
    auto shared = std::make_shared<const Rule>(std::move(rule));
    auto row = [shared](const unsigned char* src, const PixelBW* mask, unsigned char* dst, size_t n) {
        walkRange(src, mask, dst, 0, n, *shared);
    };
    auto image = [shared](const ImageData& base, const PixelBW* mask, ImageData& work) {
        walkSelection(base, mask, work, *shared);
    };
    auto rowWeighted = [shared](const unsigned char* src, const PixelBW* mask, unsigned char* dst, size_t n) {
        walkWeightedRange(src, mask, dst, 0, n, *shared);
    };
    auto imageWeighted = [shared](const ImageData& base, const PixelBW* mask, ImageData& work) {
        walkSelection(base, mask, work, *shared, true);
    };
    return AdjustmentRule(row, image, rowWeighted, imageWeighted);
}

AdjustmentRule AdjustmentRule::luminance(const LuminanceSettings& s) {
    const double offset = s.brightness * 128;
    const double gain = std::pow(2.0, 2 * s.intensity);
    const double contrast = std::pow(2.0, 2 * s.contrast);
    ChannelTableRule rule;
    for (int x = 0; x < 256; ++x) {
        const double v = x * gain + offset;
        rule.table[x] = static_cast<unsigned char>(toChannel((v - 127.5) * contrast + 128));
    }
    return wrap(rule);
}

AdjustmentRule AdjustmentRule::balance(const BalanceSettings& s) {
    BalanceRule rule;
    for (int c = 0; c < 3; ++c) {
        const double offset = s.brightness[c] * 128;
        const double gain = std::pow(2.0, 2.5 * s.intensity[c]);
        rule.gain[c] = gain;
        rule.offset[c] = offset;
        for (int x = 0; x < 256; ++x)
            rule.scaled[c][x] = x * gain + offset;
    }
    for (int sum = 0; sum < 766; ++sum)
        rule.mean[sum] = static_cast<double>(sum) / 3;
    return wrap(rule);
}

AdjustmentRule AdjustmentRule::teinte(const TeinteSettings& s) {
    return wrap(TeinteRule(2 * s.hue, s.saturation / 2));
}

AdjustmentRule AdjustmentRule::coloration(const ColorationSettings& s) {
    const double saturation = s.saturation / 100;
    ChannelSumRule rule;
    for (int sum = 0; sum < 766; ++sum) {
        const double lightness = static_cast<double>(sum) / 3 / 255;
        double r = 0, g = 0, b = 0;
        colorier(r, g, b, s.hue, saturation, lightness);
        rule.table[sum][0] = static_cast<unsigned char>(toChannel(r));
        rule.table[sum][1] = static_cast<unsigned char>(toChannel(g));
        rule.table[sum][2] = static_cast<unsigned char>(toChannel(b));
        rule.table[sum][3] = 0;
    }
    return wrap(rule);
}

AdjustmentRule AdjustmentRule::replaceColor(const ReplaceColorSettings& s) {
    return wrap(ReplaceColorRule::from(s, false));
}

AdjustmentRule AdjustmentRule::replaceColorMask(const ReplaceColorSettings& s) {
    return wrap(ReplaceColorRule::from(s, true));
}

void AdjustmentRule::applyRow(const unsigned char* src, const PixelBW* mask, unsigned char* dst,
                              size_t n) const {
    if (row && src && mask && dst)
        row(src, mask, dst, n);
}

void AdjustmentRule::applyImage(const ImageData& base, const PixelBW* mask, ImageData& work) const {
    if (image && mask)
        image(base, mask, work);
}

void AdjustmentRule::applyRowWeighted(const unsigned char* src, const PixelBW* weights, unsigned char* dst,
                                      size_t n) const {
    if (rowWeighted && src && weights && dst)
        rowWeighted(src, weights, dst, n);
}

void AdjustmentRule::applyWeighted(const ImageData& base, const PixelBW* weights, ImageData& work) const {
    if (imageWeighted && weights)
        imageWeighted(base, weights, work);
}

void AdjustmentRule::applyWhole(const ImageData& base, ImageData& work) const {
    if (image)
        image(base, nullptr, work);
}

bool anySelected(const PixelBW* mask, size_t count) {
    if (!mask)
        return false;
    // Sixteen elements per round, tested together: an empty mask is read
    // at memory speed.
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const uint64_t any =
            loadFour(mask + i) | loadFour(mask + i + 4) | loadFour(mask + i + 8) | loadFour(mask + i + 12);
        if ((any & kAlphaBytes) != 0)
            return true;
    }
    for (; i < count; ++i)
        if (mask[i].alpha != 0)
            return true;
    return false;
}

void adjustSelectionOrWhole(const AdjustmentRule& rule, const ImageData& base, const PixelBW* mask,
                            ImageData& work) {
    const size_t count =
        static_cast<size_t>(std::max(base.width, 0)) * static_cast<size_t>(std::max(base.height, 0));
    if (anySelected(mask, count))
        rule.applyImage(base, mask, work);
    else
        rule.applyWhole(base, work);
}

void adjustLuminance(const ImageData& base, const PixelBW* mask, ImageData& work,
                     const LuminanceSettings& s) {
    AdjustmentRule::luminance(s).applyImage(base, mask, work);
}

void adjustBalance(const ImageData& base, const PixelBW* mask, ImageData& work, const BalanceSettings& s) {
    AdjustmentRule::balance(s).applyImage(base, mask, work);
}

void adjustTeinte(const ImageData& base, const PixelBW* mask, ImageData& work, const TeinteSettings& s) {
    AdjustmentRule::teinte(s).applyImage(base, mask, work);
}

void adjustColoration(const ImageData& base, const PixelBW* mask, ImageData& work,
                      const ColorationSettings& s) {
    AdjustmentRule::coloration(s).applyImage(base, mask, work);
}

void hsvToRgb(double H, double S, double V, double& R, double& G, double& B) {
    if (S < 5.0e-6) {
        R = G = B = V;
        return;
    }
    const int i = static_cast<int>(H);
    const double f = H - static_cast<float>(i);
    const double p1 = V * (1.0 - S);
    const double p2 = V * (1.0 - S * f);
    const double p3 = V * (1.0 - S * (1.0 - f));
    switch (i) {
    case 0:
        R = V, G = p3, B = p1;
        break;
    case 1:
        R = p2, G = V, B = p1;
        break;
    case 2:
        R = p1, G = V, B = p3;
        break;
    case 3:
        R = p1, G = p2, B = V;
        break;
    case 4:
        R = p3, G = p1, B = V;
        break;
    case 5:
        R = V, G = p1, B = p2;
        break;
    default:
        break;
    }
}

void colorier(double& red, double& green, double& blue, double hue, double saturation, double lightness) {
    const double h = hue / 360 * 6;
    double r1 = 0, g1 = 0, b1 = 0;
    hsvToRgb(h, saturation, lightness, r1, g1, b1);
    const double sum = r1 + g1 + b1;
    double factor = 1;
    if (sum != 0)
        factor = lightness * 3 / sum;
    red = r1 * 255 * factor;
    green = g1 * 255 * factor;
    blue = b1 * 255 * factor;
}

void transformerBW(ImageData& image) {
    if (!image.pixels || image.width <= 0 || image.height <= 0)
        return;
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    unsigned char* p = image.pixels;
    for (size_t i = 0; i < count; ++i, p += 4) {
        const double grey = (static_cast<double>(p[0]) + p[1] + p[2]) / 3;
        const unsigned char g = static_cast<unsigned char>(std::min(grey, 255.0));
        p[0] = p[1] = p[2] = g;
    }
}

void useVectorKernels(bool enabled) {
#if VELMORA_AVX2
    vectorKernelsWanted = enabled;
#else
    (void)enabled;
#endif
}
