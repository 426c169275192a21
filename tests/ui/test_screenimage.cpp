// The canvas's screen picture: words written in the server's layout land on
// the drawable at the place asked, with the right colours, through shared
// memory and through the ordinary protocol (needs an X server).
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <memory>
#include <vector>

#include "gui_support.h"
#include "screenimage.h"

namespace {

constexpr int kDrawW = 64, kDrawH = 48;

// A different colour in every channel at every position.
uint32_t pattern(int x, int y, int round) {
    const unsigned r = (x * 3 + round * 50) & 255, g = (y * 5 + 7) & 255, b = (x + y * 11 + round) & 255;
    return r << 16 | g << 8 | b;
}

class ScreenPicture : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        requireDisplay();
        ScreenImage::useSharedMemory(GetParam());
    }
    void TearDown() override { ScreenImage::useSharedMemory(true); }
};

TEST_P(ScreenPicture, PutsTheRectangleAskedWithItsColours) {
    ASSERT_TRUE(ScreenImage::displayFits()) << "Xvfb's 24-bit visual takes 0x00RRGGBB words";
    ScreenImage picture;
    ASSERT_TRUE(picture.prepare(40, 30));
    EXPECT_EQ(picture.shared(), GetParam());
    Fl_Offscreen off = fl_create_offscreen(kDrawW, kDrawH);
    fl_begin_offscreen(off);
    fl_color(FL_BLACK);
    fl_rectf(0, 0, kDrawW, kDrawH);
    // Two rounds on the same buffer: the second is written right after the
    // first was put, so it must not show through in the first's place.
    struct Put {
        int sx, sy, dx, dy, w, h;
    };
    const Put puts[2] = {{5, 7, 10, 3, 20, 15}, {0, 0, 40, 20, 24, 28}};
    for (int round = 0; round < 2; ++round) {
        uint32_t* words = picture.pixels();
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                words[static_cast<size_t>(y) * picture.stride() + x] = pattern(x, y, round);
        const Put& p = puts[round];
        picture.put(p.sx, p.sy, p.dx, p.dy, p.w, p.h);
    }
    std::unique_ptr<unsigned char[]> px(fl_read_image(nullptr, 0, 0, kDrawW, kDrawH));
    fl_end_offscreen();
    fl_delete_offscreen(off);
    ASSERT_NE(px, nullptr);
    int wrong = 0;
    for (int y = 0; y < kDrawH; ++y)
        for (int x = 0; x < kDrawW; ++x) {
            uint32_t want = 0;
            for (int round = 0; round < 2; ++round) {
                const Put& p = puts[round];
                // The second put is clipped to the drawable.
                if (x >= p.dx && x < p.dx + p.w && y >= p.dy && y < p.dy + p.h)
                    want = pattern(p.sx + x - p.dx, p.sy + y - p.dy, round);
            }
            const unsigned char* got = px.get() + (static_cast<size_t>(y) * kDrawW + x) * 3;
            const uint32_t seen = static_cast<uint32_t>(got[0]) << 16 | got[1] << 8 | got[2];
            if (seen != want && wrong++ < 5)
                ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << seen << " instead of " << want;
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(SharedMemory, ScreenPicture, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Shared" : "ThroughTheConnection";
                         });

} // namespace
