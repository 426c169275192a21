// The BMP and PNG encoders shared by the file writers and the clipboard:
// ImageMagick (and pngcheck, where installed) as the independent readers,
// band joins at every split, header flavours, and sinks that fail.
#include "encoders.h"
#include "file_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <zlib.h>

namespace {

int run(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str());
}

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/velmora-encoders-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { run("rm -rf '" + path + "'"); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// A picture of `channels` bytes per pixel with texture and noise, so that
// both the filter and the compressor see what a photo gives them, and flat
// runs, so that run-length matches occur and must not cross a band's start.
Bytes picture(int w, int h, int channels) {
    Bytes px(size_t(w) * h * channels);
    uint32_t seed = 99;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            unsigned char* p = &px[(size_t(y) * w + x) * channels];
            const bool flat = (x / 8 + y / 8) % 3 == 0;
            p[0] = flat ? 200 : (unsigned char)(x * 3 + (seed >> 28));
            p[1] = flat ? 200 : (unsigned char)(y * 5 + x);
            p[2] = flat ? 17 : (unsigned char)(seed >> 24);
            if (channels == 4)
                p[3] = (unsigned char)(x + y); // never written
        }
    return px;
}

// The RGB bytes of a picture of 3 or 4 channels.
Bytes rgbOf(const Bytes& px, int channels) {
    Bytes rgb;
    for (size_t i = 0; i < px.size(); i += size_t(channels))
        rgb.insert(rgb.end(), px.begin() + long(i), px.begin() + long(i) + 3);
    return rgb;
}

ByteSink into(Bytes& out) {
    return [&out](const unsigned char* d, size_t n) {
        out.insert(out.end(), d, d + n);
        return true;
    };
}

// ImageMagick's decoding of a file as raw RGB (empty when it refuses it).
Bytes magickRgb(const TempDir& dir, const Bytes& file, const char* ext) {
    const std::string in = dir.file(std::string("in.") + ext), out = dir.file("out.rgb");
    writeFile(in, file);
    unlink(out.c_str());
    if (run("convert '" + in + "' -depth 8 rgb:'" + out + "'") != 0)
        return {};
    return readFile(out);
}

bool havePngcheck() {
    return run("pngcheck -h") == 0 || run("command -v pngcheck") == 0;
}

} // namespace

// Every way of cutting a picture into bands gives a standard PNG of the same
// pixels: one band, one row per band, uneven bands, and the two-thread path
// over more than two bands.
TEST(PngEncoder, BandsJoinIntoOneStandardFile) {
    if (run("convert -version") != 0)
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    const bool pngcheck = havePngcheck();
    struct Case {
        int w, h, channels;
        int bandRows; // 0: writeAll
    } cases[] = {
        {1, 1, 4, 0},    {1, 1, 3, 1},   {5, 7, 4, 1},       {33, 9, 3, 4},
        {17, 20, 4, 20}, {40, 31, 4, 0}, {2000, 1500, 4, 0}, // four bands on two threads
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " channels " << c.channels << " band " << c.bandRows);
        const Bytes px = picture(c.w, c.h, c.channels);
        PngEncoder encoder(PixelRows{px.data(), c.w, c.h, c.channels});
        Bytes file;
        if (c.bandRows == 0) {
            ASSERT_TRUE(encoder.writeAll(into(file)));
        } else {
            while (encoder.step(c.bandRows, into(file))) {
            }
        }
        ASSERT_TRUE(encoder.done());
        ASSERT_FALSE(encoder.failed());
        EXPECT_EQ(magickRgb(dir, file, "png"), rgbOf(px, c.channels));
        if (pngcheck) {
            EXPECT_EQ(run("pngcheck -q '" + dir.file("in.png") + "'"), 0);
        }
    }
}

TEST(PngEncoder, RefusesWhatItCannotEncode) {
    const Bytes px = picture(4, 4, 4);
    const PixelRows bad[] = {
        {nullptr, 4, 4, 4},
        {px.data(), 0, 4, 4},
        {px.data(), 4, -1, 4},
        {px.data(), 4, 4, 2},
    };
    for (const PixelRows& rows : bad) {
        PngEncoder encoder(rows);
        Bytes out;
        EXPECT_FALSE(encoder.writeAll(into(out)));
        EXPECT_TRUE(encoder.failed());
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(encodePng(rows, out));
        EXPECT_FALSE(writeBmp(rows, BmpFlavour::File, into(out)));
    }
}

// A sink that fails (a full disk) at any call fails the encoder, which stops
// calling it; one that never got to fail sees a success.
TEST(Encoders, SinkFailureStopsTheEncoder) {
    const Bytes px = picture(300, 200, 4);
    const PixelRows rows{px.data(), 300, 200, 4};
    for (int failAt = 0; failAt < 12; ++failAt) {
        SCOPED_TRACE(failAt);
        int calls = 0, after = 0;
        ByteSink sink = [&](const unsigned char*, size_t) {
            if (calls > failAt)
                ++after;
            return calls++ != failAt;
        };
        PngEncoder png(rows);
        EXPECT_FALSE(png.writeAll(sink)); // far more than 12 pieces
        EXPECT_TRUE(png.failed());
        EXPECT_EQ(after, 0);
        calls = 0;
        const bool ok = writeBmp(rows, BmpFlavour::File, sink);
        EXPECT_EQ(ok, calls <= failAt);
        EXPECT_EQ(after, 0);
    }
}

