// Display-free geometry of the view: sampling, margins, scroll bars, fit,
// window size, status text, placeholder and overlay blending.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "couleur.h"
#include "imagecore.h"

namespace {

// A picture whose pixel (x, y) encodes its own coordinates, so sampling
// results can be read back as positions.
struct CoordImage {
    int w, h;
    std::vector<unsigned char> px;
    CoordImage(int w_, int h_) : w(w_), h(h_), px(rgbaBytes(w_, h_)) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
                p[0] = static_cast<unsigned char>(x);
                p[1] = static_cast<unsigned char>(y);
                p[2] = 7;
                p[3] = 255;
            }
    }
    ImageData data() { return ImageData{w, h, px.data()}; }
};

const unsigned char* at(const std::vector<unsigned char>& view, int W, int x, int y) {
    return &view[(static_cast<size_t>(y) * W + x) * 4];
}

bool isGrey(const unsigned char* p) { return p[0] == 125 && p[1] == 125 && p[2] == 125 && p[3] == 255; }

} // namespace

TEST(Margins, CentreOnlyWhenStrictlySmaller) {
    struct Case {
        int widget, image;
        double zoom;
        int margin;
    } cases[] = {
        {480, 100, 1.0, 190}, {440, 50, 1.0, 195}, {480, 480, 1.0, 0}, // equal width: no margin
        {480, 240, 2.0, 0},   {500, 1000, 0.48, 10}, {440, 500, 0.48, 100},
        {480, 1000, 1.0, 0},  {481, 240, 2.0, 0},    {3, 1, 2.0, 0}, // (3 - 2) / 2 truncates to 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(centringMargin(c.widget, c.image, c.zoom), c.margin) << c.widget << " " << c.image << " " << c.zoom;
}

TEST(ZoomedView, NearestPixelAtSeveralZooms) {
    CoordImage img(40, 30);
    ImageData d = img.data();
    struct Case {
        double zoom;
        int offX, offY;
    } cases[] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0.5, 0, 0}, {0.25, 0, 0}, {2, 10, 20}, {1, 10, 20}, {3, 5, 1}};
    for (const Case& c : cases) {
        const int W = 64, H = 48;
        ViewGeometry g{W, H, c.zoom, c.offX, c.offY, centringMargin(W, d.width, c.zoom),
                       centringMargin(H, d.height, c.zoom)};
        std::vector<unsigned char> view(rgbaBytes(W, H));
        renderZoomedView(d, g, view.data());
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const unsigned char* p = at(view, W, x, y);
                const int j = x - g.marginX, i = y - g.marginY;
                // Worked out independently: the image pixel under view
                // position j is the largest k with k * zoom <= j.
                int sx = -1, sy = -1;
                if (j >= 0) {
                    sx = 0;
                    while ((sx + 1) * c.zoom <= j)
                        ++sx;
                    sx += c.offX;
                }
                if (i >= 0) {
                    sy = 0;
                    while ((sy + 1) * c.zoom <= i)
                        ++sy;
                    sy += c.offY;
                }
                if (sx >= 0 && sy >= 0 && sx < d.width && sy < d.height) {
                    ASSERT_EQ(p[0], sx) << "zoom " << c.zoom << " at " << x << "," << y;
                    ASSERT_EQ(p[1], sy) << "zoom " << c.zoom << " at " << x << "," << y;
                } else {
                    ASSERT_TRUE(isGrey(p)) << "zoom " << c.zoom << " at " << x << "," << y;
                }
            }
    }
}

