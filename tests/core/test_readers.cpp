// The readers against ImageMagick: files of every variant ImageMagick writes,
// and BMPs built byte by byte where its writer has no option (run-length
// corner cases, bit fields, core headers), each decoded by ImageMagick as the
// expected picture. Then decoding from memory, which must give the file
// loaders' pixels, and the format table's lookups.
#include "fichier.h"
#include "file_support.h"
#include "pnginflate.h"
#include "scratch_support.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <zlib.h>

namespace {

// ImageMagick's decoding of `path` as 8-bit RGBA, alpha 255 for a picture
// without transparency (empty when it fails). With `warned`, a picture
// ImageMagick gives along with a warning counts too.
Bytes magickRgba(const std::string& path, const TempDir& dir, bool warned = false) {
    const std::string out = dir.file("magick.rgba");
    unlink(out.c_str());
    if (run("convert '" + path + "' -depth 8 rgba:'" + out + "'") != 0 && !warned)
        return {};
    return readFile(out);
}

// Largest difference over the four channels, -1 when the sizes differ.
int maxDiff(const Bytes& rgba, const ImageData& d) {
    if (d.pixels == nullptr || rgba.size() != size_t(d.width) * d.height * 4)
        return -1;
    int worst = 0;
    for (size_t i = 0; i < rgba.size(); ++i)
        worst = std::max(worst, std::abs(int(rgba[i]) - int(d.pixels[i])));
    return worst;
}

// ---------------------------------------------------------------------------
// Files ImageMagick writes

struct Variant {
    const char* file;
    const char* type;
    const char* options; // between the source and the output of convert
    int tolerance;
};

// A 37 x 23 photograph-like source (ImageMagick's built-in rose), odd in both
// directions so that row padding and run-length row ends show.
const Variant kVariants[] = {
    {"rgb.png", "PNG", "PNG24:", 0},
    {"pal.png", "PNG", "-colors 50 PNG8:", 0},
    {"paltrns.png", "PNG", "-colors 50 -fuzz 20% -transparent '#5d3432' PNG8:", 0},
    // One colour or grey level marked transparent by a transparency chunk.
    {"rgbtrns.png", "PNG", "-fuzz 20% -transparent '#5d3432' PNG24:", 0},
    {"greytrns.png", "PNG",
     "-colorspace Gray -fuzz 20% -transparent '#5d5d5d' -define png:color-type=0 PNG:", 0},
    {"grey.png", "PNG", "-colorspace Gray -depth 8 -define png:color-type=0 PNG:", 0},
    {"grey4.png", "PNG",
     "-colorspace Gray -depth 4 -define png:color-type=0 -define png:bit-depth=4 PNG:", 0},
    {"grey1.png", "PNG", "-monochrome PNG:", 0},
    {"greyalpha.png", "PNG",
     "-colorspace Gray -alpha set -channel A -fx i/w +channel -define png:color-type=4 PNG:", 0},
    {"rgba.png", "PNG", "-alpha set -channel A -fx j/h +channel PNG32:", 0},
    {"interlaced.png", "PNG", "-interlace PNG PNG24:", 0},
    // 16-bit samples: the loader keeps the high byte, ImageMagick rounds.
    {"grey16.png", "PNG", "-colorspace Gray -depth 16 -define png:color-type=0 PNG:", 1},
    {"rgba16.png", "PNG",
     "-alpha set -channel A -fx j/h +channel -evaluate multiply 0.999 -depth 16 PNG64:", 1},
    {"baseline.jpg", "JPEG", "-quality 85 JPEG:", 0},
    {"s444.jpg", "JPEG", "-sampling-factor 4:4:4 -quality 85 JPEG:", 0},
    {"s422.jpg", "JPEG", "-sampling-factor 4:2:2 -quality 85 JPEG:", 0},
    {"grey.jpg", "JPEG", "-colorspace Gray -quality 90 JPEG:", 0},
    {"progressive.jpg", "JPEG", "-interlace JPEG -quality 90 JPEG:", 0},
    {"cmyk.jpg", "JPEG", "-colorspace CMYK -quality 90 JPEG:", 0},
    {"lzw.tif", "TIFF", "-compress LZW TIFF:", 0},
    {"zip.tif", "TIFF", "-compress Zip TIFF:", 0},
    {"jpeg.tif", "TIFF", "-compress JPEG -quality 90 TIFF:", 0},
    {"tiled.tif", "TIFF", "-define tiff:tile-geometry=16x16 TIFF:", 0},
    {"planar.tif", "TIFF", "-interlace Plane TIFF:", 0},
    {"msb.tif", "TIFF", "-endian MSB TIFF:", 0},
    {"rgb16.tif", "TIFF", "-evaluate multiply 0.999 -depth 16 TIFF:", 1},
    {"grey16.tif", "TIFF", "-colorspace Gray -evaluate multiply 0.999 -depth 16 TIFF:", 1},
    {"rgba16.tif", "TIFF", "-alpha set -channel A -fx j/h +channel -depth 16 TIFF:", 1},
    // 32-bit floats, 0.0 black to 1.0 full.
    {"float.tif", "TIFF", "-depth 32 -define quantum:format=floating-point TIFF:", 1},
    {"greyfloat.tif", "TIFF", "-colorspace Gray -depth 32 -define quantum:format=floating-point TIFF:", 1},
    {"rgbafloat.tif", "TIFF",
     "-alpha set -channel A -fx j/h +channel -depth 32 -define quantum:format=floating-point TIFF:", 1},
    // 64-bit floats, with the floating-point predictor ImageMagick uses.
    {"double.tif", "TIFF", "-depth 64 -define quantum:format=floating-point TIFF:", 1},
    {"greydouble.tif", "TIFF", "-colorspace Gray -depth 64 -define quantum:format=floating-point TIFF:", 1},
    {"palette.tif", "TIFF", "-colors 50 -type Palette TIFF:", 1}, // libtiff truncates 16-bit colour maps
    {"grey.tif", "TIFF", "-colorspace Gray -depth 8 TIFF:", 0},
    {"g4.tif", "TIFF", "-monochrome -compress Group4 TIFF:", 0},
    // Unassociated alpha: the colours as stored, not darkened by the alpha.
    {"rgba.tif", "TIFF", "-alpha set -channel A -fx j/h +channel TIFF:", 0},
    // Associated alpha: stored multiplied into the colours, divided out
    // again (alpha kept at half or more, where that loses at most a step).
    {"assoc.tif", "TIFF",
     "-alpha set -channel A -fx 0.5+j/h/2 +channel -define tiff:alpha=associated TIFF:", 1},
    {"bilevel.bmp", "BMP", "-monochrome -type Bilevel BMP3:", 0},
    {"pal4.bmp", "BMP", "-colors 12 -type Palette -compress None BMP3:", 0},
    {"pal8.bmp", "BMP", "-colors 50 -type Palette -compress None BMP3:", 0},
    // ImageMagick's default for an 8-bit BMP: run-length rows whose padding
    // runs past the row end.
    {"rle8.bmp", "BMP", "-colors 50 -type Palette BMP3:", 0},
    {"rle8v5.bmp", "BMP", "-colors 50 -type Palette BMP:", 0},
    {"rgb565.bmp", "BMP", "-define bmp:subtype=RGB565 BMP:", 0},
    {"rgb555.bmp", "BMP", "-define bmp:subtype=RGB555 BMP:", 0},
    {"rgb24.bmp", "BMP", "BMP3:", 0},
    {"rgb24v5.bmp", "BMP", "BMP:", 0},
    {"bgra32.bmp", "BMP", "-alpha set -channel A -fx j/h +channel -define bmp:format=bmp4 BMP:", 0},
    {"os2.bmp", "BMP", "BMP2:", 0},
    {"os2pal.bmp", "BMP", "-colors 50 -type Palette BMP2:", 0},
};

TEST(Readers, EveryVariantImageMagickWrites) {
    if (!have("convert"))
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir dir;
    const std::string src = dir.file("src.png");
    ASSERT_EQ(run("convert rose: -resize '37x23!' '" + src + "'"), 0);
    std::vector<std::string> made;
    for (const Variant& v : kVariants) {
        const std::string path = dir.file(v.file);
        ASSERT_EQ(run("convert '" + src + "' " + v.options + "'" + path + "'"), 0) << v.file;
        made.push_back(path);
    }
    // Restart markers come from libjpeg's own tool, when it is there.
    if (have("jpegtran")) {
        const std::string path = dir.file("restart.jpg");
        ASSERT_EQ(run("jpegtran -restart 1 -outfile '" + path + "' '" + dir.file("baseline.jpg") + "'"), 0);
        made.push_back(path);
    }
    for (const std::string& path : made) {
        const Bytes expected = magickRgba(path, dir);
        ASSERT_FALSE(expected.empty()) << path;
        const std::string name = path.substr(path.rfind('/') + 1);
        int tolerance = 0;
        for (const Variant& v : kVariants)
            if (name == v.file)
                tolerance = v.tolerance;
        Loaded got;
        int savingType = -1;
        ASSERT_TRUE(loadAnyImageFile(path.c_str(), &got.d, &savingType)) << name;
        EXPECT_EQ(got.d.width, 37) << name;
        EXPECT_EQ(got.d.height, 23) << name;
        const int diff = maxDiff(expected, got.d);
        EXPECT_GE(diff, 0) << name;
        EXPECT_LE(diff, tolerance) << name;
        // From memory: the same pixels.
        const Bytes bytes = readFile(path);
        Loaded mem;
        const ImageFormat* format = nullptr;
        ASSERT_TRUE(loadImageMemory(bytes.data(), bytes.size(), &mem.d, &format)) << name;
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->savingType, savingType) << name;
        ASSERT_EQ(mem.d.width, got.d.width);
        ASSERT_EQ(mem.d.height, got.d.height);
        EXPECT_EQ(memcmp(mem.d.pixels, got.d.pixels, size_t(got.d.width) * got.d.height * 4), 0) << name;
    }
}

