// The print window under a real X server: mouse handling on the page, the
// orientation toggle, the small-screen rule, the command's window, and one
// page printed to PostScript and rendered with Ghostscript.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_PostScript.H>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "maininterface.h"
#include "printinterface.h"

namespace {

// A w x h picture in four flat quadrants: red, green / blue, yellow.
std::vector<unsigned char> quadrants(int w, int h) {
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            const bool right = x >= w / 2, bottom = y >= h / 2;
            p[0] = (!bottom && !right) || (bottom && right) ? 255 : 0;
            p[1] = (!bottom && right) || (bottom && right) ? 255 : 0;
            p[2] = bottom && !right ? 255 : 0;
            p[3] = 255;
        }
    return px;
}

// Sends a press, drags to the given points and releases, with positions
// relative to the page area.
void dragOnPage(PrintPreview* page, int px, int py, std::vector<std::pair<int, int>> path) {
    Fl::e_x = page->x() + px;
    Fl::e_y = page->y() + py;
    page->handle(FL_PUSH);
    for (auto [x, y] : path) {
        Fl::e_x = page->x() + x;
        Fl::e_y = page->y() + y;
        page->handle(FL_DRAG);
    }
    page->handle(FL_RELEASE);
}

class PrintWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server";
        fl_open_display();
        pixels = quadrants(1000, 500);
        picture = {1000, 500, pixels.data()};
        ui.setImage(&picture);
        ui.printWindow->show();
        while (!ui.printWindow->visible())
            Fl::wait();
        redrawPage();
    }
    // Drawing computes the centre that the next press uses.
    void redrawPage() {
        ui.preview->redraw();
        for (int i = 0; i < 3; ++i)
            Fl::wait(0.02);
    }
    std::vector<unsigned char> pixels;
    ImageData picture{};
    PrintInterface ui;
};

void expectRect(const PrintRect& r, int x, int y, int w, int h) {
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.w, w);
    EXPECT_EQ(r.h, h);
}

} // namespace

TEST_F(PrintWindowTest, KeepsItsOwnCopyAndStartsAtTheStartingRectangle) {
    EXPECT_NE(ui.image.pixels, picture.pixels);
    EXPECT_EQ(ui.image.width, 1000);
    EXPECT_EQ(ui.image.height, 500);
    pixels.assign(pixels.size(), 0); // later changes to the document do not reach the window
    EXPECT_EQ(ui.image.pixels[0], 255);
    expectRect(ui.preview->rect(), 2, 2, 306, 153);
    EXPECT_TRUE(ui.printWindow->modal());
}

TEST_F(PrintWindowTest, DragsOnThePictureAndTheHandles) {
    // Inside the picture: moved by (10, 20), same size.
    dragOnPage(ui.preview, 100, 50, {{105, 60}, {110, 70}});
    expectRect(ui.preview->rect(), 12, 22, 306, 153);
    redrawPage();
    // Corner handle now at (319..338, 176..195): 10 wider, 20 higher.
    dragOnPage(ui.preview, 325, 180, {{335, 200}});
    expectRect(ui.preview->rect(), 12, 22, 316, 173);
    redrawPage();
    // Right handle beside the middle of the right side (centre y = 22 + 86 = 108).
    dragOnPage(ui.preview, 335, 108, {{300, 0}});
    expectRect(ui.preview->rect(), 12, 22, 281, 173);
    redrawPage();
    // Bottom handle below the middle of the bottom side (centre x = 12 + 140 = 152).
    // A drag far beyond the top stops the height at one pixel.
    dragOnPage(ui.preview, 152, 200, {{152, -500}});
    expectRect(ui.preview->rect(), 12, 22, 281, 1);
    redrawPage();
}

// Stretched beyond the largest picture we allocate, the rectangle loses its
// preview but keeps its handles, so it can be shrunk back.
TEST_F(PrintWindowTest, AnOversizedRectangleCanBeShrunkBack) {
    dragOnPage(ui.preview, 318, 165, {{20318, 20165}}); // 20306 x 20153: above 250 megapixels
    expectRect(ui.preview->rect(), 2, 2, 20306, 20153);
    EXPECT_FALSE(ui.preview->hasPreview());
    redrawPage();
    dragOnPage(ui.preview, 20318, 20165, {{318, 165}});
    expectRect(ui.preview->rect(), 2, 2, 306, 153);
    EXPECT_TRUE(ui.preview->hasPreview());
}

