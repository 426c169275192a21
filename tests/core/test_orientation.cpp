// Photos stored turned or mirrored open upright: the turning itself on a
// tiny picture worked out by hand, then JPEG and TIFF files tagged with each
// of the eight orientations by ImageMagick and exiftool, checked against
// ImageMagick's own -auto-orient, and EXIF blocks built to mislead the
// reader, which must open the picture as stored.
#include "fichier.h"
#include "file_support.h"
#include "scratch_support.h"
#include "metadata.h"
#include "pixelbuffer.h"
#include "thumbnail.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// ImageMagick's decoding of `path` as 8-bit RGB, with its options, and the
// size it gives (read from the header of a binary PPM).
Bytes magickRgb(const std::string& path, const std::string& options, const TempDir& dir, int* w, int* h) {
    const std::string out = dir.file("magick.ppm");
    unlink(out.c_str());
    if (run("convert '" + path + "' " + options + " -depth 8 ppm:'" + out + "'") != 0)
        return {};
    const Bytes ppm = readFile(out);
    int headerBytes = 0;
    if (std::sscanf(std::string(ppm.begin(), ppm.end()).c_str(), "P6 %d %d 255%n", w, h, &headerBytes) != 2 ||
        headerBytes == 0 || ppm.size() != size_t(headerBytes) + 1 + size_t(*w) * *h * 3)
        return {};
    return Bytes(ppm.begin() + headerBytes + 1, ppm.end());
}

// Largest per-channel difference, -1 when the sizes differ.
int maxDiff(const Bytes& rgb, int w, int h, const ImageData& d) {
    if (d.pixels == nullptr || d.width != w || d.height != h || rgb.size() != size_t(w) * h * 3)
        return -1;
    int worst = 0;
    for (size_t i = 0; i < size_t(w) * h; ++i)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(rgb[i * 3 + c]) - int(d.pixels[i * 4 + c])));
    return worst;
}

const char* const kOrientationNames[9] = {"",        "TopLeft",  "TopRight",    "BottomRight", "BottomLeft",
                                          "LeftTop", "RightTop", "RightBottom", "LeftBottom"};

// A 40 x 24 picture with a different mark in three corners, so that every
// turn and mirror gives another picture.
std::string makeSource(const TempDir& dir) {
    const std::string path = dir.file("source.ppm");
    run("convert -size 40x24 xc:white -fill red -draw 'rectangle 0,0 9,5' -fill blue -draw 'rectangle 30,18 "
        "39,23' -fill lime -draw 'rectangle 34,0 39,11' '" +
        path + "'");
    return path;
}

// ---------------------------------------------------------------------------
// The turning

TEST(OrientPicture, EveryOrientationOfASmallPicture) {
    // Stored 3 x 2, pixels numbered in their red byte:
    //   1 2 3
    //   4 5 6
    const struct {
        int orientation;
        int w, h;
        unsigned char upright[6];
    } cases[] = {
        {1, 3, 2, {1, 2, 3, 4, 5, 6}}, {2, 3, 2, {3, 2, 1, 6, 5, 4}},  {3, 3, 2, {6, 5, 4, 3, 2, 1}},
        {4, 3, 2, {4, 5, 6, 1, 2, 3}}, {5, 2, 3, {1, 4, 2, 5, 3, 6}},  {6, 2, 3, {4, 1, 5, 2, 6, 3}},
        {7, 2, 3, {6, 3, 5, 2, 4, 1}}, {8, 2, 3, {3, 6, 2, 5, 1, 4}},  {0, 3, 2, {1, 2, 3, 4, 5, 6}},
        {9, 3, 2, {1, 2, 3, 4, 5, 6}}, {-6, 3, 2, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        Loaded p;
        p.d = ImageData{3, 2, newPixelBuffer(3, 2)};
        for (int i = 0; i < 6; ++i) {
            p.d.pixels[i * 4] = static_cast<unsigned char>(i + 1);
            p.d.pixels[i * 4 + 1] = static_cast<unsigned char>(10 * (i + 1));
            p.d.pixels[i * 4 + 2] = 0;
            p.d.pixels[i * 4 + 3] = 255;
        }
        ASSERT_TRUE(orientPicture(p.d, c.orientation));
        ASSERT_EQ(p.d.width, c.w) << "orientation " << c.orientation;
        ASSERT_EQ(p.d.height, c.h) << "orientation " << c.orientation;
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(p.d.pixels[i * 4], c.upright[i]) << "orientation " << c.orientation << " pixel " << i;
            EXPECT_EQ(p.d.pixels[i * 4 + 1], 10 * c.upright[i]) << "the whole pixel moves";
        }
    }
    ImageData none{0, 0, nullptr};
    EXPECT_TRUE(orientPicture(none, 6));
    EXPECT_EQ(none.pixels, nullptr);
}