// ---------------------------------------------------------------------------
// BMPs built byte by byte

void put16(Bytes& b, uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

struct BmpLayout {
    uint32_t infoSize; // 12, 40 or 124
    int32_t width, height;
    uint32_t depth, compression;
    std::vector<uint32_t> palette; // 0xRRGGBB
    std::vector<uint32_t> masks;   // red, green, blue (bit fields)
    Bytes pixels;
};

Bytes buildBmp(const BmpLayout& s) {
    Bytes info;
    put32(info, s.infoSize);
    if (s.infoSize == 12) {
        put16(info, uint32_t(s.width));
        put16(info, uint32_t(s.height));
        put16(info, 1);
        put16(info, s.depth);
    } else {
        put32(info, uint32_t(s.width));
        put32(info, uint32_t(s.height));
        put16(info, 1);
        put16(info, s.depth);
        put32(info, s.compression);
        put32(info, uint32_t(s.pixels.size()));
        put32(info, 2835);
        put32(info, 2835);
        put32(info, uint32_t(s.palette.size()));
        put32(info, 0);
        for (uint32_t m : s.masks)
            put32(info, m); // inside a larger header, or just after a 40-byte one
        while (s.infoSize > 40 && info.size() < s.infoSize)
            info.push_back(0);
    }
    Bytes table;
    for (uint32_t c : s.palette) {
        table.push_back(c & 0xFF);
        table.push_back((c >> 8) & 0xFF);
        table.push_back((c >> 16) & 0xFF);
        if (s.infoSize != 12)
            table.push_back(0);
    }
    Bytes out = {'B', 'M'};
    const uint32_t offBits = uint32_t(14 + info.size() + table.size());
    put32(out, uint32_t(offBits + s.pixels.size()));
    put32(out, 0);
    put32(out, offBits);
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), s.pixels.begin(), s.pixels.end());
    return out;
}

