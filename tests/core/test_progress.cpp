// Progress and cancellation of the loaders and writers: every format reports
// its progress as it goes, stops at the first step after a cancel with its
// failure result and nothing left behind, and a cancelled save leaves the
// old file as it was and no temporary file beside it. The TIFF reader works
// through large pictures in bands: those are checked against ImageMagick.
#include "document.h"
#include "fichier.h"
#include "file_support.h"
#include "scratch_support.h"
#include "progress.h"
#include "safefile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

bool haveConvert() {
    return run("command -v convert") == 0;
}

// Records every step and cancels at step `cancelAt` (never when 0).
class CountingSink : public ProgressSink {
  public:
    explicit CountingSink(int cancelAt = 0) : cancelAt(cancelAt) {}
    bool step(uint64_t done, uint64_t total) override {
        ++steps;
        if (total > 0 && (done > total || (lastTotal == total && done < lastDone)))
            backwards = true;
        lastDone = done;
        lastTotal = total;
        if (steps == cancelAt)
            cancel();
        return ProgressSink::step(done, total);
    }
    int cancelAt;
    int steps = 0;
    bool backwards = false;
    uint64_t lastDone = 0, lastTotal = 0;
};

// A w x h picture whose colours change along both directions.
std::vector<unsigned char> gradient(int w, int h) {
    std::vector<unsigned char> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[(size_t(y) * w + x) * 4];
            p[0] = (unsigned char)(x * 255 / w);
            p[1] = (unsigned char)(y * 255 / h);
            p[2] = (unsigned char)((x + y) & 0xFF);
            p[3] = 255;
        }
    return px;
}

struct LoadCase {
    const char* file;
    const char* options; // between the source and the output of convert
    int minSteps;        // steps an uncancelled read reports at least
};

// 400 x 300 from a gradient with noise, so that no coding makes it trivial.
const LoadCase kLoads[] = {
    {"plain.png", "PNG24:", 300},
    {"interlaced.png", "-interlace PNG PNG24:", 300},
    {"baseline.jpg", "-quality 90 JPEG:", 10},
    {"progressive.jpg", "-interlace JPEG -quality 90 JPEG:", 10},
    {"rgb24.bmp", "BMP3:", 300},
    {"rle8.bmp", "-colors 50 -type Palette BMP3:", 300},
    {"strips.tif", "-define tiff:rows-per-strip=8 TIFF:", 37},
    {"lzw-strips.tif", "-compress LZW -define tiff:rows-per-strip=8 TIFF:", 37},
    // libtiff's RGBA reader, in bands of whole strips or tiles.
    {"palette.tif", "-colors 50 -type Palette -define tiff:rows-per-strip=4 TIFF:", 1},
    {"tiled.tif", "-define tiff:tile-geometry=64x64 TIFF:", 1},
};

} // namespace

