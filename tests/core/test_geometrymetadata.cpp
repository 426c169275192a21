// After a turn, a crop or a resize the saved file carries the picture's new
// pixel size in its EXIF data and keeps the camera's, as exiftool reads
// them back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "document.h"

namespace {

// Runs the shell command and returns what it prints, with error output dropped and trailing
// newlines stripped; if the pipe cannot be opened, the read loop is skipped and an empty string
// comes back.
std::string output(const std::string& cmd) {
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((cmd + " 2>/dev/null").c_str(), "r"), pclose);
    char buffer[4096];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        text.append(buffer, n);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Output is discarded, so callers read only the exit status that std::system returns, zero meaning
// success.
int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// -s3 prints the bare value and -n keeps numbers unformatted, so a width reads back as plain
// digits like "24".
std::string tag(const std::string& path, const std::string& name) {
    return output("exiftool -s3 -n '-" + name + "' '" + path + "'");
}

} // namespace

TEST(GeometryMetadata, SavedSizeFollowsEachCommand) {
    if (run("convert -version") != 0 || run("exiftool -ver") != 0)
        GTEST_SKIP() << "needs ImageMagick and exiftool";
    char dir[] = "/tmp/velmora-geomexif-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string photo = std::string(dir) + "/photo.jpg";
    // The tags written next record the old 40 × 24 size, which every saved file must replace.
    ASSERT_EQ(run("convert -size 40x24 xc:white -fill red -draw 'rectangle 0,0 9,5' -quality 95 '" + photo + "'"), 0);
    ASSERT_EQ(run("exiftool -q -overwrite_original -n -Make=Maker -Model=TestCam -ExifImageWidth=40 "
                  "-ExifImageHeight=24 '" + photo + "'"),
              0);
    struct Case {
        const char* name;
        bool (*command)(Document&);
        int w, h;
    };
    // A clockwise turn swaps the sides, so 40 × 24 becomes 24 × 40; a vertical flip keeps them.
    const Case cases[] = {
        {"clockwise", [](Document& d) { return d.turn(Turn::Clockwise); }, 24, 40},
        {"flip", [](Document& d) { return d.turn(Turn::FlipVertical); }, 40, 24},
        {"crop",
         [](Document& d) {
             // Marks columns 5 to 34 of rows 2 to 11, a 30 × 10 box, where 40 is the picture's
             // width.
             for (int y = 2; y < 12; ++y)
                 for (int x = 5; x < 35; ++x)
                     d.mask()[x + y * 40].alpha = 128;
             return d.cropToSelection();
         },
         30, 10},
        {"resize", [](Document& d) { return d.resize(20, 12); }, 20, 12},
    };
    // Each case reopens the untouched photo, so commands never stack.
    for (const Case& c : cases) {
        Document doc;
        ASSERT_TRUE(doc.open(photo.c_str())) << c.name;
        ASSERT_TRUE(c.command(doc)) << c.name;
        const std::string saved = std::string(dir) + "/" + c.name + ".jpg";
        ASSERT_EQ(doc.saveAs(saved.c_str(), 3, 90), 1) << c.name;
        EXPECT_EQ(tag(saved, "ExifImageWidth"), std::to_string(c.w)) << c.name;
        EXPECT_EQ(tag(saved, "ExifImageHeight"), std::to_string(c.h)) << c.name;
        EXPECT_EQ(tag(saved, "ImageWidth"), std::to_string(c.w)) << c.name;
        EXPECT_EQ(tag(saved, "Make"), "Maker") << c.name;
        EXPECT_EQ(tag(saved, "Model"), "TestCam") << c.name;
    }
    // Reached only if no ASSERT stopped the test, so a failure leaves the folder behind.
    run("rm -rf '" + std::string(dir) + "'");
}