const std::vector<uint32_t> kFour = {0x102030, 0xF04010, 0x20C060, 0x3050E0};
const std::vector<uint32_t> kSixteen = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                        0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                        0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// A core header has no colour count: its table always has 2^depth entries.
std::vector<uint32_t> fullTable() {
    std::vector<uint32_t> t;
    for (int i = 0; i < 64; ++i)
        t.insert(t.end(), kFour.begin(), kFour.end());
    return t;
}

// 8-bit RGB files take the quick path (libdeflate, filters undone by the
// editor): every row filter, stored and strongly compressed data, pixel data
// split over many IDAT chunks, each decoded as ImageMagick decodes it. A
// checksum that does not match its chunk sends the file to libpng, which
// refuses it.
TEST(Readers, QuickPngPathDecodesAsImageMagickDoes) {
    if (!have("convert"))
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir dir;
    const std::string src = dir.file("src.ppm");
    ASSERT_EQ(
        run("convert -seed 9 -size 301x203 plasma:teal-gold -attenuate 0.5 +noise Gaussian '" + src + "'"),
        0);
    std::vector<std::string> files;
    for (const char* options : {"-define png:compression-filter=0", "-define png:compression-filter=1",
                                "-define png:compression-filter=2", "-define png:compression-filter=3",
                                "-define png:compression-filter=4", "-define png:compression-filter=5",
                                "-define png:compression-level=0", "-define png:compression-level=9"}) {
        const std::string path = dir.file("f" + std::to_string(files.size()) + ".png");
        ASSERT_EQ(run("convert '" + src + "' " + options + " PNG24:'" + path + "'"), 0) << options;
        files.push_back(path);
    }
    // The last file's pixel data cut into IDAT chunks of 100 bytes.
    const Bytes whole = readFile(files.back());
    Bytes split(whole.begin(), whole.begin() + 8);
    Bytes idat;
    const auto be32 = [](const unsigned char* p) {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    const auto chunk = [&](const char* type, const unsigned char* data, size_t n) {
        const unsigned char len[4] = {(unsigned char)(n >> 24), (unsigned char)(n >> 16),
                                      (unsigned char)(n >> 8), (unsigned char)n};
        split.insert(split.end(), len, len + 4);
        const size_t at = split.size();
        split.insert(split.end(), type, type + 4);
        split.insert(split.end(), data, data + n);
        const uint32_t crc = uint32_t(crc32(0, split.data() + at, uInt(n + 4)));
        for (int k = 3; k >= 0; --k)
            split.push_back((unsigned char)(crc >> (8 * k)));
    };
    for (size_t pos = 8; pos + 12 <= whole.size();) {
        const size_t n = be32(&whole[pos]);
        const std::string type(reinterpret_cast<const char*>(&whole[pos + 4]), 4);
        if (type == "IDAT") {
            idat.insert(idat.end(), whole.begin() + long(pos + 8), whole.begin() + long(pos + 8 + n));
        } else {
            if (type == "IEND")
                for (size_t k = 0; k < idat.size(); k += 100)
                    chunk("IDAT", idat.data() + k, std::min<size_t>(100, idat.size() - k));
            chunk(type.c_str(), whole.data() + pos + 8, n);
        }
        pos += 12 + n;
    }
    files.push_back(dir.file("split.png"));
    writeFile(files.back(), split);
    for (const std::string& path : files) {
        Loaded got;
        ASSERT_TRUE(loadAnyImageFile(path.c_str(), &got.d)) << path;
        ASSERT_EQ(got.d.width, 301);
        ASSERT_EQ(got.d.height, 203);
        EXPECT_EQ(maxDiff(magickRgba(path, dir), got.d), 0) << path;
        // And it was the quick path that read it.
        const Bytes bytes = readFile(path);
        Loaded quick;
        EXPECT_TRUE(decodePngQuickly(bytes.data(), bytes.size(), quick.d)) << path;
    }
    // One checksum off: that of the 41st IDAT chunk of the split file.
    size_t pos = 8;
    for (int idats = 0; pos + 12 <= split.size(); pos += 12 + be32(&split[pos]))
        if (std::memcmp(&split[pos + 4], "IDAT", 4) == 0 && ++idats == 41)
            break;
    ASSERT_LT(pos + 12, split.size());
    split[pos + 8 + be32(&split[pos]) + 3] ^= 1;
    writeFile(dir.file("badcrc.png"), split);
    Loaded refused, quick;
    EXPECT_FALSE(decodePngQuickly(split.data(), split.size(), quick.d));
    EXPECT_FALSE(loadAnyImageFile(dir.file("badcrc.png").c_str(), &refused.d));
    EXPECT_EQ(refused.d.pixels, nullptr);
}

TEST(Readers, BmpsBuiltByHand) {
    if (!have("convert"))
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    const struct {
        const char* what;
        BmpLayout layout;
    } cases[] = {
        {"RLE8: a run past the row end with no end of line, literal with padding, move, early end",
         {40, 5, 4, 8, 1, kFour, {}, {7, 1, 3, 2, 0, 0, 0, 3, 1, 2, 3, 0, 0, 2, 1, 1, 2, 3, 0, 1}}},
        {"RLE8: rows ended by end-of-line codes, a run longer than the whole picture",
         {40, 3, 3, 8, 1, kFour, {}, {2, 1, 0, 0, 3, 2, 0, 0, 40, 3, 0, 0, 0, 1}}},
        {"RLE4: nibble runs past the row end, odd literal with padding",
         {40, 5, 3, 4, 2, kSixteen, {}, {7, 0x9C, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 4, 0xAF, 0, 1}}},
        {"8-bit indexes past a two-colour table",
         {40, 3, 2, 8, 0, {0x11AA33, 0x2288CC}, {}, {0, 1, 5, 0, 255, 1, 0, 0}}},
        {"4-bit, width 3", {40, 3, 2, 4, 0, kSixteen, {}, {0x1F, 0x90, 0, 0, 0xAB, 0xC0, 0, 0}}},
        {"1-bit top-down, width 9",
         {40, 9, -3, 1, 0, {0x204060, 0xE0C0A0}, {}, {0xA5, 0x80, 0, 0, 0x0F, 0x00, 0, 0, 0xFF, 0x80, 0, 0}}},
        {"16-bit 5-5-5 without bit fields",
         {40,
          3,
          2,
          16,
          0,
          {},
          {},
          {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0, 0xFF, 0x7F, 0x21, 0x04, 0x5A, 0x6B, 0, 0}}},
        {"16-bit 5-6-5 bit fields after a 40-byte header",
         {40,
          3,
          2,
          16,
          3,
          {},
          {0xF800, 0x07E0, 0x001F},
          {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0, 0xFF, 0xFF, 0x41, 0x08, 0xAA, 0x55, 0, 0}}},
        {"32-bit bit fields in a 124-byte header",
         {124,
          2,
          2,
          32,
          3,
          {},
          {0x00FF0000, 0x0000FF00, 0x000000FF},
          {1, 2, 3, 0, 250, 128, 7, 9, 90, 80, 70, 0, 0, 255, 0, 0}}},
        {"32-bit bit fields with an alpha field in a 124-byte header",
         {124,
          2,
          2,
          32,
          3,
          {},
          {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
          {1, 2, 3, 0, 250, 128, 7, 9, 90, 80, 70, 128, 0, 255, 0, 255}}},
        {"core header, 24-bit",
         {12, 2, 2, 24, 0, {}, {}, {1, 2, 3, 40, 50, 60, 0, 0, 200, 100, 50, 7, 8, 9, 0, 0}}},
        {"core header, 8-bit with 3-byte colours", {12, 3, 1, 8, 0, fullTable(), {}, {3, 0, 2, 0}}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        BmpLayout layout = c.layout;
        if (layout.compression == 1 || layout.compression == 2)
            layout.pixels.insert(layout.pixels.end(), {0, 0}); // ImageMagick reads two bytes past the end
        const Bytes bytes = buildBmp(layout);
        const std::string path = dir.file("built.bmp");
        writeFile(path, bytes);
        // ImageMagick warns about indexes past the table, then shows them
        // in its first colour.
        const Bytes expected = magickRgba(path, dir, true);
        ASSERT_FALSE(expected.empty()) << c.what;
        Loaded got;
        ASSERT_EQ(loadingBMP(path.c_str(), got.d), 0) << c.what;
        EXPECT_EQ(maxDiff(expected, got.d), 0) << c.what;
    }
}

// The fourth byte of a 32-bit pixel is its alpha, in plain rows as browsers
// read them and under an alpha field; alpha zero everywhere is a program
// that left the byte unused, and the picture is opaque. 2 x 2 pixels, rows
// bottom-up: blue, green, red, alpha.
TEST(Readers, Bmp32AlphaUnlessZeroEverywhere) {
    const Bytes pixels = {1, 2, 3, 0, 250, 128, 7, 9, 90, 80, 70, 128, 0, 255, 0, 255};
    Bytes zero = pixels;
    for (size_t i = 3; i < zero.size(); i += 4)
        zero[i] = 0;
    const std::vector<uint32_t> fields = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    const struct {
        const char* what;
        BmpLayout layout;
        unsigned char alpha[4]; // top row first
    } cases[] = {
        {"plain rows", {40, 2, 2, 32, 0, {}, {}, pixels}, {128, 255, 0, 9}},
        {"plain rows, alpha all zero", {40, 2, 2, 32, 0, {}, {}, zero}, {255, 255, 255, 255}},
        {"alpha field", {124, 2, 2, 32, 3, {}, fields, pixels}, {128, 255, 0, 9}},
        {"alpha field, alpha all zero", {124, 2, 2, 32, 3, {}, fields, zero}, {255, 255, 255, 255}},
    };
    const unsigned char colours[4][3] = {{70, 80, 90}, {0, 255, 0}, {3, 2, 1}, {7, 128, 250}};
    for (const auto& c : cases) {
        const Bytes bytes = buildBmp(c.layout);
        Loaded got;
        ASSERT_TRUE(loadImageMemory(bytes.data(), bytes.size(), &got.d)) << c.what;
        ASSERT_EQ(got.d.width, 2);
        ASSERT_EQ(got.d.height, 2);
        for (int i = 0; i < 4; ++i) {
            const unsigned char* p = got.d.pixels + i * 4;
            EXPECT_EQ(p[0], colours[i][0]) << c.what << " pixel " << i;
            EXPECT_EQ(p[1], colours[i][1]) << c.what << " pixel " << i;
            EXPECT_EQ(p[2], colours[i][2]) << c.what << " pixel " << i;
            EXPECT_EQ(p[3], c.alpha[i]) << c.what << " pixel " << i;
        }
    }
}

// A run-length file whose data stops before its last row, without an end of
// picture, is refused.
// Float samples outside 0.0..1.0, and NaN, as HDR tools write them: clamped.
TEST(Readers, FloatTiffSamplesAreClamped) {
    TempDir dir;
    const std::string path = dir.file("range.tif");
    const float row[] = {-0.5f, 0.0f, 0.25f, 0.5f, 1.0f, 3.0f, std::nanf(""), -std::nanf(""), 1e30f};
    const unsigned char want[] = {0, 0, 64, 128, 255, 255, 0, 0, 255};
    const uint32_t width = sizeof(row) / sizeof(row[0]);
    {
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
        ASSERT_EQ(TIFFWriteScanline(tif, const_cast<float*>(row), 0, 0), 1);
        TIFFClose(tif);
    }
    Loaded got;
    ASSERT_TRUE(loadAnyImageFile(path.c_str(), &got.d));
    ASSERT_EQ(got.d.width, int(width));
    for (uint32_t x = 0; x < width; ++x) {
        const unsigned char* p = got.d.pixels + x * 4;
        EXPECT_EQ(p[0], want[x]) << "sample " << row[x];
        EXPECT_EQ(p[1], want[x]);
        EXPECT_EQ(p[3], 255);
    }
}

// ---------------------------------------------------------------------------
// TIFFs in codings libtiff reads with a warning but no longer writes

// A little-endian TIFF: one directory whose entries are SHORT (type 3) or
// LONG (type 4) values, then the data, so that a file cut short loses data
// and keeps its directory. kAtData in a value stands for the data's offset.
constexpr uint32_t kAtData = 0xFFFFFFFF;
struct TiffEntry {
    uint16_t tag, type;
    std::vector<uint32_t> values;
};
Bytes buildTiff(const Bytes& data, std::vector<TiffEntry> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    const uint32_t extraAt = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
    uint32_t extraSize = 0;
    for (const TiffEntry& e : entries) {
        const uint32_t bytes = uint32_t(e.values.size()) * (e.type == 3 ? 2 : 4);
        extraSize += bytes > 4 ? bytes : 0;
    }
    const uint32_t dataAt = extraAt + extraSize;
    Bytes out = {'I', 'I', 42, 0}, extra;
    put32(out, 8);
    put16(out, uint32_t(entries.size()));
    for (const TiffEntry& e : entries) {
        Bytes value;
        for (uint32_t v : e.values)
            e.type == 3 ? put16(value, v) : put32(value, v == kAtData ? dataAt : v);
        put16(out, e.tag);
        put16(out, e.type);
        put32(out, uint32_t(e.values.size()));
        if (value.size() <= 4) {
            value.resize(4, 0);
            out.insert(out.end(), value.begin(), value.end());
        } else {
            put32(out, extraAt + uint32_t(extra.size()));
            extra.insert(extra.end(), value.begin(), value.end());
        }
    }
    put32(out, 0);
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// LZW as the first TIFF writers stored it, codes packed from the lowest bit
// up ("old-style"). Literal codes only, with a clear code every 200 so that
// every code stays 9 bits wide.
Bytes oldStyleLzw(const Bytes& raw) {
    std::vector<uint32_t> codes = {256};
    for (size_t i = 0; i < raw.size(); ++i) {
        codes.push_back(raw[i]);
        if (i % 200 == 199)
            codes.push_back(256);
    }
    codes.push_back(257); // end of information
    Bytes out;
    uint32_t bits = 0, pending = 0;
    for (uint32_t c : codes) {
        pending |= c << bits;
        for (bits += 9; bits >= 8; bits -= 8, pending >>= 8)
            out.push_back(pending & 0xFF);
    }
    if (bits > 0)
        out.push_back(pending & 0xFF);
    return out;
}

// A file libtiff warns about while reading is not damaged for that: an
// old-style LZW TIFF and old-style JPEG TIFFs (the whole JPEG stream in the
// strip, as their writers did; chroma at full and at half size) open with
// ImageMagick's pixels, and stay refused when cut short. ImageMagick converts
// an old-style JPEG's colours from YCbCr a second time, so its pixels are
// those of the JPEG stream inside, with chroma repeated rather than
// interpolated, as libtiff does.
TEST(Readers, TiffsLibtiffWarnsAboutOpen) {
    if (!have("convert"))
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir dir;
    const std::string src = dir.file("src.png");
    ASSERT_EQ(run("convert rose: -resize '37x23!' '" + src + "'"), 0);
    const Bytes rgba = magickRgba(src, dir);
    ASSERT_EQ(rgba.size(), 37u * 23 * 4);
    Bytes raw; // the RGB samples the files store
    for (size_t i = 0; i < rgba.size(); ++i)
        if (i % 4 != 3)
            raw.push_back(rgba[i]);
    const uint32_t w = 37, h = 23;
    const std::vector<TiffEntry> common = {
        {256, 3, {w}}, {257, 3, {h}}, {258, 3, {8, 8, 8}}, {273, 4, {kAtData}}, {277, 3, {3}}, {278, 3, {h}},
    };
    struct Case {
        std::string name;
        Bytes file;
        Bytes expected;
    };
    std::vector<Case> cases;
    {
        const Bytes lzw = oldStyleLzw(raw);
        std::vector<TiffEntry> e = common;
        e.push_back({259, 3, {5}}); // LZW
        e.push_back({262, 3, {2}}); // RGB
        e.push_back({279, 4, {uint32_t(lzw.size())}});
        cases.push_back({"old-lzw.tif", buildTiff(lzw, e), {}});
    }
    for (int sub : {1, 2}) {
        const std::string jpeg = dir.file("inside" + std::to_string(sub) + ".jpg");
        ASSERT_EQ(run("convert '" + src + "' -quality 90 -sampling-factor " + std::to_string(sub) + "x" +
                      std::to_string(sub) + " '" + jpeg + "'"),
                  0);
        const Bytes stream = readFile(jpeg);
        const uint32_t n = uint32_t(stream.size());
        std::vector<TiffEntry> e = common;
        e.push_back({259, 3, {6}}); // old-style JPEG
        e.push_back({262, 3, {6}}); // YCbCr
        e.push_back({279, 4, {n}});
        e.push_back({512, 3, {1}});                            // baseline process
        e.push_back({513, 4, {kAtData}});                      // the JPEG stream's offset ...
        e.push_back({514, 4, {n}});                            // ... and length
        e.push_back({530, 3, {uint32_t(sub), uint32_t(sub)}}); // chroma subsampling
        const std::string plain = dir.file("inside.ppm");
        ASSERT_EQ(run("convert -define jpeg:fancy-upsampling=off '" + jpeg + "' '" + plain + "'"), 0);
        cases.push_back(
            {"old-jpeg-" + std::to_string(sub) + ".tif", buildTiff(stream, e), magickRgba(plain, dir)});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        writeFile(path, c.file);
        if (c.expected.empty())
            c.expected = magickRgba(path, dir, true);
        ASSERT_EQ(c.expected.size(), rgba.size());
        Loaded got;
        ASSERT_TRUE(loadAnyImageFile(path.c_str(), &got.d));
        ASSERT_EQ(got.d.width, int(w));
        ASSERT_EQ(got.d.height, int(h));
        EXPECT_EQ(maxDiff(c.expected, got.d), 0);

        // Cut anywhere in its data: refused, or the whole picture.
        for (size_t keep = 8; keep < c.file.size(); keep += 7) {
            unsigned char sentinel = 5;
            ImageData d{-1, -1, &sentinel};
            if (!loadImageMemory(c.file.data(), keep, &d)) {
                EXPECT_EQ(d.pixels, &sentinel);
                continue;
            }
            std::unique_ptr<unsigned char[]> owned(d.pixels);
            EXPECT_EQ(memcmp(d.pixels, got.d.pixels, size_t(w) * h * 4), 0) << "cut to " << keep;
        }
    }
}

// Flat pages compress about as far as each coding can go; they must still
// open, for the check that refuses data too small for the declared picture.
TEST(Readers, FlatTiffAtEachCodingsCeilingOpens) {
    TempDir dir;
    const uint32_t width = 3000, height = 3000;
    const std::vector<unsigned char> row(width, 0);
    const struct {
        const char* name;
        uint16_t compression;
    } codings[] = {
        {"packbits.tif", COMPRESSION_PACKBITS},
        {"lzw.tif", COMPRESSION_LZW},
        {"deflate.tif", COMPRESSION_ADOBE_DEFLATE},
    };
    for (const auto& c : codings) {
        const std::string path = dir.file(c.name);
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
        if (c.compression == COMPRESSION_ADOBE_DEFLATE)
            TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 9);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height); // one strip
        for (uint32_t y = 0; y < height; ++y)
            ASSERT_EQ(TIFFWriteScanline(tif, const_cast<unsigned char*>(row.data()), y, 0), 1);
        TIFFClose(tif);
        Loaded got;
        ASSERT_TRUE(loadAnyImageFile(path.c_str(), &got.d))
            << c.name << ": " << readFile(path).size() << " bytes for " << width * height;
        ASSERT_EQ(got.d.height, int(height));
        EXPECT_EQ(got.d.pixels[(size_t(width) * height - 1) * 4], 0) << c.name;
    }
}

// A strip larger than the reader's strip buffer (here one strip of 70 MB of
// float RGBA) is read a row at a time, with the same pixels.
TEST(Readers, TiffStripAboveTheBufferIsReadByRows) {
    TempDir dir;
    const std::string path = dir.file("float-strip.tif");
    const uint32_t width = 2100, height = 2100;
    auto value = [](uint32_t x, uint32_t y, int c) { return float((x * 3 + y * 5 + c * 40) % 256) / 255.0f; };
    {
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 1);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
        std::vector<float> row(size_t(width) * 4);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c)
                    row[size_t(x) * 4 + c] = value(x, y, c);
            ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
        }
        TIFFClose(tif);
    }
    Loaded got;
    ASSERT_TRUE(loadAnyImageFile(path.c_str(), &got.d));
    ASSERT_EQ(got.d.width, int(width));
    ASSERT_EQ(got.d.height, int(height));
    size_t wrong = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = got.d.pixels + (size_t(y) * width + x) * 4;
            for (int c = 0; c < 3; ++c)
                wrong += p[c] != (x * 3 + y * 5 + c * 40) % 256;
            wrong += p[3] != (x * 3 + y * 5 + 3 * 40) % 256; // alpha as stored
        }
    EXPECT_EQ(wrong, 0u);
}

