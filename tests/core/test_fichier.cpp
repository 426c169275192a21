// Format detection, the four writers and the four loaders: header table,
// byte-exact BMP layout, round trips at odd sizes, ImageMagick as the
// independent decoder and encoder, the format table, and failed saves.
#include "fichier.h"
#include "file_support.h"
#include "scratch_support.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// An owned RGBA picture with a deterministic, non-symmetric pattern, so that
// any swap of rows, columns or channels shows.
struct Picture {
    // The picture's own RGBA bytes, four per pixel, row after row from the top. `data` is set at
    // the end of the constructor to point into this buffer, so it is valid only while this Picture
    // lives and `px` is not resized.
    std::vector<unsigned char> px;
    ImageData data{0, 0, nullptr};
    // `smooth` picks gentle gradients for JPEG, which a lossy codec gives back within a few
    // levels. Otherwise each channel mixes x and y with different factors, and no two channels or
    // neighbouring pixels share a value. For example, at x = 2, y = 1 the pixel is 86, 66, 117
    // with alpha 11.
    Picture(int w, int h, bool smooth = false) : px(size_t(w) * h * 4) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char* p = &px[(size_t(y) * w + x) * 4];
                if (smooth) {
                    // Red climbs by 2 per column from 40 and wraps after 80 columns. Green climbs
                    // by 2 per row from 60 and wraps after 75 rows. Blue stays flat.
                    p[0] = (unsigned char)(40 + (x * 2) % 160);
                    p[1] = (unsigned char)(60 + (y * 2) % 150);
                    p[2] = (unsigned char)(120);
                } else {
                    // The casts keep only the low byte. For example, at x = 7, y = 3 red is 259 +
                    // 33 + 1 = 293, stored as 37.
                    p[0] = (unsigned char)(x * 37 + y * 11 + 1);
                    p[1] = (unsigned char)(y * 53 + x * 3 + 7);
                    p[2] = (unsigned char)((x + 1) * (y + 2) * 13);
                }
                p[3] = (unsigned char)(x * 5 + y); // not 255: PNG and TIFF keep it, BMP and JPEG drop it
            }
        data = ImageData{w, h, px.data()};
    }
};

// Owns a loader's result buffer.
std::string typeOf(const std::string& path) {
    // The unique_ptr<char[]> frees the returned array when it goes out of scope. The text is
    // copied into the std::string before that happens.
    std::unique_ptr<char[]> t(typeFichier(path.c_str()));
    return t.get();
}

bool haveConvert() {
    // A zero exit status from the shell command is taken to mean ImageMagick's convert can be run.
    // The ImageMagick tests skip themselves otherwise.
    return run("convert -version") == 0;
}

// ImageMagick's decoding of `path` as 8-bit RGB.
Bytes magickRgb(const std::string& path, const TempDir& dir) {
    std::string out = dir.file("magick.rgb");
    // This removes an earlier output file, so the bytes read back can only come from this call's
    // conversion.
    unlink(out.c_str());
    // The paths are single-quoted for the shell. The `rgb:` output is raw interleaved 8-bit R, G,
    // B bytes with no header, so a w x h picture gives exactly w * h * 3 bytes. A failed
    // conversion gives an empty result, which maxDiff reports as -1.
    if (run("convert '" + path + "' -depth 8 rgb:'" + out + "'") != 0)
        return {};
    return readFile(out);
}

// Largest per-channel difference between RGB bytes and our RGBA buffer; -1
// when the sizes differ.
int maxDiff(const Bytes& rgb, const ImageData& d) {
    // The -1 for a size mismatch is below every tolerance, so callers also check `>= 0`; otherwise
    // a wrong size would pass an `<=` check.
    if (d.pixels == nullptr || rgb.size() != size_t(d.width) * d.height * 3)
        return -1;
    int worst = 0;
    // Only the colour channels are compared: stride 3 on the ImageMagick side, stride 4 on ours.
    // For example, pixel 2 compares rgb[6..8] with pixels[8..10].
    for (size_t i = 0; i < size_t(d.width) * d.height; ++i)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(rgb[i * 3 + c]) - int(d.pixels[i * 4 + c])));
    return worst;
}

// Two RGBA buffers are compared on their colour channels only. Tests that care about alpha check
// it on their own.
int maxDiff(const ImageData& a, const ImageData& b) {
    if (a.width != b.width || a.height != b.height || !a.pixels || !b.pixels)
        return -1;
    int worst = 0;
    for (size_t i = 0; i < size_t(a.width) * a.height; ++i)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(a.pixels[i * 4 + c]) - int(b.pixels[i * 4 + c])));
    return worst;
}

// Every fourth byte from index 3 is alpha. This holds for formats that store no transparency, and
// for loaders that must report such pictures as opaque.
bool alphaAll255(const ImageData& d) {
    for (size_t i = 0; i < size_t(d.width) * d.height; ++i)
        if (d.pixels[i * 4 + 3] != 255)
            return false;
    return true;
}

// Loads through the format table, as the open command does.
bool loadAs(const std::string& path, const char* type, Loaded& out) {
    // The type name is passed in rather than detected, so a wrong name makes the table pick a
    // loader that must refuse the file.
    return loadImageFile(path.c_str(), type, &out.d);
}

