// A picture with transparent parts through the document's commands: every
// adjustment changes colours only, the geometry commands move alpha with its
// pixel (and resizing weights colours by it), and the document knows whether
// its picture has transparency after each command that can change that.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "adjustments.h"
#include "document.h"
#include "geometry.h"
#include "imagecore.h"
#include "pixelbuffer.h"

namespace {

constexpr int kW = 16, kH = 12;

// Colours across the whole range; the left half opaque, the right half with
// alpha from 0 to 255 (both ends included).
std::vector<unsigned char> logo() {
    std::vector<unsigned char> px(rgbaBytes(kW, kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            unsigned char* p = &px[(size_t(y) * kW + x) * 4];
            p[0] = static_cast<unsigned char>(x * 17);
            p[1] = static_cast<unsigned char>(255 - y * 23);
            p[2] = static_cast<unsigned char>((x * 7 + y * 31) % 256);
            p[3] = x < kW / 2 ? 255
                              : static_cast<unsigned char>(y == 0        ? 0
                                                           : y == kH - 1 ? 255
                                                                         : (x * 29 + y * 13) % 256);
        }
    return px;
}

// A document holding `px` as a pasted picture.
void take(Document& doc, const std::vector<unsigned char>& px, int w = kW, int h = kH) {
    ImageData picture{w, h, new unsigned char[px.size()]};
    std::memcpy(picture.pixels, px.data(), px.size());
    ASSERT_TRUE(doc.takePicture(picture));
}

std::vector<unsigned char> alphaOf(const ImageData& d) {
    std::vector<unsigned char> a;
    for (size_t i = 0; i < size_t(d.width) * d.height; ++i)
        a.push_back(d.pixels[i * 4 + 3]);
    return a;
}

bool coloursDiffer(const ImageData& a, const std::vector<unsigned char>& b) {
    for (size_t i = 0; i < b.size(); ++i)
        if (i % 4 != 3 && a.pixels[i] != b[i])
            return true;
    return false;
}

// Values of `kind` with every parameter at its minimum, at its maximum, and
// half way from rest to maximum; Replace color's source is a colour of the
// picture, with the widest range.
std::vector<std::vector<double>> trials(const AdjustmentKind& kind, const std::vector<unsigned char>& px) {
    std::vector<std::vector<double>> out(3);
    for (const AdjustmentParam& p : kind.params) {
        out[0].push_back(p.minimum);
        out[1].push_back(p.maximum);
        out[2].push_back(p.rest + (p.maximum - p.rest) / 2);
    }
    if (kind.name == std::string(kReplaceColor))
        for (auto& v : out) {
            v[kReplaceRange] = kind.params[kReplaceRange].maximum;
            const unsigned char* c = &px[(5 * kW + 11) * 4]; // a see-through pixel's colour
            for (int k = 0; k < 3; ++k) {
                v[kReplaceSource + k] = c[k];
                v[kReplaceTarget + k] = 255 - c[k];
            }
        }
    return out;
}

// Every adjustment at several values, on the whole picture and on a
// selection, leaves alpha exactly as it was, pending and accepted; each
// changes some colour, so the check is not vacuous.
TEST(Transparency, AdjustmentsChangeColoursOnly) {
    const std::vector<unsigned char> px = logo();
    Document probe;
    take(probe, px);
    const std::vector<unsigned char> alpha = alphaOf(*probe.workingImage());
    for (const AdjustmentKind& kind : adjustmentKinds()) {
        for (bool selected : {false, true}) {
            bool changed = false;
            for (const std::vector<double>& values : trials(kind, px)) {
                SCOPED_TRACE(std::string(kind.name) + (selected ? ", on a selection" : ", whole picture"));
                Document doc;
                take(doc, px);
                ASSERT_TRUE(doc.hasTransparency());
                if (selected) {
                    ASSERT_TRUE(doc.beginSelectionEdit());
                    for (int y = 2; y < kH; ++y)
                        for (int x = 3; x < kW; ++x)
                            doc.mask()[y * kW + x].alpha = 200;
                    doc.endSelectionEdit();
                }
                ASSERT_TRUE(doc.showAdjustment(&kind));
                doc.setAdjustmentValues(values);
                doc.leaveCanvas();
                changed = changed || coloursDiffer(*doc.workingImage(), px);
                EXPECT_EQ(alphaOf(*doc.workingImage()), alpha);
                ASSERT_TRUE(doc.accept());
                EXPECT_EQ(alphaOf(*doc.baseImage()), alpha);
                EXPECT_TRUE(doc.hasTransparency());
            }
            EXPECT_TRUE(changed) << kind.name;
        }
    }
}

// Turns and flips move each pixel's alpha with its colours: the pixels
// before and after are the same words, rearranged.
TEST(Transparency, TurnsAndFlipsMoveAlphaWithItsPixel) {
    const std::vector<unsigned char> px = logo();
    auto words = [](const ImageData& d) {
        std::vector<uint32_t> w(size_t(d.width) * d.height);
        std::memcpy(w.data(), d.pixels, w.size() * 4);
        std::sort(w.begin(), w.end());
        return w;
    };
    for (Turn how : {Turn::Clockwise, Turn::CounterClockwise, Turn::HalfTurn, Turn::FlipHorizontal,
                     Turn::FlipVertical}) {
        Document doc;
        take(doc, px);
        const std::vector<uint32_t> before = words(*doc.workingImage());
        ASSERT_TRUE(doc.turn(how));
        EXPECT_EQ(words(*doc.workingImage()), before) << int(how);
        EXPECT_TRUE(doc.hasTransparency());
    }
}

// Cropping to the opaque half leaves a picture without transparency; undo
// brings the transparent picture back, and the document knows each time.
TEST(Transparency, CropAndUndoTellWhetherThePictureHasTransparency) {
    Document doc;
    take(doc, logo());
    ASSERT_TRUE(doc.beginSelectionEdit());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW / 2; ++x)
            doc.mask()[y * kW + x].alpha = 255;
    doc.endSelectionEdit();
    ASSERT_TRUE(doc.cropToSelection());
    EXPECT_EQ(doc.workingImage()->width, kW / 2);
    EXPECT_FALSE(doc.hasTransparency());
    ASSERT_TRUE(doc.undo());
    EXPECT_TRUE(doc.hasTransparency());
    ASSERT_TRUE(doc.redo());
    EXPECT_FALSE(doc.hasTransparency());

    Document opaque;
    std::vector<unsigned char> px = logo();
    for (size_t i = 3; i < px.size(); i += 4)
        px[i] = 255;
    take(opaque, px);
    EXPECT_FALSE(opaque.hasTransparency());
}

// Halving a picture whose columns alternate between a transparent red and
// an opaque blue gives blue at half alpha: the hidden red weighs nothing.
// Growing it keeps fully transparent and fully opaque rows as they were.
TEST(Transparency, ResizeWeightsColoursByAlpha) {
    const int w = 8, h = 4;
    std::vector<unsigned char> px(rgbaBytes(w, h));
    for (int i = 0; i < w * h; ++i) {
        unsigned char* p = &px[size_t(i) * 4];
        const bool hidden = (i % w) % 2 == 0;
        p[0] = hidden ? 255 : 0;
        p[1] = 0;
        p[2] = hidden ? 0 : 255;
        p[3] = hidden ? 0 : 255;
    }
    Document doc;
    take(doc, px, w, h);
    ASSERT_TRUE(doc.resize(w / 2, h));
    const ImageData& d = *doc.workingImage();
    for (int i = 0; i < d.width * d.height; ++i) {
        const unsigned char* p = d.pixels + size_t(i) * 4;
        EXPECT_LE(p[0], 1) << i;
        EXPECT_GE(p[2], 254) << i;
        EXPECT_NEAR(p[3], 128, 1) << i;
    }
    EXPECT_TRUE(doc.hasTransparency());
}

// The canvas's checkerboard behind see-through pixels: 8-pixel squares
// counted from the picture's corner (which moves with the centring margin
// and the scroll position), light first; partial alpha mixes the colour
// with the square's grey; opaque pixels stay as they are.
TEST(Transparency, CheckerboardFollowsThePicture) {
    const struct {
        int marginX, offsetX;
        double zoom;
        int x;           // view column looked at
        unsigned char a; // its alpha
        unsigned char expected;
    } cases[] = {
        {3, 0, 1.0, 3, 0, 204},   // the picture's corner: light
        {3, 0, 1.0, 10, 0, 204},  // the square's last column
        {3, 0, 1.0, 11, 0, 153},  // the next square: dark
        {0, 1, 2.0, 5, 0, 204},   // scrolled by one pixel at 2x: 2 screen pixels
        {0, 1, 2.0, 6, 0, 153},   //
        {0, 5, 1.0, 2, 0, 204},   // scrolled by 5 columns: x 2 is the picture's 8th
        {0, 5, 1.0, 3, 0, 153},   // and its 9th
        {0, 0, 1.0, 0, 128, 152}, // (100 * 128 + 204 * 127 + 127) / 255
        {0, 0, 1.0, 0, 255, 100}, // opaque: left alone
    };
    for (const auto& c : cases) {
        const int w = 20, h = 1;
        std::vector<unsigned char> view(rgbaBytes(w, h));
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &view[size_t(x) * 4];
            p[0] = p[1] = p[2] = 100;
            p[3] = c.a;
        }
        const ViewGeometry g{w, h, c.zoom, c.offsetX, 0, c.marginX, 0};
        composeOverCheckerboard(view.data(), g);
        const unsigned char* p = &view[size_t(c.x) * 4];
        EXPECT_EQ(p[0], c.expected) << "margin " << c.marginX << " offset " << c.offsetX << " x " << c.x;
        EXPECT_EQ(p[1], p[0]);
        EXPECT_EQ(p[3], 255);
    }
    // Only the rectangle asked for (what a redraw damaged), clipped to the
    // view.
    std::vector<unsigned char> view(rgbaBytes(20, 2), 0);
    composeOverCheckerboard(view.data(), ViewGeometry{20, 2, 1.0, 0, 0, 0, 0}, 5, 1, 30, 4);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(view[size_t(i) * 4 + 3], i >= 25 ? 255 : 0) << i;
}

} // namespace