TEST(OrientPicture, LargerThanATileTurnsEveryPixel) {
    // 130 x 70 crosses the tile edges both ways.
    const int w = 130, h = 70;
    for (int orientation : {6, 7}) {
        Loaded p;
        p.d = ImageData{w, h, newPixelBuffer(w, h)};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char* px = p.d.pixels + (size_t(y) * w + x) * 4;
                px[0] = static_cast<unsigned char>(x);
                px[1] = static_cast<unsigned char>(y);
                px[2] = px[3] = 0;
            }
        ASSERT_TRUE(orientPicture(p.d, orientation));
        ASSERT_EQ(p.d.width, h);
        ASSERT_EQ(p.d.height, w);
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < h; ++x) {
                // 6: stored (y, h - 1 - x); 7: stored (w - 1 - y, h - 1 - x).
                const int sx = orientation == 6 ? y : w - 1 - y, sy = h - 1 - x;
                const unsigned char* px = p.d.pixels + (size_t(y) * h + x) * 4;
                ASSERT_EQ(px[0], sx) << orientation << " at " << x << "," << y;
                ASSERT_EQ(px[1], sy) << orientation << " at " << x << "," << y;
            }
    }
}

// ---------------------------------------------------------------------------
// Files tagged by other programs

TEST(UprightFiles, EightOrientationsMatchImageMagick) {
    if (!have("convert") || !have("exiftool"))
        GTEST_SKIP() << "needs ImageMagick and exiftool";
    TempDir dir;
    const std::string source = makeSource(dir);
    // A JPEG with an EXIF block for ImageMagick to set the orientation in.
    const std::string jpegBase = dir.file("base.jpg");
    ASSERT_EQ(run("convert '" + source + "' -quality 100 -sampling-factor 1x1 '" + jpegBase + "'"), 0);
    ASSERT_EQ(run("exiftool -q -overwrite_original -n -Orientation=1 '" + jpegBase + "'"), 0);
    const struct {
        const char* name;
        std::string from;
        const char* options;
        const char* extension;
    } formats[] = {
        {"JPEG", jpegBase, "", ".jpg"},
        {"JPEG in CMYK inks", jpegBase, "-colorspace CMYK", ".jpg"},
        {"TIFF strips", source, "", ".tif"},
        {"TIFF palette (libtiff's RGBA reader)", source, "-type Palette", ".tif"},
        {"TIFF tiles", source, "-define tiff:tile-geometry=16x16", ".tif"},
    };
    for (const auto& f : formats) {
        for (int o = 1; o <= 8; ++o) {
            const std::string path = dir.file(std::string("o") + std::to_string(o) + f.extension);
            ASSERT_EQ(run("convert '" + f.from + "' " + f.options + " -orient " + kOrientationNames[o] +
                          " -quality 100 '" + path + "'"),
                      0);
            int w = 0, h = 0;
            const Bytes expected = magickRgb(path, "-auto-orient", dir, &w, &h);
            ASSERT_FALSE(expected.empty()) << path;
            ASSERT_EQ(o <= 4 ? 40 : 24, w) << "ImageMagick did not tag " << f.name << " " << o;
            Loaded loaded;
            ASSERT_TRUE(loadAnyImageFile(path.c_str(), &loaded.d)) << f.name << " " << o;
            const int diff = maxDiff(expected, w, h, loaded.d);
            EXPECT_GE(diff, 0) << f.name << " orientation " << o << ": " << loaded.d.width << " x "
                               << loaded.d.height;
            EXPECT_LE(diff, 2) << f.name << " orientation " << o;

            // From memory (a paste, the fuzzers) the same.
            const Bytes bytes = readFile(path);
            Loaded memory;
            ASSERT_TRUE(loadImageMemory(bytes.data(), bytes.size(), &memory.d)) << f.name << " " << o;
            EXPECT_EQ(maxDiff(expected, w, h, memory.d), diff) << f.name << " " << o;
        }
    }
}

TEST(UprightFiles, JpegThumbnailSourceIsUpright) {
    if (!have("convert") || !have("exiftool"))
        GTEST_SKIP() << "needs ImageMagick and exiftool";
    TempDir dir;
    const std::string path = dir.file("turned.jpg");
    // 400 x 240 stored, to be turned a quarter clockwise: decoded at a
    // quarter (reduced to 60 x 100 upright) and turned.
    ASSERT_EQ(run("convert -size 400x240 xc:white -fill red -draw 'rectangle 0,0 99,59' '" + path + "'"), 0);
    ASSERT_EQ(run("exiftool -q -overwrite_original -n -Orientation=6 '" + path + "'"), 0);
    Loaded reduced;
    ASSERT_TRUE(loadJpegThumbnailSource(path.c_str(), 32, &reduced.d));
    EXPECT_LT(reduced.d.width, reduced.d.height);
    // The red corner is now at the top right.
    const unsigned char* topRight = reduced.d.pixels + (size_t(reduced.d.width) - 2) * 4;
    EXPECT_GT(topRight[0], 200);
    EXPECT_LT(topRight[1], 60);
    const unsigned char* topLeft = reduced.d.pixels + 4;
    EXPECT_GT(topLeft[1], 200);
}

