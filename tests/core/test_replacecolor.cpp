// Replace color, without a display: the record's rule on hand-worked
// pixels, its falloff along a gradient, its mask, and the document running
// it inside a selection.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "adjustments.h"
#include "couleur.h"
#include "document.h"

namespace {

using Rgb = std::array<int, 3>;

const AdjustmentKind& replaceKind() {
    const AdjustmentKind* kind = findAdjustment(kReplaceColor);
    EXPECT_NE(kind, nullptr);
    return *kind;
}

// The record's values: range, source, target.
std::vector<double> values(double range, Rgb source, Rgb target) {
    return {range,
            double(source[0]),
            double(source[1]),
            double(source[2]),
            double(target[0]),
            double(target[1]),
            double(target[2])};
}

// Runs `rule` over a row of pixels (alpha 77 each) and returns the results,
// checking that no alpha changed.
std::vector<Rgb> run(const AdjustmentRule& rule, const std::vector<Rgb>& pixels) {
    const int n = static_cast<int>(pixels.size());
    std::vector<unsigned char> base(n * 4), work(n * 4, 9);
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c)
            base[i * 4 + c] = static_cast<unsigned char>(pixels[i][c]);
        base[i * 4 + 3] = 77;
        work[i * 4 + 3] = 77;
    }
    ImageData b{n, 1, base.data()}, w{n, 1, work.data()};
    rule.applyWhole(b, w);
    std::vector<Rgb> out;
    for (int i = 0; i < n; ++i) {
        out.push_back({work[i * 4], work[i * 4 + 1], work[i * 4 + 2]});
        EXPECT_EQ(work[i * 4 + 3], 77) << "alpha of pixel " << i;
    }
    return out;
}

// A red car turned to #1E5AFF, source its mid-tone (200, 30, 30), range
// 50. Source HSL: hue 0, saturation 170 / 230 = 0.7391, lightness
// 230 / 510 = 0.4510; target: hue 224, saturation 1, lightness 285 / 510 =
// 0.5588, so every changed pixel's lightness rises by 0.1078. With
// saturation 1 the HSL conversion gives q = 1, p = 2l - 1 above l = 0.5
// (q = 2l, p = 0 below), blue = q, red = p, green = p + (q - p) * 0.2667.
TEST(ReplaceColor, RedCarToAnExactBlueKeepsItsShading) {
    const Rgb source{200, 30, 30}, target{0x1E, 0x5A, 0xFF};
    struct Case {
        const char* what;
        Rgb in, out;
    } cases[] = {
        // l 0.4510 + 0.1078 = 0.5588: the target itself.
        {"mid-tone (the source)", {200, 30, 30}, {30, 90, 255}},
        // l 0.2 -> 0.3078: q = 0.6157 (157.0), p = 0, green 41.87;
        // distance 100 * sqrt(0.0251^2 + 0.1255^2) = 12.8, under half the range.
        {"shadow", {90, 12, 14}, {0, 42, 157}},
        // l 0.8039 -> 0.9118: p = 0.8235 (210.0), green 222.0; distance 23.9.
        {"highlight", {250, 160, 160}, {210, 222, 255}},
        // Same lightness as the source, hue 15 degrees off: distance 7.2.
        {"orange of the same lightness", {200, 80, 30}, {30, 90, 255}},
        // Distance 27.0 of 50: weight 0.9818 of the way to (40, 97.3, 255).
        {"magenta, in the falloff", {180, 60, 150}, {43, 97, 253}},
        // A grey (saturation 0 against 0.74) and a green (hue 128 degrees
        // away) are beyond the range: unchanged.
        {"dark grey tyre", {40, 40, 40}, {40, 40, 40}},
        {"green grass", {30, 160, 60}, {30, 160, 60}},
    };
    std::vector<Rgb> in;
    for (const Case& c : cases)
        in.push_back(c.in);
    const std::vector<Rgb> out = run(replaceKind().rule(values(50, source, target)), in);
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(out[i], cases[i].out) << cases[i].what;
}

// A grey ramp against the source grey 128 and a range of 20: the distance
// is 50 * |v - 128| / 255, so the weight is 1 up to |v - 128| = 51 (distance
// 10, half the range), 0 from 102 (distance 20) on, and smoothstep between:
// at |v - 128| = 77, t = 15.098 / 20 = 0.7549, u = 2 (1 - t) = 0.4902,
// weight u^2 (3 - 2u) = 0.4853. The target white moves lightness by
// 1 - 0.502, so full weight gives the grey v + 127 (at most 255).
TEST(ReplaceColor, RangeFallsOffSmoothlyAlongAGradient) {
    const std::vector<double> v = values(20, {128, 128, 128}, {255, 255, 255});
    std::vector<Rgb> ramp;
    for (int g = 0; g < 256; ++g)
        ramp.push_back({g, g, g});
    const std::vector<Rgb> mask = run(AdjustmentRule::replaceColorMask(replaceColorSettings(v)), ramp);
    const std::vector<Rgb> out = run(replaceKind().rule(v), ramp);
    struct Case {
        int grey, mask, out;
    } cases[] = {
        {0, 0, 0},       {26, 0, 26},     {51, 124, 113}, {77, 255, 204}, {128, 255, 255},
        {179, 255, 255}, {205, 124, 229}, {229, 0, 229},  {230, 0, 230},  {255, 0, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mask[c.grey], (Rgb{c.mask, c.mask, c.mask})) << "mask at grey " << c.grey;
        EXPECT_EQ(out[c.grey], (Rgb{c.out, c.out, c.out})) << "result at grey " << c.grey;
    }
    // No step anywhere: the mask never rises moving away from the source,
    // and no two neighbours differ by more than a smoothstep allows.
    for (int g = 129; g < 256; ++g) {
        EXPECT_LE(mask[g][0], mask[g - 1][0]) << g;
        EXPECT_LE(mask[g - 1][0] - mask[g][0], 20) << g;
        EXPECT_EQ(mask[g][0], mask[256 - g][0]) << "symmetric about 128 at " << g;
    }
}