TEST_F(PrintWindowTest, APressOutsideChangesNothing) {
    dragOnPage(ui.preview, 500, 600, {{400, 100}, {10, 10}});
    expectRect(ui.preview->rect(), 2, 2, 306, 153);
    // On the rectangle's edge is not inside it either.
    dragOnPage(ui.preview, 2, 50, {{50, 80}});
    expectRect(ui.preview->rect(), 2, 2, 306, 153);
}

TEST_F(PrintWindowTest, TogglingTwiceGivesBackTheWindow) {
    printToggleBoutonCallback(ui.toggleButton, &ui);
    EXPECT_EQ(ui.printWindow->w(), 837);
    EXPECT_EQ(ui.printWindow->h(), 622);
    EXPECT_EQ(ui.preview->w(), 827);
    EXPECT_EQ(ui.preview->h(), 577);
    expectRect(ui.preview->rect(), 2, 2, 306, 153);
    printToggleBoutonCallback(ui.toggleButton, &ui);
    EXPECT_EQ(ui.printWindow->w(), 622);
    EXPECT_EQ(ui.printWindow->h(), 837);
    EXPECT_EQ(ui.preview->x(), 5);
    EXPECT_EQ(ui.preview->y(), 35);
    EXPECT_EQ(ui.preview->w(), 612);
    EXPECT_EQ(ui.preview->h(), 792);
    expectRect(ui.preview->rect(), 2, 2, 306, 153);
    // The buttons stay where they were.
    EXPECT_EQ(ui.printButton->x(), 115);
    EXPECT_EQ(ui.printButton->w(), 95);
}

TEST_F(PrintWindowTest, CloseHidesTheWindow) {
    printCloseBoutonCallback(ui.closeButton, &ui);
    EXPECT_FALSE(ui.printWindow->shown());
}

TEST(PrintWindow, SmallScreenRule) {
    fl_open_display();
    for (int screenH : {849, 850}) {
        PrintInterface ui;
        fitPrintWindowToScreen(&ui, screenH);
        const bool small = screenH < 850;
        EXPECT_EQ(ui.printWindow->w(), small ? 392 : 622);
        EXPECT_EQ(ui.printWindow->h(), small ? 540 : 837);
        EXPECT_EQ(ui.preview->w(), small ? 382 : 612);
        EXPECT_EQ(ui.preview->h(), small ? 495 : 792);
        // The picture starts at half the smaller page.
        std::vector<unsigned char> px = quadrants(1000, 500);
        ImageData picture{1000, 500, px.data()};
        ui.setImage(&picture);
        expectRect(ui.preview->rect(), 2, 2, small ? 191 : 306, small ? 95 : 153);
    }
}

TEST(PrintWindow, HandlePicturesAreFramedArrows) {
    for (const HandlePicture* p : {&rBouton1, &rBouton2, &rBouton3}) {
        EXPECT_EQ(p->width, 20u);
        EXPECT_EQ(p->height, 20u);
        EXPECT_EQ(p->bytesPerPixel, 3u);
        auto at = [p](int x, int y) { return p->pixels + (y * 20 + x) * 3; };
        for (auto [x, y] : {std::pair{0, 0}, {1, 10}, {19, 19}, {10, 18}}) {
            EXPECT_EQ(at(x, y)[0], 0x00);
            EXPECT_EQ(at(x, y)[2], 0xAB);
        }
        EXPECT_EQ(at(2, 17)[0], 0xFF); // white inside the frame, off every arrow
    }
    // The arrows' directions: diagonal, horizontal, vertical.
    EXPECT_EQ(rBouton1.pixels[(10 * 20 + 10) * 3], 0x00);
    EXPECT_EQ(rBouton1.pixels[(10 * 20 + 4) * 3], 0xFF);
    EXPECT_EQ(rBouton2.pixels[(10 * 20 + 5) * 3], 0x00);
    EXPECT_EQ(rBouton2.pixels[(5 * 20 + 10) * 3], 0xFF);
    EXPECT_EQ(rBouton3.pixels[(5 * 20 + 10) * 3], 0x00);
    EXPECT_EQ(rBouton3.pixels[(10 * 20 + 5) * 3], 0xFF);
}