TEST(ZoomedView, KnownPositions) {
    CoordImage img(100, 50);
    ImageData d = img.data();
    const int W = 480, H = 440;
    std::vector<unsigned char> view(rgbaBytes(W, H));
    // 100 x 50 at zoom 1 in 480 x 440: margins 190 and 195, grey around.
    ViewGeometry g{W, H, 1.0, 0, 0, 190, 195};
    renderZoomedView(d, g, view.data());
    EXPECT_TRUE(isGrey(at(view, W, 189, 200)));
    EXPECT_EQ(at(view, W, 190, 195)[0], 0);
    EXPECT_EQ(at(view, W, 289, 244)[0], 99);
    EXPECT_EQ(at(view, W, 289, 244)[1], 49);
    EXPECT_TRUE(isGrey(at(view, W, 290, 244)));
    EXPECT_TRUE(isGrey(at(view, W, 289, 245)));

    // Zoom 3: screen columns 0, 1, 2 show image column 0; offset (10, 20)
    // puts image pixel (10, 20) at the top-left corner.
    g = ViewGeometry{W, H, 3.0, 10, 20, 0, 0};
    renderZoomedView(d, g, view.data());
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(at(view, W, x, 0)[0], 10);
        EXPECT_EQ(at(view, W, x, 0)[1], 20);
    }
    EXPECT_EQ(at(view, W, 3, 0)[0], 11);
    // Columns past the right edge (image column 100 at view column 270) stay grey.
    EXPECT_EQ(at(view, W, 269, 0)[0], 99);
    EXPECT_TRUE(isGrey(at(view, W, 270, 0)));
    // Rows past the bottom: image row 50 begins at view row 90.
    EXPECT_TRUE(isGrey(at(view, W, 0, 90)));
}

TEST(ZoomedView, OneByOneImageAndNoImage) {
    unsigned char px[4] = {1, 2, 3, 255};
    ImageData d{1, 1, px};
    std::vector<unsigned char> view(rgbaBytes(10, 10));
    ViewGeometry g{10, 10, 440.0, 0, 0, 0, 0};
    renderZoomedView(d, g, view.data());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(at(view, 10, x, y)[2], 3);
    ImageData none{0, 0, nullptr};
    renderZoomedView(none, g, view.data());
    EXPECT_TRUE(isGrey(at(view, 10, 5, 5)));
}

