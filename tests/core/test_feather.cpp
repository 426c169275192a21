// Soft edges: the selection's weights against a brute-force distance, the
// document's adjustments blended by them (the result, the take-away, a
// change of the soft edge while a change is pending), a soft edge of 0
// giving today's pixels, and the wand's smooth edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "adjustments.h"
#include "couleur.h"
#include "document.h"
#include "feather.h"
#include "feather_support.h"
#include "masque.h"
#include "tools.h"

namespace {

using Mask = std::vector<PixelBW>;
using Pixels = std::vector<unsigned char>;

// A selection of a few rectangles and discs, some noise and some pixels
// taken partly, at the tools' levels.
Mask randomMask(std::mt19937& rng, int w, int h) {
    Mask m(static_cast<size_t>(w) * h, PixelBW{0, 0});
    std::uniform_int_distribution<int> X(-5, w + 5), Y(-5, h + 5), R(1, 18), coin(0, 99);
    for (int k = 0; k < 4; ++k) {
        const int x0 = X(rng), y0 = Y(rng), r = R(rng);
        const bool disc = coin(rng) < 50, away = coin(rng) < 25;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool inShape = disc ? (x - x0) * (x - x0) + (y - y0) * (y - y0) <= r * r
                                          : std::abs(x - x0) <= r && std::abs(y - y0) <= r / 2;
                if (inShape)
                    m[static_cast<size_t>(y) * w + x] = away ? PixelBW{0, 0} : PixelBW{0, 128};
            }
    }
    for (PixelBW& p : m) {
        const int c = coin(rng);
        if (c < 3)
            p = PixelBW{0, static_cast<unsigned char>(c == 0 ? 50 : 128)};
        else if (c < 5)
            p = PixelBW{0, 0};
        else if (c < 8 && p.alpha)
            p.grey = static_cast<unsigned char>(coin(rng) * 2 + 1); // taken partly
    }
    return m;
}

TEST(FeatherWeights, MatchTheDistanceWorkedOutPixelByPixel) {
    std::mt19937 rng(20261217);
    // Sizes across several 32-pixel blocks, so that blocks filled whole,
    // blocks worked out and their borders all occur.
    const int sizes[][2] = {{70, 45}, {33, 64}, {1, 40}, {40, 1}, {97, 20}};
    const int softs[] = {0, 1, 2, 3, 7, 10, 20, 45, 100};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        for (int trial = 0; trial < 3; ++trial) {
            const Mask m = randomMask(rng, w, h);
            for (int soft : softs) {
                const std::vector<unsigned> expected = bruteWeights(m, w, h, soft);
                Mask out(m.size(), PixelBW{7, 7});
                ASSERT_TRUE(featherWeights(m.data(), w, h, soft, out.data()));
                for (size_t i = 0; i < m.size(); ++i) {
                    ASSERT_EQ(out[i].alpha, expected[i])
                        << w << "x" << h << " soft " << soft << " at " << i % w << "," << i / w;
                    ASSERT_EQ(out[i].grey, 0);
                }
            }
        }
    }
}