// ---------------------------------------------------------------------------
// EXIF blocks that lie

// A little-endian EXIF block: header, TIFF header, then `ifd` (placed at
// offset 8 of the TIFF structure).
Bytes exifBlock(const Bytes& ifd) {
    Bytes b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    b.insert(b.end(), ifd.begin(), ifd.end());
    return b;
}

void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// One 12-byte directory entry.
void entry(Bytes& b, unsigned tag, unsigned type, uint32_t count, uint32_t value) {
    put16(b, tag);
    put16(b, type);
    put32(b, count);
    put32(b, value);
}

// A directory of `entries` entries (the bytes given), then the next one's offset.
Bytes directory(unsigned entries, const Bytes& body, uint32_t next) {
    Bytes b;
    put16(b, entries);
    b.insert(b.end(), body.begin(), body.end());
    put32(b, next);
    return b;
}

Bytes orientationEntry(unsigned value, unsigned type = 3) {
    Bytes b;
    entry(b, 0x0112, type, 1, value);
    return b;
}

// `jpeg` with an APP1 segment holding `exif` right after its SOI.
Bytes withApp1(const Bytes& jpeg, const Bytes& exif) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.push_back(0xFF);
    out.push_back(0xE1);
    out.push_back(static_cast<unsigned char>((exif.size() + 2) >> 8));
    out.push_back(static_cast<unsigned char>(exif.size() + 2));
    out.insert(out.end(), exif.begin(), exif.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

TEST(HostileExif, OpensAsStored) {
    if (!have("convert"))
        GTEST_SKIP() << "needs ImageMagick";
    TempDir dir;
    const std::string source = makeSource(dir);
    const std::string plainPath = dir.file("plain.jpg");
    ASSERT_EQ(run("convert '" + source + "' -quality 100 -sampling-factor 1x1 '" + plainPath + "'"), 0);
    const Bytes plain = readFile(plainPath);
    int w = 0, h = 0;
    const Bytes stored = magickRgb(plainPath, "", dir, &w, &h);
    ASSERT_EQ(w, 40);

    Bytes orientationThenLoop = orientationEntry(6);
    const struct {
        const char* what;
        Bytes exif;
    } cases[] = {
        {"orientation 0", exifBlock(directory(1, orientationEntry(0), 0))},
        {"orientation 9", exifBlock(directory(1, orientationEntry(9), 0))},
        {"orientation 65535", exifBlock(directory(1, orientationEntry(65535), 0))},
        {"orientation as text", exifBlock(directory(1, orientationEntry('6', 2), 0))},
        {"first directory beyond the block",
         Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 0xF0, 0xFF, 0, 0}},
        {"65535 entries in a few bytes",
         [] {
             Bytes e;
             entry(e, 0x010F, 2, 4, 0x0041414D); // "MAA" inline
             return exifBlock(directory(0xFFFF, e, 0));
         }()},
        {"orientation with 2^32-1 values",
         [] {
             Bytes e;
             entry(e, 0x0112, 3, 0xFFFFFFFFu, 6);
             return exifBlock(directory(1, e, 0));
         }()},
        {"sub-directory pointing at itself",
         [] {
             Bytes e;
             entry(e, 0x8769, 4, 1, 8); // EXIF directory = the first one
             return exifBlock(directory(1, e, 8));
         }()},
        {"next directory loop, no orientation",
         [] {
             Bytes e;
             entry(e, 0x010F, 2, 4, 0x0041414D); // "MAA" inline
             return exifBlock(directory(1, e, 8));
         }()},
        {"cut short after the entry count",
         Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 5, 0}},
        {"not TIFF inside", Bytes{'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 42, 0, 8, 0, 0, 0, 1, 0}},
        {"value offset far outside",
         [] {
             Bytes e;
             entry(e, 0x0112, 3, 4, 0x7FFFFFF0u); // four values: stored out of line
             return exifBlock(directory(1, e, 0));
         }()},
    };
    for (const auto& c : cases) {
        const Bytes file = withApp1(plain, c.exif);
        EXPECT_EQ(jpegOrientation(file.data(), file.size()), 1) << c.what;
        Loaded loaded;
        ASSERT_TRUE(loadImageMemory(file.data(), file.size(), &loaded.d)) << c.what;
        EXPECT_LE(maxDiff(stored, w, h, loaded.d), 2) << c.what;
        EXPECT_GE(maxDiff(stored, w, h, loaded.d), 0) << c.what;
    }

    // The same built block with a good value is read: the cases above fail
    // for their fault, not for the way they are built.
    const Bytes good = withApp1(plain, exifBlock(directory(1, orientationEntry(6), 0)));
    EXPECT_EQ(jpegOrientation(good.data(), good.size()), 6);
    Loaded turned;
    ASSERT_TRUE(loadImageMemory(good.data(), good.size(), &turned.d));
    EXPECT_EQ(turned.d.width, 24);
}

} // namespace
