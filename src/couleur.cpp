#include "couleur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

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

template <class Rule>
void walkRange(const unsigned char* src, const PixelBW* mask, unsigned char* dst, size_t begin, size_t end,
               const Rule& rule) {
    static_assert(sizeof(PixelBW) == 2, "mask elements are two bytes");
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

bool sameShape(const ImageData& base, const PixelBW* mask, const ImageData& work) {
    return base.pixels && work.pixels && mask && base.width == work.width && base.height == work.height &&
           base.width > 0 && base.height > 0;
}

// Runs the rule over every selected pixel, the image split in two halves on
// two threads when it is large enough. Each thread writes its own pixels.
template <class Rule>
void walkSelection(const ImageData& base, const PixelBW* mask, ImageData& work, const Rule& rule) {
    if (!sameShape(base, mask, work))
        return;
    const size_t count = static_cast<size_t>(base.width) * static_cast<size_t>(base.height);
    const unsigned char* src = base.pixels;
    unsigned char* dst = work.pixels;
    const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), kMaxThreads));
    if (cores < 2 || count < 2 * kPixelsPerThread) {
        walkRange(src, mask, dst, 0, count, rule);
        return;
    }
    const size_t half = count / 2;
    std::thread second;
    try {
        second = std::thread([&] { walkRange(src, mask, dst, half, count, rule); });
    } catch (const std::system_error&) {
        // No thread to be had: do it all here.
        walkRange(src, mask, dst, 0, count, rule);
        return;
    }
    walkRange(src, mask, dst, 0, half, rule);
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

// The scale factor of the colour balance for a block of pixels:
// k = m0 / (sum / 3), with a sum of 0 replaced by 3 beforehand (its factor is
// not used). Divisions are the dearest part of the balance, so this loop is
// kept free of anything else: the compiler turns it into vector divisions,
// and on x86-64 a copy for the wider AVX registers is chosen at run time when
// the processor has them (AVX alone has no fused multiply-add, so the
// results are the same in every copy).
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void balanceFactors(const double* m0, const double* sum, double* k, size_t n) {
    for (size_t j = 0; j < n; ++j)
        k[j] = m0[j] / (sum[j] / 3);
}

struct BalanceRule {
    double scaled[3][256]; // x * gain + offset, per channel
    double mean[766];      // (R + G + B) / 3
    void operator()(const unsigned char* src, unsigned char* dst, size_t n) const {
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
            balanceFactors(m0, sum, k, m);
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
// channel is largest, their spread and the difference of the other two. So
// both are tabled once per call, each entry computed with the same
// operations in the same order as the toolkit's conversions, and a pixel
// costs a few lookups and one product.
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

    static size_t byHiLo(int hi, int lo) { return static_cast<size_t>(unsigned(hi * (hi + 1)) / 2 + lo); }
    static size_t byHue(int top, int spread, int num) {
        return static_cast<size_t>(top * 65536 + spread * spread + spread + num);
    }

    TeinteRule(double hueShift, double saturationShift)
        : saturation(byHiLo(255, 255) + 1), lowest(saturation.size()), fraction(byHue(2, 255, 255) + 1),
          sector(fraction.size()) {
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

    void operator()(const unsigned char* src, unsigned char* dst, size_t n) const {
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

} // namespace

void adjustLuminance(const ImageData& base, const PixelBW* mask, ImageData& work,
                     const LuminanceSettings& s) {
    const double offset = s.brightness * 128;
    const double gain = std::pow(2.0, 2 * s.intensity);
    const double contrast = std::pow(2.0, 2 * s.contrast);
    ChannelTableRule rule;
    for (int x = 0; x < 256; ++x) {
        const double v = x * gain + offset;
        rule.table[x] = static_cast<unsigned char>(toChannel((v - 127.5) * contrast + 128));
    }
    walkSelection(base, mask, work, rule);
}

void adjustBalance(const ImageData& base, const PixelBW* mask, ImageData& work, const BalanceSettings& s) {
    BalanceRule rule;
    for (int c = 0; c < 3; ++c) {
        const double offset = s.brightness[c] * 128;
        const double gain = std::pow(2.0, 2.5 * s.intensity[c]);
        for (int x = 0; x < 256; ++x)
            rule.scaled[c][x] = x * gain + offset;
    }
    for (int sum = 0; sum < 766; ++sum)
        rule.mean[sum] = static_cast<double>(sum) / 3;
    walkSelection(base, mask, work, rule);
}

void adjustTeinte(const ImageData& base, const PixelBW* mask, ImageData& work, const TeinteSettings& s) {
    const TeinteRule rule(2 * s.hue, s.saturation / 2);
    walkSelection(base, mask, work, rule);
}

void adjustColoration(const ImageData& base, const PixelBW* mask, ImageData& work,
                      const ColorationSettings& s) {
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
    walkSelection(base, mask, work, rule);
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