// A picture large enough for the work to be split over two threads: the
// weight of a pixel depends only on the pixels within the edge's reach, so
// sampled pixels are checked against the distance worked out in a window
// around each.
TEST(FeatherWeights, LargeSelectionSplitOverThreads) {
    const int w = 1500, h = 420, soft = 20, reach = soft / 2 + 2;
    std::mt19937 rng(99);
    Mask m(static_cast<size_t>(w) * h, PixelBW{0, 0});
    std::uniform_int_distribution<int> X(0, w - 1), Y(0, h - 1), R(5, 120);
    for (int k = 0; k < 12; ++k) {
        const int cx = X(rng), cy = Y(rng), r = R(rng);
        for (int y = std::max(0, cy - r); y <= std::min(h - 1, cy + r); ++y)
            for (int x = std::max(0, cx - r); x <= std::min(w - 1, cx + r); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    m[static_cast<size_t>(y) * w + x] = k % 4 == 3 ? PixelBW{0, 0} : PixelBW{0, 128};
    }
    Mask out(m.size());
    ASSERT_TRUE(featherWeights(m.data(), w, h, soft, out.data()));
    std::uniform_int_distribution<int> near(-8, 8);
    for (int k = 0; k < 400; ++k) {
        // Most samples a few pixels from where a row crosses the border.
        int x = X(rng);
        const int y = Y(rng);
        const size_t row = static_cast<size_t>(y) * w;
        const bool side = m[row + x].alpha != 0;
        while (k % 4 != 0 && x + 1 < w && (m[row + x + 1].alpha != 0) == side)
            ++x;
        x = std::clamp(x + (k % 4 != 0 ? near(rng) : 0), 0, w - 1);
        const int x0 = std::max(0, x - reach), y0 = std::max(0, y - reach);
        const int ww = std::min(w, x + reach + 1) - x0, hh = std::min(h, y + reach + 1) - y0;
        Mask window(static_cast<size_t>(ww) * hh);
        for (int j = 0; j < hh; ++j)
            for (int i = 0; i < ww; ++i)
                window[static_cast<size_t>(j) * ww + i] = m[static_cast<size_t>(y0 + j) * w + x0 + i];
        const unsigned expected = bruteWeights(window, ww, hh, soft)[static_cast<size_t>(y - y0) * ww + (x - x0)];
        ASSERT_EQ(out[static_cast<size_t>(y) * w + x].alpha, expected) << x << "," << y;
    }
}

TEST(FeatherWeights, EmptyFullAndOversizedEdges) {
    const int w = 40, h = 36;
    Mask none(static_cast<size_t>(w) * h, PixelBW{0, 0}), all(none.size(), PixelBW{0, 128});
    Mask out(none.size());
    for (int soft : {0, 5, 100, 1000, -3}) {
        ASSERT_TRUE(featherWeights(none.data(), w, h, soft, out.data()));
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](PixelBW p) { return p.alpha == 0; }));
        // The picture's edges are no border: everything stays whole.
        ASSERT_TRUE(featherWeights(all.data(), w, h, soft, out.data()));
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](PixelBW p) { return p.alpha == 255; }));
    }
    EXPECT_FALSE(featherWeights(nullptr, w, h, 5, out.data()));
    EXPECT_FALSE(featherWeights(all.data(), 0, h, 5, out.data()));
}

// ---------------------------------------------------------------------------
// Through the document
// ---------------------------------------------------------------------------

// A picture whose pixels all differ (so that a misplaced weight shows).
ImageData newPicture(int w, int h, unsigned seed) {
    ImageData d{w, h, new unsigned char[rgbaBytes(w, h)]};
    std::mt19937 rng(seed);
    for (size_t i = 0; i < rgbaBytes(w, h); ++i)
        d.pixels[i] = (i % 4 == 3) ? 255 : static_cast<unsigned char>(rng() % 256);
    return d;
}

void takePicture(Document& doc, ImageData picture) {
    ASSERT_TRUE(doc.takePicture(picture));
}

Pixels pixelsOf(const ImageData* d) { return Pixels(d->pixels, d->pixels + rgbaBytes(d->width, d->height)); }

// The selection made the way the tools make it: one selection edit.
void selectRectangle(Document& doc, int x0, int y0, int x1, int y1, int level) {
    ASSERT_TRUE(doc.beginSelectionEdit());
    maskRectangle(MaskRef{doc.mask(), doc.workingImage()->width, doc.workingImage()->height}, x0, y0, x1, y1,
                  level);
    doc.endSelectionEdit();
}

// The rule over the whole picture, as today's adjustment of a whole picture.
Pixels adjustedWhole(const Pixels& base, int w, int h, const AdjustmentRule& rule) {
    Pixels in = base, out = base;
    ImageData b{w, h, in.data()}, k{w, h, out.data()};
    rule.applyWhole(b, k);
    return out;
}

Mask maskOf(const Document& doc) {
    const ImageData* d = doc.workingImage();
    return Mask(doc.mask(), doc.mask() + static_cast<size_t>(d->width) * d->height);
}