TEST(Progress, EveryLoaderReportsAndStopsWhenCancelled) {
    if (!haveConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir dir;
    const std::string src = dir.file("src.png");
    ASSERT_EQ(run("convert -size 400x300 gradient:red-blue +noise Gaussian -depth 8 '" + src + "'"), 0);
    for (const LoadCase& c : kLoads) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        ASSERT_EQ(run("convert '" + src + "' " + c.options + "'" + path + "'"), 0);
        std::unique_ptr<char[]> type(typeFichier(path.c_str()));

        // Uncancelled: the same picture as without a sink, progress forward
        // only, ending at the whole.
        Loaded plain, followed;
        ASSERT_TRUE(loadImageFile(path.c_str(), type.get(), &plain.d));
        CountingSink all;
        {
            ProgressScope scope(&all);
            ASSERT_TRUE(loadImageFile(path.c_str(), type.get(), &followed.d));
        }
        EXPECT_GE(all.steps, c.minSteps);
        EXPECT_FALSE(all.backwards);
        EXPECT_GE(all.fraction(), 0.95);
        ASSERT_EQ(followed.d.width, plain.d.width);
        EXPECT_EQ(std::memcmp(followed.d.pixels, plain.d.pixels, size_t(plain.d.width) * plain.d.height * 4),
                  0);

        // Cancelled at the first step and half way: a failure, the
        // destination untouched, the sink says why.
        for (int at : {1, all.steps / 2}) {
            if (at < 1)
                continue;
            SCOPED_TRACE(at);
            CountingSink sink(at);
            Loaded out;
            ProgressScope scope(&sink);
            EXPECT_FALSE(loadImageFile(path.c_str(), type.get(), &out.d));
            EXPECT_EQ(out.d.pixels, nullptr);
            EXPECT_TRUE(sink.cancelled());
            EXPECT_TRUE(progressCancelled());
            EXPECT_EQ(sink.steps, at); // no step after the cancel
        }
    }
    // A load cancelled before it starts reads nothing.
    for (const LoadCase& c : kLoads) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        std::unique_ptr<char[]> type(typeFichier(path.c_str()));
        CountingSink sink;
        sink.cancel();
        Loaded out;
        ProgressScope scope(&sink);
        EXPECT_FALSE(loadImageFile(path.c_str(), type.get(), &out.d));
        EXPECT_EQ(out.d.pixels, nullptr);
        EXPECT_LE(sink.steps, 1);
    }
    // Without a sink nothing is ever cancelled.
    EXPECT_FALSE(progressCancelled());
    EXPECT_TRUE(progressStep(1, 2));
}

// The RGBA reader in bands against ImageMagick, on pictures wide and tall
// enough to take several bands (about a million pixels each), in the layouts whose rows depend on one
// another (subsampled YCbCr in blocks of rows, tiles, separate planes) and a
// bottom-up one, read in one piece.
TEST(Progress, TiffBandsGiveThePicture) {
    if (!haveConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir dir;
    const std::string src = dir.file("src.png");
    const int w = 2048, h = 1100;
    ASSERT_EQ(run("convert -size 2048x1100 gradient:yellow-navy +noise Uniform -depth 8 '" + src + "'"), 0);
    const struct {
        const char* file;
        const char* options;
        int tolerance;
    } cases[] = {
        {"ycbcr.tif", "-compress JPEG -quality 90 -define tiff:rows-per-strip=16 TIFF:", 0},
        {"tiled.tif", "-define tiff:tile-geometry=128x96 TIFF:", 0},
        {"planar.tif", "-interlace Plane -define tiff:rows-per-strip=7 TIFF:", 0},
        {"palette.tif", "-colors 64 -type Palette -define tiff:rows-per-strip=5 TIFF:", 1},
        {"bottomup.tif",
         "-orient bottom-left -define tiff:rows-per-strip=10 -colors 64 -type Palette TIFF:", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file), rgb = dir.file("expected.rgb");
        ASSERT_EQ(run("convert '" + src + "' " + c.options + "'" + path + "'"), 0);
        ASSERT_EQ(run("convert '" + path + "' -auto-orient -depth 8 rgb:'" + rgb + "'"), 0);
        const Bytes expected = readFile(rgb);
        Loaded out;
        CountingSink sink;
        {
            ProgressScope scope(&sink);
            ASSERT_EQ(loadingTIFF(path.c_str(), out.d), 1);
        }
        ASSERT_EQ(out.d.width, w);
        ASSERT_EQ(out.d.height, h);
        ASSERT_EQ(expected.size(), size_t(w) * h * 3);
        int worst = 0;
        for (size_t i = 0; i < size_t(w) * h; ++i)
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(int(out.d.pixels[i * 4 + k]) - int(expected[i * 3 + k])));
        EXPECT_LE(worst, c.tolerance);
    }
}

namespace {

struct SaveCase {
    const char* name;
    int savingType;
};
const SaveCase kSaves[] = {{"old.bmp", 0}, {"old.tif", 1}, {"old.png", 2}, {"old.jpg", 3}};

} // namespace

