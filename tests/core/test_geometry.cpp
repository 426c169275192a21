// Turning, flipping, cropping and resizing: the plain kernels on small
// grids checked by hand, the resampler against ImageMagick's, and the
// document's commands with their undo, redo and history.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "document.h"
#include "geometry.h"

#include <stb_image_resize.h>

namespace {

// A w x h picture whose pixel (x, y) is (10 * y + x, 0, 0, 255), to read
// back where each pixel went as its red value.
std::vector<unsigned char> numbered(int w, int h) {
    std::vector<unsigned char> px(rgbaBytes(w, h), 0);
    for (int i = 0; i < w * h; ++i) {
        px[4 * static_cast<size_t>(i)] = static_cast<unsigned char>(10 * (i / w) + i % w);
        px[4 * static_cast<size_t>(i) + 3] = 255;
    }
    return px;
}

std::vector<int> reds(const unsigned char* px, int w, int h) {
    std::vector<int> out;
    for (int i = 0; i < w * h; ++i)
        out.push_back(px[4 * i]);
    return out;
}

TEST(Geometry, TurnsAndFlipsMovePixelsAndMaskAlike) {
    // The 3 x 2 picture
    //   0  1  2
    //  10 11 12
    struct Case {
        Turn turn;
        int w, h;
        std::vector<int> red;
    };
    const Case cases[] = {
        {Turn::Clockwise, 2, 3, {10, 0, 11, 1, 12, 2}},
        {Turn::CounterClockwise, 2, 3, {2, 12, 1, 11, 0, 10}},
        {Turn::HalfTurn, 3, 2, {12, 11, 10, 2, 1, 0}},
        {Turn::FlipHorizontal, 3, 2, {2, 1, 0, 12, 11, 10}},
        {Turn::FlipVertical, 3, 2, {10, 11, 12, 0, 1, 2}},
    };
    const std::vector<unsigned char> in = numbered(3, 2);
    std::vector<PixelBW> mask(6);
    for (int i = 0; i < 6; ++i)
        mask[static_cast<size_t>(i)] = PixelBW{0, in[4 * static_cast<size_t>(i)]};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        turnedSize(c.turn, 3, 2, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        std::vector<unsigned char> out(rgbaBytes(w, h));
        turnPixels(in.data(), 3, 2, c.turn, out.data());
        EXPECT_EQ(reds(out.data(), w, h), c.red) << static_cast<int>(c.turn);
        std::vector<PixelBW> m(6);
        turnMask(mask.data(), 3, 2, c.turn, m.data());
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(m[static_cast<size_t>(i)].alpha, c.red[static_cast<size_t>(i)]);
    }
    // Larger than one tile, odd sizes: four quarter turns give the picture back.
    const int W = 131, H = 70;
    std::vector<unsigned char> big(rgbaBytes(W, H));
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<unsigned char>(i * 7 + i / 13);
    std::vector<unsigned char> a(big.size()), b(big.size());
    turnPixels(big.data(), W, H, Turn::Clockwise, a.data());
    turnPixels(a.data(), H, W, Turn::Clockwise, b.data());
    turnPixels(b.data(), W, H, Turn::CounterClockwise, a.data());
    turnPixels(a.data(), H, W, Turn::CounterClockwise, b.data());
    EXPECT_EQ(b, big);
    turnPixels(big.data(), W, H, Turn::HalfTurn, a.data());
    turnPixels(a.data(), W, H, Turn::FlipHorizontal, b.data());
    turnPixels(b.data(), W, H, Turn::FlipVertical, a.data());
    EXPECT_EQ(a, big);
}

// Quarter turns against the pixel rule, on sizes that exercise the pixels
// moved as 4 x 4 blocks, the rows and columns left over beside them, bands
// of rows and columns whole and cut, and outputs starting anywhere in a
// cache line (heights that are multiples of 16 are written past the cache):
// clockwise, source (x, y) lands at (h - 1 - y, x); counter-clockwise at
// (y, w - 1 - x).
TEST(Geometry, QuarterTurnsFollowThePixelRule) {
    const int sizes[][2] = {{4, 4},    {1, 9},    {5, 7},    {8, 36},   {36, 8},   {260, 36},
                            {257, 33}, {3, 70},   {300, 64}, {513, 97}, {8, 32},   {260, 48},
                            {517, 96}, {16, 16}, {33, 112}};
    for (const auto& size : sizes)
        for (size_t shift : {0, 1, 4, 8, 12}) { // in pixels; 4 pixels are 16 bytes
            const int w = size[0], h = size[1];
            const size_t n = static_cast<size_t>(w) * h;
            std::vector<uint32_t> in(n), cwAll(n + 16), ccwAll(n + 16);
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = static_cast<uint32_t>(i * 2654435761u + 12345u);
            uint32_t* cw = cwAll.data() + shift;
            uint32_t* ccw = ccwAll.data() + shift;
            turnPixels(reinterpret_cast<const unsigned char*>(in.data()), w, h, Turn::Clockwise,
                       reinterpret_cast<unsigned char*>(cw));
            turnPixels(reinterpret_cast<const unsigned char*>(in.data()), w, h, Turn::CounterClockwise,
                       reinterpret_cast<unsigned char*>(ccw));
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint32_t p = in[static_cast<size_t>(y) * w + x];
                    wrong += cw[static_cast<size_t>(x) * h + (h - 1 - y)] != p;
                    wrong += ccw[static_cast<size_t>(w - 1 - x) * h + y] != p;
                }
            EXPECT_EQ(wrong, 0) << w << " x " << h << ", output " << shift << " pixels on";
        }
}