TEST(SoftEdgeDocument, ASquareSoftenedByTenAlongARowAcrossItsBorder) {
    // A flat grey picture, a hard 30 x 30 square selected, brightened by
    // half: inside 100 becomes 164 ((100 + 64 - 127.5) + 128, truncated).
    const int w = 60, h = 40;
    ImageData grey{w, h, new unsigned char[rgbaBytes(w, h)]};
    for (size_t i = 0; i < rgbaBytes(w, h); ++i)
        grey.pixels[i] = i % 4 == 3 ? 255 : 100;
    Document doc;
    takePicture(doc, grey);
    selectRectangle(doc, 15, 5, 44, 34, 128);
    ASSERT_TRUE(doc.setSoftEdge(10));
    ASSERT_TRUE(doc.adjust(LuminanceSettings{0.5, 0, 0}));
    ASSERT_TRUE(doc.accept());
    // Row 20, from x = 5 to 24 across the left border between 14 and 15:
    // centres 0.5, 1.5, ... from the border, t = (d + 5) / 10, weight
    // 255 * smoothstep(t) rounded: worked out by hand.
    const unsigned weights[] = {0, 0, 0, 0, 0, 2, 15, 40, 72, 108, 147, 183, 215, 240, 253, 255, 255, 255, 255, 255};
    const unsigned char* row = doc.baseImage()->pixels + static_cast<size_t>(20) * w * 4;
    for (int k = 0; k < 20; ++k) {
        const unsigned expected = 100 + (64 * weights[k] + 127) / 255;
        EXPECT_EQ(row[(5 + k) * 4], expected) << "x " << 5 + k;
        EXPECT_EQ(row[(5 + k) * 4 + 1], expected) << "x " << 5 + k;
    }
}

TEST(SoftEdgeDocument, SoftEdgeZeroGivesTodaysPixelsForEveryPanel) {
    const int w = 37, h = 29;
    std::mt19937 rng(7);
    for (const AdjustmentKind& kind : adjustmentKinds()) {
        Document doc;
        takePicture(doc, newPicture(w, h, 11));
        const Pixels base = pixelsOf(doc.baseImage());
        ASSERT_TRUE(doc.beginSelectionEdit());
        Mask m = randomMask(rng, w, h);
        for (PixelBW& p : m)
            p.grey = 0; // today's tools take pixels whole
        std::memcpy(doc.mask(), m.data(), m.size() * sizeof(PixelBW));
        doc.endSelectionEdit();
        ASSERT_TRUE(doc.showAdjustment(&kind));
        std::vector<double> values = kind.restValues();
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = kind.params[i].minimum + (kind.params[i].maximum - kind.params[i].minimum) * (0.3 + 0.1 * i);
        doc.setAdjustmentValues(values);
        // Today's adjustment: the rule on every selected pixel, the rest
        // untouched.
        Pixels in = base, expected = base;
        ImageData b{w, h, in.data()}, k{w, h, expected.data()};
        adjustSelectionOrWhole(kind.rule(kind.clamped(values)), b, m.data(), k);
        EXPECT_EQ(pixelsOf(doc.workingImage()), expected) << kind.name;
        // A soft edge of 1 falls between two pixels: the same.
        ASSERT_TRUE(doc.setSoftEdge(1));
        EXPECT_EQ(pixelsOf(doc.workingImage()), expected) << kind.name;
        EXPECT_EQ(doc.selectionWeights() != nullptr, true);
    }
}

TEST(SoftEdgeDocument, AcceptedResultIsTheBlendByTheWeights) {
    const int w = 48, h = 40;
    std::mt19937 rng(3);
    const struct {
        const char* kind;
        std::vector<double> values;
        int soft;
    } cases[] = {
        {kHueSaturation, {-0.6, 0.4}, 6},
        {kBrightnessContrast, {0.3, -0.2, 0.5}, 13},
        {kColorBalance, {0.2, -0.1, 0.4, 0.3, 0, -0.5}, 4},
        {kColoring, {60, 200}, 25},
        {kReplaceColor, {80, 120, 60, 60, 30, 90, 255}, 9},
    };
    for (const auto& c : cases) {
        Document doc;
        takePicture(doc, newPicture(w, h, 5));
        const Pixels base = pixelsOf(doc.baseImage());
        ASSERT_TRUE(doc.setSoftEdge(c.soft));
        ASSERT_TRUE(doc.beginSelectionEdit());
        const Mask m = randomMask(rng, w, h);
        std::memcpy(doc.mask(), m.data(), m.size() * sizeof(PixelBW));
        doc.endSelectionEdit();
        const AdjustmentKind* kind = findAdjustment(c.kind);
        ASSERT_TRUE(doc.showAdjustment(kind));
        doc.setAdjustmentValues(c.values);
        ASSERT_TRUE(doc.accept());
        const Pixels expected =
            blended(base, adjustedWhole(base, w, h, kind->rule(kind->clamped(c.values))), bruteWeights(m, w, h, c.soft));
        EXPECT_EQ(pixelsOf(doc.baseImage()), expected) << c.kind;
    }
}

