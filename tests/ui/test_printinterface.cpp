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

// Dragged off any side, the picture keeps a handle's width on the page, and
// a press on that strip brings it back.
TEST_F(PrintWindowTest, APictureDraggedOffThePageCanBeGrabbedBack) {
    struct Case {
        const char* side;
        int toX, toY;     // where the drag from (100, 50) ends
        PrintRect kept;   // 20 pixels of it still on the 612 x 792 page
        int grabX, grabY; // on that strip
        PrintRect back;   // after dragging the strip to (300, 400)
    } cases[] = {
        {"left", -2000, 50, {-286, 2, 306, 153}, 10, 50, {4, 352, 306, 153}},
        {"right", 5000, 50, {592, 2, 306, 153}, 600, 50, {292, 352, 306, 153}},
        {"top", 100, -3000, {2, -133, 306, 153}, 100, 10, {202, 257, 306, 153}},
        {"bottom", 100, 5000, {2, 772, 306, 153}, 100, 780, {202, 392, 306, 153}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        ui.setImage(&picture);
        redrawPage();
        dragOnPage(ui.preview, 100, 50, {{c.toX / 2, c.toY / 2}, {c.toX, c.toY}});
        expectRect(ui.preview->rect(), c.kept.x, c.kept.y, c.kept.w, c.kept.h);
        redrawPage();
        dragOnPage(ui.preview, c.grabX, c.grabY, {{300, 400}});
        expectRect(ui.preview->rect(), c.back.x, c.back.y, c.back.w, c.back.h);
    }
    // Turning the page keeps it there too: low on the upright page, it
    // would be below the 577-high turned one.
    ui.setImage(&picture);
    redrawPage();
    dragOnPage(ui.preview, 100, 50, {{100, 748}});
    expectRect(ui.preview->rect(), 2, 700, 306, 153);
    printToggleBoutonCallback(ui.toggleButton, &ui);
    expectRect(ui.preview->rect(), 2, 557, 306, 153);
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

namespace {

// A page printed to a Letter PostScript file through the toolkit's device
// and rendered by Ghostscript.
struct PrintedPage {
    PrintRect printed{};
    int left = 0, top = 0;              // margins, in points
    int printableW = 0, printableH = 0; // in points
    int width = 0, height = 0, depth = 0;
    std::vector<unsigned char> pixels;

    std::vector<int> rgb(int x, int y) const {
        const unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * depth];
        return {p[0], p[1], p[2]};
    }
};

void printAndRender(const ImageData& picture, const PrintRect& r, int pageW, int pageH,
                    Fl_Paged_Device::Page_Layout layout, int dpi, PrintedPage& out) {
    fl_open_display();
    char psPath[] = "/tmp/velmora_printXXXXXX";
    const int fd = mkstemp(psPath);
    ASSERT_GE(fd, 0);
    FILE* ps = fdopen(fd, "w");
    ASSERT_NE(ps, nullptr);
    {
        Fl_PostScript_File_Device device;
        ASSERT_EQ(device.start_job(ps, 1, Fl_Paged_Device::LETTER, layout), 0);
        out.printed = printPicture(&device, picture, r, pageW, pageH);
        int right = 0, bottom = 0;
        device.margins(&out.left, &out.top, &right, &bottom);
        device.printable_rect(&out.printableW, &out.printableH);
        device.end_job(); // closes the file
    }
    const std::string png = std::string(psPath) + ".png";
    const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r" + std::to_string(dpi) +
                            " -sOutputFile=" + png + " " + psPath + " >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    std::remove(psPath);
    ASSERT_EQ(status, 0);
    Fl_PNG_Image page(png.c_str());
    std::remove(png.c_str());
    ASSERT_GT(page.w(), 0);
    out.width = page.w();
    out.height = page.h();
    out.depth = page.d();
    const unsigned char* data = reinterpret_cast<const unsigned char*>(page.data()[0]);
    out.pixels.assign(data, data + static_cast<size_t>(out.width) * out.height * out.depth);
}

struct Probe {
    const char* what;
    int x, y;
    std::vector<int> colour;
};

void expectColours(const PrintedPage& page, const std::vector<Probe>& probes) {
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << p.what << " at " << p.x << "," << p.y);
        const std::vector<int> got = page.rgb(p.x, p.y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], p.colour[c], 8);
    }
}

const std::vector<int> kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0},
    kWhite{255, 255, 255};

} // namespace