// The live preview's view equals the view of the picture the full
// adjustment makes, byte for byte, for each adjustment and through zooms
// below, at and above 1, offsets, margins and a view running past the
// picture's edge (the middle case is large enough to be split over threads).
// The working image differs from the base image, so a preview built on the
// wrong picture shows.
TEST(AdjustedView, EqualsTheViewOfTheAdjustedPicture) {
    constexpr int W = 700, H = 560;
    std::vector<unsigned char> base(rgbaBytes(W, H)), work(rgbaBytes(W, H));
    std::vector<PixelBW> mask(static_cast<size_t>(W) * H);
    for (size_t i = 0; i < mask.size(); ++i) {
        const uint32_t hash = static_cast<uint32_t>(i) * 2654435761u;
        for (int c = 0; c < 3; ++c) {
            base[i * 4 + c] = static_cast<unsigned char>(hash >> (8 * c));
            work[i * 4 + c] = static_cast<unsigned char>(hash >> (8 * c + 5));
        }
        base[i * 4 + 3] = work[i * 4 + 3] = 255;
        // Bands of selected, unselected and faintly selected pixels.
        const size_t x = i % W;
        mask[i].alpha = static_cast<unsigned char>(x % 7 == 0 ? 0 : x % 5 == 0 ? 1 : 128);
    }
    const ImageData b{W, H, base.data()};
    struct Geometry {
        int viewW, viewH;
        double zoom;
        int offsetX, offsetY;
    };
    const Geometry geometries[] = {
        {300, 200, 0.37, 0, 0}, {600, 500, 1.0, 50, 30},   {640, 480, 2.5, 100, 80},
        {500, 400, 0.5, 0, 0},  {300, 300, 1.5, 600, 500},
    };
    struct Adjustment {
        const char* name;
        AdjustmentRule rule;
        void (*adjust)(const ImageData&, const PixelBW*, ImageData&);
    };
    const Adjustment adjustments[] = {
        {"luminance", AdjustmentRule::luminance({0.3, -0.2, 0.4}),
         [](const ImageData& s, const PixelBW* m, ImageData& d) {
             adjustLuminance(s, m, d, {0.3, -0.2, 0.4});
         }},
        {"balance", AdjustmentRule::balance({{0.2, -0.1, 0.3}, {-0.4, 0.1, 0.2}}),
         [](const ImageData& s, const PixelBW* m, ImageData& d) {
             adjustBalance(s, m, d, {{0.2, -0.1, 0.3}, {-0.4, 0.1, 0.2}});
         }},
        {"teinte", AdjustmentRule::teinte({0.7, -0.3}),
         [](const ImageData& s, const PixelBW* m, ImageData& d) {
             adjustTeinte(s, m, d, {0.7, -0.3});
         }},
        {"coloration", AdjustmentRule::coloration({210, 65}),
         [](const ImageData& s, const PixelBW* m, ImageData& d) {
             adjustColoration(s, m, d, {210, 65});
         }},
    };
    // With nothing selected the preview, like the adjustment, takes the
    // whole picture: the same bytes as with every pixel selected.
    const std::vector<PixelBW> none(mask.size(), PixelBW{0, 0}), all(mask.size(), PixelBW{0, 9});
    const std::vector<PixelBW>* const masks[] = {&mask, &none};
    for (const Adjustment& a : adjustments) {
        for (const std::vector<PixelBW>* selected : masks) {
            std::vector<unsigned char> released = work;
            ImageData r{W, H, released.data()};
            a.adjust(b, selected == &none ? all.data() : mask.data(), r);
            for (const Geometry& k : geometries) {
                SCOPED_TRACE(std::string(a.name) + (selected == &none ? ", nothing selected," : "") +
                             " at zoom " + std::to_string(k.zoom));
                const ViewGeometry g{k.viewW,
                                     k.viewH,
                                     k.zoom,
                                     k.offsetX,
                                     k.offsetY,
                                     centringMargin(k.viewW, W, k.zoom),
                                     centringMargin(k.viewH, H, k.zoom)};
                std::vector<unsigned char> expected(rgbaBytes(k.viewW, k.viewH)), preview(expected.size());
                renderZoomedView(r, g, expected.data());
                const ImageData w{W, H, work.data()};
                renderAdjustedView(b, selected->data(), w, a.rule, g, preview.data());
                EXPECT_EQ(preview, expected);
            }
        }
    }
    // A base image of another size shows the working image as it is.
    const ImageData other{W - 1, H, base.data()}, w{W, H, work.data()};
    const ViewGeometry g{200, 200, 0.5, 0, 0, 0, 0};
    std::vector<unsigned char> expected(rgbaBytes(200, 200)), preview(expected.size());
    renderZoomedView(w, g, expected.data());
    renderAdjustedView(other, mask.data(), w, adjustments[0].rule, g, preview.data());
    EXPECT_EQ(preview, expected);
}