// Pictures a million pixels long or more in one direction open, up to the
// editor's own pixel limit: libpng's default limit of a million rows or
// columns is raised, and BMP has no limit of 65535 of its own. Grey levels
// (x + y) mod 251 written with libpng and by hand, checked pixel by pixel.
TEST(Readers, LongStripsOpen) {
    TempDir dir;
    auto level = [](uint32_t x, uint32_t y) { return (unsigned char)((x + y) % 251); };
    auto expectPicture = [&](const std::string& path, uint32_t w, uint32_t h) {
        Loaded got;
        ASSERT_TRUE(loadAnyImageFile(path.c_str(), &got.d)) << path;
        ASSERT_EQ(got.d.width, int(w));
        ASSERT_EQ(got.d.height, int(h));
        size_t wrong = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const unsigned char* p = got.d.pixels + (size_t(y) * w + x) * 4;
                wrong += p[0] != level(x, y) || p[1] != level(x, y) || p[2] != level(x, y) || p[3] != 255;
            }
        EXPECT_EQ(wrong, 0u) << path;
    };
    for (const auto& size : {std::pair<uint32_t, uint32_t>{1, 2000000}, {2000000, 1}}) {
        const uint32_t w = size.first, h = size.second;
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const std::string path = dir.file("strip.png");
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
        png_init_io(png, f);
        png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<unsigned char> row(w);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x)
                row[x] = level(x, y);
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        fclose(f);
        expectPicture(path, w, h);
    }
    for (const auto& size : {std::pair<uint32_t, uint32_t>{70000, 2}, {2, 70000}}) {
        const uint32_t w = size.first, h = size.second;
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        BmpLayout layout{40, int32_t(w), -int32_t(h), 24, 0, {}, {}, {}}; // rows top-down
        const size_t stride = (size_t(w) * 3 + 3) / 4 * 4;
        layout.pixels.assign(stride * h, 0);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                memset(&layout.pixels[y * stride + x * 3], level(x, y), 3);
        const std::string path = dir.file("strip.bmp");
        writeFile(path, buildBmp(layout));
        expectPicture(path, w, h);
    }
}

