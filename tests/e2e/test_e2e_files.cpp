// The real program and the files a user gives it and gets from it: "Save
// as" in every format through the "Save image" dialog, read back by
// ImageMagick; a damaged file refused while the open picture stays; a save
// that fails; quitting with unsaved changes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "e2e_support.h"

using e2e::Session;

namespace {

constexpr int kW = e2e::kCoordW, kH = e2e::kCoordH; // the coordinate picture

// The first half of a good PNG: a header that promises a picture, then
// nothing.
void writeTruncatedPng(const std::string& path) {
    const std::string good = path + ".whole";
    ASSERT_TRUE(dlg::writePicture(good, kW, kH, "PNG"));
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(path, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::remove(good.c_str());
}

// "Save as": the format button at `formatY`, the name `name` ("Add
// extension" is on), "OK".
void saveAs(const Session& s, int formatY, const std::string& name) {
    s.menu(e2e::kMenuFile, 2);
    const std::string dialog = testx::waitWindow(s.d(), "^Save image$");
    ASSERT_FALSE(dialog.empty());
    s.click(dialog, 630, formatY);
    s.click(dialog, 300, 405); // the name, preset to the document's
    s.xdo("key ctrl+a BackSpace type " + name);
    s.click(dialog, 540, 438); // "OK"
}

// The fitted picture (zoom 4: 480 x 320, centred in the 500 x 460 canvas)
// shows the coordinate picture, not the placeholder.
bool showsPhoto(const Session::Shot& sh) {
    return e2e::near(sh.at(10 + 4 * 100 + 2, 130 + 4 * 50 + 2), {100, 50, 150}, 0) &&
           e2e::near(sh.at(10 + 2, 130 + 2), {0, 0, 0}, 0);
}

} // namespace

TEST(E2eFiles, SaveAsEveryFormatWithAddedExtension) {
    Session s;
    e2e::openCoordinatePhoto(s);
    struct FormatCase {
        int buttonY;
        const char* file;
        const char* magick; // ImageMagick's name of the format it finds
        int tolerance;
    };
    const FormatCase cases[] = {
        {107, "out.bmp", "BMP", 0},
        {148, "out.tif", "TIFF", 0},
        {190, "out.png", "PNG", 0},
        {232, "out.jpg", "JPEG", 6}, // quality 100
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.file);
        saveAs(s, c.buttonY, "out");
        ASSERT_TRUE(s.waitTitle(std::string("Velmora: ") + c.file)) << s.title();
        const std::string path = s.home.file(c.file);
        const std::string format = testx::run("identify -format '%m %w %h' '" + path + "' 2>&1");
        EXPECT_EQ(format.substr(0, std::strlen(c.magick)), c.magick) << format;
        EXPECT_NE(format.find(" 120 80"), std::string::npos) << format;
        testx::Picture pic;
        ASSERT_TRUE(e2e::decode(path, pic));
        int worst = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const unsigned char* p = pic.at(x, y);
                worst = std::max({worst, std::abs(p[0] - x), std::abs(p[1] - y), std::abs(p[2] - (x + y))});
            }
        EXPECT_LE(worst, c.tolerance);
    }
}

// ImageMagick writes 8-bit BMPs run-length coded, with runs that cross the
// end of a row at odd widths; the picture opens with ImageMagick's pixels
// (saved as PNG and compared).
TEST(E2eFiles, ImageMagickRunLengthBmpOpensWithItsPixels) {
    Session s;
    const std::string bmp = s.home.file("rose.bmp");
    ASSERT_EQ(testx::run("convert rose: -resize '37x23!' -colors 200 -type Palette -compress RLE 'BMP3:" + bmp +
                         "' 2>&1"),
              "");
    ASSERT_NE(testx::run("identify -verbose '" + bmp + "' 2>&1").find("RLE"), std::string::npos);
    ASSERT_TRUE(s.start(false, {"rose.bmp"}));
    ASSERT_TRUE(s.waitTitle("Velmora: rose.bmp")) << s.title();
    saveAs(s, 190, "out");
    ASSERT_TRUE(s.waitTitle("Velmora: out.png")) << s.title();
    testx::Picture expected, got;
    ASSERT_TRUE(e2e::decode(bmp, expected));
    ASSERT_TRUE(e2e::decode(s.home.file("out.png"), got));
    EXPECT_EQ(got.w, 37);
    EXPECT_EQ(got.h, 23);
    EXPECT_TRUE(got.rgb == expected.rgb);
}