TEST(Overlay, AlphaFollowsMaskThroughMarginsAndZoom) {
    // 4 x 2 mask: column 1 at 128, column 2 at 50.
    std::vector<PixelBW> mask(8, PixelBW{0, 0});
    for (int y = 0; y < 2; ++y) {
        mask[y * 4 + 1].alpha = 128;
        mask[y * 4 + 2].alpha = 50;
    }
    const int W = 20, H = 10;
    std::vector<unsigned char> overlay(static_cast<size_t>(W) * H * 2);
    fillCheckerboard(overlay.data(), W, H);
    ViewGeometry g{W, H, 2.0, 0, 0, centringMargin(W, 4, 2.0), centringMargin(H, 2, 2.0)};
    ASSERT_EQ(g.marginX, 6);
    ASSERT_EQ(g.marginY, 3);
    renderOverlayAlpha(mask.data(), 4, 2, g, overlay.data(), 0, 0, W, H);
    auto alpha = [&](int x, int y) { return overlay[(static_cast<size_t>(y) * W + x) * 2 + 1]; };
    auto grey = [&](int x, int y) { return overlay[(static_cast<size_t>(y) * W + x) * 2]; };
    EXPECT_EQ(alpha(6, 3), 0);
    EXPECT_EQ(alpha(8, 3), 128);
    EXPECT_EQ(alpha(9, 6), 128);
    EXPECT_EQ(alpha(10, 4), 50);
    EXPECT_EQ(alpha(11, 4), 50);
    EXPECT_EQ(alpha(12, 4), 0);
    EXPECT_EQ(alpha(8, 7), 0); // below the image
    EXPECT_EQ(grey(0, 0), 0);
    EXPECT_EQ(grey(1, 0), 255);
    EXPECT_EQ(grey(8, 3), 255);

    // A partial rebuild touches only its rectangle.
    for (auto& m : mask)
        m.alpha = 128;
    renderOverlayAlpha(mask.data(), 4, 2, g, overlay.data(), 0, 0, 2, 2);
    EXPECT_EQ(alpha(6, 3), 128);
    EXPECT_EQ(alpha(7, 4), 128);
    EXPECT_EQ(alpha(12, 4), 0);
}

TEST(Overlay, BlendMixesCheckerboardByAlpha) {
    const int W = 2;
    unsigned char view[8] = {200, 100, 0, 255, 200, 100, 0, 255};
    unsigned char overlay[4];
    fillCheckerboard(overlay, W, 1); // grey 0 then 255
    unsigned char rgb[6];
    blendOverlay(view, overlay, rgb, W, 0, 0, W, 1);
    EXPECT_EQ(rgb[0], 200); // alpha 0 leaves the view
    EXPECT_EQ(rgb[4], 100);
    overlay[1] = 255;
    overlay[3] = 128;
    blendOverlay(view, overlay, rgb, W, 0, 0, W, 1);
    EXPECT_EQ(rgb[0], 0);                              // full alpha over black
    EXPECT_EQ(rgb[3], (200 * 127 + 255 * 128 + 127) / 255); // half towards white
    EXPECT_EQ(rgb[5], (0 * 127 + 255 * 128 + 127) / 255);
}

// The 32-bit words the canvas sends to the X server hold the same bytes as
// the RGB picture, red highest, over the rectangle asked and nowhere else.
TEST(Overlay, WordsHoldTheRgbBytes) {
    const int W = 7, H = 5;
    std::vector<unsigned char> view(rgbaBytes(W, H)), overlay(static_cast<size_t>(W) * H * 2);
    for (size_t i = 0; i < view.size(); ++i)
        view[i] = static_cast<unsigned char>(i * 37 + 11);
    fillCheckerboard(overlay.data(), W, H);
    for (size_t i = 0; i < overlay.size() / 2; ++i)
        overlay[i * 2 + 1] = static_cast<unsigned char>((i * 53) % 256);
    for (bool blended : {false, true}) {
        SCOPED_TRACE(blended ? "blended" : "copied");
        std::vector<unsigned char> rgb(static_cast<size_t>(W) * H * 3, 0);
        std::vector<uint32_t> words(static_cast<size_t>(W) * H, 0xDEADBEEF);
        if (blended) {
            blendOverlay(view.data(), overlay.data(), rgb.data(), W, 2, 1, 4, 3);
            blendOverlayWords(view.data(), overlay.data(), words.data(), W, 2, 1, 4, 3);
        } else {
            copyViewRGB(view.data(), rgb.data(), W, 2, 1, 4, 3);
            copyViewWords(view.data(), words.data(), W, 2, 1, 4, 3);
        }
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const size_t i = static_cast<size_t>(y) * W + x;
                const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
                const uint32_t want =
                    inside ? static_cast<uint32_t>(rgb[i * 3]) << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2]
                           : 0xDEADBEEF;
                EXPECT_EQ(words[i], want) << x << "," << y;
            }
    }
}