// The file and clipboard flavours differ in exactly two header fields; RGB
// and RGBA sources give the same bytes; ImageMagick reads both.
TEST(BmpEncoder, FlavoursAndSources) {
    const int w = 5, h = 3; // rows of 15 bytes padded to 16
    const Bytes rgba = picture(w, h, 4), rgb = picture(w, h, 3);
    Bytes file, clip, fromRgb;
    ASSERT_TRUE(writeBmp(PixelRows{rgba.data(), w, h, 4}, BmpFlavour::File, into(file)));
    ASSERT_TRUE(writeBmp(PixelRows{rgba.data(), w, h, 4}, BmpFlavour::Clipboard, into(clip)));
    ASSERT_TRUE(writeBmp(PixelRows{rgb.data(), w, h, 3}, BmpFlavour::File, into(fromRgb)));
    ASSERT_EQ(file.size(), 54u + 16u * h);
    EXPECT_EQ(bmpFileSize(w, h), file.size());
    EXPECT_EQ(file, fromRgb);
    ASSERT_EQ(clip.size(), file.size());
    auto le32 = [](const Bytes& b, size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    };
    EXPECT_EQ(le32(file, 34), 0u); // image size
    EXPECT_EQ(le32(file, 46), 3u); // colours used
    EXPECT_EQ(le32(clip, 34), 16u * h);
    EXPECT_EQ(le32(clip, 46), 0u);
    for (size_t i = 0; i < file.size(); ++i)
        if ((i < 34 || i >= 38) && (i < 46 || i >= 50)) {
            EXPECT_EQ(file[i], clip[i]) << "byte " << i;
        }
    if (run("convert -version") == 0) {
        TempDir dir;
        EXPECT_EQ(magickRgb(dir, file, "bmp"), rgbOf(rgba, 4));
        EXPECT_EQ(magickRgb(dir, clip, "bmp"), rgbOf(rgba, 4));
    }
}

TEST(BmpEncoder, SizeLimits) {
    EXPECT_EQ(bmpFileSize(1, 1), 58u);
    EXPECT_EQ(bmpFileSize(4, 2), 54u + 24u);
    EXPECT_EQ(bmpFileSize(0, 5), 0u);
    EXPECT_EQ(bmpFileSize(5, -1), 0u);
    // 4 GiB of rows does not fit the 32-bit file size.
    EXPECT_EQ(bmpFileSize(65536, 65536), 0u);
    EXPECT_GT(bmpFileSize(20000, 20000), 0u);
}

namespace {

// The filter byte of each row of an 8-bit RGB PNG, read back by inflating
// its pixel data with zlib.
std::vector<int> rowFilters(const Bytes& file, int w, int h) {
    Bytes deflated;
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const size_t length = size_t(file[pos]) << 24 | size_t(file[pos + 1]) << 16 | size_t(file[pos + 2]) << 8 |
                              size_t(file[pos + 3]);
        if (std::memcmp(&file[pos + 4], "IDAT", 4) == 0)
            deflated.insert(deflated.end(), file.begin() + long(pos + 8), file.begin() + long(pos + 8 + length));
        pos += 12 + length;
    }
    const size_t line = 1 + size_t(w) * 3;
    Bytes raw(line * size_t(h));
    uLongf size = uLongf(raw.size());
    if (uncompress(raw.data(), &size, deflated.data(), uLong(deflated.size())) != Z_OK || size != raw.size())
        return {};
    std::vector<int> filters;
    for (int y = 0; y < h; ++y)
        filters.push_back(raw[size_t(y) * line]);
    return filters;
}

} // namespace

// Each row is stored with the filter that fits it: rows built so that one
// filter predicts them best (exactly, and on ties the first in the format's
// order), after rows of noise that no filter predicts. An exact Paeth row
// would copy the row above, so the Paeth row is the row above brightened:
// "up" is then off by 40 everywhere, Paeth by at most that.
TEST(PngEncoder, EachRowTakesTheFilterThatPredictsIt) {
    const int w = 64;
    enum Kind { Flat, Zeros, Noise, Copy, Mean, Paeth, Ramp };
    // Row kinds and the filter expected for each (-1: any).
    const std::vector<std::pair<Kind, int>> rows = {
        {Flat, 1},  // first row, all 200: "sub" (the others leave 200 or 100)
        {Zeros, 0}, // none, sub and Paeth all give zeros: the first, none
        {Noise, -1}, {Copy, 2}, // up (Paeth ties it)
        {Noise, -1}, {Mean, 3},  {Noise, -1}, {Paeth, 4}, {Noise, -1}, {Ramp, 1},
    };
    const int h = int(rows.size());
    Bytes px(size_t(w) * h * 4, 255);
    uint32_t seed = 5;
    const auto at = [&](int x, int y, int c) -> unsigned char& { return px[(size_t(y) * w + x) * 4 + c]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const int a = x > 0 ? at(x - 1, y, c) : 0, b = y > 0 ? at(x, y - 1, c) : 0;
                int v = 0;
                switch (rows[size_t(y)].first) {
                case Flat: v = 200; break;
                case Zeros: v = 0; break;
                case Noise: v = int(seed >> 24) % 200; break;
                case Copy: v = b; break;
                case Mean: v = (a + b) / 2; break;
                case Paeth: v = b + 40; break;
                case Ramp: v = (x * 3 + c * 50) & 255; break;
                }
                at(x, y, c) = static_cast<unsigned char>(v);
            }
    PngEncoder encoder(PixelRows{px.data(), w, h, 4});
    Bytes file;
    ASSERT_TRUE(encoder.writeAll(into(file)));
    const std::vector<int> filters = rowFilters(file, w, h);
    ASSERT_EQ(filters.size(), rows.size());
    for (int y = 0; y < h; ++y) {
        if (rows[size_t(y)].second >= 0) {
            EXPECT_EQ(filters[size_t(y)], rows[size_t(y)].second) << "row " << y;
        }
    }
    if (run("convert -version") == 0) {
        TempDir dir;
        EXPECT_EQ(magickRgb(dir, file, "png"), rgbOf(px, 4));
    }
}