TEST(SoftEdgeDocument, TakeAwayGivesBackThePartTheWeightsLost) {
    const int w = 50, h = 36;
    Document doc;
    takePicture(doc, newPicture(w, h, 9));
    const Pixels base = pixelsOf(doc.baseImage());
    ASSERT_TRUE(doc.setSoftEdge(8));
    selectRectangle(doc, 5, 4, 44, 31, 128);
    const TeinteSettings s{0.5, 0.3};
    ASSERT_TRUE(doc.adjust(s));
    const Pixels adjusted = adjustedWhole(base, w, h, AdjustmentRule::teinte(s));
    // A bite out of the right side, with the right button of a tool.
    ASSERT_TRUE(doc.beginSelectionEdit());
    maskRectangle(MaskRef{doc.mask(), w, h}, 30, 10, 49, 20, 0);
    doc.endSelectionEdit();
    const std::vector<unsigned> after = bruteWeights(maskOf(doc), w, h, 8);
    // Every weight fell or stayed: each pixel shows its new weight.
    EXPECT_EQ(pixelsOf(doc.workingImage()), blended(base, adjusted, after));
    ASSERT_TRUE(doc.accept());
    EXPECT_EQ(pixelsOf(doc.baseImage()), blended(base, adjusted, after));
}

TEST(SoftEdgeDocument, ChangingTheSoftEdgeWhilePendingWeighsTheTargetAgain) {
    const int w = 40, h = 30;
    Document doc;
    takePicture(doc, newPicture(w, h, 4));
    const Pixels base = pixelsOf(doc.baseImage());
    // An earlier region, no longer selected, stays fully adjusted.
    selectRectangle(doc, 0, 0, 5, 5, 128);
    const LuminanceSettings s{0.4, 0.1, -0.2};
    ASSERT_TRUE(doc.adjust(s));
    doc.clearMask();
    selectRectangle(doc, 15, 8, 34, 24, 128);
    ASSERT_TRUE(doc.leaveCanvas());
    const Pixels adjusted = adjustedWhole(base, w, h, AdjustmentRule::luminance(s));
    const Pixels hard = pixelsOf(doc.workingImage());
    ASSERT_TRUE(doc.setSoftEdge(12));
    Mask both = maskOf(doc);
    std::vector<unsigned> weights = bruteWeights(both, w, h, 12);
    for (int y = 0; y <= 5; ++y)
        for (int x = 0; x <= 5; ++x)
            weights[static_cast<size_t>(y) * w + x] = std::max(weights[static_cast<size_t>(y) * w + x], 255u);
    EXPECT_EQ(pixelsOf(doc.workingImage()), blended(base, adjusted, weights));
    // Back to 0: exactly the hard result again.
    ASSERT_TRUE(doc.setSoftEdge(0));
    EXPECT_EQ(pixelsOf(doc.workingImage()), hard);
    EXPECT_EQ(doc.selectionWeights(), nullptr);
}

TEST(SoftEdgeDocument, HeldEditsRefuseTheSoftEdge) {
    Document doc;
    takePicture(doc, newPicture(8, 8, 1));
    doc.holdEdits(true);
    EXPECT_FALSE(doc.setSoftEdge(5));
    EXPECT_EQ(doc.softEdge(), 0);
    doc.holdEdits(false);
    EXPECT_TRUE(doc.setSoftEdge(500));
    EXPECT_EQ(doc.softEdge(), kMaxSoftEdge);
}

// ---------------------------------------------------------------------------
// The wand's smooth edges
// ---------------------------------------------------------------------------

// One row of reds stepping down by 10 from the clicked 200.
ImageData gradientRow(std::vector<int> reds) {
    const int w = static_cast<int>(reds.size());
    ImageData d{w, 1, new unsigned char[rgbaBytes(w, 1)]};
    for (int x = 0; x < w; ++x) {
        d.pixels[4 * x] = static_cast<unsigned char>(reds[x]);
        d.pixels[4 * x + 1] = d.pixels[4 * x + 2] = 20;
        d.pixels[4 * x + 3] = 255;
    }
    return d;
}

