// The checked picture allocation and the pixel-layout conversion.
#include "pixelbuffer.h"

#include "imagedata.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(NewPixelBuffer, RefusesSizesOutsideThePictureLimit) {
    const struct {
        uint64_t w, h;
        unsigned bytes;
    } refused[] = {
        {0, 10, 4},
        {10, 0, 4},
        {uint64_t(kMaxImagePixels) + 1, 1, 4},
        {1u << 16, (1u << 16) + 1, 4},             // product above the limit
        {uint64_t(1) << 32, uint64_t(1) << 32, 4}, // product wraps 64 bits
        {4, 4, 0},
        {4, 4, 17},
    };
    for (const auto& r : refused)
        EXPECT_EQ(newPixelBuffer(r.w, r.h, r.bytes), nullptr) << r.w << " x " << r.h << " x " << r.bytes;
    std::unique_ptr<unsigned char[]> ok(newPixelBuffer(3, 2));
    ASSERT_NE(ok, nullptr);
    ok[3 * 2 * 4 - 1] = 1; // the whole buffer is there (ASan checks)
}

// Small and large ranges, starting and ending inside pages: every byte of
// the range reads zero afterwards, even ones written before, and the bytes
// around it are kept.
TEST(ClearPixelBuffer, ZeroesExactlyTheRange) {
    for (size_t bytes : {size_t(0), size_t(5), size_t(4096), (size_t(1) << 20) + 4093, size_t(9) << 20}) {
        std::vector<unsigned char> buffer(bytes + 64, 0xAB);
        unsigned char* start = buffer.data() + 29;
        clearPixelBuffer(start, bytes);
        size_t wrong = 0;
        for (size_t i = 0; i < buffer.size(); ++i) {
            const bool inside = i >= 29 && i < 29 + bytes;
            wrong += buffer[i] != (inside ? 0 : 0xAB);
        }
        EXPECT_EQ(wrong, 0u) << bytes << " bytes";
        if (bytes > 0) {
            start[bytes / 2] = 7; // still ours to write
            EXPECT_EQ(start[bytes / 2], 7);
        }
    }
}

TEST(ConvertPixels, EveryLayoutToRgbAndRgba) {
    const unsigned char src[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    const struct {
        PixelLayout from;
        unsigned char rgba[2][4]; // the two pixels converted to RGBA
    } cases[] = {
        {kGrey, {{10, 10, 10, 255}, {20, 20, 20, 255}}},
        {kGreyAlpha, {{10, 10, 10, 20}, {30, 30, 30, 40}}},
        {kRGB, {{10, 20, 30, 255}, {40, 50, 60, 255}}},
        {kRGBA, {{10, 20, 30, 40}, {50, 60, 70, 80}}},
    };
    for (const auto& c : cases) {
        unsigned char rgba[9], rgb[7];
        rgba[8] = rgb[6] = 0xEE; // past the end: untouched
        convertPixels(src, c.from, rgba, kRGBA, 2);
        convertPixels(src, c.from, rgb, kRGB, 2);
        for (int p = 0; p < 2; ++p)
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(rgba[p * 4 + k], c.rgba[p][k]) << "from " << c.from << " pixel " << p;
                if (k < 3) {
                    EXPECT_EQ(rgb[p * 3 + k], c.rgba[p][k]) << "from " << c.from << " pixel " << p;
                }
            }
        EXPECT_EQ(rgba[8], 0xEE);
        EXPECT_EQ(rgb[6], 0xEE);
    }
    unsigned char grey[2] = {1, 2};
    convertPixels(src, kRGBA, grey, kGrey, 2); // not a destination layout: nothing written
    EXPECT_EQ(grey[0], 1);
}

// One pixel below 255 anywhere, including either side of the scan's
// 4096-pixel blocks and the very last pixel, makes a picture transparent;
// the copy that finds it on the way says the same.
TEST(HasTransparency, AnyPixelBelowOpaque) {
    const size_t count = 4096 * 2 + 3;
    const struct {
        long at; // the pixel made see-through, -1 for none
        unsigned char alpha;
        bool expected;
    } cases[] = {
        {-1, 255, false},
        {0, 0, true},
        {4095, 254, true},
        {4096, 1, true},
        {8191, 128, true},
        {long(count) - 1, 254, true},
        {long(count) - 1, 255, false},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> px(count * 4, 255);
        if (c.at >= 0)
            px[size_t(c.at) * 4 + 3] = c.alpha;
        // Colours never count, only alpha.
        px[5 * 4] = px[5 * 4 + 1] = 0;
        EXPECT_EQ(hasTransparency(px.data(), count), c.expected) << "pixel " << c.at;
        // The copying version: the same answer, and an exact copy.
        std::vector<unsigned char> copy(px.size(), 7);
        EXPECT_EQ(copyPixelsFindingTransparency(px.data(), copy.data(), count), c.expected) << "pixel " << c.at;
        EXPECT_EQ(copy, px);
    }
    EXPECT_FALSE(hasTransparency(nullptr, 10));
    const unsigned char clear[4] = {1, 2, 3, 0};
    EXPECT_FALSE(hasTransparency(clear, 0));
}

} // namespace
