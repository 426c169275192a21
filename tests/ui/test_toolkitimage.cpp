// The toolkit's images: the conversion of a decoded toolkit image into the
// editor's RGBA picture, and the toolkit's size limit.
#include "toolkitimage.h"

#include <FL/Fl_Image.H>
#include <gtest/gtest.h>

#include <tuple>

namespace {

TEST(StoreImage, DepthsOneToFour) {
    const unsigned char src[16] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    struct Case {
        int depth;
        unsigned char expected[4][4]; // red, green, blue and alpha of each pixel
    } cases[] = {
        {1, {{10, 10, 10, 255}, {20, 20, 20, 255}, {30, 30, 30, 255}, {40, 40, 40, 255}}},
        {2, {{10, 10, 10, 20}, {30, 30, 30, 40}, {50, 50, 50, 60}, {70, 70, 70, 80}}},
        {3, {{10, 20, 30, 255}, {40, 50, 60, 255}, {70, 80, 90, 255}, {100, 110, 120, 255}}},
        {4, {{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}, {130, 140, 150, 160}}},
    };
    for (const Case& c : cases) {
        Fl_RGB_Image image(src, 2, 2, c.depth);
        ImageData d{0, 0, nullptr};
        ASSERT_EQ(storeImage(&image, d), 0) << c.depth;
        ASSERT_EQ(d.width, 2);
        ASSERT_EQ(d.height, 2);
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(d.pixels[i * 4 + k], c.expected[i][k]) << "depth " << c.depth << " pixel " << i;
        }
        delete[] d.pixels;
    }
    // A line length longer than the row: the padding is skipped.
    Fl_RGB_Image padded(src, 2, 2, 1, 3);
    ImageData d{0, 0, nullptr};
    ASSERT_EQ(storeImage(&padded, d), 0);
    EXPECT_EQ(d.pixels[4 * 2], 40); // second row starts at byte 3
    delete[] d.pixels;
}

TEST(StoreImage, EmptyImagesLeaveTheDestination) {
    const unsigned char src[4] = {};
    unsigned char sentinel = 0;
    for (auto [w, h, depth] :
         {std::tuple{0, 1, 3}, std::tuple{1, 0, 3}, std::tuple{-1, 1, 3}, std::tuple{1, 1, 0}}) {
        Fl_RGB_Image image(src, w, h, depth);
        ImageData d{7, 8, &sentinel};
        EXPECT_EQ(storeImage(&image, d), 1);
        EXPECT_EQ(d.width, 7);
        EXPECT_EQ(d.pixels, &sentinel);
    }
    ImageData d{7, 8, &sentinel};
    EXPECT_EQ(storeImage(nullptr, d), 1);
}

// The limit keeps w x h x 4 below 2^31, and setting it twice changes nothing.
TEST(ToolkitLimit, InstalledBelowTwoGigabytes) {
    installImageLimits();
    EXPECT_EQ(Fl_RGB_Image::max_size(), size_t(kMaxImagePixels) * 4);
    EXPECT_LT(Fl_RGB_Image::max_size(), size_t(1) << 31);
    installImageLimits();
    EXPECT_EQ(Fl_RGB_Image::max_size(), size_t(kMaxImagePixels) * 4);
}

} // namespace
