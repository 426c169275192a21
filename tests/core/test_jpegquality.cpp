// The saving quality of an opened JPEG, estimated from its quantisation
// tables: a document opened from files ImageMagick wrote at known qualities
// takes that quality (within 2), one opened from another format or from a
// file whose tables cannot be read takes 100; and "Save" writes the picture
// back at it, with optimised Huffman tables.
#include "document.h"
#include "fichier.h"
#include "file_support.h"
#include "jpegquality.h"
#include "scratch_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// ImageMagick's own reading of a JPEG's quality (`identify -format %Q`).
int magickQuality(const std::string& path) {
    FILE* p = popen(("identify -format %Q '" + path + "' 2>/dev/null").c_str(), "r");
    int q = -1;
    if (p) {
        if (fscanf(p, "%d", &q) != 1)
            q = -1;
        pclose(p);
    }
    return q;
}

class JpegQuality : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have("convert"))
            GTEST_SKIP() << "ImageMagick is needed to write the reference files";
        // A photo-like picture: smooth shading and grain.
        ASSERT_EQ(run("convert -seed 4 -size 240x160 plasma:orange-navy -attenuate 0.3 +noise Gaussian '" +
                      dir.file("photo.ppm") + "'"),
                  0);
    }
    // Writes the photo with ImageMagick's options as `name`.
    std::string magick(const std::string& options, const std::string& name) {
        const std::string out = dir.file(name);
        EXPECT_EQ(run("convert '" + dir.file("photo.ppm") + "' " + options + " '" + out + "'"), 0) << options;
        return out;
    }
    TempDir dir;
};

} // namespace

TEST_F(JpegQuality, OpenedJpegsTakeTheQualityTheyWereWrittenAt) {
    struct Case {
        std::string options;
        int quality;
    } cases[] = {
        {"-quality 50", 50},
        {"-quality 75", 75},
        {"-quality 90", 90},
        {"-quality 95", 95},
        // Full-resolution colour, greyscale and progressive files.
        {"-quality 85 -sampling-factor 1x1", 85},
        {"-quality 60 -colorspace Gray", 60},
        {"-quality 80 -interlace JPEG", 80},
        // Tables above 255 (16-bit) at very low quality; the editor's
        // lowest saving quality is 10.
        {"-quality 3", 10},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = magick(c.options, "q" + std::to_string(n++) + ".jpg");
        Document doc;
        ASSERT_TRUE(doc.open(path.c_str())) << c.options;
        EXPECT_NEAR(doc.quality(), c.quality, 2) << c.options;
        EXPECT_EQ(estimatedJpegQuality(path.c_str()), doc.quality()) << c.options;
    }
}

TEST_F(JpegQuality, OtherFormatsAndUnreadableTablesTakeOneHundred) {
    const std::string png = magick("", "photo.png");
    const std::string tif = magick("-compress JPEG -quality 40", "photo.tif"); // JPEG inside a TIFF
    const std::string cut = dir.file("cut.jpg");
    Bytes head = readFile(magick("-quality 50", "whole.jpg"));
    head.resize(60); // the tables are cut off
    writeFile(cut, head);
    for (const std::string& path : {png, tif}) {
        Document doc;
        ASSERT_TRUE(doc.open(path.c_str())) << path;
        EXPECT_EQ(doc.quality(), 100) << path;
    }
    for (const std::string& path : {cut, dir.file("absent.jpg"), dir.path()})
        EXPECT_EQ(estimatedJpegQuality(path.c_str()), 100) << path;
    EXPECT_EQ(estimatedJpegQuality(nullptr), 100);
}

TEST_F(JpegQuality, SaveWritesThePictureBackAtItsQualityWithOptimisedTables) {
    const std::string path = magick("-quality 75", "photo.jpg");
    // libjpeg's own tools on the same pixels: with tables made for the
    // picture, and with the standard's.
    const std::string decoded = dir.file("decoded.ppm");
    ASSERT_EQ(run("djpeg -outfile '" + decoded + "' '" + path + "'"), 0);
    const std::string optimised = dir.file("optimised.jpg"), standard = dir.file("standard.jpg");
    ASSERT_EQ(run("cjpeg -quality 75 -optimize -outfile '" + optimised + "' '" + decoded + "'"), 0);
    ASSERT_EQ(run("cjpeg -quality 75 -outfile '" + standard + "' '" + decoded + "'"), 0);

    Document doc;
    ASSERT_TRUE(doc.open(path.c_str()));
    ASSERT_EQ(doc.save(), 1);
    EXPECT_EQ(magickQuality(path), 75);
    const double ours = double(readFile(path).size());
    EXPECT_NEAR(ours / double(readFile(optimised).size()), 1.0, 0.01);
    EXPECT_LT(ours, 0.97 * double(readFile(standard).size()));
}