TEST(Readers, RunLengthDataEndingEarlyIsRefused) {
    BmpLayout layout{40, 4, 3, 8, 1, kFour, {}, {4, 1, 0, 0, 4, 2, 0, 0, 2, 3}};
    const Bytes bytes = buildBmp(layout);
    unsigned char sentinel = 0;
    ImageData d{-1, -2, &sentinel};
    EXPECT_FALSE(loadImageMemory(bytes.data(), bytes.size(), &d));
    EXPECT_EQ(d.pixels, &sentinel);
    layout.pixels.insert(layout.pixels.end(), {0, 0, 0, 1}); // end of line, end of picture
    const Bytes whole = buildBmp(layout);
    Loaded got;
    EXPECT_TRUE(loadImageMemory(whole.data(), whole.size(), &got.d));
}

// ---------------------------------------------------------------------------
// Decoding from memory

TEST(LoadImageMemory, FailuresLeaveTheOutputsUntouched) {
    std::vector<unsigned char> px(6 * 5 * 4, 77);
    ImageData img{6, 5, px.data()};
    TempDir dir;
    ASSERT_EQ(savingPNG(dir.file("a.png").c_str(), &img), 1);
    const Bytes png = readFile(dir.file("a.png"));
    const Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
    Bytes gif(64, 0);
    memcpy(gif.data(), "GIF89a", 6);
    const struct {
        const char* what;
        const unsigned char* data;
        size_t size;
    } cases[] = {
        {"null", nullptr, 10},
        {"empty", png.data(), 0},
        {"text", text.data(), text.size()},
        {"GIF, recognised but not read", gif.data(), gif.size()},
        {"PNG cut short", png.data(), png.size() - 12},
        {"PNG header only", png.data(), 40},
    };
    for (const auto& c : cases) {
        unsigned char sentinel = 9;
        ImageData d{-3, -4, &sentinel};
        const ImageFormat* format = reinterpret_cast<const ImageFormat*>(&sentinel);
        EXPECT_FALSE(loadImageMemory(c.data, c.size, &d, &format)) << c.what;
        EXPECT_EQ(d.width, -3) << c.what;
        EXPECT_EQ(d.pixels, &sentinel) << c.what;
        EXPECT_EQ(format, reinterpret_cast<const ImageFormat*>(&sentinel)) << c.what;
    }
    EXPECT_FALSE(loadImageMemory(png.data(), png.size(), nullptr));
    Loaded ok;
    EXPECT_TRUE(loadImageMemory(png.data(), png.size(), &ok.d));
    EXPECT_EQ(ok.d.width, 6);
}

