// Thumbnails without a display: picture sizes read from headers, the reduced
// JPEG decode, what each kind of file gets, and the background maker.
#include "thumbnail.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fichier.h"
#include "file_support.h"
#include "scratch_support.h"
#include "imagecore.h"

namespace {

// Pixel (x, y) is (x, y, x + y) mod 256, so that a sample tells where it
// came from.
bool writeCoordinates(const std::string& path, int w, int h, const std::string& type) {
    // Rows are laid out with four bytes per pixel, as the 4u * x step assumes, and rgbaBytes(w, y)
    // serves as the offset of row y. The unsigned char casts wrap at 256, so red names a column
    // without doubt only for pictures under 256 wide; a 400-wide picture's column 300 reads 44.
    std::vector<unsigned char> px(rgbaBytes(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[rgbaBytes(w, y) + 4u * x];
            p[0] = static_cast<unsigned char>(x);
            p[1] = static_cast<unsigned char>(y);
            p[2] = static_cast<unsigned char>(x + y);
            p[3] = 255;
        }
    ImageData img{w, h, px.data()};
    // The type string picks the saver and any other string falls through to BMP; each saver
    // reports success as 1.
    if (type == "PNG")
        return savingPNG(path.c_str(), &img) == 1;
    if (type == "JPEG")
        return savingJPEG(path.c_str(), &img, 95) == 1;
    if (type == "TIFF")
        return savingTIFF(path.c_str(), &img) == 1;
    return savingBMP(path.c_str(), &img) == 1;
}

// A smooth picture, so that a reduced decode and a full one agree closely.
bool writeSmoothJpeg(const std::string& path, int w, int h) {
    std::vector<unsigned char> px(rgbaBytes(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[rgbaBytes(w, y) + 4u * x];
            // Integer division keeps the ramp below 255: for w = 600, column 599 gives 254.
            // Neighbouring pixels differ by at most one step, so averaging blocks changes little.
            p[0] = static_cast<unsigned char>(255 * x / w);
            p[1] = static_cast<unsigned char>(255 * y / h);
            p[2] = 128;
            p[3] = 255;
        }
    ImageData img{w, h, px.data()};
    return savingJPEG(path.c_str(), &img, 95) == 1;
}

// A valid white 1-bit grey PNG: a few kilobytes for a picture of any size.
bool writeBilevelPng(const std::string& path, int w, int h) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on any write error, and the struct and file are released before
    // reporting failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    // Bit depth 1 with grey colour type: each pixel is one bit.
    png_set_IHDR(png, info, w, h, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // (w + 7) / 8 bytes hold a row of one-bit pixels, 250 for w = 2000. Every bit set is white,
    // and identical rows compress to almost nothing, which keeps a 6400 x 6400 file small.
    std::vector<unsigned char> row((w + 7) / 8, 0xFF);
    for (int y = 0; y < h; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// High byte first, keeping the low 16 bits: be16(60000) gives 0xEA, 0x60.
Bytes be16(unsigned v) {
    return {Bytes::value_type(v >> 8), Bytes::value_type(v)};
}
// High byte first: be32(70000) gives 0x00, 0x01, 0x11, 0x70.
Bytes be32(unsigned v) {
    return {Bytes::value_type(v >> 24), Bytes::value_type(v >> 16), Bytes::value_type(v >> 8),
            Bytes::value_type(v)};
}
void append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

} // namespace

TEST(PictureSize, ReadsTheHeaderOfEachFormat) {
    TempDir dir;
    for (const char* type : {"PNG", "JPEG", "TIFF", "BMP"}) {
        const std::string path = dir.file(std::string("p.") + type);
        ASSERT_TRUE(writeCoordinates(path, 37, 23, type));
        uint64_t w = 0, h = 0;
        EXPECT_TRUE(readPictureSize(path.c_str(), type, &w, &h)) << type;
        EXPECT_EQ(w, 37u) << type;
        EXPECT_EQ(h, 23u) << type;
    }

    // A JPEG whose frame header comes after a 60 KB block of camera data.
    Bytes jpeg = readFile(dir.file("p.JPEG"));
    // An APP1 segment whose length field counts its own two bytes, so 60000 leaves 59998 payload
    // bytes.
    Bytes app1 = {0xFF, 0xE1};
    append(app1, be16(60000));
    app1.resize(app1.size() + 59998, 'e');
    // Inserted right after the two-byte start-of-image marker, so the reader must skip the whole
    // segment to reach the frame header.
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    writeFile(dir.file("exif.jpg"), jpeg);

    // A BMP stored top-down (negative height).
    Bytes bmp = readFile(dir.file("p.BMP"));
    const int32_t negative = -23;
    // In a BMP info header the height sits at byte 22; a negative value means rows are stored
    // top-down, and the size read must still be 23.
    std::memcpy(&bmp[22], &negative, 4);
    writeFile(dir.file("topdown.bmp"), bmp);

    // A big-endian TIFF declaring 300 x 70000 (a SHORT and a LONG), no data.
    Bytes tiff = {'M', 'M', 0, 42};
    // The first IFD starts at offset 8, just after the header, and holds two entries.
    append(tiff, be32(8));
    append(tiff, be16(2));
    // Tag 256 (width), type 3 (SHORT), count 1, value 300, padded with zeros to fill the four-byte
    // value field.
    append(tiff, be16(256));
    append(tiff, be16(3));
    append(tiff, be32(1));
    append(tiff, be16(300));
    append(tiff, be16(0));
    // Tag 257 (height), type 4 (LONG), because 70000 does not fit in 16 bits. Only the entries are
    // read; there is no strip data and no next-IFD offset.
    append(tiff, be16(257));
    append(tiff, be16(4));
    append(tiff, be32(1));
    append(tiff, be32(70000));
    writeFile(dir.file("big.tif"), tiff);

    struct Case {
        const char* name;
        const char* type;
        uint64_t w, h;
    } cases[] = {
        {"exif.jpg", "JPEG", 37, 23}, {"topdown.bmp", "BMP", 37, 23}, {"big.tif", "TIFF", 300, 70000}};
    for (const Case& c : cases) {
        uint64_t w = 0, h = 0;
        EXPECT_TRUE(readPictureSize(dir.file(c.name).c_str(), c.type, &w, &h)) << c.name;
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
    }
}

// Every case must fail and leave the preset 7 and 8 untouched.
TEST(PictureSize, SaysNothingForOtherTypesAndCutHeaders) {
    TempDir dir;
    ASSERT_TRUE(writeCoordinates(dir.file("p.png"), 37, 23, "PNG"));
    const Bytes png = readFile(dir.file("p.png"));
    // Twenty bytes cover the 8-byte signature, the IHDR length and type, and the width, but stop
    // before the height.
    writeFile(dir.file("cut.png"), Bytes(png.begin(), png.begin() + 20));
    // Start and end of image with no frame header in between.
    writeFile(dir.file("soi-eoi.jpg"), Bytes{0xFF, 0xD8, 0xFF, 0xD9});
    writeFile(dir.file("text"), Bytes(100, 't'));
    ASSERT_EQ(mkfifo(dir.file("pipe.png").c_str(), 0600), 0); // no writer: opening it must not wait
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {{"cut.png", "PNG"}, {"soi-eoi.jpg", "JPEG"}, {"text", "TIFF"},  {"text", "BMP"},
                 {"p.png", "GIF"},   {"p.png", "ANY"},        {"missing", "PNG"}};
    for (const Case& c : cases) {
        uint64_t w = 7, h = 8;
        EXPECT_FALSE(readPictureSize(dir.file(c.name).c_str(), c.type, &w, &h)) << c.name << " as " << c.type;
        EXPECT_EQ(w, 7u);
        EXPECT_EQ(h, 8u);
    }
}

TEST(JpegThumbnailSource, ReducesAsFarAsThirtyTwoPixelsAllow) {
    TempDir dir;
    struct Case {
        int w, h, outW, outH;
    } cases[] = {
        {600, 400, 75, 50},  // 1/8
        {300, 200, 75, 50},  // 1/4: an eighth would leave 25 rows
        {200, 100, 100, 50}, // 1/2
        {40, 60, 40, 60},    // full size
        {1000, 20, 1000, 20},
    };
    // Judging by the cases, the smallest of 1/8, 1/4 and 1/2 that keeps both sides at 32 or more
    // is chosen, else full size. For 300 x 200, an eighth gives 25 rows, so a quarter gives 75 x
    // 50; 1000 x 20 is already under 32 rows and stays whole.
    for (const Case& c : cases) {
        const std::string path = dir.file("p.jpg");
        ASSERT_TRUE(writeSmoothJpeg(path, c.w, c.h));
        ImageData img{0, 0, nullptr};
        ASSERT_TRUE(loadJpegThumbnailSource(path.c_str(), 32, &img)) << c.w << "x" << c.h;
        // The test takes ownership of the returned buffer and frees it with delete[].
        std::unique_ptr<unsigned char[]> owned(img.pixels);
        EXPECT_EQ(img.width, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(img.height, c.outH) << c.w << "x" << c.h;
        // The output is RGBA with opaque alpha.
        EXPECT_EQ(img.pixels[3], 255);
    }
}

TEST(JpegThumbnailSource, RefusesWhatTheLoaderRefusesAndLeavesTheOutputAlone) {
    TempDir dir;
    const std::string good = dir.file("good.jpg");
    ASSERT_TRUE(writeSmoothJpeg(good, 300, 200));
    const Bytes bytes = readFile(good);
    writeFile(dir.file("truncated.jpg"), Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2));
    writeFile(dir.file("text.jpg"), Bytes(200, 't'));
    // A folder named like a JPEG must fail the same way as a bad file.
    mkdir(dir.file("folder.jpg").c_str(), 0755);
    for (const char* name : {"truncated.jpg", "text.jpg", "folder.jpg", "missing.jpg"}) {
        unsigned char marker = 7;
        // The preset values let the checks below prove that a failed load writes nothing to the
        // output.
        ImageData img{-1, -2, &marker};
        EXPECT_FALSE(loadJpegThumbnailSource(dir.file(name).c_str(), 32, &img)) << name;
        EXPECT_EQ(img.width, -1);
        EXPECT_EQ(img.pixels, &marker);
    }
    for (const char* name :
         {"jpeg-20000x20000-progressive-3.5GiB.jpg", "jpeg-65500x65500-uncaught-bad-alloc.jpg",
          "jpeg-8000x8000-2000-scans-cpu.jpg"}) {
        const std::string path = std::string(VELMORA_TEST_DATA) + "/hostile/" + name;
        // Asserting the file is readable keeps the case from passing only because the file is
        // absent.
        ASSERT_EQ(access(path.c_str(), R_OK), 0) << path;
        ImageData img{0, 0, nullptr};
        EXPECT_FALSE(loadJpegThumbnailSource(path.c_str(), 32, &img)) << name;
        EXPECT_EQ(img.pixels, nullptr);
    }
}

// The thumbnail is 32 x 32 RGBA.
TEST(MakeThumbnail, SqueezesTheWholePictureByNearestSample) {
    TempDir dir;
    ASSERT_TRUE(writeCoordinates(dir.file("wide.png"), 400, 100, "PNG"));
    unsigned char px[kThumbnailBytes];
    char type[8];
    ASSERT_EQ(makeThumbnail(dir.file("wide.png").c_str(), type, px), kThumbnailPicture);
    EXPECT_STREQ(type, "PNG");
    int wrong = 0;
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j) {
            const unsigned char* p = px + (i * 32 + j) * 4;
            // Column j samples source column floor(j * 400 / 32): for j = 31, floor(387.5) = 387,
            // whose red is 387 & 255 = 131.
            const int sx = static_cast<int>(std::floor(j * 12.5));  // 400 / 32
            const int sy = static_cast<int>(std::floor(i * 3.125)); // 100 / 32
            // Blue is not checked; red wraps at 256 because the picture is 400 wide.
            if (p[0] != (sx & 255) || p[1] != sy || p[3] != 255)
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);

    // A JPEG photo through the reduced decode matches the full decode.
    ASSERT_TRUE(writeSmoothJpeg(dir.file("photo.jpg"), 1600, 1200));
    ASSERT_EQ(makeThumbnail(dir.file("photo.jpg").c_str(), type, px), kThumbnailPicture);
    EXPECT_STREQ(type, "JPEG");
    ImageData full{0, 0, nullptr};
    ASSERT_EQ(loadingJPEG(dir.file("photo.jpg").c_str(), &full), 0);
    std::unique_ptr<unsigned char[]> owned(full.pixels);
    int worst = 0;
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j)
            for (int k = 0; k < 3; ++k) {
                // Integer division picks the full-size sample: i = 1 gives row 1200 / 32 = 37.
                const int sx = j * 1600 / 32, sy = i * 1200 / 32;
                const int a = px[(i * 32 + j) * 4 + k];
                const int e = full.pixels[(static_cast<size_t>(sy) * 1600 + sx) * 4 + k];
                worst = std::max(worst, std::abs(a - e));
            }
    EXPECT_LE(worst, 12) << "a reduced pixel averages 8 x 8 source pixels of a smooth ramp";
}

TEST(MakeThumbnail, BigOrDamagedPicturesGetAPageAndOtherFilesNothing) {
    TempDir dir;
    // 2000 x 2000 still gets a picture, and 6400 x 6400 gets only a page.
    ASSERT_TRUE(writeBilevelPng(dir.file("white-2000.png"), 2000, 2000));
    ASSERT_TRUE(writeBilevelPng(dir.file("white-6400.png"), 6400, 6400)); // 41 megapixels
    Bytes broken = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    append(broken, be32(16));
    append(broken, be32(16));
    // The rest is filled with one repeated byte up to 120 bytes, so the header is present but the
    // data cannot decode.
    broken.resize(120, 0x5A);
    writeFile(dir.file("broken.png"), broken);
    writeFile(dir.file("notes.txt"), Bytes(100, 't'));
    const Bytes gif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 0, 1, 0, 0x80, 0, 0, 0,    0,
                       0,    255,  255,  255,  0x21, 0xf9, 4, 1, 0, 0, 0,    0, 0, 0x2c, 0,
                       0,    0,    0,    1,    0,    1,    0, 0, 2, 2, 0x44, 1, 0, 0x3b};
    Bytes paddedGif = gif;
    paddedGif.resize(64, 0);
    writeFile(dir.file("tiny.gif"), paddedGif);

    struct Case {
        const char* name;
        ThumbnailKind kind;
        const char* type;
    } cases[] = {
        {"white-2000.png", kThumbnailPicture, "PNG"}, {"white-6400.png", kThumbnailPage, "PNG"},
        {"broken.png", kThumbnailPage, "PNG"},        {"notes.txt", kThumbnailNone, "ANY"},
        {"tiny.gif", kThumbnailNone, "GIF"},          {"missing.png", kThumbnailNone, "ANY"},
    };
    for (const Case& c : cases) {
        unsigned char px[kThumbnailBytes];
        // Zeroed pixels and an empty type string make sure every value checked was written by
        // makeThumbnail.
        std::memset(px, 0, sizeof px);
        char type[8] = "";
        EXPECT_EQ(makeThumbnail(dir.file(c.name).c_str(), type, px), c.kind) << c.name;
        EXPECT_STREQ(type, c.type) << c.name;
        if (c.kind == kThumbnailPicture) {
            // For the white PNG, the first pixel must be white and opaque.
            EXPECT_EQ(px[0] + px[1] + px[2] + px[3], 4 * 255) << c.name;
        }
    }
}

namespace {

// Collects what the maker finishes, waiting at most a few seconds.
std::vector<std::unique_ptr<ThumbnailDone>> collect(ThumbnailMaker& maker, size_t want) {
    std::vector<std::unique_ptr<ThumbnailDone>> done;
    // A 20-second deadline; on timeout fewer results come back, and the callers' size checks catch
    // that.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (done.size() < want && std::chrono::steady_clock::now() < until) {
        // take moves finished results into done, and the 2 ms pause keeps the polling loop from
        // spinning.
        maker.take(done);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done;
}

} // namespace

TEST(ThumbnailMaker, MakesEachJobOnceStartingFromThePreferredOne) {
    TempDir dir;
    std::vector<ThumbnailJob> jobs;
    for (int i = 0; i < 12; ++i) {
        const std::string path = dir.file("p" + std::to_string(i) + ".png");
        ASSERT_TRUE(writeCoordinates(path, 40 + i, 30, "PNG"));
        // Indices are 0, 2, ..., 22, and notes.txt adds 30.
        jobs.push_back({2 * i, path}); // indices need not follow each other
    }
    writeFile(dir.file("notes.txt"), Bytes(100, 't'));
    jobs.push_back({30, dir.file("notes.txt")});

    ThumbnailMaker maker;
    // No job has index 15, so work begins at the next index up, 16, runs to 30, then wraps to 0
    // through 14, as expected lists.
    maker.start(jobs, 15); // from index 16 on, then from the start
    auto done = collect(maker, jobs.size());
    ASSERT_EQ(done.size(), jobs.size());
    const int expected[] = {16, 18, 20, 22, 30, 0, 2, 4, 6, 8, 10, 12, 14};
    for (size_t k = 0; k < done.size(); ++k) {
        EXPECT_EQ(done[k]->index, expected[k]) << k;
        // The text file yields no thumbnail; every PNG yields a picture.
        EXPECT_EQ(done[k]->kind, done[k]->index == 30 ? kThumbnailNone : kThumbnailPicture);
    }
    // p3.png is 43 x 30: the last thumbnail column samples column floor(31 / 32 * 43) = 41.
    const auto p3 = std::find_if(done.begin(), done.end(), [](const auto& d) { return d->index == 6; });
    EXPECT_EQ((*p3)->pixels[31 * 4], 41);
    // Once every job is delivered the maker is idle.
    EXPECT_FALSE(maker.busy());

    // A new start throws the old work away and does the new one.
    maker.start(std::vector<ThumbnailJob>(jobs.begin(), jobs.begin() + 2));
    done = collect(maker, 2);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0]->index, 0);
    EXPECT_EQ(done[1]->index, 2);
}

TEST(ThumbnailMaker, NothingArrivesAfterACancelAndDestroyingItMidWayIsSafe) {
    TempDir dir;
    std::vector<ThumbnailJob> jobs;
    const std::string path = dir.file("p.png");
    // 200 decodes of a 600 x 400 picture last well past the 20 ms before the cancel.
    ASSERT_TRUE(writeCoordinates(path, 600, 400, "PNG"));
    for (int i = 0; i < 200; ++i)
        jobs.push_back({i, path});

    ThumbnailMaker maker;
    maker.start(jobs);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    maker.cancel();
    std::vector<std::unique_ptr<ThumbnailDone>> done;
    // Polling for about 100 ms must bring nothing, not even a thumbnail finished just before the
    // cancel.
    for (int k = 0; k < 50; ++k) {
        maker.take(done);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(done.empty());
    EXPECT_FALSE(maker.busy());

    // The thread outlives a maker destroyed while it decodes.
    for (int k = 0; k < 5; ++k) {
        ThumbnailMaker m;
        // Each maker is destroyed 0 to 4 ms after starting, while its decodes run.
        m.start(jobs);
        std::this_thread::sleep_for(std::chrono::milliseconds(k));
    }
    // The pause lets any decode still running end inside this test.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}
