// Metadata kept on save: files tagged by exiftool are opened in a Document,
// saved, and read back by exiftool and ImageMagick (camera data, colour
// profile bytes, XMP, PNG text chunks, TIFF description tags); a pasted
// picture saves none; damaged or oversized metadata is dropped quietly.
#include "document.h"
#include "fichier.h"
#include "file_support.h"
#include "metadata.h"
#include "scratch_support.h"
#include "thumbnail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <lcms2.h>
#include <zlib.h>

namespace {

// Standard output of `cmd`, without its last newline.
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

// One tag as exiftool reads it, as a number where it is one.
std::string tag(const std::string& path, const std::string& name) {
    return output("exiftool -s3 -n '-" + name + "' '" + path + "'");
}

// What the format checkers find to say about a saved file, empty when
// nothing: exiftool's validation (warnings included), pngcheck's notes on a
// PNG (anything it calls an error, a warning, discouraged or invalid) and
// what tiffinfo prints on its error output for a TIFF.
std::string complaints(const std::string& path) {
    std::string said;
    const std::string exif = output("exiftool -validate -warning -a -s3 '" + path + "'");
    if (exif != "OK")
        said += "exiftool: " + exif + "\n";
    const std::string ext = path.substr(path.rfind('.'));
    if (ext == ".png" && have("pngcheck")) {
        const std::string png = output("pngcheck -v '" + path + "' 2>&1");
        for (const char* word : {"ERROR", "rror:", "arning", "iscouraged", "nvalid", "illegal"})
            if (png.find(word) != std::string::npos)
                said += "pngcheck: " + png + "\n";
        if (png.find("No errors detected") == std::string::npos)
            said += "pngcheck: " + png + "\n";
    }
    if (ext == ".tif" && have("tiffinfo")) {
        const std::string tiff = output("tiffinfo '" + path + "' 2>&1 >/dev/null");
        if (!tiff.empty())
            said += "tiffinfo: " + tiff + "\n";
    }
    return said;
}

// A made-up colour profile of `size` bytes (even, at least 160): a profile
// header and one tag, a red tone curve of noise filling the rest. Above 65519
// bytes a JPEG needs two segments for it.
Bytes fakeProfile(size_t size) {
    std::mt19937 random(7);
    Bytes b(size);
    for (unsigned char& c : b)
        c = static_cast<unsigned char>(random());
    auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    };
    put32(0, uint32_t(size));
    std::memset(b.data() + 4, 0, 124);
    std::memcpy(b.data() + 8, "\x02\x10\0\0mntrRGB XYZ ", 16); // version 2.1, display, RGB, XYZ
    std::memcpy(b.data() + 36, "acsp", 4);
    put32(128, 1); // one tag: 'rTRC' at 144, the rest of the profile
    std::memcpy(b.data() + 132, "rTRC", 4);
    put32(136, 144);
    put32(140, uint32_t(size - 144));
    std::memcpy(b.data() + 144, "curv\0\0\0\0", 8);
    put32(152, uint32_t(size - 156) / 2);
    return b;
}

// Fixtures made by ImageMagick and tagged by exiftool in a folder of their own.
struct Fixtures {
    TempDir dir;
    std::string profile = dir.file("profile.icc");
    Bytes profileBytes = fakeProfile(100000);
    std::string source = dir.file("source.ppm");

    Fixtures() {
        writeFile(profile, profileBytes);
        run("convert -size 40x24 xc:white -fill red -draw 'rectangle 0,0 9,5' -fill blue -draw 'rectangle "
            "30,18 "
            "39,23' '" +
            source + "'");
    }
    // A photo as a camera stores it: on its side (orientation 6), with a
    // thumbnail, camera data, a two-segment profile and XMP.
    std::string cameraJpeg(const std::string& name) {
        const std::string path = dir.file(name), thumb = dir.file("thumb.jpg");
        run("convert '" + source + "' -resize 20x12 '" + thumb + "'");
        run("convert '" + source + "' -quality 95 '" + path + "'");
        run("exiftool -q -overwrite_original -n -Make=Maker -Model=TestCam '-DateTimeOriginal=2021:06:05 "
            "10:11:12' -GPSLatitude=48.8583 -GPSLatitudeRef=N -Orientation=6 -ExifImageWidth=40 "
            "-ExifImageHeight=24 '-ICC_Profile<=" +
            profile + "' -XMP:Title=Harbour '-ThumbnailImage<=" + thumb + "' '" + path + "'");
        return path;
    }
    std::string png(const std::string& name) {
        const std::string path = dir.file(name);
        run("convert '" + source + "' '" + path + "'");
        run("exiftool -q -overwrite_original -n '-ICC_Profile<=" + profile +
            "' -PNG:Comment=Plain -PNG:Title=Zipped -PNG:Copyright=Unicode -Model=PngCam '" + path + "'");
        // exiftool stores the three texts as tEXt chunks and the camera
        // model in an eXIf chunk.
        return path;
    }
    std::string tiff(const std::string& name) {
        const std::string path = dir.file(name);
        run("convert '" + source + "' '" + path + "'");
        run("exiftool -q -overwrite_original '-ICC_Profile<=" + profile +
            "' '-ImageDescription=The harbour at dawn' -Artist=Someone -Copyright=Mine -Make=TiffMaker '" +
            path + "'");
        return path;
    }
};

