// The real program on a private X server, driven with xdotool: "Load image"
// through the "Read image" dialog, then "Save as" through "Save image".
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e_support.h"

namespace {

std::string typeOf(const std::string& path) {
    std::unique_ptr<char[]> t(typeFichier(path.c_str()));
    return t.get();
}

} // namespace

TEST(ProgramDialogs, LoadThenSaveAsThroughTheProgramsOwnDialogs) {
    e2e::Session s;
    ASSERT_TRUE(dlg::writePicture(s.home.file("a_photo.png"), 120, 80, "PNG"));
    s.home.text("b_notes.txt", "words");
    ASSERT_TRUE(s.start());

    s.menu(e2e::kMenuFile, 0); // "Load image"
    const std::string open = testx::waitWindow(s.d(), "^Read image$");
    ASSERT_FALSE(open.empty());
    s.click(open, 60, 100);  // cell 1: b_notes.txt, not an image
    s.click(open, 517, 426); // "OK" is not available
    EXPECT_FALSE(testx::waitWindow(s.d(), "^Read image$", 1).empty());
    s.click(open, 60, 60);   // cell 0: a_photo.png
    s.click(open, 517, 426); // "OK"
    EXPECT_TRUE(s.waitTitle("Velmora: a_photo.png")) << s.title();

    s.menu(e2e::kMenuFile, 2); // "Save as"
    const std::string save = testx::waitWindow(s.d(), "^Save image$");
    ASSERT_FALSE(save.empty());
    s.click(save, 630, 148); // "TIFF"
    s.click(save, 300, 405); // the name, preset to a_photo.png
    s.xdo("key ctrl+a BackSpace type copy");
    s.click(save, 540, 438); // "OK"
    EXPECT_TRUE(s.waitTitle("Velmora: copy.tif")) << s.title();
    EXPECT_EQ(typeOf(s.home.file("copy.tif")), "TIFF");
}

TEST(ProgramDialogs, ADoubleClickEntersOneFolderAndOpensAPicture) {
    e2e::Session s;
    s.home.mkdir("a_dir");
    s.home.mkdir("a_dir/a_inner"); // where a second entry would land
    ASSERT_TRUE(dlg::writePicture(s.home.file("a_dir/b.png"), 60, 40, "PNG"));
    ASSERT_TRUE(s.start());

    s.menu(e2e::kMenuFile, 0); // "Load image"
    const std::string open = testx::waitWindow(s.d(), "^Read image$");
    ASSERT_FALSE(open.empty());
    s.xdo("mousemove --window " + open + " 60 60 click --repeat 2 --delay 80 1"); // a_dir/
    // b.png is cell 1 of a_dir/ only: a double-click there opens it.
    s.xdo("mousemove --window " + open + " 60 100 click --repeat 2 --delay 80 1");
    EXPECT_TRUE(s.waitTitle("Velmora: b.png")) << s.title();
    EXPECT_TRUE(testx::waitWindow(s.d(), "^Read image$", 0).empty());
}