// One real page: the picture lands on paper where the preview placed it,
// with the preview's proportions.
TEST(PrintWindow, PostScriptPageRenderedByGhostscript) {
    std::vector<unsigned char> px = quadrants(1000, 500);
    const ImageData picture{1000, 500, px.data()};
    PrintedPage page;
    ASSERT_NO_FATAL_FAILURE(
        printAndRender(picture, {100, 200, 306, 153}, 612, 792, Fl_Paged_Device::PORTRAIT, 72, page));
    // The toolkit's PostScript Letter page keeps 12-point margins: 588 x 768
    // points printable. The page area is scaled by 588 / 612 = 0.9608 (its
    // 792 points become 760.9, 3.53 below the top): 100 -> 96.08,
    // 200 -> 195.7, 306 -> 294, 153 -> 147.
    ASSERT_EQ(page.printableW, 588);
    ASSERT_EQ(page.printableH, 768);
    expectRect(page.printed, 96, 195, 294, 147);
    ASSERT_EQ(page.width, 612);
    ASSERT_EQ(page.height, 792);
    const int x0 = page.left + 96, y0 = page.top + 195, w = 294, h = 147;
    expectColours(page, {
                            {"top-left quadrant", x0 + 3, y0 + 3, kRed},
                            {"top-right", x0 + w - 4, y0 + 3, kGreen},
                            {"bottom-left", x0 + 3, y0 + h - 4, kBlue},
                            {"bottom-right", x0 + w - 4, y0 + h - 4, kYellow},
                            {"left of the picture", x0 - 3, y0 + 10, kWhite},
                            {"above", x0 + 10, y0 - 3, kWhite},
                            {"right of it", x0 + w + 2, y0 + h / 2, kWhite},
                            {"below", x0 + w / 2, y0 + h + 2, kWhite},
                        });
}

// A landscape preview comes out as a landscape sheet with the preview's
// proportions (the 2:1 picture is a 1:2 box on the upright paper), whether
// the printer takes the page upright (the turn is ours) or as a landscape
// job (the device turns it): the same sheet either way.
TEST(PrintWindow, LandscapePreviewPrintsLandscape) {
    std::vector<unsigned char> px = quadrants(1000, 500);
    const ImageData picture{1000, 500, px.data()};
    for (auto layout : {Fl_Paged_Device::PORTRAIT, Fl_Paged_Device::LANDSCAPE}) {
        const bool upright = layout == Fl_Paged_Device::PORTRAIT;
        SCOPED_TRACE(upright ? "portrait job" : "landscape job");
        PrintedPage page;
        // The turned preview page is 827 x 577.
        ASSERT_NO_FATAL_FAILURE(printAndRender(picture, {100, 50, 400, 200}, 827, 577, layout, 72, page));
        // Seen from the page the printable area is 768 x 588, scale
        // 768 / 827: the box is (92, 72, 371, 185) before the turn. Turned
        // clockwise on the 588 x 768 area: (588 - 72 - 185, 92, 185, 371).
        if (upright)
            expectRect(page.printed, 331, 92, 185, 371);
        else
            expectRect(page.printed, 92, 72, 371, 185);
        ASSERT_EQ(page.width, 612);
        ASSERT_EQ(page.height, 792);
        const int x0 = 12 + 331, y0 = 12 + 92, w = 185, h = 371;
        expectColours(page, {
                                {"picture's top-left at the top-right", x0 + w - 4, y0 + 3, kRed},
                                {"top-right at the bottom-right", x0 + w - 4, y0 + h - 4, kGreen},
                                {"bottom-left at the top-left", x0 + 3, y0 + 3, kBlue},
                                {"bottom-right at the bottom-left", x0 + 3, y0 + h - 4, kYellow},
                                {"left of the box", x0 - 3, y0 + h / 2, kWhite},
                                {"above", x0 + w / 2, y0 - 3, kWhite},
                                {"right of it", x0 + w + 2, y0 + h / 2, kWhite},
                                {"below", x0 + w / 2, y0 + h + 2, kWhite},
                            });
    }
}

// The picture reaches the paper at its own resolution: 1200 alternating
// one-pixel columns printed 4 inches wide are 1200 columns at 300 dpi. One
// pixel per point would give at most 288 changes of colour; Ghostscript's
// sampling merges a few of the 1200.
TEST(PrintWindow, PrintsAtThePicturesResolution) {
    const int W = 1200, H = 600;
    std::vector<unsigned char> px(rgbaBytes(W, H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            unsigned char* p = &px[rgbaBytes(W, y) + 4 * x];
            p[0] = p[1] = p[2] = (x % 2) ? 255 : 0;
            p[3] = 255;
        }
    const ImageData picture{W, H, px.data()};
    PrintedPage page;
    // 300 x 150 page pixels scaled by 588 / 612: 288 x 144 points, 3.53 down.
    ASSERT_NO_FATAL_FAILURE(
        printAndRender(picture, {0, 0, 300, 150}, 612, 792, Fl_Paged_Device::PORTRAIT, 300, page));
    expectRect(page.printed, 0, 3, 288, 144);
    ASSERT_EQ(page.width, 2550); // 8.5 inches at 300 dpi
    // Along the middle row of the box, from 12 + 0 points to 12 + 288.
    const int y = (page.top + 3 + 72) * 300 / 72;
    const int xFirst = page.left * 300 / 72 + 2, xLast = (page.left + 288) * 300 / 72 - 3;
    int changes = 0;
    for (int x = xFirst + 1; x <= xLast; ++x)
        changes += (page.rgb(x, y)[0] > 127) != (page.rgb(x - 1, y)[0] > 127);
    EXPECT_GT(changes, 1000);
}