TEST(Placeholder, WhiteWithDarkDiagonals) {
    std::unique_ptr<unsigned char[]> px(makePlaceholder(480, 440));
    auto dark = [&](int x, int y) { return px[(static_cast<size_t>(y) * 480 + x) * 4] == 10; };
    EXPECT_TRUE(dark(0, 0));
    EXPECT_TRUE(dark(240, 220));
    EXPECT_TRUE(dark(479, 439));
    EXPECT_TRUE(dark(479, 0));
    EXPECT_TRUE(dark(0, 439));
    EXPECT_FALSE(dark(240, 10));
    EXPECT_FALSE(dark(10, 220));
    EXPECT_EQ(px[3], 255);
    EXPECT_EQ(makePlaceholder(0, 10), nullptr);
}

TEST(ScrollRules, BarsAndTotals) {
    EXPECT_FALSE(scrollbarNeeded(1000, 0.48, 500)); // 480 fills the 480 left exactly
    EXPECT_TRUE(scrollbarNeeded(1001, 0.48, 500));
    EXPECT_FALSE(scrollbarNeeded(500, 0.48, 460));
    EXPECT_FALSE(scrollbarNeeded(440, 1.0, 460));
    EXPECT_TRUE(scrollbarNeeded(441, 1.0, 460));
    // Fitted pictures have no bar, whatever the rounding of the zoom.
    for (int size : {3, 7, 49, 333, 999, 4097, 30001})
        for (int view : {100, 461, 501, 1061}) {
            EXPECT_FALSE(scrollbarNeeded(size, fitZoom(view, view, size, size), view)) << size << " in " << view;
        }
}

// The bar runs from 0 to total - 20. Its end must reach the offset at which
// the canvas's last screen column shows the image's last column: at 25 % a
// 760-pixel canvas shows view column 759 as image column 3036 + offset.
TEST(ScrollRules, TotalsReachTheLastPixel) {
    struct Case {
        int image, view, canvas;
        double zoom;
        int lastOffset, total;
    } cases[] = {
        {1000, 460, 440, 1.0, 560, 590},    // 10 rows of grey past the edge, as always
        {1000, 460, 440, 3.0, 853, 896},    // 439 / 3 = 146.3: image rows 853..999
        {6000, 780, 760, 0.25, 2963, 2983}, // was 2930: the last 53 columns out of reach
        {6000, 700, 680, 0.125, 567, 587},  // 679 * 8 = 5432; was 450: 137 out of reach
        {4000, 460, 440, 0.1, 0, 20},       // 439 / 0.1 = 4390: it all fits
        {1000, 500, 500, 0.48, 0, 20},      // fits exactly: no range
        {100, 460, 460, 1.0, 0, 20},        // smaller than the view
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image << " in " << c.canvas << " at " << c.zoom);
        EXPECT_EQ(lastPixelOffset(c.image, c.canvas, c.zoom), c.lastOffset);
        EXPECT_EQ(scrollTotal(c.image, c.view, c.canvas, c.zoom), c.total);
    }
}