TEST(E2eFiles, DamagedFileRefusedAndTheOpenPictureKept) {
    Session s;
    writeTruncatedPng(s.home.file("b_broken.png"));
    ASSERT_TRUE(dlg::writePicture(s.home.file("c_later.png"), kW, kH, "PNG"));
    e2e::openCoordinatePhoto(s);
    ASSERT_TRUE(showsPhoto(s.waitScreen(showsPhoto)));

    // The damaged file: its preview stays the placeholder and "OK" does
    // nothing; "Cancel" leaves the document as it was.
    s.menu(e2e::kMenuFile, 0);
    std::string open = testx::waitWindow(s.d(), "^Read image$");
    ASSERT_FALSE(open.empty());
    s.click(open, 60, 100); // b_broken.png
    s.click(open, 517, 426); // "OK", not available
    const auto placeholderPreview = [](const Session::Shot& sh) {
        // The 175 x 225 preview at (590, 40): white, dark at the centre of its cross.
        return e2e::near(sh.at(590 + 5, 40 + 112), {255, 255, 255}, 0) && sh.at(590 + 87, 40 + 112)[0] < 60;
    };
    EXPECT_TRUE(placeholderPreview(s.waitScreen(placeholderPreview, 10, open)));
    EXPECT_FALSE(testx::waitWindow(s.d(), "^Read image$", 0.5).empty()) << "OK took a damaged file";
    s.click(open, 142, 426); // "Cancel"
    ASSERT_TRUE(Session::waitUntil([&] { return testx::waitWindow(s.d(), "^Read image$", 0).empty(); }, 10));

    // A file damaged after its preview was made: "OK" opens the picture the
    // preview decoded (the dialog hands it over, the file is not read again)
    // and nothing is asked.
    s.menu(e2e::kMenuFile, 0);
    open = testx::waitWindow(s.d(), "^Read image$");
    ASSERT_FALSE(open.empty());
    s.click(open, 60, 140); // c_later.png, a good picture for now
    EXPECT_FALSE(placeholderPreview(s.waitScreen([&](const Session::Shot& sh) { return !placeholderPreview(sh); },
                                                 10, open)));
    writeTruncatedPng(s.home.file("c_later.png"));
    s.click(open, 517, 426); // "OK"
    ASSERT_TRUE(Session::waitUntil([&] { return testx::waitWindow(s.d(), "^Read image$", 0).empty(); }, 10));
    EXPECT_TRUE(s.waitMessageBox(1).empty());
    EXPECT_TRUE(s.waitTitle("Velmora: c_later.png"));
}

TEST(E2eFiles, FailedSaveAlertsAndKeepsTheTitle) {
    Session s;
    e2e::openCoordinatePhoto(s);
    s.home.mkdir("taken.png"); // a folder where the file would go
    saveAs(s, 190, "taken");
    const std::string alert = s.waitMessageBox();
    ASSERT_FALSE(alert.empty()) << "no alert for a save that failed";
    s.clickMessageButton(alert, 0); // "Close"
    EXPECT_TRUE(Session::waitUntil([&] { return s.waitMessageBox(0).empty(); }, 10));
    EXPECT_EQ(s.title(), "Velmora: a_photo.png");
}

TEST(E2eFiles, QuitWithUnsavedChangesAsksCancelKeepsDontSaveEnds) {
    Session s;
    ASSERT_TRUE(dlg::writePicture(s.home.file("a_photo.png"), kW, kH, "PNG"));
    ASSERT_TRUE(s.start(true)); // ending the program checks for leaks
    ASSERT_TRUE(s.loadThroughDialog(0));
    ASSERT_TRUE(s.waitTitle("Velmora: a_photo.png"));
    s.click(405, 45);                                  // "Select all"
    // Turning Coloring's hue slider at saturation 0 greys the selection.
    s.drag({{517, 542}, {560, 542}, {650, 542}});
    const auto grey = [](const Session::Shot& sh) {
        return e2e::near(sh.at(10 + 4 * 100 + 2, 130 + 4 * 50 + 2), {100, 100, 100}, 0);
    };
    ASSERT_TRUE(grey(s.waitScreen(grey)));

    EXPECT_TRUE(s.waitTitle("Velmora: *a_photo.png")) << s.title();
    // Escape drops the selection and nothing else.
    s.xdo("key Escape");
    EXPECT_FALSE(s.program().waitExit(0.5));
    EXPECT_TRUE(s.waitMessageBox(0.5).empty());

    s.menu(e2e::kMenuFile, 5); // "Quit"
    std::string question = s.waitMessageBox();
    ASSERT_FALSE(question.empty()) << "quitting with unsaved changes asked nothing";
    s.xdo("key Escape"); // "Cancel"
    EXPECT_TRUE(Session::waitUntil([&] { return s.waitMessageBox(0).empty(); }, 10));
    EXPECT_FALSE(s.program().waitExit(0.5));
    EXPECT_EQ(s.title(), "Velmora: *a_photo.png");

    s.xdo("key ctrl+q");
    question = s.waitMessageBox();
    ASSERT_FALSE(question.empty());
    s.answerQuestion(question, "Don't save");
    int status = -1;
    ASSERT_TRUE(s.program().waitExit(20, &status)) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
