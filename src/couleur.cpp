#include "couleur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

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

struct BalanceRule {
    double scaled[3][256]; // x * gain + offset, per channel
    double mean[766];      // (R + G + B) / 3
    void operator()(const unsigned char* src, unsigned char* dst, size_t n) const {
        double r[kBlock], g[kBlock], b[kBlock], m0[kBlock];
        int outR[kBlock], outG[kBlock], outB[kBlock];
        for (size_t done = 0; done < n; done += kBlock) {
            const size_t m = std::min(kBlock, n - done);
            const unsigned char* s = src + done * 4;
            for (size_t j = 0; j < m; ++j, s += 4) {
                r[j] = scaled[0][s[0]];
                g[j] = scaled[1][s[1]];
                b[j] = scaled[2][s[2]];
                m0[j] = mean[s[0] + s[1] + s[2]];
            }
            for (size_t j = 0; j < m; ++j) {
                const double m1 = (r[j] + g[j] + b[j]) / 3;
                // When the new mean is 0 the values stay unscaled.
                const double k = m1 != 0 ? m0[j] / m1 : 1.0;
                const bool scale = m1 != 0;
                outR[j] = toChannel(scale ? r[j] * k : r[j]);
                outG[j] = toChannel(scale ? g[j] * k : g[j]);
                outB[j] = toChannel(scale ? b[j] * k : b[j]);
            }
            unsigned char* d = dst + done * 4;
            for (size_t j = 0; j < m; ++j, d += 4) {
                d[0] = static_cast<unsigned char>(outR[j]);
                d[1] = static_cast<unsigned char>(outG[j]);
                d[2] = static_cast<unsigned char>(outB[j]);
            }
        }
    }
};

// Where V, p1, p2 and p3 of the HSV to RGB conversion go, by sector of the
// colour circle: {source of red, of green, of blue} with 0 = V, 1 = p1,
// 2 = p2, 3 = p3.
constexpr unsigned char kSectorPlaces[6][3] = {{0, 3, 1}, {2, 0, 1}, {1, 0, 3},
                                               {1, 2, 0}, {3, 1, 0}, {0, 1, 2}};

// Hue/saturation: the RGB to HSV conversion, the correction and the HSV to
// RGB conversion, the same operations in the same order as the toolkit's
// conversions, arranged without branches.
struct TeinteRule {
    double hueShift;        // sixths of the colour circle
    double saturationShift; // 0..1 scale
    void operator()(const unsigned char* src, unsigned char* dst, size_t n) const {
        int red[kBlock], green[kBlock], blue[kBlock];
        int sector[kBlock], place[4][kBlock];
        for (size_t done = 0; done < n; done += kBlock) {
            const size_t m = std::min(kBlock, n - done);
            const unsigned char* s = src + done * 4;
            for (size_t j = 0; j < m; ++j, s += 4) {
                red[j] = s[0];
                green[j] = s[1];
                blue[j] = s[2];
            }
            for (size_t j = 0; j < m; ++j) {
                const int R = red[j], G = green[j], B = blue[j];
                const int hi = std::max(R, std::max(G, B));
                const int lo = std::min(R, std::min(G, B));
                const bool redTop = hi == R;
                const bool greenTop = !redTop && hi == G;
                // Hue = base + num / (hi - lo); grey has num 0, so hue 0.
                const int num = redTop ? G - B : greenTop ? B - R : R - G;
                const int base = redTop ? (num < 0 ? 6 : 0) : greenTop ? 2 : 4;
                const int spread = hi - lo + (hi == lo);
                // Saturation = 1 - lo / hi; black counts as 1 - 1 / 1 = 0.
                const int sHi = hi + (hi == 0);
                const int sLo = lo + (hi == 0);
                const double V = hi;
                double S = 1.0 - static_cast<double>(sLo) / static_cast<double>(sHi);
                double H = static_cast<double>(base) + static_cast<double>(num) / static_cast<double>(spread);
                H = H + hueShift;
                H = H < 0 ? H + 6.0 : H;
                H = H >= 6 ? H - 6.0 : H;
                S = S + saturationShift;
                S = S > 1 ? 1.0 : S;
                S = S < 0 ? 0.0 : S;
                const int i = static_cast<int>(H);
                const double f = H - static_cast<double>(i);
                const bool flat = S < 5.0e-6;
                const double p1 = V * (1.0 - S);
                const double p2 = V * (1.0 - S * f);
                const double p3 = V * (1.0 - S * (1.0 - f));
                sector[j] = flat ? 0 : i;
                place[0][j] = hi;
                place[1][j] = flat ? hi : toChannel(p1);
                place[2][j] = flat ? hi : toChannel(p2);
                place[3][j] = flat ? hi : toChannel(p3);
            }
            unsigned char* d = dst + done * 4;
            for (size_t j = 0; j < m; ++j, d += 4) {
                const unsigned char* to = kSectorPlaces[sector[j]];
                d[0] = static_cast<unsigned char>(place[to[0]][j]);
                d[1] = static_cast<unsigned char>(place[to[1]][j]);
                d[2] = static_cast<unsigned char>(place[to[2]][j]);
            }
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
    const TeinteRule rule{2 * s.hue, s.saturation / 2};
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