TEST(ReplaceColor, RecordRestsAtRangeZeroAndKeepsItsColours) {
    const AdjustmentKind& kind = replaceKind();
    ASSERT_EQ(kind.params.size(), 7u);
    EXPECT_TRUE(kind.restIsIdentity);
    const std::vector<double> chosen = values(0, {200, 30, 30}, {30, 90, 255});
    EXPECT_TRUE(kind.atRest(chosen)) << "colours alone change nothing";
    EXPECT_EQ(kind.restValues(&chosen), chosen) << "the colours stay when the panel goes to rest";
    EXPECT_EQ(run(kind.rule(chosen), {{200, 30, 30}, {90, 12, 14}}),
              (std::vector<Rgb>{{200, 30, 30}, {90, 12, 14}}));
    // Out-of-range values are clamped by the record.
    EXPECT_EQ(kind.clamped(values(300, {-5, 256, 30}, {0, 0, 999})), values(100, {0, 255, 30}, {0, 0, 255}));
}

// Through the document, as the panel runs it: inside the selection only,
// the whole picture without one.
TEST(ReplaceColor, DocumentReplacesInsideTheSelectionOnly) {
    Document doc;
    std::vector<unsigned char> px(4 * 4);
    for (int i = 0; i < 4; ++i) {
        px[i * 4] = 200, px[i * 4 + 1] = 30, px[i * 4 + 2] = 30, px[i * 4 + 3] = 255;
    }
    ImageData picture{4, 1, new unsigned char[16]};
    std::memcpy(picture.pixels, px.data(), 16);
    ASSERT_TRUE(doc.takePicture(picture));
    ASSERT_TRUE(doc.showAdjustment(&replaceKind()));
    ASSERT_TRUE(doc.beginSelectionEdit());
    doc.mask()[1].alpha = 255;
    doc.mask()[2].alpha = 255;
    doc.endSelectionEdit();
    EXPECT_TRUE(doc.setAdjustmentValues(values(50, {200, 30, 30}, {30, 90, 255})));
    const unsigned char* w = doc.workingImage()->pixels;
    const Rgb expected[] = {{200, 30, 30}, {30, 90, 255}, {30, 90, 255}, {200, 30, 30}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((Rgb{w[i * 4], w[i * 4 + 1], w[i * 4 + 2]}), expected[i]) << i;
    doc.reset();
    doc.clearMask();
    EXPECT_TRUE(doc.setAdjustmentValues(values(50, {200, 30, 30}, {30, 90, 255})));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((Rgb{w[i * 4], w[i * 4 + 1], w[i * 4 + 2]}), (Rgb{30, 90, 255})) << i;
}

} // namespace

namespace {

// The four-pixel kernel and the one-pixel code give the same bytes, for the
// recolour and for its mask, over colours near and far from the source
// (every 4th value of each channel, 262144 colours), run lengths that leave
// a remainder, and a range of 0.
TEST(ReplaceColorRule, FourAtATimeAgreesWithOneAtATime) {
    std::vector<unsigned char> base;
    for (int r = 0; r < 256; r += 4)
        for (int g = 0; g < 256; g += 4)
            for (int b = 0; b < 256; b += 4)
                base.insert(base.end(), {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                         static_cast<unsigned char>(b), 200});
    base.insert(base.end(), {200, 30, 30, 1, 199, 31, 30, 2, 255, 255, 255, 3}); // a remainder of 3
    const int n = static_cast<int>(base.size() / 4);
    const ReplaceColorSettings settings[] = {
        {{200, 30, 30}, {0x1E, 0x5A, 0xFF}, 50},
        {{128, 128, 128}, {255, 0, 0}, 100},
        {{20, 200, 60}, {250, 250, 10}, 7},
        {{0, 0, 0}, {255, 255, 255}, 30},
        {{200, 30, 30}, {0x1E, 0x5A, 0xFF}, 0},
    };
    for (const ReplaceColorSettings& s : settings)
        for (bool mask : {false, true}) {
            const AdjustmentRule rule = mask ? AdjustmentRule::replaceColorMask(s) : AdjustmentRule::replaceColor(s);
            std::vector<unsigned char> inB = base, one(base.size(), 9), many(base.size(), 9);
            ImageData b{n, 1, inB.data()}, w1{n, 1, one.data()}, w4{n, 1, many.data()};
            useVectorKernels(false);
            rule.applyWhole(b, w1);
            useVectorKernels(true);
            rule.applyWhole(b, w4);
            ASSERT_EQ(one, many) << "range " << s.range << (mask ? " mask" : "");
        }
}

} // namespace
