// The colour adjustment kernels, without a display: hand-worked cases, and
// byte-for-byte agreement with a plain per-pixel implementation of the
// formulas over all channel values, broad random samples and slider sweeps.
#include <FL/Fl_Color_Chooser.H>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "couleur.h"

namespace {

// ---------------------------------------------------------------------------
// Reference: the formulas written out pixel by pixel, as plainly as possible,
// with the toolkit's own colour conversions.
// ---------------------------------------------------------------------------

unsigned char refChannel(double v) {
    // Clamps to 0..255 and then truncates rather than rounds: 159.875 becomes 159, and -3.2
    // becomes 0.
    if (v < 0)
        v = 0;
    if (v > 255)
        v = 255;
    return static_cast<unsigned char>(static_cast<int>(v));
}

// Brightness adds up to ±128, intensity multiplies by 2^(2i) (×4 at 1, ×0.25 at -1), and contrast
// scales the distance from 127.5 by 2^(2c); with contrast -1, 255 becomes 31.875 + 128 = 159.875,
// so 159.
void refLuminance(const unsigned char* in, unsigned char* out, const LuminanceSettings& s) {
    const double offset = s.brightness * 128;
    const double gain = pow(2.0, 2 * s.intensity);
    const double contrast = pow(2.0, 2 * s.contrast);
    for (int c = 0; c < 3; ++c) {
        const double x = in[c];
        const double v = x * gain + offset;
        // Adding 128 after pivoting on 127.5 leaves a half that refChannel's truncation removes,
        // so with every slider at 0 a channel x becomes x + 0.5 and comes back as x.
        out[c] = refChannel((v - 127.5) * contrast + 128);
    }
}

// Each channel gets its own gain 2^(2.5 i) and offset 128 b, then all three are scaled by m0/m1 so
// the pixel's mean stays what it was. Red brightness 0.5 on grey 100 gives (164, 100, 100), mean
// 121.33, k 0.824, so (135, 82, 82).
void refBalance(const unsigned char* in, unsigned char* out, const BalanceSettings& s) {
    const double R = in[0], G = in[1], B = in[2];
    const double m0 = (R + G + B) / 3;
    double R1 = R * pow(2.0, 2.5 * s.intensity[0]) + s.brightness[0] * 128;
    double G1 = G * pow(2.0, 2.5 * s.intensity[1]) + s.brightness[1] * 128;
    double B1 = B * pow(2.0, 2.5 * s.intensity[2]) + s.brightness[2] * 128;
    const double m1 = (R1 + G1 + B1) / 3;
    // A new mean of exactly 0 leaves the channels unscaled: black under brightness (0.5, 0, -0.5)
    // becomes (64, 0, -64), clamped to (64, 0, 0). Any other new mean scales black back to 0,
    // since m0 is 0.
    if (m1 != 0) {
        const double k = m0 / m1;
        R1 *= k;
        G1 *= k;
        B1 *= k;
    }
    out[0] = refChannel(R1);
    out[1] = refChannel(G1);
    out[2] = refChannel(B1);
}

// Works in the toolkit's hexcone with hue 0 to 6 in sextants; the channels are passed unscaled, so
// the value stays on the 0..255 scale (grey 200 has value 200).
void refTeinte(const unsigned char* in, unsigned char* out, const TeinteSettings& s) {
    double R = in[0], G = in[1], B = in[2];
    double H = 0, S = 0, V = 0; // grey and black: hue 0, saturation 0
    Fl_Color_Chooser::rgb2hsv(R, G, B, H, S, V);
    // The hue slider counts double: 0.5 moves red (0) to yellow (1), and -1 moves red to -2,
    // wrapped to 4, which is blue.
    H = H + 2 * s.hue;
    if (H < 0)
        H += 6;
    if (H >= 6)
        H -= 6;
    // Saturation shifts by half the slider and is clamped to 0..1: grey 200 at saturation 0 with
    // slider 1 gets 0.5 at hue 0, so (200, 100, 100).
    S = S + s.saturation / 2;
    if (S > 1)
        S = 1;
    if (S < 0)
        S = 0;
    Fl_Color_Chooser::hsv2rgb(H, S, V, R, G, B);
    out[0] = refChannel(R);
    out[1] = refChannel(G);
    out[2] = refChannel(B);
}

// L is the channel mean on 0..1; the colour of the chosen hue (degrees turned into sextants) and
// saturation (percent) is built at value L, then scaled so its channels sum to 3L again, keeping
// the mean. White at hue 0, saturation 100 gives (1, 0, 0), factor 3, red 765 clamped to 255.
void refColoration(const unsigned char* in, unsigned char* out, const ColorationSettings& s) {
    const double L = (static_cast<double>(in[0]) + in[1] + in[2]) / 3 / 255;
    double r1, g1, b1;
    Fl_Color_Chooser::hsv2rgb(s.hue / 360 * 6, s.saturation / 100, L, r1, g1, b1);
    const double sum = r1 + g1 + b1;
    // The sum is 0 only when L is 0, where every channel is already 0, so factor 1 just avoids
    // dividing by zero.
    const double factor = sum != 0 ? L * 3 / sum : 1;
    out[0] = refChannel(r1 * 255 * factor);
    out[1] = refChannel(g1 * 255 * factor);
    out[2] = refChannel(b1 * 255 * factor);
}

// ---------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------

struct Picture {
    // Pixels are RGBA, four bytes each, rows packed with no padding; px starts zero-filled.
    int width = 0, height = 0;
    std::vector<unsigned char> px;
    Picture(int w, int h) : width(w), height(h), px(static_cast<size_t>(w) * h * 4) {}
    ImageData data() { return ImageData{width, height, px.data()}; }
    size_t count() const { return px.size() / 4; }
    // Pixel i counts along the rows, so it sits at column i % width of row i / width.
    unsigned char* at(size_t i) { return px.data() + i * 4; }
};

// One selected pixel, fully opaque.
struct OnePixel {
    Picture base{1, 1}, work{1, 1};
    // The second field is the level that expectAgreement compares with 0; 128 selects the pixel.
    PixelBW mask{0, 128};
    OnePixel(int r, int g, int b) {
        const unsigned char p[4] = {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                    static_cast<unsigned char>(b), 255};
        std::memcpy(base.px.data(), p, 4);
        std::memcpy(work.px.data(), p, 4);
    }
};

using Kernel = std::function<void(const ImageData&, const PixelBW*, ImageData&)>;

// Each wrapper binds its settings, captured by value, into the common Kernel signature so that
// cases of all four adjustments fit one table.
Kernel luminance(double b, double i, double c) {
    return [=](const ImageData& base, const PixelBW* m, ImageData& w) {
        adjustLuminance(base, m, w, {b, i, c});
    };
}
Kernel balance(BalanceSettings s) {
    return [=](const ImageData& base, const PixelBW* m, ImageData& w) { adjustBalance(base, m, w, s); };
}
Kernel teinte(double h, double s) {
    return [=](const ImageData& base, const PixelBW* m, ImageData& w) { adjustTeinte(base, m, w, {h, s}); };
}
Kernel coloration(double h, double s) {
    return [=](const ImageData& base, const PixelBW* m, ImageData& w) {
        adjustColoration(base, m, w, {h, s});
    };
}

// ---------------------------------------------------------------------------
// Hand-worked cases
// ---------------------------------------------------------------------------

struct Case {
    const char* what;
    Kernel kernel;
    int in[3];
    int out[3];
};

// Expected values follow the reference formulas by hand: contrast 1 on 100 gives (100 − 127.5) × 4
// + 128 = 18, and intensity 1 multiplies 10 by 4 to give 40.
TEST(Couleur, WorkedCases) {
    const Case cases[] = {
        {"brightness 1, channel 0/100/127", luminance(1, 0, 0), {0, 100, 127}, {128, 228, 255}},
        {"contrast -1, channel 0/128/255", luminance(0, 0, -1), {0, 128, 255}, {96, 128, 159}},
        {"contrast 1, channel 100/128/200", luminance(0, 0, 1), {100, 128, 200}, {18, 130, 255}},
        {"intensity 1, channel 10/50/0", luminance(0, 1, 0), {10, 50, 0}, {40, 200, 0}},
        {"luminance at 0 keeps the pixel", luminance(0, 0, 0), {3, 254, 128}, {3, 254, 128}},
        {"balance at 0 keeps the pixel", balance({{0, 0, 0}, {0, 0, 0}}), {200, 100, 0}, {200, 100, 0}},
        {"balance red brightness 0.5 on grey",
         balance({{0.5, 0, 0}, {0, 0, 0}}),
         {100, 100, 100},
         {135, 82, 82}},
        {"black under offsets not summing to 0", balance({{0.5, 0.2, 0}, {1, 0, -1}}), {0, 0, 0}, {0, 0, 0}},
        {"black under offsets summing to 0", balance({{0.5, 0, -0.5}, {0, 0, 0}}), {0, 0, 0}, {64, 0, 0}},
        {"hue correction 0.5 on red", teinte(0.5, 0), {255, 0, 0}, {255, 255, 0}},
        {"hue correction -1 on red", teinte(-1, 0), {255, 0, 0}, {0, 0, 255}},
        // Magenta sits at hue 5; +1 lands exactly on 6, which is red again.
        {"hue correction 0.5 on magenta", teinte(0.5, 0), {255, 0, 255}, {255, 0, 0}},
        {"grey stays grey without saturation", teinte(0.8, -0.3), {90, 90, 90}, {90, 90, 90}},
        {"grey gains colour from hue 0", teinte(0, 1), {200, 200, 200}, {200, 100, 100}},
        {"black stays black under hue/saturation", teinte(0.3, 1), {0, 0, 0}, {0, 0, 0}},
        {"colouring white, hue 0, saturation 100", coloration(0, 100), {255, 255, 255}, {255, 0, 0}},
        {"colouring at saturation 0 gives the grey", coloration(200, 0), {10, 20, 31}, {20, 20, 20}},
        {"colouring keeps black", coloration(120, 100), {0, 0, 0}, {0, 0, 0}},
    };
    // Base and working pixel start equal; the kernel reads the base and writes the working image,
    // and alpha 255 must come through unchanged.
    for (const Case& c : cases) {
        OnePixel p(c.in[0], c.in[1], c.in[2]);
        ImageData base = p.base.data(), work = p.work.data();
        c.kernel(base, &p.mask, work);
        const unsigned char* o = p.work.at(0);
        EXPECT_EQ((std::vector<int>{o[0], o[1], o[2], o[3]}),
                  (std::vector<int>{c.out[0], c.out[1], c.out[2], 255}))
            << c.what;
    }
}

// The colouring mean is kept exactly: at saturation 0 every sum of channels
// gives its truncated third, with no rounding slip below a whole number.
TEST(Couleur, ColouringWithoutSaturationIsTheTruncatedMean) {
    // One pixel per channel sum 0..765, filling red first, then green, then blue: sum 600 is (255,
    // 255, 90), and every channel must then read 200.
    Picture base(766, 1), work(766, 1);
    for (int s = 0; s < 766; ++s) {
        const int r = std::min(s, 255), g = std::min(s - r, 255), b = s - r - g;
        unsigned char* p = base.at(s);
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
    std::vector<PixelBW> mask(766, PixelBW{0, 128});
    ImageData b = base.data(), w = work.data();
    // The hue, 77, has no effect at saturation 0.
    adjustColoration(b, mask.data(), w, {77, 0});
    for (int s = 0; s < 766; ++s)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(work.at(s)[c], s / 3) << "sum " << s;
}

TEST(Couleur, ColorierGivesUnclampedChannels) {
    // Channels start at -1 so that one left unwritten would fail the checks.
    double r = -1, g = -1, b = -1;
    // 765 is 3 × 255: the whole channel sum of white lands in red, past 255, because nothing is
    // clamped here; the second call expects a sum of 0.
    colorier(r, g, b, 0, 1, 1);
    EXPECT_DOUBLE_EQ(r, 765);
    EXPECT_DOUBLE_EQ(g, 0);
    EXPECT_DOUBLE_EQ(b, 0);
    colorier(r, g, b, 240, 0.5, 0);
    EXPECT_EQ(r + g + b, 0);
}

TEST(Couleur, HsvToRgbMatchesTheToolkit) {
    // Hue runs 0 to 5.99 in hundredths, saturation includes 4.9e-6 and 5e-6 side by side, and
    // value goes up to 255 as in the kernels; the results must be bit-identical, not merely close.
    for (int h = 0; h < 600; ++h)
        for (double S : {0.0, 4.9e-6, 5e-6, 0.01, 0.33, 0.5, 0.999, 1.0})
            for (double V : {0.0, 0.2, 1.0, 77.0, 255.0}) {
                const double H = h / 100.0;
                double r, g, b, fr, fg, fb;
                hsvToRgb(H, S, V, r, g, b);
                Fl_Color_Chooser::hsv2rgb(H, S, V, fr, fg, fb);
                ASSERT_EQ(r, fr) << H << " " << S << " " << V;
                ASSERT_EQ(g, fg);
                ASSERT_EQ(b, fb);
            }
}

// Each pixel's colour channels become their truncated mean and alpha stays: (10, 20, 31) sums to
// 61, giving 20, and (0, 1, 1) gives 0.
TEST(Couleur, TransformerBW) {
    Picture p(3, 1);
    const unsigned char in[12] = {10, 20, 31, 7, 255, 255, 255, 0, 0, 1, 1, 99};
    std::memcpy(p.px.data(), in, 12);
    ImageData d = p.data();
    transformerBW(d);
    const std::vector<unsigned char> expected = {20, 20, 20, 7, 255, 255, 255, 0, 0, 0, 0, 99};
    EXPECT_EQ(p.px, expected);
    // A picture without pixels is expected to be left alone.
    ImageData none{3, 1, nullptr};
    transformerBW(none); // nothing to do, no crash
}

// ---------------------------------------------------------------------------
// Agreement with the reference
// ---------------------------------------------------------------------------

// A base picture holding `extra` random pixels after a fixed head: every grey,
// the primaries and secondaries at several levels, and one pixel per channel
// sum. Random alpha.
Picture sampleBase(size_t extra, int width, std::mt19937& rng) {
    // The head holds 256 greys, 49 primaries and secondaries (7 levels × 7 channel masks) and 1532
    // pixels for the channel sums, 1837 in all.
    std::vector<std::array<int, 3>> head;
    for (int v = 0; v < 256; ++v)
        head.push_back({v, v, v});
    // Bits 1, 2 and 4 of mask choose red, green and blue: mask 5 at level 64 gives (64, 0, 64).
    for (int v : {1, 64, 127, 128, 200, 254, 255})
        for (int mask = 1; mask < 8; ++mask)
            head.push_back({mask & 1 ? v : 0, mask & 2 ? v : 0, mask & 4 ? v : 0});
    // Each sum appears twice, the second time with the channels rotated, so sum 300 gives (255,
    // 45, 0) and (0, 255, 45).
    for (int s = 0; s < 766; ++s) {
        const int r = std::min(s, 255), g = std::min(s - r, 255);
        head.push_back({r, g, s - r - g});
        head.push_back({s - r - g, r, g});
    }
    const size_t total = head.size() + extra;
    // Rows are rounded up, and every pixel past the head gets a random colour: 1837 pixels at
    // width 97 need 19 rows, 1843 pixels, 6 of them random.
    const int height = static_cast<int>((total + width - 1) / width);
    Picture p(width, height);
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t i = 0; i < p.count(); ++i) {
        unsigned char* q = p.at(i);
        for (int c = 0; c < 3; ++c)
            q[c] = static_cast<unsigned char>(i < head.size() ? head[i][c] : byte(rng));
        // Alpha is random on every pixel, the head included, so the kernels must carry alpha
        // through whatever it is.
        q[3] = static_cast<unsigned char>(byte(rng));
    }
    return p;
}

// A mask with runs of random length (including single pixels and runs that
// do not fill whole words) at the levels the canvas uses, plus odd ones.
std::vector<PixelBW> sampleMask(size_t count, std::mt19937& rng) {
    // Levels alternate between 0 and a nonzero one, so runs alternate unselected and selected. The
    // first field varies at random, so a kernel whose output depended on it would disagree with
    // the reference, which looks at alpha only.
    std::vector<PixelBW> mask(count);
    std::uniform_int_distribution<int> runLength(1, 9);
    const unsigned char levels[] = {0, 128, 0, 50, 0, 1, 0, 255};
    size_t i = 0, k = 0;
    while (i < count) {
        const int n = runLength(rng);
        for (int j = 0; j < n && i < count; ++j, ++i)
            mask[i] = PixelBW{static_cast<unsigned char>(rng()), levels[k % 8]};
        ++k;
    }
    return mask;
}

// Runs kernel and reference over the picture and compares every byte of the
// working image: selected pixels get the reference colour with alpha kept,
// unselected pixels keep what the working image held.
template <class Settings>
void expectAgreement(Picture& base, const std::vector<PixelBW>& mask, const Settings& s,
                     void (*kernel)(const ImageData&, const PixelBW*, ImageData&, const Settings&),
                     void (*reference)(const unsigned char*, unsigned char*, const Settings&),
                     const std::string& what) {
    // The working image is filled with i × 7 + 3 (mod 256), so every unselected pixel and every
    // alpha holds a value the kernel must leave alone.
    Picture work(base.width, base.height);
    for (size_t i = 0; i < work.px.size(); ++i)
        work.px[i] = static_cast<unsigned char>(i * 7 + 3);
    Picture expected = work;
    // The reference writes only the colour channels of selected pixels; alpha and unselected
    // pixels of expected keep the working image's values.
    for (size_t i = 0; i < base.count(); ++i)
        if (mask[i].alpha != 0)
            reference(base.at(i), expected.at(i), s);
    ImageData b = base.data(), w = work.data();
    kernel(b, mask.data(), w, s);
    // The whole image is compared first; on a mismatch only the first differing pixel is reported,
    // keeping the output short for pictures of millions of pixels.
    if (work.px == expected.px)
        return;
    for (size_t i = 0; i < base.count(); ++i) {
        if (std::memcmp(work.at(i), expected.at(i), 4) != 0) {
            const unsigned char *in = base.at(i), *got = work.at(i), *want = expected.at(i);
            ADD_FAILURE() << what << ": pixel " << i << " (" << +in[0] << "," << +in[1] << "," << +in[2]
                          << ") selected " << (mask[i].alpha != 0) << " got (" << +got[0] << "," << +got[1]
                          << "," << +got[2] << "," << +got[3] << ") want (" << +want[0] << "," << +want[1]
                          << "," << +want[2] << "," << +want[3] << ")";
            return;
        }
    }
}

// Slider positions: the sliders move in hundredths.
double hundredths(int k) {
    // For example -37 gives -0.37.
    return k / 100.0;
}

TEST(CouleurAgreement, LuminanceEveryChannelValueAcrossTheSliders) {
    std::mt19937 rng(1);
    Picture base(256, 1);
    // Red takes every value 0..255 once, green the reverse, blue v × 37 mod 256, and alpha v.
    for (int v = 0; v < 256; ++v) {
        unsigned char* p = base.at(v);
        p[0] = static_cast<unsigned char>(v), p[1] = static_cast<unsigned char>(255 - v);
        p[2] = static_cast<unsigned char>(v * 37), p[3] = static_cast<unsigned char>(v);
    }
    const std::vector<PixelBW> all(256, PixelBW{0, 128});
    const double others[] = {-1, -0.37, 0, 0.5, 1};
    // Each of the 201 slider positions is tried in each of the three places, with the other two
    // taken from five values: 15075 settings.
    for (int k = -100; k <= 100; ++k)
        for (double a : others)
            for (double b : others) {
                const double v = hundredths(k);
                for (const LuminanceSettings& s :
                     {LuminanceSettings{v, a, b}, LuminanceSettings{a, v, b}, LuminanceSettings{a, b, v}})
                    expectAgreement(base, all, s, adjustLuminance, refLuminance,
                                    "luminance " + std::to_string(k));
                // Stops at the first failing settings, since expectAgreement has already reported
                // one pixel.
                if (HasFailure())
                    return;
            }
}

TEST(CouleurAgreement, ColorationEverySumAcrossTheSliders) {
    std::mt19937 rng(2);
    Picture base = sampleBase(0, 97, rng);
    // Level 50 selects every pixel, as any nonzero level does.
    const std::vector<PixelBW> all(base.count(), PixelBW{0, 50});
    // A full hue sweep at six saturations, then a full saturation sweep at chosen hues; 60° lands
    // exactly on sextant 1 and 59° just below it.
    for (int hue = 0; hue <= 359; ++hue)
        for (double sat : {0.0, 1.0, 37.0, 50.0, 99.0, 100.0}) {
            expectAgreement(base, all, ColorationSettings{double(hue), sat}, adjustColoration, refColoration,
                            "coloration hue " + std::to_string(hue));
            if (HasFailure())
                return;
        }
    for (int sat = 0; sat <= 100; ++sat)
        for (double hue : {0.0, 59.0, 60.0, 120.0, 180.0, 300.0, 359.0}) {
            expectAgreement(base, all, ColorationSettings{hue, double(sat)}, adjustColoration, refColoration,
                            "coloration saturation " + std::to_string(sat));
            if (HasFailure())
                return;
        }
}

TEST(CouleurAgreement, BalanceRandomPixelsAcrossTheSliders) {
    std::mt19937 rng(3);
    Picture base = sampleBase(20000, 211, rng);
    // Random-length runs mixing selected and unselected pixels, some of them one pixel long.
    const std::vector<PixelBW> mask = sampleMask(base.count(), rng);
    std::uniform_int_distribution<int> slider(-100, 100);
    std::uniform_int_distribution<int> pick(0, 5);
    for (int round = 0; round < 400; ++round) {
        BalanceSettings s{};
        for (int c = 0; c < 3; ++c) {
            // Mostly random, with the ends and 0 often, where clamping and
            // the zero-mean case live.
            const double ends[] = {-1, 0, 1};
            // With two chances in six an end or 0 is used, picked by a second draw; otherwise a
            // random hundredth in −1..1.
            s.brightness[c] = pick(rng) < 2 ? ends[pick(rng) % 3] : hundredths(slider(rng));
            s.intensity[c] = pick(rng) < 2 ? ends[pick(rng) % 3] : hundredths(slider(rng));
        }
        expectAgreement(base, mask, s, adjustBalance, refBalance, "balance round " + std::to_string(round));
        if (HasFailure())
            return;
    }
    // Offsets that cancel: the new mean of black (and of a few other pixels) is 0.
    for (int k = 0; k <= 100; ++k) {
        const double v = hundredths(k);
        // Black becomes (128v, −128v, 0), mean 0, which takes refBalance's unscaled branch; this
        // loop does not stop at the first failure.
        expectAgreement(base, mask, BalanceSettings{{v, -v, 0}, {0, 0, 0}}, adjustBalance, refBalance,
                        "balance cancelling " + std::to_string(k));
    }
}

TEST(CouleurAgreement, TeinteRandomPixelsAcrossTheSliders) {
    std::mt19937 rng(4);
    Picture base = sampleBase(6000, 211, rng);
    const std::vector<PixelBW> mask = sampleMask(base.count(), rng);
    const double others[] = {-1, -0.5, -0.01, 0, 0.37, 1};
    for (int k = -100; k <= 100; ++k)
        for (double o : others) {
            expectAgreement(base, mask, TeinteSettings{hundredths(k), o}, adjustTeinte, refTeinte,
                            "teinte hue " + std::to_string(k));
            expectAgreement(base, mask, TeinteSettings{o, hundredths(k)}, adjustTeinte, refTeinte,
                            "teinte saturation " + std::to_string(k));
            if (HasFailure())
                return;
        }
}

// A picture large enough to be split between threads, with an odd size so
// that the split falls inside a run.
TEST(CouleurAgreement, LargePictureAllFourAdjustments) {
    std::mt19937 rng(5);
    // 1,201,837 pixels at width 1001 make 1201 rows.
    Picture base = sampleBase(1200000, 1001, rng);
    const std::vector<PixelBW> mask = sampleMask(base.count(), rng);
    const std::vector<PixelBW> all(base.count(), PixelBW{0, 128});
    // Each adjustment runs once with a sampled mask and once with every pixel selected.
    for (const std::vector<PixelBW>* m : {&mask, &all}) {
        expectAgreement(base, *m, LuminanceSettings{0.13, -0.41, 0.77}, adjustLuminance, refLuminance,
                        "luminance");
        expectAgreement(base, *m, BalanceSettings{{0.3, -0.2, 0.05}, {-0.6, 0.9, 0.1}}, adjustBalance,
                        refBalance, "balance");
        expectAgreement(base, *m, TeinteSettings{0.29, -0.63}, adjustTeinte, refTeinte, "teinte");
        expectAgreement(base, *m, TeinteSettings{-0.71, 0.44}, adjustTeinte, refTeinte, "teinte");
        expectAgreement(base, *m, ColorationSettings{211, 64}, adjustColoration, refColoration, "coloration");
    }
}

// Balance and hue/saturation depend on a pixel's red, green and blue alone,
// so a picture holding each of the 16.7 million colours once covers every
// input for the settings tried: the ends of the sliders, 0, and values that
// do not fall on simple fractions.
Picture everyColour() {
    // 4096 × 4096 is 2^24, one pixel per colour: red is bits 0–7 of the index, green 8–15, blue
    // 16–23, so index 70000 is (112, 17, 1).
    Picture p(4096, 4096);
    for (size_t i = 0; i < p.count(); ++i) {
        unsigned char* q = p.at(i);
        q[0] = static_cast<unsigned char>(i), q[1] = static_cast<unsigned char>(i >> 8);
        q[2] = static_cast<unsigned char>(i >> 16), q[3] = static_cast<unsigned char>(i * 13);
    }
    return p;
}

TEST(CouleurAgreement, BalanceEveryColour) {
    Picture base = everyColour();
    // Every pixel is selected, so every colour passes through the kernel.
    const std::vector<PixelBW> all(base.count(), PixelBW{0, 128});
    const BalanceSettings settings[] = {
        {{0.1, -0.2, 0.05}, {0.3, 0, -0.4}},
        {{-1, 1, 0}, {1, -1, 0.5}},
        {{0.5, -0.5, 0}, {0, 0, 0}}, // the new mean of black is 0
        {{0.37, 0.83, -0.61}, {-0.29, 0.71, -0.97}},
    };
    for (const BalanceSettings& s : settings) {
        expectAgreement(base, all, s, adjustBalance, refBalance, "balance");
        if (HasFailure())
            return;
    }
}

TEST(CouleurAgreement, TeinteEveryColour) {
    Picture base = everyColour();
    const std::vector<PixelBW> all(base.count(), PixelBW{0, 128});
    const TeinteSettings settings[] = {{0.3, 0.2}, {-1, -1}, {1, 1}, {0.5, 0}, {-0.29, -0.63}, {0.71, 0.44}};
    for (const TeinteSettings& s : settings) {
        expectAgreement(base, all, s, adjustTeinte, refTeinte,
                        "teinte " + std::to_string(s.hue) + " " + std::to_string(s.saturation));
        if (HasFailure())
            return;
    }
}

// The one-pixel code serves processors without AVX2: the same bytes.
TEST(CouleurAgreement, OnePixelAtATimeAgreesToo) {
    // The switch affects later calls too, so it is set back at the end; expectAgreement only adds
    // non-fatal failures, so a failure does not skip that line.
    useVectorKernels(false);
    Picture base = everyColour();
    const std::vector<PixelBW> all(base.count(), PixelBW{0, 128});
    expectAgreement(base, all, BalanceSettings{{0.37, 0.83, -0.61}, {-0.29, 0.71, -0.97}}, adjustBalance,
                    refBalance, "balance, one pixel at a time");
    expectAgreement(base, all, TeinteSettings{0.71, 0.44}, adjustTeinte, refTeinte,
                    "teinte, one pixel at a time");
    useVectorKernels(true);
}

// With nothing selected the working image is not touched at all, and a
// picture of another size than the base is never written.
TEST(Couleur, EmptySelectionAndMismatchedPicturesChangeNothing) {
    std::mt19937 rng(6);
    Picture base = sampleBase(5000, 100, rng);
    Picture work(base.width, base.height);
    for (size_t i = 0; i < work.px.size(); ++i)
        work.px[i] = static_cast<unsigned char>(i);
    const std::vector<unsigned char> before = work.px;
    // Every level is 0 while the first field is not, so nothing may be selected.
    const std::vector<PixelBW> none(base.count(), PixelBW{200, 0});
    ImageData b = base.data(), w = work.data();
    adjustLuminance(b, none.data(), w, {1, 1, 1});
    adjustBalance(b, none.data(), w, {{1, 1, 1}, {1, 1, 1}});
    adjustTeinte(b, none.data(), w, {1, 1});
    adjustColoration(b, none.data(), w, {100, 100});
    EXPECT_EQ(work.px, before);

    const std::vector<PixelBW> all(base.count(), PixelBW{0, 128});
    // The same buffer described one column narrower no longer matches the base's size; the test
    // expects no byte to be written.
    ImageData narrower{base.width - 1, base.height, work.px.data()};
    adjustLuminance(b, all.data(), narrower, {1, 1, 1});
    // A null mask is expected to change nothing as well.
    adjustTeinte(b, nullptr, w, {1, 1});
    EXPECT_EQ(work.px, before);
}

} // namespace