TEST(Geometry, SelectionBoundsAndCrop) {
    std::vector<PixelBW> mask(5 * 4, PixelBW{0, 0});
    int x, y, w, h;
    EXPECT_FALSE(selectionBounds(mask.data(), 5, 4, &x, &y, &w, &h));
    mask[1 + 5 * 1].alpha = 9;
    mask[3 + 5 * 2].alpha = 50;
    ASSERT_TRUE(selectionBounds(mask.data(), 5, 4, &x, &y, &w, &h));
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({1, 1, 3, 2}));
    const std::vector<unsigned char> in = numbered(5, 4);
    std::vector<unsigned char> out(rgbaBytes(3, 2));
    cropPixels(in.data(), 5, 1, 1, 3, 2, out.data());
    EXPECT_EQ(reds(out.data(), 3, 2), std::vector<int>({11, 12, 13, 21, 22, 23}));
}

TEST(Geometry, ProportionalSide) {
    struct Case {
        int side, from, to, want;
    };
    const Case cases[] = {
        {3000, 6000, 4000, 2000}, {100, 300, 200, 67}, {1, 6000, 10, 1}, {5, 5, 0, 1}, {7, 0, 5, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(proportionalSide(c.side, c.from, c.to), c.want) << c.side << " " << c.from << " " << c.to;
}

// The averaging resampler: a 4 x 2 picture to 2 x 1 takes the mean of each
// 2 x 2 block; the mask follows by nearest pixel.
TEST(Geometry, ShrinkingAveragesBlocksAndTheMaskFollows) {
    const unsigned char in[4 * 2 * 4] = {
        0,  0, 0, 255, 100, 0, 0, 255, 200, 40, 0, 255, 200, 40, 0, 255,
        40, 0, 0, 255, 60,  0, 0, 255, 0,   0,  8, 255, 0,   0,  8, 255,
    };
    unsigned char out[2 * 4];
    ASSERT_TRUE(resizePixels(in, 4, 2, out, 2, 1));
    EXPECT_EQ(std::vector<int>(out, out + 8), std::vector<int>({50, 0, 0, 255, 100, 20, 4, 255}));
    const PixelBW mask[8] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}};
    PixelBW m[2];
    resizeMask(mask, 4, 2, m, 2, 1);
    EXPECT_EQ(m[0].alpha, 1);
    EXPECT_EQ(m[1].alpha, 3);
}

