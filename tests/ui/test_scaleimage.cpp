// The open dialog's preview: the reduction rule, nearest sampling, centring
// on screen, the placeholder, and images without pixels.
#include <gtest/gtest.h>

#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include "dialog_support.h"
#include "gui_support.h"
#include "scaleimage.h"

namespace {

struct ScaleCase {
    int width, height;
    double scale;
    int scaledW, scaledH;
    int offsetX, offsetY; // picture corner relative to the widget's
    // (column, row) in the held picture -> source (column, row), by hand.
    struct Sample {
        int j, i, sx, sy;
    } samples[3];
};

const ScaleCase kCases[] = {
    {350, 450, 2.0, 175, 225, 0, 0, {{0, 0, 0, 0}, {174, 224, 348, 448}, {87, 100, 174, 200}}},
    {100, 50, 1.0, 100, 50, 37, 87, {{0, 0, 0, 0}, {99, 49, 99, 49}, {37, 21, 37, 21}}},
    // 225 / 4 = 56.25 rows: row i samples floor(i / 56 * 225).
    {700, 225, 4.0, 175, 56, 0, 84, {{1, 1, 4, 4}, {174, 55, 696, 220}, {100, 28, 400, 112}}},
};

class Preview : public ::testing::TestWithParam<ScaleCase> {};

} // namespace

TEST_P(Preview, ReducesByTheLargerRatioAndCentres) {
    const ScaleCase& c = GetParam();
    ScaleImage preview(590, 40, 175, 225);
    preview.end();
    std::vector<unsigned char> px = dlg::coordinatePicture(c.width, c.height);
    ImageData img{c.width, c.height, px.data()};
    preview.setData(img);
    EXPECT_DOUBLE_EQ(preview.getScale(), c.scale);
    ASSERT_EQ(preview.getScaledWidth(), c.scaledW);
    ASSERT_EQ(preview.getScaledHeight(), c.scaledH);
    EXPECT_EQ(preview.pictureX() - preview.x(), c.offsetX);
    EXPECT_EQ(preview.pictureY() - preview.y(), c.offsetY);
    for (const auto& s : c.samples) {
        const unsigned char* p = preview.getScaledPixels() + (s.i * c.scaledW + s.j) * 4;
        EXPECT_EQ(p[0], s.sx & 255) << s.j << "," << s.i;
        EXPECT_EQ(p[1], s.sy & 255) << s.j << "," << s.i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Preview, ::testing::ValuesIn(kCases), [](const auto& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
});

TEST(PreviewWidget, ImageWithoutPixelsChangesNothingAndPlaceholderFillsTheWidget) {
    ScaleImage preview(590, 40, 175, 225);
    preview.end();
    EXPECT_EQ(preview.getScaledPixels(), nullptr);
    ImageData none{400, 300, nullptr};
    preview.setData(none);
    preview.setData(&none);
    EXPECT_EQ(preview.getScaledPixels(), nullptr);

    preview.setDummy();
    ASSERT_EQ(preview.getScaledWidth(), 175);
    ASSERT_EQ(preview.getScaledHeight(), 225);
    auto grey = [&](int x, int y) { return preview.getScaledPixels()[(y * 175 + x) * 4]; };
    EXPECT_EQ(grey(0, 0), 10);    // both diagonals start in the corners
    EXPECT_EQ(grey(174, 0), 10);
    EXPECT_EQ(grey(87, 112), 10); // and cross in the middle
    EXPECT_EQ(grey(20, 0), 255);
    EXPECT_EQ(grey(87, 20), 255);

    std::vector<unsigned char> px = dlg::coordinatePicture(100, 50);
    ImageData img{100, 50, px.data()};
    preview.setData(img);
    EXPECT_EQ(preview.getScaledWidth(), 100);
    preview.setData(none); // keeps the picture it had
    EXPECT_EQ(preview.getScaledWidth(), 100);
}

TEST(PreviewWidget, DrawsTheSmallPictureCentredOnWhite) {
    requireDisplay();
    Fl_Double_Window win(770, 450);
    ScaleImage* preview = new ScaleImage(590, 40, 175, 225);
    preview->end();
    win.end();
    std::vector<unsigned char> px(rgbaBytes(100, 50));
    for (size_t k = 0; k < px.size(); k += 4) {
        px[k] = 255;
        px[k + 1] = 128;
        px[k + 2] = 0;
        px[k + 3] = 255;
    }
    ImageData img{100, 50, px.data()};
    preview->setData(img);
    win.show();
    pump(20);
    win.make_current();
    preview->draw(); // into the window, so that the read-back sees it now
    auto pixel = [&](int x, int y) {
        unsigned char rgb[3] = {0, 0, 0};
        fl_read_image(rgb, x, y, 1, 1);
        return (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
    };
    EXPECT_EQ(pixel(590 + 37, 40 + 87), 0xff8000);
    EXPECT_EQ(pixel(590 + 136, 40 + 136), 0xff8000);
    EXPECT_EQ(pixel(590 + 36, 40 + 87), 0xffffff);
    EXPECT_EQ(pixel(590 + 37, 40 + 86), 0xffffff);
    EXPECT_EQ(pixel(590 + 137, 40 + 137), 0xffffff);
    win.hide();
}

// A picture with transparent parts shows them over the canvas's light and
// dark grey squares of 8 pixels, light at its corner; half alpha mixes the
// colour with the square's grey; opaque pixels stay as they are.
TEST(PreviewWidget, TransparentPartsShowOverTheCheckerboard) {
    ScaleImage preview(590, 40, 175, 225);
    preview.end();
    std::vector<unsigned char> px = dlg::coordinatePicture(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            unsigned char* p = &px[rgbaBytes(40, y) + 4u * x];
            p[0] = p[1] = p[2] = 0;
            p[3] = x < 20 ? 0 : x < 30 ? 128 : 255;
        }
    ImageData img{40, 20, px.data()};
    preview.setData(img);
    ASSERT_EQ(preview.getScaledWidth(), 40);
    auto at = [&](int x, int y) { return preview.getScaledPixels() + (y * 40 + x) * 4; };
    EXPECT_EQ(at(0, 0)[0], 204);
    EXPECT_EQ(at(7, 7)[1], 204);
    EXPECT_EQ(at(8, 0)[2], 153);
    EXPECT_EQ(at(0, 8)[0], 153);
    EXPECT_EQ(at(8, 8)[0], 204);
    EXPECT_EQ(at(25, 0)[0], 76); // (0 * 128 + 153 * 127 + 127) / 255, in the 4th square (dark)
    EXPECT_EQ(at(35, 0)[0], 0);   // opaque black
}