TEST(SoftWand, TakesTheColoursJustBeyondTheTolerancePartly) {
    // Tolerance 20, so a band of 20 beyond it: a difference of 20 + k is
    // taken for 255 * (21 - k) / 21, rounded.
    ImageData row = gradientRow({200, 190, 180, 170, 160, 150, 140, 200});
    std::unique_ptr<unsigned char[]> owned(row.pixels);
    const unsigned expected[] = {255, 255, 255, 134, 12, 0, 0, 0};
    for (int soft : {0, 5}) {
        Mask m(8, PixelBW{0, 0});
        WandTool wand;
        wand.setTolerance(20);
        ToolInput in;
        in.image = &row;
        in.softEdge = soft;
        wand.press(MaskRef{m.data(), 8, 1}, ToolPoint{0, 0, 0, 0}, in);
        for (int x = 0; x < 8; ++x) {
            // Contiguous: the last 200 is cut off by the 140 and 150.
            const unsigned want = soft ? expected[x] : (x < 3 ? 255u : 0u);
            EXPECT_EQ(selectionWeight(m[x]), want) << "soft " << soft << " x " << x;
            EXPECT_EQ(m[x].alpha, want ? 128 : 0);
        }
        // Shift: every such pixel, the last one too.
        in.shift = true;
        wand.press(MaskRef{m.data(), 8, 1}, ToolPoint{0, 0, 0, 0}, in);
        EXPECT_EQ(selectionWeight(m[7]), 255u);
    }
}

TEST(SoftWand, TakingAwayLowersByThePartAndClickingAgainRaises) {
    ImageData row = gradientRow({200, 200, 170, 165, 140});
    std::unique_ptr<unsigned char[]> owned(row.pixels);
    Mask m(5, PixelBW{0, 128});
    WandTool wand;
    wand.setTolerance(20);
    ToolInput in;
    in.image = &row;
    in.softEdge = 3;
    in.takingAway = true;
    wand.press(MaskRef{m.data(), 5, 1}, ToolPoint{0, 0, 0, 0}, in);
    // Differences 0, 0, 30, 35, 60: parts 255, 255, 134, 73, 0 taken away.
    const unsigned left[] = {0, 0, 121, 182, 255};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(selectionWeight(m[x]), left[x]) << x;
    // A hard click on the same colour takes the partial pixels whole again,
    // a soft one raises them to its part.
    in.takingAway = false;
    in.softEdge = 0;
    wand.press(MaskRef{m.data(), 5, 1}, ToolPoint{0, 0, 0, 0}, in);
    EXPECT_EQ(selectionWeight(m[0]), 255u);
    EXPECT_EQ(selectionWeight(m[2]), 121u); // beyond the tolerance: untouched
    in.softEdge = 3;
    wand.press(MaskRef{m.data(), 5, 1}, ToolPoint{0, 0, 0, 0}, in);
    EXPECT_EQ(selectionWeight(m[2]), 134u);
    EXPECT_EQ(selectionWeight(m[3]), 182u); // already more than its 73
}

TEST(SoftWand, TheDocumentAdjustsWandEdgesPartlyAndInvertTakesTheOtherPart) {
    ImageData row = gradientRow({200, 200, 170, 165, 140, 100});
    Document doc;
    ASSERT_TRUE(doc.takePicture(row));
    const Pixels base = pixelsOf(doc.baseImage());
    ASSERT_TRUE(doc.setSoftEdge(1)); // smooth wand, no feather
    ASSERT_TRUE(doc.beginSelectionEdit());
    WandTool wand;
    wand.setTolerance(20);
    ToolInput in;
    in.image = doc.workingImage();
    in.softEdge = doc.softEdge();
    wand.press(MaskRef{doc.mask(), 6, 1}, ToolPoint{0, 0, 0, 0}, in);
    doc.endSelectionEdit();
    const TeinteSettings s{-0.7, 0};
    ASSERT_TRUE(doc.adjust(s));
    const Pixels adjusted = adjustedWhole(base, 6, 1, AdjustmentRule::teinte(s));
    EXPECT_EQ(pixelsOf(doc.workingImage()), blended(base, adjusted, {255, 255, 134, 73, 0, 0}));
    ASSERT_TRUE(doc.accept());
    // Invert of a partial selection: each pixel takes the other part.
    ASSERT_TRUE(doc.beginSelectionEdit());
    const unsigned parts[] = {255, 255, 134, 73, 0, 0};
    for (int x = 0; x < 6; ++x)
        doc.mask()[x] = partlySelected(128, parts[x]);
    doc.endSelectionEdit();
    ASSERT_TRUE(doc.invertSelection(128));
    const unsigned inverted[] = {0, 0, 121, 182, 255, 255};
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(selectionWeight(doc.mask()[x]), inverted[x]) << x;
}

} // namespace