bool readyForTests() {
    return have("convert") && have("exiftool");
}

// ---------------------------------------------------------------------------
// Round trips through the document

TEST(MetadataKept, CameraJpegSavedAsJpegKeepsCameraDataUpright) {
    if (!readyForTests())
        GTEST_SKIP() << "needs ImageMagick and exiftool";
    Fixtures f;
    const std::string photo = f.cameraJpeg("camera.jpg");
    ASSERT_EQ(tag(photo, "Orientation"), "6");
    Document doc;
    ASSERT_TRUE(doc.open(photo.c_str()));
    EXPECT_EQ(doc.baseImage()->width, 24); // upright
    const std::string saved = f.dir.file("saved.jpg");
    ASSERT_EQ(doc.saveAs(saved.c_str(), 3, 90), 1);
    EXPECT_EQ(complaints(saved), "");

    EXPECT_EQ(tag(saved, "Orientation"), "1");
    EXPECT_EQ(tag(saved, "Model"), "TestCam");
    EXPECT_EQ(tag(saved, "Make"), "Maker");
    EXPECT_EQ(tag(saved, "DateTimeOriginal"), "2021:06:05 10:11:12");
    EXPECT_EQ(tag(saved, "GPSLatitude"), "48.8583");
    EXPECT_EQ(tag(saved, "ExifImageWidth"), "24");
    EXPECT_EQ(tag(saved, "ExifImageHeight"), "40");
    EXPECT_EQ(tag(saved, "XMP:Title"), "Harbour");
    EXPECT_EQ(tag(saved, "ThumbnailImage"), "");
    EXPECT_EQ(output("exiftool -s3 -IFD1:all '" + saved + "'"), "");
    EXPECT_EQ(output("exiftool -b -ICC_Profile '" + saved + "'"),
              std::string(f.profileBytes.begin(), f.profileBytes.end()));
    // Other programs see it upright: no turn left to apply.
    EXPECT_EQ(output("convert '" + saved + "' -auto-orient -format '%w %h' info:"), "24 40");
}