// The command opens the window with the working image (not the base image)
// and returns once the window is hidden.
TEST(PrintWindow, CommandShowsTheWorkingImageUntilClosed) {
    fl_open_display();
    MainInterface main(0, nullptr);
    printImageCb(nullptr, &main); // no image: returns at once, no window
    EXPECT_EQ(Fl::modal(), nullptr);

    std::vector<unsigned char> base = quadrants(500, 1000), working = quadrants(500, 1000);
    working[0] = 7;
    ImageData b{500, 1000, base.data()}, w{500, 1000, working.data()};
    main.setMainImage(b);
    main.scrollImage->setData(w);

    struct Seen {
        int windowH = 0;
        PrintRect rect{};
        int firstRed = -1;
    } seen;
    Fl::add_timeout(
        0.2,
        [](void* data) {
            Seen* s = static_cast<Seen*>(data);
            Fl_Window* win = Fl::modal();
            if (!win)
                return;
            PrintInterface* ui = static_cast<PrintInterface*>(win->user_data());
            s->windowH = win->h();
            s->rect = ui->preview->rect();
            s->firstRed = ui->image.pixels[0];
            printCloseBoutonCallback(ui->closeButton, ui);
        },
        &seen);
    printImageCb(nullptr, &main);
    EXPECT_EQ(seen.windowH, Fl::h() < 850 ? 540 : 837);
    if (Fl::h() >= 850)
        expectRect(seen.rect, 2, 2, 198, 396);
    EXPECT_EQ(seen.firstRed, 7);
    EXPECT_EQ(main.getMainImage()->pixels[0], 255); // the document is untouched
}

// One real page: the picture lands on paper where the preview placed it.
TEST(PrintWindow, PostScriptPageRenderedByGhostscript) {
    fl_open_display();
    std::vector<unsigned char> px = quadrants(1000, 500);
    const ImageData picture{1000, 500, px.data()};
    char psPath[] = "/tmp/velmora_printXXXXXX";
    const int fd = mkstemp(psPath);
    ASSERT_GE(fd, 0);
    FILE* ps = fdopen(fd, "w");
    ASSERT_NE(ps, nullptr);

    Fl_PostScript_File_Device device;
    ASSERT_EQ(device.start_job(ps, 1, Fl_Paged_Device::LETTER), 0);
    const PrintRect printed = printPicture(&device, picture, {100, 200, 306, 153}, 612, 792);
    int left = 0, top = 0, right = 0, bottom = 0;
    device.margins(&left, &top, &right, &bottom);
    int pw = 0, ph = 0;
    device.printable_rect(&pw, &ph);
    device.end_job(); // closes the file
    // The toolkit's PostScript Letter page keeps 12-point margins: 588 x 768
    // points printable. 100 / 612 * 588 = 96.08, 200 / 792 * 768 = 193.9,
    // 306 / 612 * 588 = 294, 153 / 792 * 768 = 148.4.
    ASSERT_EQ(pw, 588);
    ASSERT_EQ(ph, 768);
    expectRect(printed, 96, 193, 294, 148);

    const std::string png = std::string(psPath) + ".png";
    const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -sOutputFile=" + png + " " +
                            psPath + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Fl_PNG_Image page(png.c_str());
    std::remove(psPath);
    std::remove(png.c_str());
    ASSERT_EQ(page.w(), 612);
    ASSERT_EQ(page.h(), 792);
    const int d = page.d();
    const unsigned char* data = reinterpret_cast<const unsigned char*>(page.data()[0]);
    auto rgb = [&](int x, int y) {
        const unsigned char* p = data + (static_cast<size_t>(y) * page.w() + x) * d;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Picture at (left + 96, top + 193), 294 x 148 points.
    const int x0 = left + 96, y0 = top + 193, w = 294, h = 148;
    struct Probe {
        int x, y;
        std::vector<int> colour;
    } probes[] = {
        {x0 + 3, y0 + 3, {255, 0, 0}},             // top-left quadrant
        {x0 + w - 4, y0 + 3, {0, 255, 0}},         // top-right
        {x0 + 3, y0 + h - 4, {0, 0, 255}},         // bottom-left
        {x0 + w - 4, y0 + h - 4, {255, 255, 0}},   // bottom-right
        {x0 - 3, y0 + 10, {255, 255, 255}},        // left of the picture
        {x0 + 10, y0 - 3, {255, 255, 255}},        // above
        {x0 + w + 2, y0 + h / 2, {255, 255, 255}}, // right of it
        {x0 + w / 2, y0 + h + 2, {255, 255, 255}}, // below
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << "at " << p.x << "," << p.y);
        const std::vector<int> got = rgb(p.x, p.y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], p.colour[c], 8);
    }
}
