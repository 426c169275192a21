// The real program on a private X server, driven with xdotool: "Load image"
// through the "Read image" dialog, then "Save as" through "Save image".
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dialog_support.h"
#include "xvfb_support.h"

namespace {

// Clicks at window coordinates of the window `id`.
void clickAt(const std::string& display, const std::string& id, int x, int y) {
    testx::run("DISPLAY=" + display + " xdotool mousemove --window " + id + " " + std::to_string(x) + " " +
               std::to_string(y) + " click 1");
    usleep(300 * 1000);
}

std::string typeOf(const std::string& path) {
    std::unique_ptr<char[]> t(typeFichier(path.c_str()));
    return t.get();
}

} // namespace

TEST(ProgramDialogs, LoadThenSaveAsThroughTheProgramsOwnDialogs) {
    dlg::TempDir home;
    ASSERT_TRUE(dlg::writePicture(home.file("a_photo.png"), 120, 80, "PNG"));
    home.text("b_notes.txt", "words");
    testx::Xvfb x(1280, 1024);
    ASSERT_TRUE(x.ready());
    const std::string& d = x.display();
    testx::Process prog(VELMORA_BINARY, {"DISPLAY=" + d, "HOME=" + home.path(), "ASAN_OPTIONS=detect_leaks=0"});
    const std::string main = testx::waitWindow(d, "^Velmora$");
    ASSERT_FALSE(main.empty());

    clickAt(d, main, 20, 15); // "File"
    clickAt(d, main, 50, 42); // "Load image"
    const std::string open = testx::waitWindow(d, "^Read image$");
    ASSERT_FALSE(open.empty());
    clickAt(d, open, 60, 100); // cell 1: b_notes.txt, not an image
    clickAt(d, open, 517, 426); // "OK" is not available
    EXPECT_FALSE(testx::waitWindow(d, "^Read image$", 1).empty());
    clickAt(d, open, 60, 60);   // cell 0: a_photo.png
    clickAt(d, open, 517, 426); // "OK"
    EXPECT_FALSE(testx::waitWindow(d, "^Velmora: a_photo.png$").empty());

    clickAt(d, main, 20, 15); // "File"
    clickAt(d, main, 50, 67); // "Save as"
    const std::string save = testx::waitWindow(d, "^Save image$");
    ASSERT_FALSE(save.empty());
    clickAt(d, save, 630, 148); // "TIFF"
    clickAt(d, save, 625, 402); // "Add extension"
    clickAt(d, save, 300, 405); // the name, preset to a_photo.png
    testx::run("DISPLAY=" + d + " xdotool key ctrl+a BackSpace type copy");
    usleep(300 * 1000);
    clickAt(d, save, 540, 438); // "OK"
    EXPECT_FALSE(testx::waitWindow(d, "^Velmora: copy.tif$").empty());
    EXPECT_EQ(typeOf(home.file("copy.tif")), "TIFF");
}