TEST(MetadataKept, ProfileBytesSurviveEverySaveThatCanHoldThem) {
    if (!readyForTests())
        GTEST_SKIP() << "needs ImageMagick and exiftool";
    Fixtures f;
    const std::string jpeg = f.cameraJpeg("camera.jpg"), png = f.png("tagged.png"),
                      tif = f.tiff("tagged.tif");
    const std::string profile(f.profileBytes.begin(), f.profileBytes.end());
    const struct {
        const std::string& from;
        int savingType;
        const char* extension;
        bool cameraData; // the camera model comes along (same format only)
    } cases[] = {
        {jpeg, 3, ".jpg", true},  {png, 2, ".png", true},  {tif, 1, ".tif", true},  {jpeg, 2, ".png", false},
        {jpeg, 1, ".tif", false}, {png, 3, ".jpg", false}, {tif, 2, ".png", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        Document doc;
        ASSERT_TRUE(doc.open(c.from.c_str())) << c.from;
        const std::string saved = f.dir.file("out" + std::to_string(n++) + c.extension);
        ASSERT_EQ(doc.saveAs(saved.c_str(), c.savingType, 90), 1) << saved;
        EXPECT_EQ(complaints(saved), "") << c.from << " as " << saved;
        EXPECT_EQ(output("exiftool -b -ICC_Profile '" + saved + "'"), profile) << c.from << " as " << saved;
        const std::string model = tag(saved, "Model") + tag(saved, "Make");
        EXPECT_EQ(!model.empty(), c.cameraData) << c.from << " as " << saved << ": " << model;
    }
    // BMP holds nothing of it, and the save still works.
    Document doc;
    ASSERT_TRUE(doc.open(jpeg.c_str()));
    EXPECT_EQ(doc.saveAs(f.dir.file("out.bmp").c_str(), 0, 90), 1);
}

// A PNG chunk, for files built by hand.
Bytes pngChunk(const char* type, const std::string& data) {
    Bytes b(4);
    const uint32_t n = uint32_t(data.size());
    b = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
         static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    uLong crc = crc32(0, b.data() + 4, uInt(4 + data.size()));
    for (int shift : {24, 16, 8, 0})
        b.push_back(static_cast<unsigned char>(crc >> shift));
    return b;
}

// `png` with `chunks` inserted after IHDR.
Bytes withChunks(const Bytes& png, const Bytes& chunks) {
    Bytes out(png.begin(), png.begin() + 33); // signature and IHDR
    out.insert(out.end(), chunks.begin(), chunks.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

std::string zlibPacked(const std::string& text) {
    uLongf size = compressBound(uLong(text.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(text.data()),
             uLong(text.size()));
    out.resize(size);
    return out;
}

TEST(MetadataKept, PngTextChunksAndExifSurvivePngSave) {
    if (!readyForTests())
        GTEST_SKIP() << "needs ImageMagick and exiftool";
    Fixtures f;
    const std::string tagged = f.png("tagged.png");
    // zTXt and iTXt beside exiftool's tEXt chunks.
    Bytes extra = pngChunk("zTXt", std::string("Description\0\0", 13) + zlibPacked("A long packed text"));
    const Bytes itxt = pngChunk("iTXt", std::string("Author\0\0\0\0\0", 11) + "Élise");
    extra.insert(extra.end(), itxt.begin(), itxt.end());
    const std::string path = f.dir.file("texts.png");
    writeFile(path, withChunks(readFile(tagged), extra));
    ASSERT_EQ(tag(path, "Description"), "A long packed text");

    Document doc;
    ASSERT_TRUE(doc.open(path.c_str()));
    const std::string saved = f.dir.file("saved.png");
    ASSERT_EQ(doc.saveAs(saved.c_str(), 2, 100), 1);
    EXPECT_EQ(complaints(saved), "");
    EXPECT_EQ(tag(saved, "PNG:Comment"), "Plain");
    EXPECT_EQ(tag(saved, "PNG:Title"), "Zipped");
    EXPECT_EQ(tag(saved, "PNG:Copyright"), "Unicode");
    EXPECT_EQ(tag(saved, "Description"), "A long packed text");
    EXPECT_EQ(tag(saved, "Author"), "Élise");
    EXPECT_EQ(tag(saved, "Model"), "PngCam"); // the eXIf chunk
    // The file is a well-formed PNG (ImageMagick reads it without a word).
    EXPECT_EQ(output("convert '" + saved + "' -format '%w %h' info: 2>&1"), "40 24");
}

TEST(MetadataKept, TiffDescriptionTagsSurviveTiffSave) {
    if (!readyForTests())
        GTEST_SKIP() << "needs ImageMagick and exiftool";
    Fixtures f;
    const std::string tagged = f.tiff("tagged.tif");
    Document doc;
    ASSERT_TRUE(doc.open(tagged.c_str()));
    ASSERT_EQ(doc.save(), 1); // over the file itself
    EXPECT_EQ(complaints(tagged), "");
    EXPECT_EQ(tag(tagged, "ImageDescription"), "The harbour at dawn");
    EXPECT_EQ(tag(tagged, "Artist"), "Someone");
    EXPECT_EQ(tag(tagged, "Copyright"), "Mine");
    EXPECT_EQ(tag(tagged, "Make"), "TiffMaker");
    EXPECT_EQ(tag(tagged, "Orientation"), "1");
}

TEST(MetadataKept, PastedPictureSavesNone) {
    if (!readyForTests())
        GTEST_SKIP() << "needs ImageMagick and exiftool";
    Fixtures f;
    const std::string photo = f.cameraJpeg("camera.jpg");
    Document doc;
    ASSERT_TRUE(doc.open(photo.c_str()));
    ASSERT_FALSE(doc.metadata().empty());
    std::unique_ptr<unsigned char[]> pixels(new unsigned char[8 * 8 * 4]());
    ImageData pasted{8, 8, pixels.release()};
    ASSERT_TRUE(doc.takePicture(pasted));
    EXPECT_TRUE(doc.metadata().empty());
    for (const char* name : {"pasted.jpg", "pasted.png", "pasted.tif"}) {
        const std::string saved = f.dir.file(name);
        ASSERT_EQ(doc.saveAs(saved.c_str(), findImageFormatByExtension(name)->savingType, 90), 1);
        EXPECT_EQ(complaints(saved), "") << name;
        EXPECT_EQ(
            output("exiftool -s3 -ICC_Profile:all -XMP:all -ExifIFD:all -IFD1:all -Make -Model -Comment "
                   "-Title '" +
                   saved + "'"),
            "")
            << name;
    }
}

// The whole way a user takes: a photo on its side is opened, recoloured and
// saved over itself; another program then shows it upright, dated.
TEST(MetadataKept, RecolouredCameraPhotoStaysUprightAndDated) {
    if (!readyForTests())
        GTEST_SKIP() << "needs ImageMagick and exiftool";
    Fixtures f;
    const std::string photo = f.cameraJpeg("camera.jpg");
    Document doc;
    ASSERT_TRUE(doc.open(photo.c_str()));
    doc.selectAll(255);
    LuminanceSettings darker{};
    darker.brightness = -0.3;
    ASSERT_TRUE(doc.adjust(darker));
    ASSERT_EQ(doc.save(), 1);
    EXPECT_EQ(complaints(photo), "");
    EXPECT_EQ(output("identify -format '%[exif:DateTimeOriginal] %[orientation]' '" + photo + "'"),
              "2021:06:05 10:11:12 TopLeft");
    // ImageMagick's upright picture: the red corner of the stored picture's
    // top left is now at the top right, and darker than red.
    EXPECT_EQ(output("convert '" + photo + "' -auto-orient -format '%w %h' info:"), "24 40");
    const std::string corner = output("convert '" + photo +
                                      "' -auto-orient -crop 1x1+21+2 -depth 8 -format '%[fx:int(255*r)] "
                                      "%[fx:int(255*g)]' info:");
    int r = 0, g = 0;
    ASSERT_EQ(std::sscanf(corner.c_str(), "%d %d", &r, &g), 2) << corner;
    EXPECT_GT(r, 120);
    EXPECT_LT(r, 230);
    EXPECT_LT(g, 60);
}

// ---------------------------------------------------------------------------
// Metadata that lies

TEST(HostileMetadata, DroppedWithoutHarm) {
    if (!have("convert"))
        GTEST_SKIP() << "needs ImageMagick";
    TempDir dir;
    const std::string plain = dir.file("plain.png");
    ASSERT_EQ(run("convert -size 4x4 xc:red '" + plain + "'"), 0);
    const Bytes png = readFile(plain);
    // ImageMagick's own date chunks are the only texts of the plain file.
    const size_t plainTexts = readImageMetadata(plain.c_str(), 2).pngTexts.size();

    // 64 MB of zeros packed into a few kilobytes: above the profile limit.
    const std::string bomb = zlibPacked(std::string(size_t(64) << 20, '\0'));
    const struct {
        const char* what;
        Bytes chunks;
    } cases[] = {
        {"profile inflating beyond 16 MB", pngChunk("iCCP", std::string("p\0\0", 3) + bomb)},
        {"profile that is not zlib", pngChunk("iCCP", std::string("p\0\0", 3) + "not zlib at all")},
        {"profile without a name", pngChunk("iCCP", std::string("\0\0", 2) + zlibPacked("x"))},
        {"text without a keyword end", pngChunk("tEXt", "no separator here")},
        {"text with an empty keyword", pngChunk("tEXt", std::string("\0value", 6))},
    };
    for (const auto& c : cases) {
        const Bytes file = withChunks(png, c.chunks);
        const std::string path = dir.file("hostile.png");
        writeFile(path, file);
        ImageMetadata m = readImageMetadata(path.c_str(), 2);
        EXPECT_TRUE(m.icc.empty()) << c.what;
        EXPECT_EQ(m.pngTexts.size(), plainTexts) << c.what;
        Document doc;
        EXPECT_TRUE(doc.open(path.c_str())) << c.what;
    }

    // Text beyond 1 MB in total: the chunks past the limit are left out.
    Bytes many;
    for (int i = 0; i < 40; ++i) {
        const Bytes c = pngChunk("tEXt", std::string("Comment\0", 8) + std::string(50000, 'a'));
        many.insert(many.end(), c.begin(), c.end());
    }
    const std::string path = dir.file("texts.png");
    writeFile(path, withChunks(png, many));
    const ImageMetadata m = readImageMetadata(path.c_str(), 2);
    size_t total = 0;
    for (const PngChunk& c : m.pngTexts)
        total += c.data.size();
    EXPECT_GT(total, size_t(900000));
    EXPECT_LE(total, kMaxTextBytes);
}

// PNG text chunks are written only when valid, and at most
// kMaxPngTextChunks of them; an eXIf chunk libexif cannot read is dropped.
// Each case is judged by pngTextChunkValid, then all of them go through a
// file opened and saved as PNG: the valid ones come back, the rest do not,
// and the checkers find nothing to say.
TEST(HostileMetadata, OnlyValidPngTextIsWritten) {
    if (!readyForTests())
        GTEST_SKIP() << "needs ImageMagick and exiftool";
    TempDir dir;
    const std::string plain = dir.file("plain.png");
    ASSERT_EQ(run("convert -size 4x4 xc:red -define png:exclude-chunks=date,time '" + plain + "'"), 0);
    const std::string nul(1, '\0');
    const struct {
        const char* type;
        std::string data;
        bool valid;
    } cases[] = {
        {"tEXt", "Title" + nul + "Harbour at dawn\nsecond line", true},
        {"tEXt", "Comment" + nul + "caf\xE9", true}, // Latin-1
        {"zTXt", "Description" + nul + nul + zlibPacked("A packed text"), true},
        {"iTXt", "Author" + nul + nul + nul + "fr-FR" + nul + "Auteur" + nul + "\xC3\x89lise", true},
        {"iTXt", "Source" + nul + "\x01" + nul + nul + nul + zlibPacked("\xE2\x82\xAC packed"), true},
        {"tEXt", " Title" + nul + "leading space", false},
        {"tEXt", "Two  spaces" + nul + "x", false},
        {"tEXt", std::string(80, 'k') + nul + "keyword of 80 bytes", false},
        {"tEXt", "Ti\x01tle" + nul + "control character in the keyword", false},
        {"tEXt", "Comment" + nul + "a\tb", false},   // a tab
        {"tEXt", "Comment" + nul + "a\r\nb", false}, // a carriage return
        {"tEXt", "Comment" + nul + "a" + nul + "b", false},
        {"zTXt", "Description" + nul + "\x01" + zlibPacked("method 1"), false},
        {"zTXt", "Description" + nul + nul + "not zlib", false},
        {"zTXt", "Description" + nul + nul + zlibPacked("bell\x07"), false},
        {"iTXt", "Author" + nul + nul + nul + nul + nul + "\xC3(", false},    // broken UTF-8
        {"iTXt", "Author" + nul + nul + nul + nul + nul + "\xC0\xAF", false}, // overlong
        {"iTXt", "Author" + nul + "\x02" + nul + nul + nul + "flag 2", false},
        {"iTXt", "Author" + nul + nul + nul + "e n" + nul + nul + "language tag", false},
        {"iTXt", "Author" + nul + "\x01" + nul + nul + nul + "not zlib", false},
        {"iTXt", "Author" + nul + nul + nul + nul + "no text end", false},
    };
    Bytes chunks = pngChunk("eXIf", "MM\0*garbage that libexif cannot read");
    std::vector<std::string> validKeys;
    for (const auto& c : cases) {
        PngChunk chunk{{}, Bytes(c.data.begin(), c.data.end())};
        std::memcpy(chunk.type, c.type, 5);
        EXPECT_EQ(pngTextChunkValid(chunk), c.valid) << c.type << " " << c.data;
        const Bytes b = pngChunk(c.type, c.data);
        chunks.insert(chunks.end(), b.begin(), b.end());
        if (c.valid)
            validKeys.push_back(c.data.substr(0, c.data.find('\0')));
    }
    const std::string path = dir.file("texts.png");
    writeFile(path, withChunks(readFile(plain), chunks));
    Document doc;
    ASSERT_TRUE(doc.open(path.c_str()));
    const std::string saved = dir.file("saved.png");
    ASSERT_EQ(doc.saveAs(saved.c_str(), 2, 100), 1);
    EXPECT_EQ(complaints(saved), "");
    std::vector<std::string> keys;
    for (const PngChunk& c : readImageMetadata(saved.c_str(), 2).pngTexts)
        keys.emplace_back(reinterpret_cast<const char*>(c.data.data()));
    EXPECT_EQ(keys, validKeys);
    EXPECT_EQ(tag(saved, "PNG:Author-fr-FR"), "\xC3\x89lise");
    EXPECT_EQ(tag(saved, "PNG:Description"), "A packed text");
    EXPECT_EQ(output("exiftool -s3 -EXIF:all '" + saved + "'"), "");

    // Thousands of chunks: the first kMaxPngTextChunks are kept.
    Bytes many;
    for (size_t i = 0; i < kMaxPngTextChunks + 3000; ++i) {
        const Bytes b = pngChunk("tEXt", "Comment" + nul + std::to_string(i));
        many.insert(many.end(), b.begin(), b.end());
    }
    writeFile(path, withChunks(readFile(plain), many));
    Document crowded;
    ASSERT_TRUE(crowded.open(path.c_str()));
    ASSERT_EQ(crowded.saveAs(saved.c_str(), 2, 100), 1);
    EXPECT_EQ(complaints(saved), "");
    const ImageMetadata back = readImageMetadata(saved.c_str(), 2);
    ASSERT_EQ(back.pngTexts.size(), kMaxPngTextChunks);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.pngTexts.back().data.data()) + 8,
                          back.pngTexts.back().data.size() - 8),
              std::to_string(kMaxPngTextChunks - 1));
}

// The print resolution survives a save in every format, whatever format it
// came from: JPEG's density (or, when a JPEG states none, its EXIF
// resolution), PNG's pHYs, TIFF's X/YResolution, BMP's pixels per metre, as
// ImageMagick reads them back. A TIFF always states one: 72 pixels per inch
// for a picture without.
TEST(MetadataKept, PrintResolutionInEveryFormat) {
    if (!readyForTests())
        GTEST_SKIP() << "needs ImageMagick and exiftool";
    Fixtures f;
    std::vector<std::string> sources;
    for (const char* ext : {".jpg", ".png", ".tif", ".bmp"}) {
        sources.push_back(f.dir.file(std::string("dense") + ext));
        ASSERT_EQ(
            run("convert '" + f.source + "' -units PixelsPerInch -density 300x200 '" + sources.back() + "'"),
            0);
    }
    // A camera's JPEG: a JFIF header without density, the resolution in EXIF.
    const std::string camera = f.dir.file("camera.jpg");
    {
        std::vector<unsigned char> px(40 * 24 * 4, 200);
        ImageData img{40, 24, px.data()};
        ASSERT_EQ(savingJPEG(camera.c_str(), &img, 90), 1);
        ASSERT_EQ(run("exiftool -q -overwrite_original -XResolution=300 -YResolution=200 "
                      "-ResolutionUnit=inches -Model=Cam '" +
                      camera + "'"),
                  0);
        sources.push_back(camera);
    }
    auto resolution = [](const std::string& path) {
        double x = 0, y = 0;
        std::sscanf(output("identify -units PixelsPerInch -format '%x %y' '" + path + "'").c_str(), "%lf %lf",
                    &x, &y);
        return std::make_pair(x, y);
    };
    int n = 0;
    for (const std::string& from : sources) {
        Document doc;
        ASSERT_TRUE(doc.open(from.c_str())) << from;
        EXPECT_NEAR(doc.metadata().xResolution, 300, 0.01) << from;
        EXPECT_NEAR(doc.metadata().yResolution, 200, 0.01) << from;
        for (const char* ext : {".jpg", ".png", ".tif", ".bmp"}) {
            const std::string saved = f.dir.file("out" + std::to_string(n++) + ext);
            const int type = findImageFormatByExtension(ext)->savingType;
            if (type == 0) { // what the document hands the BMP writer
                const ImageMetadata kept =
                    metadataForSaving(doc.metadata(), 0, doc.baseImage()->width, doc.baseImage()->height);
                ImageData view = *doc.baseImage();
                ASSERT_EQ(savingBMP(saved.c_str(), &view, &kept), 1);
            } else {
                ASSERT_EQ(doc.saveAs(saved.c_str(), type, 90), 1) << saved;
            }
            const auto r = resolution(saved);
            EXPECT_NEAR(r.first, 300, 0.5) << from << " as " << saved;
            EXPECT_NEAR(r.second, 200, 0.5) << from << " as " << saved;
            EXPECT_EQ(complaints(saved), "") << from << " as " << saved;
        }
    }
    // No resolution: a TIFF states 72 pixels per inch, the others nothing.
    Document pasted;
    std::unique_ptr<unsigned char[]> pixels(new unsigned char[8 * 8 * 4]());
    ImageData picture{8, 8, pixels.release()};
    ASSERT_TRUE(pasted.takePicture(picture));
    const std::string tif = f.dir.file("pasted.tif"), png = f.dir.file("pasted.png");
    ASSERT_EQ(pasted.saveAs(tif.c_str(), 1, 90), 1);
    EXPECT_EQ(tag(tif, "XResolution") + " " + tag(tif, "YResolution") + " " + tag(tif, "ResolutionUnit"),
              "72 72 2");
    EXPECT_EQ(complaints(tif), "");
    ASSERT_EQ(pasted.saveAs(png.c_str(), 2, 90), 1);
    EXPECT_EQ(tag(png, "PixelsPerUnitX"), "");
}

// ---------------------------------------------------------------------------
// Colour profiles

// Writes a LittleCMS profile to `path`.
bool saveProfile(cmsHPROFILE profile, const std::string& path) {
    const bool ok = profile && cmsSaveProfileToFile(profile, path.c_str());
    if (profile)
        cmsCloseProfile(profile);
    return ok;
}

// Pictures stored in CMYK or grey are opened through their own profile, as
// ImageMagick converts them to sRGB with it (a CMYK profile that comes with
// Ghostscript; a linear grey profile, under which the stored levels are far
// from sRGB's), and saved without a profile: never their CMYK or grey one.
TEST(ColourProfiles, CmykAndGreyOpenThroughTheirProfile) {
    const std::string cmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (!readyForTests() || access(cmyk.c_str(), R_OK) != 0)
        GTEST_SKIP() << "needs ImageMagick, exiftool and Ghostscript's CMYK profile";
    Fixtures f;
    const std::string srgb = f.dir.file("srgb.icc"), grey = f.dir.file("linear-grey.icc");
    ASSERT_TRUE(saveProfile(cmsCreate_sRGBProfile(), srgb));
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    ASSERT_TRUE(saveProfile(cmsCreateGrayProfile(cmsD50_xyY(), linear), grey));
    cmsFreeToneCurve(linear);
    const std::string photo = f.dir.file("photo.png");
    ASSERT_EQ(run("convert rose: -resize '37x23!' '" + photo + "'"), 0);
    const struct {
        const char* name;
        std::string make;
    } cases[] = {
        // Converted to CMYK through the profile, which goes along.
        {"cmyk.jpg", "-profile '" + srgb + "' -profile '" + cmyk + "' -quality 95"},
        {"cmyk.tif", "-profile '" + srgb + "' -profile '" + cmyk + "' -compress lzw"},
        // Grey levels with the linear profile put on them as they are.
        {"grey.png", "-colorspace Gray -depth 8 -profile '" + grey + "'"},
        {"grey.jpg", "-colorspace Gray -quality 95 -profile '" + grey + "'"},
        {"grey.tif", "-colorspace Gray -depth 8 -profile '" + grey + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = f.dir.file(c.name);
        ASSERT_EQ(run("convert '" + photo + "' " + c.make + " '" + path + "'"), 0);
        const std::string space = tag(path, "ColorSpaceData");
        ASSERT_TRUE(space == "CMYK" || space == "GRAY") << space;
        const std::string expected = f.dir.file("expected.rgb");
        ASSERT_EQ(run("convert '" + path + "' -profile '" + srgb + "' -depth 8 'rgb:" + expected + "'"), 0);
        const std::string plain = f.dir.file("plain.rgb"); // what ignoring the profile would give
        ASSERT_EQ(run("convert '" + path + "' +profile '*' -colorspace sRGB -depth 8 'rgb:" + plain + "'"),
                  0);
        const Bytes want = readFile(expected), naive = readFile(plain);
        ASSERT_EQ(want.size(), 37u * 23 * 3);
        int far = 0;
        for (size_t i = 0; i < want.size(); ++i)
            far = std::max(far, std::abs(int(want[i]) - int(naive[i])));
        EXPECT_GT(far, 20) << "the profile should matter here";

        Document doc;
        ASSERT_TRUE(doc.open(path.c_str()));
        const ImageData* got = doc.baseImage();
        ASSERT_EQ(got->width, 37);
        int worst = 0;
        for (size_t i = 0; i < size_t(37) * 23; ++i)
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(int(want[i * 3 + k]) - int(got->pixels[i * 4 + k])));
        // LittleCMS interpolates CMYK in a table at 8 bits, ImageMagick at 16.
        EXPECT_LE(worst, space == "CMYK" ? 3 : 2);
        if (std::string(c.name) == "grey.jpg") { // the browser's thumbnail source, by a faster decoder
            ImageData thumb{0, 0, nullptr};
            ASSERT_TRUE(loadJpegThumbnailSource(path.c_str(), 100, &thumb));
            std::unique_ptr<unsigned char[]> owned(thumb.pixels);
            ASSERT_EQ(thumb.width, 37);
            int off = 0;
            for (size_t i = 0; i < size_t(37) * 23; ++i)
                off = std::max(off, std::abs(int(want[i * 3]) - int(thumb.pixels[i * 4])));
            EXPECT_LE(off, 10); // its fast transform is a few levels off, made steeper by the profile's curve
        }

        for (const char* ext : {".jpg", ".png", ".tif"}) {
            const std::string saved = f.dir.file(std::string("saved") + ext);
            ASSERT_EQ(doc.saveAs(saved.c_str(), findImageFormatByExtension(ext)->savingType, 95), 1);
            EXPECT_EQ(output("exiftool -b -ICC_Profile '" + saved + "'"), "") << saved;
            EXPECT_EQ(complaints(saved), "") << saved;
        }
    }
}

// A profile larger than 255 JPEG segments can hold (16,707,345 bytes) is
// left out of a JPEG, which stays valid; one that fits goes in whole.
TEST(ColourProfiles, ProfileTooLargeForAJpegIsLeftOut) {
    if (!readyForTests())
        GTEST_SKIP() << "needs ImageMagick and exiftool";
    Fixtures f;
    for (const size_t size : {kMaxJpegIccBytes - 1, kMaxJpegIccBytes + 1}) {
        SCOPED_TRACE(size);
        const Bytes profile = fakeProfile(size);
        const std::string icc = f.dir.file("big.icc"), tagged = f.dir.file("big.tif");
        writeFile(icc, profile);
        ASSERT_EQ(run("convert '" + f.source + "' '" + tagged + "'"), 0);
        ASSERT_EQ(run("exiftool -q -overwrite_original '-ICC_Profile<=" + icc + "' '" + tagged + "'"), 0);
        Document doc;
        ASSERT_TRUE(doc.open(tagged.c_str()));
        ASSERT_EQ(doc.metadata().icc.size(), size);
        const std::string saved = f.dir.file("big.jpg");
        ASSERT_EQ(doc.saveAs(saved.c_str(), 3, 90), 1);
        const std::string back = output("exiftool -b -ICC_Profile '" + saved + "'");
        if (size <= kMaxJpegIccBytes)
            EXPECT_TRUE(back == std::string(profile.begin(), profile.end()));
        else
            EXPECT_EQ(back.size(), 0u);
        EXPECT_EQ(complaints(saved), "");
        EXPECT_EQ(output("convert '" + saved + "' -format '%w %h' info: 2>&1"), "40 24");
    }
}

TEST(HostileMetadata, JpegProfileInPiecesThatDoNotFit) {
    // A profile split over APP2 segments is kept only when its pieces are
    // numbered 1 to count, each once.
    auto segment = [](int seq, int count, const std::string& data) {
        std::string body = std::string("ICC_PROFILE\0", 12) + char(seq) + char(count) + data;
        Bytes b = {0xFF, 0xE2, static_cast<unsigned char>((body.size() + 2) >> 8),
                   static_cast<unsigned char>(body.size() + 2)};
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    const struct {
        const char* what;
        std::vector<Bytes> segments;
        const char* icc; // null: dropped
    } cases[] = {
        {"in order", {segment(1, 2, "ab"), segment(2, 2, "cd")}, "abcd"},
        {"out of order", {segment(2, 2, "cd"), segment(1, 2, "ab")}, "abcd"},
        {"one missing", {segment(1, 3, "ab"), segment(3, 3, "cd")}, nullptr},
        {"twice the same", {segment(1, 2, "ab"), segment(1, 2, "ab")}, nullptr},
        {"counts disagree", {segment(1, 2, "ab"), segment(2, 3, "cd")}, nullptr},
        {"count 0", {segment(0, 0, "ab")}, nullptr},
        {"header cut short", {Bytes{0xFF, 0xE2, 0x00, 0x08, 'I', 'C', 'C', '_', 'P', 'R'}}, nullptr},
    };
    for (const auto& c : cases) {
        Bytes jpeg = {0xFF, 0xD8};
        for (const Bytes& s : c.segments)
            jpeg.insert(jpeg.end(), s.begin(), s.end());
        jpeg.insert(jpeg.end(), {0xFF, 0xD9});
        ImageMetadata m;
        readJpegMetadata(jpeg.data(), jpeg.size(), &m);
        EXPECT_EQ(std::string(m.icc.begin(), m.icc.end()), c.icc ? c.icc : "") << c.what;
    }
}

} // namespace