TEST(ScrollRules, ZoomKeepsTheCentre) {
    EXPECT_DOUBLE_EQ(viewCentre(1000, 480, 0, 1.0), 1240);
    EXPECT_DOUBLE_EQ(viewCentre(0, 480, 40, 2.0), 100); // centred picture: margins count
    EXPECT_DOUBLE_EQ(viewCentre(10, 441, 0, 0.5), 451);
    struct Case {
        double centre;
        int canvas;
        double zoom;
        int maxOffset, offset;
    } cases[] = {
        {1240, 480, 2.0, 5000, 1120},   // zoom in: 120 image pixels each side
        {1240, 480, 0.5, 5000, 760},    // zoom out: 480 each side
        {1240.4, 481, 1.0, 5000, 1000}, // 999.9 rounds to 1000
        {100, 480, 2.0, 5000, 0},       // near the left edge: stops at it
        {5900, 480, 1.0, 5520, 5520},   // near the right edge
        {300, 480, 1.0, -10, 0},        // no range at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(offsetForCentre(c.centre, c.canvas, c.zoom, c.maxOffset), c.offset)
            << c.centre << " at " << c.zoom;
}

TEST(ScrollRules, FitZoom) {
    EXPECT_DOUBLE_EQ(fitZoom(500, 460, 1000, 500), 0.48);
    EXPECT_DOUBLE_EQ(fitZoom(500, 460, 1, 1), 440);
    EXPECT_DOUBLE_EQ(fitZoom(500, 460, 480, 440), 1.0); // equal factors: the horizontal one
    EXPECT_DOUBLE_EQ(fitZoom(500, 460, 100, 1000), 0.44);
}

TEST(WindowSize, BoundariesOfTheRule) {
    struct Case {
        int sw, sh;
        bool set;
        int w, h;
    } cases[] = {
        {1080, 841, true, 1080, 810}, {1080, 840, true, 960, 720}, {960, 751, true, 960, 720},
        {960, 750, false, 800, 600},  {959, 1000, false, 800, 600}, {1920, 1080, true, 1080, 810},
        {1079, 2000, true, 960, 720}, {800, 600, false, 800, 600},
    };
    for (const Case& c : cases) {
        const WindowSize s = chooseWindowSize(c.sw, c.sh);
        EXPECT_EQ(s.set, c.set) << c.sw << "x" << c.sh;
        if (c.set) {
            EXPECT_EQ(s.w, c.w) << c.sw << "x" << c.sh;
            EXPECT_EQ(s.h, c.h) << c.sw << "x" << c.sh;
        }
    }
}

TEST(StatusLine, Text) {
    char buf[152];
    struct Case {
        int w, h;
        double zoom;
        const char* text;
    } cases[] = {
        {640, 480, 1.0, "Width: 640 pixels Height: 480 pixels zoom: 100.00 %"},
        {640, 480, 0.25, "Width: 640 pixels Height: 480 pixels zoom: 25.00 %"},
        {640, 480, 0.1, "Width: 640 pixels Height: 480 pixels zoom: 10.00 %"},
        {1000, 500, 0.48, "Width: 1000 pixels Height: 500 pixels zoom: 48.00 %"},
        {3, 2, 1.5, "Width: 3 pixels Height: 2 pixels zoom: 150.00 %"},
        {1, 1, 0.0625, "Width: 1 pixels Height: 1 pixels zoom:  6.25 %"},
    };
    for (const Case& c : cases) {
        formatStatus(buf, sizeof buf, c.w, c.h, c.zoom);
        EXPECT_STREQ(buf, c.text);
    }
    // Nothing selected, and the largest numbers still fit the buffer whole.
    formatStatus(buf, sizeof buf, 640, 480, 0.5, true);
    EXPECT_STREQ(buf, "Width: 640 pixels Height: 480 pixels zoom: 50.00 %   Whole picture");
    formatStatus(buf, sizeof buf, -2147483647 - 1, -2147483647 - 1, 1e30, true);
    EXPECT_EQ(std::string(buf).substr(std::strlen(buf) - 13), "Whole picture");
}

TEST(MidpointEllipse, NineByNineRows) {
    // Rows of the 9 x 9 brush ellipse (a = b = 4), top to bottom.
    const char* expected[9] = {"...###...", "..#####..", ".#######.", "#########", "#########",
                               "#########", ".#######.", "..#####..", "...###..."};
    std::vector<std::string> grid(9, std::string(9, '.'));
    midpointEllipse(4, 4, [&](long long x, long long y) { grid[4 - y][4 + x] = '#'; });
    for (int r = 0; r < 9; ++r)
        EXPECT_EQ(grid[r], expected[r]) << "row " << r;
}