// Every format cut at many lengths: each cut is refused with the output
// untouched, or, when only bytes after the picture were lost, gives exactly
// the whole picture. Nothing is invented for the missing part.
TEST(LoadImageMemory, CutFilesAreRefusedNotCompleted) {
    if (!have("convert"))
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir dir;
    const std::string src = dir.file("src.png");
    ASSERT_EQ(run("convert rose: -resize '37x23!' '" + src + "'"), 0);
    const char* variants[][2] = {
        {"cut.png", "PNG24:"},
        {"cut-interlaced.png", "-interlace PNG PNG24:"},
        {"cut.jpg", "-quality 90 JPEG:"},
        {"cut-progressive.jpg", "-interlace JPEG JPEG:"},
        {"cut.tif", "-compress None TIFF:"},
        {"cut-lzw.tif", "-compress LZW -define tiff:rows-per-strip=4 TIFF:"},
        {"cut-tiled.tif", "-define tiff:tile-geometry=16x16 TIFF:"},
        {"cut-g4.tif", "-monochrome -compress Group4 TIFF:"},
        {"cut-jpeg.tif", "-compress JPEG -quality 90 -define tiff:rows-per-strip=8 TIFF:"},
        {"cut-zip.tif", "-compress Zip TIFF:"},
        {"cut-double.tif", "-depth 64 -define quantum:format=floating-point TIFF:"},
        {"cut.bmp", "BMP3:"},
        {"cut-rle8.bmp", "-colors 50 -type Palette BMP3:"},
    };
    for (const auto& v : variants) {
        const std::string path = dir.file(v[0]);
        ASSERT_EQ(run("convert '" + src + "' " + v[1] + "'" + path + "'"), 0) << v[0];
        const Bytes whole = readFile(path);
        Loaded full;
        ASSERT_TRUE(loadImageMemory(whole.data(), whole.size(), &full.d)) << v[0];
        const size_t pictureBytes = size_t(full.d.width) * full.d.height * 4;
        std::vector<size_t> lengths = {1, 8, 16, 33, 64, whole.size() - 2, whole.size() - 1};
        for (int i = 1; i < 32; ++i)
            lengths.push_back(whole.size() * i / 32);
        for (size_t keep : lengths) {
            unsigned char sentinel = 5;
            ImageData d{-1, -1, &sentinel};
            if (loadImageMemory(whole.data(), keep, &d)) {
                std::unique_ptr<unsigned char[]> owned(d.pixels);
                ASSERT_EQ(d.width, full.d.width) << v[0] << " cut to " << keep;
                ASSERT_EQ(d.height, full.d.height) << v[0] << " cut to " << keep;
                EXPECT_EQ(memcmp(d.pixels, full.d.pixels, pictureBytes), 0)
                    << v[0] << " cut to " << keep << " of " << whole.size() << ": pixels invented";
            } else {
                EXPECT_EQ(d.pixels, &sentinel) << v[0] << " cut to " << keep;
                EXPECT_EQ(d.width, -1);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The format table's lookups

TEST(FormatTable, LookupsByExtensionAndSavingType) {
    const struct {
        const char* name;
        const char* type; // null: no format
    } byName[] = {
        {"photo.png", "PNG"},    {"PHOTO.PNG", "PNG"},  {"a.b.JpEg", "JPEG"},       {"x.jpg", "JPEG"},
        {"scan.tif", "TIFF"},    {"scan.TIFF", "TIFF"}, {"/home/u/old.bmp", "BMP"}, {".png", "PNG"},
        {"photo.gif", nullptr},  {"photo", nullptr},    {"dir.png/photo", nullptr}, {"photo.png.", nullptr},
        {"photo.pngx", nullptr}, {"", nullptr},         {"photo.jpe", nullptr},
    };
    for (const auto& c : byName) {
        const ImageFormat* f = findImageFormatByExtension(c.name);
        if (c.type == nullptr) {
            EXPECT_EQ(f, nullptr) << c.name;
        } else {
            ASSERT_NE(f, nullptr) << c.name;
            EXPECT_STREQ(f->name, c.type) << c.name;
        }
    }
    EXPECT_EQ(findImageFormatByExtension(nullptr), nullptr);
    const char* bySavingType[] = {"BMP", "TIFF", "PNG", "JPEG"};
    for (int t = 0; t < 4; ++t) {
        const ImageFormat* f = findImageFormatBySavingType(t);
        ASSERT_NE(f, nullptr) << t;
        EXPECT_STREQ(f->name, bySavingType[t]);
        EXPECT_EQ(f, findImageFormat(bySavingType[t]));
        EXPECT_EQ(f, findImageFormatByExtension(f->extensions[0]));
    }
    EXPECT_EQ(findImageFormatBySavingType(-1), nullptr);
    EXPECT_EQ(findImageFormatBySavingType(4), nullptr);
}

// Each row's writer writes its own format, which its signature recognises
// and its loader reads back.
TEST(FormatTable, EachRowWritesAndReadsItsFormat) {
    std::vector<unsigned char> px(7 * 3 * 4);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = (unsigned char)(i * 29);
    ImageData img{7, 3, px.data()};
    TempDir dir;
    for (int t = 0; t < 4; ++t) {
        const ImageFormat* f = findImageFormatBySavingType(t);
        ASSERT_NE(f, nullptr);
        const std::string path = dir.file(std::string("out") + f->extensions[0]);
        ASSERT_EQ(saveWithFormat(f, path.c_str(), &img, 90), 1) << f->name;
        std::unique_ptr<char[]> type(typeFichier(path.c_str()));
        EXPECT_STREQ(type.get(), f->name);
        Loaded back;
        EXPECT_EQ(f->load(path.c_str(), back.d), f->success) << f->name;
        EXPECT_EQ(back.d.width, 7);
    }
    EXPECT_EQ(saveWithFormat(nullptr, dir.file("none").c_str(), &img, 90), -1);
}

} // namespace