// Any name other than BMP, TIFF or PNG goes to the JPEG writer at quality 100. The tests expect 1
// from a writer on success and -1 on failure.
int save(const char* type, const std::string& path, ImageData* img) {
    if (!strcmp(type, "BMP"))
        return savingBMP(path.c_str(), img);
    if (!strcmp(type, "TIFF"))
        return savingTIFF(path.c_str(), img);
    if (!strcmp(type, "PNG"))
        return savingPNG(path.c_str(), img);
    return savingJPEG(path.c_str(), img, 100);
}

// ---------------------------------------------------------------------------
// Format detection

struct HeaderCase {
    // The leading bytes of the test file; the rest of its 64 bytes is left as zeros.
    std::vector<unsigned char> start;
    const char* expected;
};

TEST(TypeFichier, SignaturesOf64ByteFiles) {
    // Each true signature sits beside a near miss that differs in one byte: GIF88a, P4, PNX, FF D8
    // FE, the MM order with II's bytes, 2B for 2A, and lower-case bm. All of the near misses must
    // fall back to ANY.
    const HeaderCase cases[] = {
        {{'G', 'I', 'F', '8', '7', 'a'}, "GIF"},
        {{'G', 'I', 'F', '8', '9', 'a'}, "GIF"},
        {{'G', 'I', 'F', '8', '8', 'a'}, "ANY"},
        {{'B', 'M'}, "BMP"},
        {{'P', '3'}, "PPM"},
        {{'P', '6'}, "PPM"},
        {{'P', '2'}, "PGM"},
        {{'P', '5'}, "PGM"},
        {{'P', '1'}, "PBM"},
        {{'P', '4'}, "ANY"},
        {{0x89, 'P', 'N', 'G'}, "PNG"},
        {{0x89, 'P', 'N', 'X'}, "ANY"},
        {{0xFF, 0xD8, 0xFF}, "JPEG"},
        {{0xFF, 0xD8, 0xFE}, "ANY"},
        {{'I', 'I', 0x2A, 0x00}, "TIFF"},
        {{'I', 'I', 0x2A}, "TIFF"},
        {{'M', 'M', 0x00, 0x2A}, "TIFF"},
        {{'M', 'M', 0x2A, 0x00}, "ANY"},
        {{'I', 'I', 0x2B, 0x00}, "ANY"},
        {{'b', 'm'}, "ANY"},
        {{}, "ANY"},
    };
    TempDir dir;
    for (const HeaderCase& c : cases) {
        // Every case is padded with zeros to 64 bytes, so only the listed bytes differ between
        // cases.
        Bytes b(64, 0);
        std::copy(c.start.begin(), c.start.end(), b.begin());
        writeFile(dir.file("h"), b);
        EXPECT_EQ(typeOf(dir.file("h")), c.expected) << "first byte " << int(b[0]) << " " << int(b[1]);
        // One byte short, the file must hold the whole header: zeros leave
        // every header but GIF's incomplete.
        b.resize(63);
        writeFile(dir.file("h"), b);
        // With one byte gone, the GIF signatures are still read as GIF; every other case, even a
        // correct one, must give ANY.
        EXPECT_EQ(typeOf(dir.file("h")), std::string(c.expected) == "GIF" ? "GIF" : "ANY");
    }
}

TEST(TypeFichier, BufferIsSixBytesAndTerminated) {
    TempDir dir;
    Bytes b(100, 0);
    memcpy(b.data(), "\xFF\xD8\xFF", 3);
    writeFile(dir.file("x.jpg"), b);
    std::unique_ptr<char[]> t(typeFichier(dir.file("x.jpg").c_str()));
    EXPECT_STREQ(t.get(), "JPEG");
    // Index 4 is just past the four letters of "JPEG", so the result must be terminated there to
    // be read as a C string.
    EXPECT_EQ(t[4], '\0');
}