// A picture tall enough that every writer takes several steps: the PNG
// encoder works in bands of a few megabytes.
TEST(Progress, CancelledSaveLeavesTheOldFileAndNoTemporary) {
    const int w = 1200, h = 2400;
    std::vector<unsigned char> px = gradient(w, h);
    ImageData image{w, h, px.data()};
    for (const SaveCase& c : kSaves) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file(c.name);
        const Bytes old = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
        writeFile(path, old);
        const ImageFormat* format = findImageFormatBySavingType(c.savingType);
        ASSERT_NE(format, nullptr);

        CountingSink all;
        {
            // Counted on a copy of the name, so the old file stays.
            ProgressScope scope(&all);
            ASSERT_EQ(saveWithFormat(format, dir.file("counted").c_str(), &image, 90), 1);
        }
        ASSERT_GE(all.steps, 2);
        EXPECT_FALSE(all.backwards);
        ASSERT_EQ(unlink(dir.file("counted").c_str()), 0);

        for (int at : {1, all.steps / 2, all.steps}) {
            SCOPED_TRACE(at);
            CountingSink sink(at);
            ProgressScope scope(&sink);
            EXPECT_EQ(saveWithFormat(format, path.c_str(), &image, 90), -1);
            EXPECT_EQ(lastSaveErrorCode(), SaveError::Cancelled);
            EXPECT_EQ(readFile(path), old);
            EXPECT_EQ(dir.names(), std::vector<std::string>{c.name}) << "a temporary file was left";
        }
    }
}

// The document's save in parts: writing changes nothing in the document,
// a cancelled write leaves the file as it was, and the bookkeeping after a
// write is what save() does.
TEST(Progress, DocumentWritesWithoutChanging) {
    TempDir dir;
    const std::string path = dir.file("doc.png");
    std::vector<unsigned char> px = gradient(64, 4000);
    Document doc;
    ImageData picture{64, 4000, new unsigned char[px.size()]};
    std::memcpy(picture.pixels, px.data(), px.size());
    ASSERT_TRUE(doc.takePicture(picture));
    doc.selectAll(255);
    ASSERT_TRUE(doc.adjust(LuminanceSettings{0.5, 0, 0}));
    ASSERT_TRUE(doc.modified());

    {
        CountingSink sink(1);
        ProgressScope scope(&sink);
        EXPECT_EQ(doc.writeWorking(path.c_str(), 2, 100), -1);
    }
    EXPECT_TRUE(dir.names().empty());
    EXPECT_FALSE(doc.hasFile());
    EXPECT_TRUE(doc.modified());
    EXPECT_TRUE(doc.canUndo()); // the adjustment is still shown, not accepted

    ASSERT_EQ(doc.writeWorking(path.c_str(), 2, 100), 1);
    EXPECT_FALSE(doc.hasFile());
    EXPECT_TRUE(doc.modified());
    // The file holds the working image, the adjusted one.
    Loaded back;
    ASSERT_EQ(loadingPNG(path.c_str(), back.d), 0);
    EXPECT_EQ(std::memcmp(back.d.pixels, doc.workingImage()->pixels, px.size()), 0);
    EXPECT_NE(std::memcmp(back.d.pixels, px.data(), px.size()), 0);

    ASSERT_TRUE(doc.setFile(path.c_str(), 2, 100));
    doc.markSaved();
    EXPECT_FALSE(doc.modified());
    EXPECT_STREQ(doc.filename(), "doc.png");
    EXPECT_STREQ(doc.typeName(), "PNG");
    // Marking it saved commits nothing: the adjustment is still pending.
    EXPECT_TRUE(doc.hasPending());
    EXPECT_EQ(std::memcmp(back.d.pixels, doc.workingImage()->pixels, px.size()), 0);

    // A type without a writer or a missing path: refused, nothing changes.
    EXPECT_FALSE(doc.setFile(path.c_str(), 7, 100));
    EXPECT_FALSE(doc.setFile(nullptr, 2, 100));
    EXPECT_STREQ(doc.completeFilename(), path.c_str());
    EXPECT_EQ(doc.writeWorking(path.c_str(), -1, 100), -1);
}