// A picture large enough to be resampled in two bands gives what the
// library gives in one call, shrinking and growing.
TEST(Geometry, BandsMatchOneCall) {
    const int W = 1100, H = 900;
    std::vector<unsigned char> px(rgbaBytes(W, H));
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    struct Size {
        int w, h;
    };
    for (Size s : {Size{550, 450}, Size{733, 601}, Size{1500, 1201}}) {
        std::vector<unsigned char> ours(rgbaBytes(s.w, s.h)), one(ours.size());
        ASSERT_TRUE(resizePixels(px.data(), W, H, ours.data(), s.w, s.h));
        const stbir_filter fx = s.w < W ? STBIR_FILTER_BOX : STBIR_FILTER_CATMULLROM;
        const stbir_filter fy = s.h < H ? STBIR_FILTER_BOX : STBIR_FILTER_CATMULLROM;
        ASSERT_EQ(stbir_resize(px.data(), W, H, 0, one.data(), s.w, s.h, 0, STBIR_TYPE_UINT8, 4, 3, 0, STBIR_EDGE_CLAMP,
                               STBIR_EDGE_CLAMP, fx, fy, STBIR_COLORSPACE_LINEAR, nullptr),
                  1);
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(static_cast<int>(ours[i]) - static_cast<int>(one[i])));
        EXPECT_LE(worst, 1) << s.w << "x" << s.h;
    }
}

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Against ImageMagick's area-averaging resize (-scale) on a picture with
// fine texture, at whole and fractional ratios: the mean difference per
// channel is at most 1.
TEST(Geometry, ShrinkingMatchesImageMagick) {
    if (run("convert -version") != 0)
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    char dir[] = "/tmp/velmora-geometry-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string in = std::string(dir) + "/in.rgba", out = std::string(dir) + "/out.rgba";
    const int W = 120, H = 90;
    std::vector<unsigned char> px(rgbaBytes(W, H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            unsigned char* p = &px[rgbaBytes(W, y) + 4 * static_cast<size_t>(x)];
            p[0] = static_cast<unsigned char>((x * 255) / W);
            p[1] = static_cast<unsigned char>(((x / 3 + y / 3) % 2) * 200 + 20);
            p[2] = static_cast<unsigned char>((x * x + y * 7) % 256);
            p[3] = 255;
        }
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(px.data()),
                                               static_cast<std::streamsize>(px.size()));
    struct Size {
        int w, h;
    };
    for (Size s : {Size{60, 45}, Size{40, 30}, Size{97, 50}}) {
        ASSERT_EQ(run("convert -size " + std::to_string(W) + "x" + std::to_string(H) + " -depth 8 rgba:'" + in +
                      "' -scale " + std::to_string(s.w) + "x" + std::to_string(s.h) +
                      "! -depth 8 rgba:'" + out + "'"),
                  0);
        std::ifstream f(out, std::ios::binary);
        const std::vector<unsigned char> theirs((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_EQ(theirs.size(), rgbaBytes(s.w, s.h));
        std::vector<unsigned char> ours(rgbaBytes(s.w, s.h));
        ASSERT_TRUE(resizePixels(px.data(), W, H, ours.data(), s.w, s.h));
        double sum = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            sum += std::abs(static_cast<int>(ours[i]) - static_cast<int>(theirs[i]));
        EXPECT_LE(sum / static_cast<double>(ours.size()), 1.0) << s.w << "x" << s.h;
    }
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

// A document holding the numbered 3 x 2 picture, pixel (1, 0) selected.
struct Held {
    Document doc;
    Held() {
        const std::vector<unsigned char> px = numbered(3, 2);
        ImageData d{3, 2, new unsigned char[px.size()]};
        std::copy(px.begin(), px.end(), d.pixels);
        EXPECT_TRUE(doc.takePicture(d));
        doc.setModified(false);
        doc.mask()[1].alpha = 128;
    }
    std::vector<int> shown() const { return reds(doc.workingImage()->pixels, w(), h()); }
    std::vector<int> accepted() const { return reds(doc.baseImage()->pixels, w(), h()); }
    std::vector<int> mask() const {
        std::vector<int> out;
        for (int i = 0; i < w() * h(); ++i)
            out.push_back(doc.mask()[i].alpha);
        return out;
    }
    int w() const { return doc.workingImage()->width; }
    int h() const { return doc.workingImage()->height; }
};

TEST(DocumentGeometry, EachCommandIsOneStepThatUndoRestores) {
    Held t;
    Document& doc = t.doc;
    unsigned notified = 0;
    doc.addListener([&](unsigned c) { notified |= c; });

    ASSERT_TRUE(doc.turn(Turn::Clockwise));
    EXPECT_EQ(t.w(), 2);
    EXPECT_EQ(t.h(), 3);
    EXPECT_EQ(t.shown(), std::vector<int>({10, 0, 11, 1, 12, 2}));
    EXPECT_EQ(t.accepted(), t.shown());
    EXPECT_EQ(t.mask(), std::vector<int>({0, 0, 0, 128, 0, 0})); // (1, 0) went to (1, 1)
    EXPECT_TRUE(doc.modified());
    EXPECT_EQ(notified & (Document::ChangedPicture | Document::ChangedSelection),
              Document::ChangedPicture | Document::ChangedSelection);

    ASSERT_TRUE(doc.cropToSelection());
    EXPECT_EQ(t.w(), 1);
    EXPECT_EQ(t.h(), 1);
    EXPECT_EQ(t.shown(), std::vector<int>({1}));
    EXPECT_EQ(t.mask(), std::vector<int>({128}));

    ASSERT_TRUE(doc.resize(3, 2)); // growing a single pixel repeats it
    EXPECT_EQ(t.shown(), std::vector<int>({1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(t.mask(), std::vector<int>(6, 128));

    // Undo walks back through the sizes, redo forward again.
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(t.shown(), std::vector<int>({1}));
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(t.shown(), std::vector<int>({10, 0, 11, 1, 12, 2}));
    EXPECT_EQ(t.mask(), std::vector<int>({0, 0, 0, 128, 0, 0}));
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(t.w(), 3);
    EXPECT_EQ(t.shown(), std::vector<int>({0, 1, 2, 10, 11, 12}));
    EXPECT_EQ(t.mask(), std::vector<int>({0, 128, 0, 0, 0, 0}));
    EXPECT_FALSE(doc.modified()); // back at the saved picture
    ASSERT_TRUE(doc.redo());
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(t.shown(), std::vector<int>({1}));
    // A new command drops the steps ahead.
    ASSERT_TRUE(doc.undo());
    ASSERT_TRUE(doc.turn(Turn::FlipHorizontal));
    EXPECT_EQ(t.shown(), std::vector<int>({0, 10, 1, 11, 2, 12}));
    EXPECT_FALSE(doc.canRedo());
}

TEST(DocumentGeometry, RefusalsChangeNothing) {
    Held t;
    Document& doc = t.doc;
    doc.mask()[1].alpha = 0;
    EXPECT_FALSE(doc.cropToSelection()); // nothing selected
    EXPECT_FALSE(doc.resize(3, 2));      // the same size
    EXPECT_FALSE(doc.resize(0, 2));
    EXPECT_FALSE(doc.resize(3, -1));
    EXPECT_FALSE(doc.resize(200000, 200000)); // more pixels than the editor takes
    doc.holdEdits(true);
    EXPECT_FALSE(doc.turn(Turn::HalfTurn));
    doc.holdEdits(false);
    EXPECT_EQ(t.shown(), std::vector<int>({0, 1, 2, 10, 11, 12}));
    EXPECT_FALSE(doc.modified());
    Document empty;
    EXPECT_FALSE(empty.turn(Turn::Clockwise));
    EXPECT_FALSE(empty.resize(2, 2));
}

// A pending change is accepted first (its own step), and the turn takes
// the picture as shown.
TEST(DocumentGeometry, APendingChangeIsAcceptedFirst) {
    Held t;
    Document& doc = t.doc;
    ASSERT_TRUE(doc.adjust(LuminanceSettings{-1, 0, 0})); // (1, 0) goes black
    ASSERT_TRUE(doc.hasPending());
    ASSERT_TRUE(doc.turn(Turn::HalfTurn));
    EXPECT_FALSE(doc.hasPending());
    EXPECT_EQ(t.shown(), std::vector<int>({12, 11, 10, 2, 0, 0}));
    EXPECT_EQ(t.accepted(), t.shown());
    ASSERT_TRUE(doc.undo()); // the turn
    EXPECT_EQ(t.shown(), std::vector<int>({0, 0, 2, 10, 11, 12}));
    ASSERT_TRUE(doc.undo()); // the accepted change
    EXPECT_EQ(t.shown(), std::vector<int>({0, 1, 2, 10, 11, 12}));
}

// The pictures the history keeps count in its budget: a budget too small
// for one keeps no step, and the command is still done.
TEST(DocumentGeometry, WholeStepsKeepToTheHistoryBudget) {
    Held t;
    Document& doc = t.doc;
    ASSERT_TRUE(doc.turn(Turn::Clockwise));
    EXPECT_GE(doc.historyBytes(), rgbaBytes(3, 2)); // the picture before the turn
    doc.setHistoryLimit(doc.historyBytes() - 1);
    EXPECT_EQ(doc.historySteps(), 0u);
    ASSERT_TRUE(doc.turn(Turn::Clockwise));
    EXPECT_EQ(t.shown(), std::vector<int>({12, 11, 10, 2, 1, 0}));
    EXPECT_FALSE(doc.undo());
}

} // namespace