TEST(TypeFichier, MissingDirectoryPipeAndNull) {
    TempDir dir;
    EXPECT_EQ(typeOf(dir.file("missing.png")), "ANY");
    // A directory opens but holds no signature, so it must come back as ANY rather than as an
    // error.
    EXPECT_EQ(typeOf(dir.path()), "ANY");
    // The fifo has no writer. A reader that blocked on opening it would hang the test, which is
    // why its result matters less than returning at all.
    ASSERT_EQ(mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    EXPECT_EQ(typeOf(dir.file("pipe.png")), "ANY"); // must not block
    // A null path still gives a readable "ANY" rather than a null result.
    std::unique_ptr<char[]> t(typeFichier(nullptr));
    EXPECT_STREQ(t.get(), "ANY");
}

// Under 64 bytes a file is recognised once its header is complete: our own
// 1 x 1 and 2 x 1 BMPs (58 and 62 bytes) open again, a cut header does not.
TEST(TypeFichier, ShortFilesWithACompleteHeader) {
    TempDir dir;
    // A 1 x 1 BMP is a 54-byte header plus one 3-byte row padded to 4, which is 58 bytes. A 2 x 1
    // BMP has 6 bytes padded to 8, which is 62 bytes.
    Picture one(1, 1), two(2, 1);
    ASSERT_EQ(savingBMP(dir.file("1.bmp").c_str(), &one.data), 1);
    ASSERT_EQ(savingBMP(dir.file("2.bmp").c_str(), &two.data), 1);
    ASSERT_EQ(readFile(dir.file("1.bmp")).size(), 58u);
    ASSERT_EQ(readFile(dir.file("2.bmp")).size(), 62u);
    for (const char* name : {"1.bmp", "2.bmp"}) {
        EXPECT_EQ(typeOf(dir.file(name)), "BMP") << name;
        Loaded got;
        // Starting at -1 shows whether the loader wrote a saving type at all. 0 is BMP's entry in
        // the format table.
        int savingType = -1;
        ASSERT_TRUE(loadAnyImageFile(dir.file(name).c_str(), &got.d, &savingType)) << name;
        EXPECT_EQ(savingType, 0);
        EXPECT_EQ(maxDiff(name[0] == '1' ? one.data : two.data, got.d), 0) << name;
    }
    ASSERT_EQ(savingPNG(dir.file("p.png").c_str(), &one.data), 1);
    const Bytes png = readFile(dir.file("p.png"));
    const Bytes bmp = readFile(dir.file("1.bmp"));
    const auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    // A little-endian header whose first directory is at offset 8, then a zero entry count (2
    // bytes) and a zero next-directory offset (4 bytes): 8 + 2 + 4 = 14 bytes.
    const Bytes tiffII = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A big-endian header pointing to offset 8, an entry count of 1 (2 bytes), one 12-byte entry
    // and a zero next offset: 8 + 2 + 12 + 4 = 26 bytes.
    const Bytes tiffMM = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 1, 0, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    // A 6-byte signature plus the 7-byte screen descriptor, which makes 13 bytes.
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    // Two bytes start the picture, then a marker (2 bytes) whose length field of 16 counts itself
    // and the 14 bytes after it: 2 + 2 + 16 = 20 bytes.
    const Bytes jfif = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    // Each text case keeps its header just whole or cuts it. "P1\n1 1\n0" is 8 bytes, and keeping
    // 5 drops the height. The commented P6 header ends its maxval at byte 25, but only the 29-byte
    // form has the newline and pixels after it.
    const struct {
        Bytes bytes;
        size_t keep; // bytes of `bytes` kept
        const char* expected;
    } cases[] = {
        {bmp, 54, "BMP"},  // file and information headers, no pixel yet
        {bmp, 53, "ANY"},  // information header cut
        {bmp, 17, "ANY"},  // its size field cut
        {png, 33, "PNG"},  // signature and IHDR with its checksum
        {png, 32, "ANY"},
        {tiffII, 14, "TIFF"}, // header and an empty first directory
        {tiffII, 13, "ANY"},
        {tiffMM, 26, "TIFF"}, // big-endian, one entry
        {tiffMM, 25, "ANY"},
        {jfif, 20, "JPEG"}, // start of picture and a whole first segment
        {jfif, 19, "ANY"},
        {gif, 13, "GIF"}, // signature and screen descriptor
        {gif, 12, "ANY"},
        {text("P1\n1 1\n0"), 8, "PBM"},
        {text("P1\n1 1\n0"), 5, "ANY"},
        {text("P5 1 1 255\n\x80"), 12, "PGM"},
        {text("P6\n# made by hand\n1 1\n255\nabc"), 29, "PPM"},
        {text("P6\n# made by hand\n1 1\n255"), 25, "ANY"},
        {text("P6 1 1"), 6, "ANY"},
        {Bytes{}, 0, "ANY"},
    };
    for (const auto& c : cases) {
        ASSERT_LE(c.keep, c.bytes.size());
        // Only the first `keep` bytes are written, so one buffer serves both the whole and the cut
        // case.
        writeFile(dir.file("short"), c.bytes.data(), c.keep);
        EXPECT_EQ(typeOf(dir.file("short")), c.expected) << c.expected << " cut to " << c.keep;
    }
}

// ---------------------------------------------------------------------------
// The BMP writer, byte for byte

uint32_t le32(const Bytes& b, size_t at) {
    // The top byte is widened to uint32_t before it is shifted by 24. Otherwise a byte of 128 or
    // more would be shifted into the sign bit of an int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t le16(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8;
}

TEST(SavingBMP, HeaderAndBottomUpPaddedRows) {
    TempDir dir;
    for (int w : {1, 2, 3, 4, 5}) {
        for (int h : {1, 2, 3}) {
            Picture pic(w, h);
            std::string path = dir.file("out.bmp");
            ASSERT_EQ(savingBMP(path.c_str(), &pic.data), 1);
            Bytes b = readFile(path);
            // Each row holds 3 bytes per pixel rounded up to a multiple of 4. For example, a width
            // of 5 gives 15 bytes rounded to 16, and a width of 1 gives 3 rounded to 4.
            const size_t row = (size_t(w) * 3 + 3) / 4 * 4;
            // 54 is the 14-byte file header plus the 40-byte information header, with no palette.
            ASSERT_EQ(b.size(), 54 + h * row) << w << "x" << h;
            EXPECT_EQ(b[0], 'B');
            EXPECT_EQ(b[1], 'M');
            // The size field at offset 2 must equal the real file length. Offsets 6 and 8 are the
            // reserved words, and offset 10 is where the pixels start.
            EXPECT_EQ(le32(b, 2), 54 + h * row);
            EXPECT_EQ(le16(b, 6), 0u);
            EXPECT_EQ(le16(b, 8), 0u);
            EXPECT_EQ(le32(b, 10), 54u);
            EXPECT_EQ(le32(b, 14), 40u);
            EXPECT_EQ(le32(b, 18), uint32_t(w));
            EXPECT_EQ(le32(b, 22), uint32_t(h));
            // One plane and 24 bits per pixel.
            EXPECT_EQ(le16(b, 26), 1u);
            EXPECT_EQ(le16(b, 28), 24u);
            // Compression, image size, both resolutions and important colours are all written as
            // zero.
            for (size_t at : {30, 34, 38, 42, 50})
                EXPECT_EQ(le32(b, at), 0u) << at;
            EXPECT_EQ(le32(b, 46), 3u); // colours used
            for (int k = 0; k < h; ++k) {
                const int y = h - 1 - k; // file row k holds image row h-1-k
                for (int x = 0; x < w; ++x) {
                    const unsigned char* p = &pic.px[(size_t(y) * w + x) * 4];
                    // Within a row, pixel x starts at 3 * x and is stored as blue, green, red,
                    // which is the reverse of the buffer's order.
                    const size_t at = 54 + k * row + x * 3;
                    EXPECT_EQ(b[at], p[2]);
                    EXPECT_EQ(b[at + 1], p[1]);
                    EXPECT_EQ(b[at + 2], p[0]);
                }
                // The bytes after the last pixel of each row, up to the 4-byte boundary, must be
                // zero.
                for (size_t pad = size_t(w) * 3; pad < row; ++pad)
                    EXPECT_EQ(b[54 + k * row + pad], 0);
            }
        }
    }
}

TEST(SavingBMP, TwoByTwoIsSeventyBytes) {
    TempDir dir;
    Picture pic(2, 2);
    ASSERT_EQ(savingBMP(dir.file("a.bmp").c_str(), &pic.data), 1);
    Bytes b = readFile(dir.file("a.bmp"));
    // Two pixels make 6 bytes, padded to 8 per row, so 54 + 2 * 8 = 70 bytes.
    ASSERT_EQ(b.size(), 70u);
    EXPECT_EQ(le32(b, 2), 70u);
}

// PNG and TIFF keep a picture's transparency, ImageMagick reading back
// exactly its colours and alpha; an opaque picture is written as 8-bit RGB
// as before (PNG colour type 2, TIFF three samples), a transparent one as
// RGBA (colour type 6, a fourth sample of unassociated alpha).
TEST(Writers, PngAndTiffWriteAlphaOnlyWhenThePictureHasIt) {
    if (!haveConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir dir;
    for (const char* type : {"PNG", "TIFF"}) {
        for (bool transparent : {false, true}) {
            // The trace labels every failure below with the format and whether the picture is
            // opaque.
            SCOPED_TRACE(std::string(type) + (transparent ? " transparent" : " opaque"));
            Picture pic(9, 5);
            // The opaque case forces every alpha byte to 255 and leaves the pattern's colours as
            // they are.
            if (!transparent)
                for (size_t i = 3; i < pic.px.size(); i += 4)
                    pic.px[i] = 255;
            const std::string path = dir.file(std::string("alpha.") + type);
            ASSERT_EQ(save(type, path, &pic.data), 1);
            if (!strcmp(type, "PNG")) {
                // After the 8-byte signature come IHDR's length, its type, the width and the
                // height (4 bytes each). That puts the bit depth at offset 24 and the colour type
                // at offset 25.
                const Bytes b = readFile(path);
                ASSERT_GT(b.size(), 26u);
                EXPECT_EQ(b[24], 8);                   // bits per sample
                EXPECT_EQ(b[25], transparent ? 6 : 2); // colour type
            } else {
                TIFF* tif = TIFFOpen(path.c_str(), "r");
                ASSERT_NE(tif, nullptr);
                uint16_t samples = 0, bits = 0, extraCount = 0;
                uint16_t* extra = nullptr;
                TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
                TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
                // The extra-samples array belongs to the open TIFF, so it is read before
                // TIFFClose.
                TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
                EXPECT_EQ(samples, transparent ? 4 : 3);
                EXPECT_EQ(bits, 8);
                ASSERT_EQ(extraCount, transparent ? 1 : 0);
                if (transparent) {
                    EXPECT_EQ(extra[0], EXTRASAMPLE_UNASSALPHA);
                }
                TIFFClose(tif);
            }
            const std::string out = dir.file("magick.rgba");
            // The raw `rgba:` output is compared byte for byte with `px`, so every alpha value
            // must come back exactly, not just the colours.
            ASSERT_EQ(run("convert '" + path + "' -depth 8 rgba:'" + out + "'"), 0);
            EXPECT_EQ(readFile(out), pic.px);
        }
    }
}

// BMP and JPEG hold no transparency: their files are those of the opaque
// picture (the save command asks before it comes to this).
TEST(Writers, AlphaDoesNotChangeBmpOrJpeg) {
    TempDir dir;
    for (const char* type : {"BMP", "JPEG"}) {
        // `a` keeps the pattern's varying alpha and `b` is the same picture made opaque. Identical
        // files then show that alpha is dropped without changing anything else.
        Picture a(5, 3), b(5, 3);
        for (size_t i = 3; i < b.px.size(); i += 4)
            b.px[i] = 255;
        ASSERT_EQ(save(type, dir.file("a"), &a.data), 1);
        ASSERT_EQ(save(type, dir.file("b"), &b.data), 1);
        EXPECT_EQ(readFile(dir.file("a")), readFile(dir.file("b"))) << type;
    }
}

// ---------------------------------------------------------------------------
// Round trips through our own writers and loaders

TEST(RoundTrip, LosslessFormatsAtOddSizes) {
    TempDir dir;
    for (const char* type : {"BMP", "TIFF", "PNG"}) {
        for (int w : {1, 2, 3, 5, 17}) {
            for (int h : {1, 2, 3, 5}) {
                Picture pic(w, h);
                // One path is overwritten on every pass, so each load reads the file just written.
                std::string path = dir.file("rt");
                ASSERT_EQ(save(type, path, &pic.data), 1) << type;
                Loaded got;
                ASSERT_TRUE(loadAs(path, type, got)) << type << " " << w << "x" << h;
                ASSERT_EQ(got.d.width, w);
                ASSERT_EQ(got.d.height, h);
                EXPECT_EQ(maxDiff(pic.data, got.d), 0) << type << " " << w << "x" << h;
                if (!strcmp(type, "BMP")) {
                    // BMP stores no alpha, so the loader must report every pixel as opaque.
                    EXPECT_TRUE(alphaAll255(got.d));
                } else {
                    // PNG and TIFF must give back each alpha byte of the source. The pattern's
                    // alpha is never 255 everywhere, so this checks real transparency.
                    size_t wrong = 0;
                    for (size_t i = 3; i < pic.px.size(); i += 4)
                        wrong += got.d.pixels[i] != pic.px[i];
                    EXPECT_EQ(wrong, 0u) << type << " alpha " << w << "x" << h;
                }
                // The pattern is deterministic, so a fresh Picture of the same size is the
                // untouched original to compare against.
                Picture copy(w, h);
                EXPECT_EQ(memcmp(copy.px.data(), pic.px.data(), pic.px.size()), 0)
                    << "writer changed its input";
            }
        }
    }
}

TEST(RoundTrip, JpegAtQuality100) {
    TempDir dir;
    for (int w : {1, 2, 3, 5, 64}) {
        for (int h : {1, 2, 3, 5, 48}) {
            Picture pic(w, h, true);
            std::string path = dir.file("rt.jpg");
            ASSERT_EQ(savingJPEG(path.c_str(), &pic.data, 100), 1);
            // The test expects JPEG only when the written file has at least 64 bytes, and ANY
            // below that.
            EXPECT_EQ(typeOf(path), readFile(path).size() >= 64 ? "JPEG" : "ANY");
            Loaded got;
            // The reference overload of loadingJPEG returns 0 on success.
            ASSERT_EQ(loadingJPEG(path.c_str(), got.d), 0);
            ASSERT_EQ(got.d.width, w);
            ASSERT_EQ(got.d.height, h);
            // JPEG is lossy, so the smooth pattern may differ by up to 6 levels per channel.
            EXPECT_LE(maxDiff(pic.data, got.d), 6) << w << "x" << h;
            EXPECT_TRUE(alphaAll255(got.d));
        }
    }
}

TEST(RoundTrip, JpegQualityIsPassedThrough) {
    TempDir dir;
    Picture pic(64, 64);
    ASSERT_EQ(savingJPEG(dir.file("q10.jpg").c_str(), &pic.data, 10), 1);
    ASSERT_EQ(savingJPEG(dir.file("q100.jpg").c_str(), &pic.data, 100), 1);
    // The noisy pattern makes the quality setting show in the size: quality 10 must give a smaller
    // file than quality 100.
    EXPECT_LT(readFile(dir.file("q10.jpg")).size(), readFile(dir.file("q100.jpg")).size());
}

TEST(RoundTrip, TiffOrientationTopRowFirst) {
    TempDir dir;
    Picture pic(3, 4);
    ASSERT_EQ(savingTIFF(dir.file("o.tif").c_str(), &pic.data), 1);
    Loaded got;
    // loadingTIFF returns 1 on success, unlike the other loaders.
    ASSERT_EQ(loadingTIFF(dir.file("o.tif").c_str(), got.d), 1);
    ASSERT_EQ(got.d.height, 4);
    // Top-left pixel of the picture is the first in the buffer.
    EXPECT_EQ(got.d.pixels[0], pic.px[0]);
    EXPECT_EQ(got.d.pixels[1], pic.px[1]);
    EXPECT_EQ(got.d.pixels[2], pic.px[2]);
}

TEST(Loaders, PointerOverloadsAgreeAndNullFails) {
    TempDir dir;
    Picture pic(5, 3);
    ASSERT_EQ(savingPNG(dir.file("a.png").c_str(), &pic.data), 1);
    ASSERT_EQ(savingBMP(dir.file("a.bmp").c_str(), &pic.data), 1);
    ASSERT_EQ(savingTIFF(dir.file("a.tif").c_str(), &pic.data), 1);
    ASSERT_EQ(savingJPEG(dir.file("a.jpg").c_str(), &pic.data, 100), 1);
    Loaded a, b, c, d;
    // Success codes differ by loader: 0 for PNG, BMP and JPEG, and 1 for TIFF, matching the format
    // table's `success` column.
    EXPECT_EQ(loadingPNG(dir.file("a.png").c_str(), &a.d), 0);
    EXPECT_EQ(loadingBMP(dir.file("a.bmp").c_str(), &b.d), 0);
    EXPECT_EQ(loadingTIFF(dir.file("a.tif").c_str(), &c.d), 1);
    EXPECT_EQ(loadingJPEG(dir.file("a.jpg").c_str(), &d.d), 0);
    // Each loader reports a null destination with its own code: PNG gives 1, TIFF gives -1.
    EXPECT_EQ(loadingPNG(dir.file("a.png").c_str(), (ImageData*)nullptr), 1);
    EXPECT_EQ(loadingTIFF(dir.file("a.tif").c_str(), (ImageData*)nullptr), -1);
    EXPECT_EQ(loadingPNG(nullptr, a.d), 1);
}

// ---------------------------------------------------------------------------
// The format table

TEST(FormatTable, NamesLoadersSuccessAndSavingTypes) {
    struct Row {
        const char* name;
        int success, savingType;
    } rows[] = {{"PNG", 0, 2}, {"JPEG", 0, 3}, {"TIFF", 1, 1}, {"BMP", 0, 0}};
    for (const Row& r : rows) {
        const ImageFormat* f = findImageFormat(r.name);
        ASSERT_NE(f, nullptr) << r.name;
        EXPECT_STREQ(f->name, r.name);
        EXPECT_EQ(f->success, r.success);
        EXPECT_EQ(f->savingType, r.savingType);
    }
    // Lookup is by the exact upper-case name: "png" and "TIF" are not found, and formats that are
    // only detected (GIF and the PNM family) have no entry.
    for (const char* none : {"GIF", "PPM", "PGM", "PBM", "ANY", "png", "", "TIF"})
        EXPECT_EQ(findImageFormat(none), nullptr) << none;
    EXPECT_EQ(findImageFormat(nullptr), nullptr);
}

TEST(FormatTable, LoadAnyImageFileUsesTheDetectedType) {
    TempDir dir;
    Picture pic(9, 7);
    const struct {
        const char* type;
        int savingType;
    } cases[] = {{"BMP", 0}, {"TIFF", 1}, {"PNG", 2}, {"JPEG", 3}};
    for (const auto& c : cases) {
        std::string path = dir.file(std::string("x.") + c.type);
        ASSERT_EQ(save(c.type, path, &pic.data), 1);
        Loaded got;
        int savingType = -1;
        ASSERT_TRUE(loadAnyImageFile(path.c_str(), &got.d, &savingType)) << c.type;
        EXPECT_EQ(savingType, c.savingType);
        EXPECT_EQ(got.d.width, 9);
        // The wrong loader for the type refuses.
        Loaded wrong;
        // A loader that does not match the file is picked: BMP for the PNG file, PNG for every
        // other file. It must fail and leave no pixels.
        EXPECT_FALSE(loadImageFile(path.c_str(), !strcmp(c.type, "PNG") ? "BMP" : "PNG", &wrong.d));
        EXPECT_EQ(wrong.d.pixels, nullptr);
    }
    // A file detected as GIF has no loader in the table, so loading it by detection fails.
    Bytes gif(64, 0);
    memcpy(gif.data(), "GIF89a", 6);
    writeFile(dir.file("g.gif"), gif);
    Loaded none;
    EXPECT_FALSE(loadAnyImageFile(dir.file("g.gif").c_str(), &none.d));
}

// ---------------------------------------------------------------------------
// ImageMagick as the independent decoder of what we write

TEST(Oracle, ImageMagickReadsWhatWeWrite) {
    if (!haveConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir dir;
    for (const char* type : {"BMP", "TIFF", "PNG", "JPEG"}) {
        for (int w : {1, 3, 5, 33}) {
            // JPEG gets the smooth pattern so its 6-level tolerance can hold. The other formats
            // must match exactly.
            Picture pic(w, 7, !strcmp(type, "JPEG"));
            std::string path = dir.file(std::string("w.") + type);
            ASSERT_EQ(save(type, path, &pic.data), 1);
            Bytes rgb = magickRgb(path, dir);
            // The `>= 0` check catches a size mismatch or a failed conversion, whose -1 would
            // otherwise pass the tolerance check.
            EXPECT_GE(maxDiff(rgb, pic.data), 0) << type << " width " << w;
            EXPECT_LE(maxDiff(rgb, pic.data), !strcmp(type, "JPEG") ? 6 : 0) << type << " width " << w;
        }
    }
}

// ImageMagick writes the variants our loaders must read; its own decoding of
// each variant is the expected picture.
TEST(Oracle, WeReadWhatImageMagickWrites) {
    if (!haveConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir dir;
    // An odd width of 37 needs row padding in BMP: 111 bytes rounded to 112.
    Picture pic(37, 23);
    std::string src = dir.file("src.bmp");
    ASSERT_EQ(savingBMP(src.c_str(), &pic.data), 1);
    Picture smooth(37, 23, true);
    std::string smoothSrc = dir.file("smooth.bmp");
    ASSERT_EQ(savingBMP(smoothSrc.c_str(), &smooth.data), 1);
    struct Variant {
        const char* file;
        const char* type;
        const char* options;
        bool smoothSource;
        int tolerance; // 16-bit samples: libpng and libtiff keep the high byte, ImageMagick rounds
    } variants[] = {
        {"pal.png", "PNG", "-colors 50 PNG8:", false, 0},
        {"grey.png", "PNG", "-colorspace Gray -depth 8 -define png:color-type=0 PNG:", false, 0},
        {"greyalpha.png", "PNG", "-colorspace Gray -alpha set -depth 8 -define png:color-type=4 PNG:", false,
         0},
        {"rgb16.png", "PNG", "-depth 16 PNG48:", false, 1},
        {"rgba.png", "PNG", "-alpha set PNG32:", false, 0},
        {"interlaced.png", "PNG", "-interlace PNG PNG24:", false, 0},
        {"grey.jpg", "JPEG", "-colorspace Gray -quality 90 JPEG:", true, 2},
        {"progressive.jpg", "JPEG", "-interlace JPEG -quality 90 JPEG:", true, 2},
        {"bgra32.bmp", "BMP", "-alpha set -define bmp:format=bmp4 BMP:", false, 0},
        {"pal8.bmp", "BMP", "-colors 50 -type Palette -compress None BMP3:", false, 0},
        // RLE8 only at a width that is a multiple of 4: ImageMagick encodes
        // its row padding as extra pixels, which FLTK's RLE8 decoder carries
        // into the next row (a picture shifted, never a crash).
        {"rle8.bmp", "BMP", "-crop 36x23+0+0 +repage -colors 50 -type Palette BMP3:", false, 0},
        {"pal4.bmp", "BMP", "-colors 12 -type Palette -compress None BMP3:", false, 0},
        {"rgb24v5.bmp", "BMP", "BMP:", false, 0},
        {"rgb24v3.bmp", "BMP", "BMP3:", false, 0},
        {"lzw.tif", "TIFF", "-compress LZW TIFF:", false, 0},
        {"tiled.tif", "TIFF", "-define tiff:tile-geometry=16x16 TIFF:", false, 0},
        {"rgb16.tif", "TIFF", "-depth 16 TIFF:", false, 1},
        {"planar.tif", "TIFF", "-interlace Plane TIFF:", false, 0},
        {"grey.tif", "TIFF", "-colorspace Gray -depth 8 TIFF:", false, 0},
        {"bigendian.tif", "TIFF", "-endian MSB TIFF:", false, 0},
    };
    for (const Variant& v : variants) {
        std::string path = dir.file(v.file);
        std::string opts = v.options;
        // The last word of the options is the output format prefix. For example, "-colors 50
        // PNG8:" splits into "-colors 50" and "PNG8:".
        size_t colon = opts.rfind(' ');
        std::string pre = colon == std::string::npos ? "" : opts.substr(0, colon);
        std::string fmt = colon == std::string::npos ? opts : opts.substr(colon + 1);
        // The prefix and the quoted path are joined with no space, so the shell passes convert one
        // argument such as PNG8:/dir/pal.png.
        ASSERT_EQ(run("convert '" + std::string(v.smoothSource ? smoothSrc : src) + "' " + pre + " " + fmt +
                      "'" + path + "'"),
                  0)
            << v.file;
        // ImageMagick's own reading of the variant is the reference, so any colour reduction it
        // made is not counted against our loaders.
        Bytes expected = magickRgb(path, dir);
        ASSERT_FALSE(expected.empty()) << v.file;
        EXPECT_EQ(typeOf(path), v.type) << v.file;
        Loaded got;
        ASSERT_TRUE(loadAs(path, v.type, got)) << v.file;
        EXPECT_GE(maxDiff(expected, got.d), 0) << v.file;
        EXPECT_LE(maxDiff(expected, got.d), v.tolerance) << v.file;
        // The sources are BMPs, which store no alpha, so variants written with alpha set are
        // opaque and must load with alpha 255.
        EXPECT_TRUE(alphaAll255(got.d)) << v.file;
    }
}

// A top-down BMP (negative height) made by hand from our own bottom-up file.
TEST(Oracle, TopDownBmp) {
    TempDir dir;
    Picture pic(5, 4);
    ASSERT_EQ(savingBMP(dir.file("up.bmp").c_str(), &pic.data), 1);
    Bytes b = readFile(dir.file("up.bmp"));
    // Five pixels of 3 bytes make 15, padded to 16.
    const size_t row = 16;
    Bytes down(b.begin(), b.begin() + 54);
    // The height becomes -4, stored as its two's complement and written little-endian into the
    // height field at offset 22. The file length does not change, so the size field stays right.
    const uint32_t negative = uint32_t(-4);
    for (int i = 0; i < 4; ++i)
        down[22 + i] = (negative >> (8 * i)) & 0xFF;
    // The bottom-up file's last row is the picture's top row, so copying the rows from 3 down to 0
    // puts the top row first.
    for (int k = 3; k >= 0; --k)
        down.insert(down.end(), b.begin() + 54 + k * row, b.begin() + 54 + (k + 1) * row);
    writeFile(dir.file("down.bmp"), down);
    Loaded got;
    ASSERT_EQ(loadingBMP(dir.file("down.bmp").c_str(), got.d), 0);
    EXPECT_EQ(got.d.height, 4);
    EXPECT_EQ(maxDiff(pic.data, got.d), 0);
}

// ---------------------------------------------------------------------------
// Failed saves

TEST(FailedSave, MissingFolderOnlyJpegPrints) {
    TempDir dir;
    Picture pic(3, 3);
    const std::string path = dir.file("no/such/folder/out.img");
    for (const char* type : {"BMP", "TIFF", "PNG", "JPEG"}) {
        // Both streams are captured so that a writer printing anywhere is seen. Only the JPEG
        // writer is expected to report the path it could not open.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(save(type, path, &pic.data), -1) << type;
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, "") << type;
        if (!strcmp(type, "JPEG"))
            EXPECT_EQ(err, "can't open " + path + "\n");
        else
            EXPECT_EQ(err, "") << type;
    }
}

TEST(FailedSave, EmptyImageIsRefused) {
    TempDir dir;
    ImageData none{0, 0, nullptr};
    // The width of zero comes with a non-null pointer, so the refusal must rest on the size and
    // not on the pointer. The pointed-to bytes must never be read.
    ImageData zero{0, 5, reinterpret_cast<unsigned char*>(&none)};
    for (const char* type : {"BMP", "TIFF", "PNG", "JPEG"}) {
        EXPECT_EQ(save(type, dir.file("e"), &none), -1);
        EXPECT_EQ(save(type, dir.file("e"), &zero), -1);
        EXPECT_EQ(save(type, dir.file("e"), nullptr), -1);
    }
    // No refused save may leave a file behind, not even an empty one.
    EXPECT_TRUE(dir.names().empty());
}

// A save that runs out of room (file-size limit in a child process) leaves
// the old file byte-identical and no temporary file behind.
TEST(FailedSave, IncompleteSaveKeepsTheOldFile) {
    TempDir dir;
    const Bytes old = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
    for (const char* type : {"BMP", "TIFF", "PNG", "JPEG"}) {
        const std::string path = dir.file("keep");
        writeFile(path, old);
        chmod(path.c_str(), 0640);
        // Output is flushed before fork so that buffered text is not written twice, once by each
        // process.
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing
            // the child, so the writer's own failure path runs.
            signal(SIGXFSZ, SIG_IGN);
            // 4096 bytes is far below the 300 x 300 noisy picture in any of the four formats.
            struct rlimit lim = {4096, 4096};
            setrlimit(RLIMIT_FSIZE, &lim);
            Picture pic(300, 300); // noisy: every format needs well over 4 KB
            int r = save(type, path, &pic.data);
            // _exit leaves the child without running the test framework's exit handlers. The exit
            // status is 0 only if the save reported -1.
            _exit(r == -1 ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << type;
        EXPECT_EQ(readFile(path), old) << type;
        // The only name left is the original file: no partial or temporary file may remain.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"keep"}) << type;
    }
}

TEST(Save, OverwriteKeepsPermissions) {
    TempDir dir;
    Picture pic(4, 4);
    for (const char* type : {"BMP", "TIFF", "PNG", "JPEG"}) {
        const std::string path = dir.file("perm");
        writeFile(path, {'x'});
        // An unusual mode is set so that a writer which made a new file with default permissions
        // would be caught.
        chmod(path.c_str(), 0604);
        ASSERT_EQ(save(type, path, &pic.data), 1);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0604u) << type;
        // A size over 1 byte shows that the one-byte file was really replaced.
        EXPECT_GT(st.st_size, 1) << type;
        EXPECT_EQ(dir.names().size(), 1u);
    }
}

TEST(Save, RelativePathInCurrentFolder) {
    TempDir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The process moves into the temporary folder so that a bare file name resolves there. The
    // original folder is restored before the file is checked, so later tests run where they
    // started.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    Picture pic(2, 2);
    EXPECT_EQ(savingBMP("rel.bmp", &pic.data), 1);
    EXPECT_EQ(chdir(cwd), 0);
    // 70 bytes is the size of a 2 x 2 BMP, so the file in the temporary folder is the one just
    // saved.
    EXPECT_EQ(readFile(dir.file("rel.bmp")).size(), 70u);
}

} // namespace
