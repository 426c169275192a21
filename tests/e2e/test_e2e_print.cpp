// The real program printing: "Print Image", the picture moved on the page
// preview with the mouse, "Print" through the toolkit's print dialog to a
// PostScript file, which Ghostscript then renders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "e2e_support.h"

using e2e::Session;

TEST(E2ePrint, PictureMovedInThePreviewPrintedToAFile) {
    Session s;
    // Left half red, right half blue, 120 x 80.
    ASSERT_EQ(testx::run("convert -size 60x80 xc:red -size 60x80 xc:blue +append '" + s.home.file("a_photo.png") +
                         "' 2>&1"),
              "");
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.loadThroughDialog(0));
    ASSERT_TRUE(s.waitTitle("Velmora: a_photo.png"));

    s.menu(e2e::kMenuFile, 4); // "Print Image"
    const std::string print = s.waitMessageBox();
    ASSERT_FALSE(print.empty()) << "no print window";
    // The page area is at (5, 35); the picture, wider than high, starts as a
    // 306 x 204 rectangle at (2, 2) on it. Dragged from its middle by
    // (150, 300), it lands at (152, 302).
    s.drag(print, {{160, 139}, {200, 200}, {310, 439}});
    const auto moved = [](const Session::Shot& sh) {
        return e2e::near(sh.at(5 + 152 + 70, 35 + 302 + 100), {255, 0, 0}, 0) &&
               e2e::near(sh.at(5 + 152 + 230, 35 + 302 + 100), {0, 0, 255}, 0) &&
               e2e::near(sh.at(5 + 60, 35 + 60), {255, 255, 255}, 0);
    };
    ASSERT_TRUE(moved(s.waitScreen(moved, 10, print))) << "the picture did not follow the mouse on the page";

    s.click(print, 162, 17); // "Print"
    const std::string dialog = testx::waitWindow(s.d(), "^Print$");
    ASSERT_FALSE(dialog.empty()) << "no print dialog";
    // With no printer set up the dialog offers "Print To File"; its "Print"
    // asks for the file's name with the toolkit's chooser, which opens in
    // the working folder with the name field holding that folder.
    s.click(dialog, 324, 212);
    const std::string chooser = testx::waitWindow(s.d(), "^Select a .ps file$");
    ASSERT_FALSE(chooser.empty()) << "printing to a file asked for no name";
    s.xdo("mousemove --window " + chooser + " 250 150 sleep 0.2 type --delay 30 printed.ps");
    s.click(chooser, 355, 357); // "OK"

    const std::string ps = s.home.file("printed.ps");
    long size = -1;
    ASSERT_TRUE(Session::waitUntil(
        [&] {
            // Written once the job ends: the file exists and stops growing.
            struct stat st;
            const long now = stat(ps.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
            const bool stable = now > 0 && now == size;
            size = now;
            return stable && testx::waitWindow(s.d(), "^Print$", 0).empty();
        },
        20))
        << "no PostScript file";

    // Rendered at 36 dots per inch: the picture keeps its colours and sits
    // on the page where the preview put it (left edge at a quarter of the
    // page, top at about two fifths, half the page wide), within the
    // printer's margins.
    const std::string png = s.home.file("page.png");
    int st = 0;
    testx::run("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=png16m -r36 -sOutputFile='" + png + "' '" + ps + "' 2>&1",
               &st);
    ASSERT_EQ(st, 0);
    testx::Picture page;
    ASSERT_TRUE(e2e::decode(png, page));
    int x0 = page.w, y0 = page.h, x1 = -1, y1 = -1;
    for (int y = 0; y < page.h; ++y)
        for (int x = 0; x < page.w; ++x)
            if (!e2e::near(page.at(x, y), {255, 255, 255}, 30)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    ASSERT_GE(x1, 0) << "blank page";
    const double left = static_cast<double>(x0) / page.w, top = static_cast<double>(y0) / page.h;
    const double width = static_cast<double>(x1 - x0 + 1) / page.w;
    EXPECT_NEAR(left, 152.0 / 612, 0.06);
    EXPECT_NEAR(top, 302.0 / 792, 0.06);
    EXPECT_NEAR(width, 306.0 / 612, 0.06);
    const int midY = (y0 + y1) / 2;
    EXPECT_TRUE(e2e::near(page.at(x0 + (x1 - x0) / 4, midY), {255, 0, 0}, 40)) << e2e::str(page.at(x0 + 5, midY));
    EXPECT_TRUE(e2e::near(page.at(x1 - (x1 - x0) / 4, midY), {0, 0, 255}, 40)) << e2e::str(page.at(x1 - 5, midY));

    s.click(print, 52, 17); // "Close"
    EXPECT_TRUE(Session::waitUntil([&] { return s.waitMessageBox(0).empty(); }, 10));
}
