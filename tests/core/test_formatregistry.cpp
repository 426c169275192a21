// The format registry: every format reaches every place that lists formats
// (saving through the document, detection, opening, the thumbnails, the
// header-only read, extensions, the help text, the refusal sentence), a
// format added to the registry reaches them too, and each format's header
// parser, structure check and decoder agree on odd headers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <tiffio.h>
#include <vector>

#include "commandline.h"
#include "document.h"
#include "fake_format.h"
#include "fichier.h"
#include "file_support.h"
#include "imageformat.h"
#include "metadata.h"
#include "openerror.h"
#include "scratch_support.h"
#include "thumbnail.h"

namespace {

// A picture whose every pixel differs from its neighbours.
std::vector<unsigned char> coordinates(int w, int h) {
    // Each pixel takes four bytes, RGBA. size_t(w) makes the product be computed in size_t, so it
    // cannot overflow int.
    std::vector<unsigned char> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[(size_t(y) * w + x) * 4];
            // Values wrap modulo 256 through the cast. For example, pixel (40, 2) has red 280,
            // which becomes 24, and blue 42.
            p[0] = (unsigned char)(x * 7);
            p[1] = (unsigned char)(y * 11);
            p[2] = (unsigned char)(x + y);
            p[3] = 255;
        }
    return px;
}

// A document holding a w x h picture without a file, as after a paste.
void pastePicture(Document& doc, int w, int h) {
    std::vector<unsigned char> px = coordinates(w, h);
    // The pattern is copied into a new[] buffer before it is handed to takePicture.
    ImageData picture{w, h, new unsigned char[px.size()]};
    std::memcpy(picture.pixels, px.data(), px.size());
    // A failed ASSERT in a void helper returns from the helper only; the calling test carries on.
    ASSERT_TRUE(doc.takePicture(picture));
}

std::string typeOf(const std::string& path) {
    // typeFichier returns a char array allocated on the heap. unique_ptr<char[]> frees it with
    // delete[] once the std::string copy has been made.
    std::unique_ptr<char[]> t(typeFichier(path.c_str()));
    return t.get();
}

// Picture owns the decoder's pixel buffer. Its destructor frees that buffer even when an ASSERT
// ends the test early.
struct Picture {
    ImageData d{0, 0, nullptr};
    ~Picture() { delete[] d.pixels; }
};

// What the editor's own formats are, written down by hand: the order of the
// save dialog's buttons is the saving type.
struct Row {
    const char* name;
    // This is the save dialog's button index, and it must match the row's position in
    // writableImageFormats.
    int savingType;
    const char* extension;
    // This is null when the format has only one extension. The loop below skips a null.
    const char* otherExtension;
    // Only lossless rows are compared pixel for pixel after being read back.
    bool lossless;
};
const Row kFormats[] = {
    {"BMP", 0, ".bmp", nullptr, true},
    {"TIFF", 1, ".tif", ".tiff", true},
    {"PNG", 2, ".png", nullptr, true},
    {"JPEG", 3, ".jpg", ".jpeg", false},
};

} // namespace

TEST(FormatRegistry, EveryFormatGoesThroughEveryPlaceThatListsFormats) {
    TempDir dir;
    const ImageFormatList writable = writableImageFormats();
    // If the counts differ, some format is untested or at[i] goes out of range, so this is an
    // ASSERT.
    ASSERT_EQ(writable.count, std::size(kFormats));
    const std::vector<unsigned char> original = coordinates(37, 23);
    for (size_t i = 0; i < std::size(kFormats); ++i) {
        const Row& r = kFormats[i];
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(writable.at[i]->name, r.name) << "the save dialog's order";
        EXPECT_EQ(writable.at[i]->savingType, r.savingType);
        // The lookups must return the very same registry entry, so the pointers are compared.
        EXPECT_EQ(findImageFormatBySavingType(r.savingType), writable.at[i]);
        EXPECT_EQ(findImageFormat(r.name), writable.at[i]);
        for (const char* ext : {r.extension, r.otherExtension}) {
            if (!ext)
                continue;
            // The extension is checked in both forms: lower case after a folder part
            // ("a/photo.png"), and upper case on a bare name ("PHOTO.PNG").
            std::string upper = std::string("Photo") + ext;
            for (char& c : upper)
                c = char(toupper(c));
            EXPECT_EQ(findImageFormatByExtension((std::string("a/photo") + ext).c_str()), writable.at[i]);
            EXPECT_EQ(findImageFormatByExtension(upper.c_str()), writable.at[i]);
        }
        EXPECT_NE(std::strstr(commandLineHelp(), r.name), nullptr) << "the help names it";

        // "Save" of a picture, through the document.
        const std::string path = dir.file(std::string("saved") + r.extension);
        Document doc;
        pastePicture(doc, 37, 23);
        // saveAs returns 1 on success. 90 is the quality it is given.
        ASSERT_EQ(doc.saveAs(path.c_str(), r.savingType, 90), 1);
        // The type comes from reading the file itself, and here it must match the row's name.
        EXPECT_EQ(typeOf(path), r.name);

        // Opened again, as a file and from memory.
        Document reopened;
        ASSERT_TRUE(reopened.open(path.c_str()));
        EXPECT_EQ(reopened.savingType(), r.savingType);
        EXPECT_STREQ(reopened.typeName(), r.name);
        Picture back;
        int savingType = -1;
        ASSERT_TRUE(loadAnyImageFile(path.c_str(), &back.d, &savingType));
        EXPECT_EQ(savingType, r.savingType);
        ASSERT_EQ(back.d.width, 37);
        ASSERT_EQ(back.d.height, 23);
        if (r.lossless) {
            // original holds 37 * 23 * 4 = 3404 bytes, alpha included. That is the size of the
            // decoded buffer.
            EXPECT_EQ(std::memcmp(back.d.pixels, original.data(), original.size()), 0);
        }
        const Bytes bytes = readFile(path);
        Picture pasted;
        const ImageFormat* found = nullptr;
        // Reading from memory also reports which registry entry decoded the bytes.
        ASSERT_TRUE(loadImageMemory(bytes.data(), bytes.size(), &pasted.d, &found));
        EXPECT_EQ(found, writable.at[i]);
        EXPECT_EQ(readImageMetadata(path.c_str(), r.savingType).sourceSavingType, r.savingType);

        // The thumbnail and the header-only read.
        uint64_t w = 0, h = 0;
        ASSERT_TRUE(readPictureSize(path.c_str(), r.name, &w, &h));
        EXPECT_EQ(w, 37u);
        EXPECT_EQ(h, 23u);
        // Eight bytes hold the longest name here, four letters, plus the terminator.
        char type[8] = "";
        std::vector<unsigned char> thumb(kThumbnailBytes);
        EXPECT_EQ(makeThumbnail(path.c_str(), type, thumb.data()), kThumbnailPicture);
        EXPECT_STREQ(type, r.name);
    }
    // Saving types run from 0 to 3, so the next number has no format.
    EXPECT_EQ(findImageFormatBySavingType(int(std::size(kFormats))), nullptr);
}

TEST(FormatRegistry, AFormatAddedToTheRegistryIsReadWrittenAndNamedEverywhere) {
    TempDir dir;
    const std::string path = dir.file("added.fak");
    {
        // Registered adds the fake row for as long as this block lasts and takes it out again at
        // the closing brace.
        fake::Registered added;
        ASSERT_TRUE(added.ok());
        // Adding the same row a second time is refused.
        EXPECT_FALSE(addImageFormat(&fake::format())) << "a row is added once";
        const ImageFormatList writable = writableImageFormats();
        ASSERT_EQ(writable.count, std::size(kFormats) + 1);
        EXPECT_EQ(writable.at[writable.count - 1], &fake::format());
        // Extension lookup ignores case, so "x.FAK" finds ".fak".
        EXPECT_EQ(findImageFormatByExtension("x.FAK"), &fake::format());

        Document doc;
        pastePicture(doc, 5, 3);
        ASSERT_EQ(doc.saveAs(path.c_str(), fake::kSavingType, 90), 1);
        EXPECT_EQ(typeOf(path), "FAKE");
        const Bytes bytes = readFile(path);
        // The file is 12 bytes of header plus 3 bytes for each pixel: 12 + 5 * 3 * 3 = 57. It
        // starts with "FAKE".
        ASSERT_EQ(bytes.size(), 12u + 5 * 3 * 3);
        EXPECT_EQ(std::memcmp(bytes.data(), "FAKE", 4), 0);

        Document reopened;
        ASSERT_TRUE(reopened.open(path.c_str()));
        EXPECT_EQ(reopened.savingType(), fake::kSavingType);
        EXPECT_STREQ(reopened.typeName(), "FAKE");
        EXPECT_EQ(reopened.workingImage()->width, 5);

        uint64_t w = 0, h = 0;
        ASSERT_TRUE(readPictureSize(path.c_str(), "FAKE", &w, &h));
        EXPECT_EQ(w, 5u);
        EXPECT_EQ(h, 3u);
        char type[8] = "";
        std::vector<unsigned char> thumb(kThumbnailBytes);
        EXPECT_EQ(makeThumbnail(path.c_str(), type, thumb.data()), kThumbnailPicture);
        EXPECT_STREQ(type, "FAKE");

        // The added name comes after the built-in formats in both the help text and the refusal
        // sentence.
        EXPECT_NE(std::strstr(commandLineHelp(), "a PNG, JPEG, TIFF, BMP or FAKE picture"), nullptr)
            << commandLineHelp();
        setOpenError(OpenError::NotAPicture);
        EXPECT_STREQ(lastOpenError(), "It is not a picture the editor reads (PNG, JPEG, TIFF, BMP or FAKE).");
        // What a save as FAKE keeps: the print resolution only, as the row says.
        ImageMetadata source;
        source.xResolution = source.yResolution = 300;
        source.icc.assign(200, 1);
        // The fake row keeps the print resolution and drops the 200-byte ICC profile.
        const ImageMetadata kept = metadataForSaving(source, fake::kSavingType, 5, 3);
        EXPECT_EQ(kept.xResolution, 300);
        EXPECT_TRUE(kept.icc.empty());
    }
    // Gone with its row.
    EXPECT_EQ(typeOf(path), "ANY");
    EXPECT_EQ(findImageFormatBySavingType(fake::kSavingType), nullptr);
    EXPECT_EQ(std::strstr(commandLineHelp(), "FAKE"), nullptr);
    EXPECT_NE(std::strstr(commandLineHelp(), "a PNG, JPEG, TIFF or BMP picture"), nullptr);
}

// ---------------------------------------------------------------------------
// Header, check and decoder agree

namespace {

// ImageData only borrows px's storage here, so nothing is deleted. The bytes are read before
// TempDir is destroyed.
Bytes written(const char* type, int w, int h) {
    TempDir dir;
    const std::string path = dir.file("p");
    std::vector<unsigned char> px = coordinates(w, h);
    ImageData img{w, h, px.data()};
    EXPECT_EQ(saveWithFormat(findImageFormat(type), path.c_str(), &img, 90), 1);
    return readFile(path);
}

// put32le writes 0x01020304 as 04 03 02 01, and put32be writes it as 01 02 03 04.
void put32le(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        b[at + k] = (unsigned char)(v >> (8 * k));
}
void put32be(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        b[at + k] = (unsigned char)(v >> (24 - 8 * k));
}
Bytes cut(Bytes b, size_t n) {
    b.resize(n);
    return b;
}
// The bytes are inserted before index `at`, so an `at` of 2 puts them right after a JPEG's start
// marker.
Bytes insertAt(Bytes b, size_t at, const Bytes& more) {
    b.insert(b.begin() + long(at), more.begin(), more.end());
    return b;
}

// A 3 x 2 TIFF written by libtiff itself, with an orientation tag.
Bytes tiffWithOrientation(uint16_t orientation, bool bigEndian) {
    TempDir dir;
    const std::string path = dir.file("o.tif");
    // "wb" and "wl" tell libtiff to write the file big-endian or little-endian.
    TIFF* t = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 3u);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
    // A row is 3 pixels of 3 samples each. Both rows are written from the same buffer.
    unsigned char row[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (uint32_t y = 0; y < 2; ++y)
        TIFFWriteScanline(t, row, y, 0);
    // TIFFClose writes the file out, so it must come before readFile.
    TIFFClose(t);
    return readFile(path);
}

// A JPEG APP1 segment holding an EXIF block whose only entry is the
// orientation.
Bytes exifSegment(uint16_t orientation) {
    // "MM" marks a big-endian TIFF block, 42 is its magic number, and its first directory is at
    // offset 8. A SHORT with count 1 stores its value in the first two of the four value bytes, so
    // the orientation fills the low byte of those two.
    Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,                    // header, one entry
                  0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, (unsigned char)orientation, 0, 0, // Orientation SHORT
                  0, 0, 0, 0};                                            // no next directory
    Bytes s = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    s.insert(s.end(), tiff.begin(), tiff.end());
    // A JPEG segment length counts its own two length bytes but not the marker. Here s is 10 + 26
    // = 36 bytes, so the length is 34.
    const size_t length = s.size() - 2;
    s[2] = (unsigned char)(length >> 8);
    s[3] = (unsigned char)length;
    return s;
}

struct OddHeader {
    const char* what;
    const char* type;
    Bytes bytes;
    bool opens;          // worked out from the format's rules
    // A turned picture swaps these. An orientation-6 JPEG whose header says 16 x 8 is expected to
    // decode as 8 x 16.
    uint64_t w, h;       // the upright size when it opens
};

} // namespace

TEST(FormatHeaders, TheCheckTheDecoderAndTheHeaderReadAgreeOnOddHeaders) {
    const Bytes bmp = written("BMP", 4, 3), png = written("PNG", 4, 3), jpeg = written("JPEG", 16, 8);
    std::vector<OddHeader> cases;
    auto bmpWith = [&](size_t at, uint32_t v) {
        Bytes b = bmp;
        put32le(b, at, v);
        return b;
    };
    cases.push_back({"bmp as written", "BMP", bmp, true, 4, 3});
    // In a BMP with a 40-byte info header, the width is at byte 18 and the height at byte 22. A
    // negative height means the rows are stored top-down, and the size is still 4 x 3.
    cases.push_back({"bmp rows top-down", "BMP", bmpWith(22, uint32_t(-3)), true, 4, 3});
    cases.push_back({"bmp width 0", "BMP", bmpWith(18, 0), false, 0, 0});
    cases.push_back({"bmp width negative", "BMP", bmpWith(18, uint32_t(-4)), false, 0, 0});
    cases.push_back({"bmp info header of 64 bytes", "BMP", bmpWith(14, 64), false, 0, 0});
    // Thirty bytes end partway through the 40-byte info header that starts at byte 14.
    cases.push_back({"bmp cut inside its info header", "BMP", cut(bmp, 30), false, 0, 0});
    // A core (12-byte) header: 2 x 2, 24 bits, rows padded to 8 bytes.
    Bytes core = {'B', 'M', 42, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 24, 0};
    // The pixels start at byte 26, after the 14-byte file header and the 12-byte core header. Two
    // padded rows of 8 bytes make 42 bytes in all. 0x80 fills the pixel bytes.
    core.resize(42, 0x80);
    cases.push_back({"bmp core header", "BMP", core, true, 2, 2});

    auto pngWith = [&](size_t at, uint32_t v) {
        Bytes b = png;
        put32be(b, at, v);
        return b;
    };
    cases.push_back({"png as written", "PNG", png, true, 4, 3});
    // In a PNG, the 8-byte signature is followed by the IHDR length and type, so the width is at
    // byte 16, the height at byte 20 and the colour type at byte 25.
    cases.push_back({"png width 0", "PNG", pngWith(16, 0), false, 0, 0});
    // 70000 x 70000 is 4.9 billion pixels.
    cases.push_back({"png 70000 x 70000", "PNG", pngWith(16, 70000), false, 0, 0});
    Bytes colourType5 = png;
    colourType5[25] = 5;
    cases.push_back({"png colour type 5", "PNG", colourType5, false, 0, 0});
    // This is a tEXt chunk of length 1 holding 'x', followed by a zero CRC. Placed at byte 8, it
    // comes before IHDR.
    Bytes text = {0, 0, 0, 1, 't', 'E', 'X', 't', 'x', 0, 0, 0, 0};
    cases.push_back({"png chunk before IHDR", "PNG", insertAt(png, 8, text), false, 0, 0});
    // Twenty-four bytes keep the width and height but lose the rest of IHDR.
    cases.push_back({"png cut inside IHDR", "PNG", cut(png, 24), false, 0, 0});

    cases.push_back({"jpeg as written", "JPEG", jpeg, true, 16, 8});
    cases.push_back({"jpeg turned by its EXIF", "JPEG", insertAt(jpeg, 2, exifSegment(6)), true, 8, 16});
    cases.push_back({"jpeg fill bytes before a marker", "JPEG", insertAt(jpeg, 2, {0xFF, 0xFF, 0xFF}), true, 16, 8});
    // The first segment after the start marker has its length at bytes 4 and 5. It ends at 4 +
    // length; for example, a length of 16 ends it at byte 20.
    const size_t afterFirstSegment = 4 + (size_t(jpeg[4]) << 8 | jpeg[5]);
    cases.push_back({"jpeg stray bytes between segments", "JPEG", insertAt(jpeg, afterFirstSegment, {'x', 'y', 'z'}),
                     true, 16, 8});
    cases.push_back({"jpeg a second start of picture", "JPEG", insertAt(jpeg, 2, {0xFF, 0xD8}), false, 0, 0});
    // A segment length cannot be below 2, because the length counts its own two bytes.
    cases.push_back({"jpeg segment length 1", "JPEG", insertAt(jpeg, 2, {0xFF, 0xE3, 0, 1}), false, 0, 0});
    cases.push_back({"jpeg cut before its frame", "JPEG", cut(jpeg, 30), false, 0, 0});

    cases.push_back({"tiff upright, little-endian", "TIFF", tiffWithOrientation(1, false), true, 3, 2});
    cases.push_back({"tiff turned, big-endian", "TIFF", tiffWithOrientation(6, true), true, 2, 3});
    cases.push_back({"tiff mirrored", "TIFF", tiffWithOrientation(2, false), true, 3, 2});
    // Six bytes cut short the TIFF's 8-byte header.
    cases.push_back({"tiff cut in its header", "TIFF", cut(tiffWithOrientation(1, false), 6), false, 0, 0});

    TempDir dir;
    for (const OddHeader& c : cases) {
        SCOPED_TRACE(c.what);
        const ImageFormat* format = findImageFormat(c.type);
        ASSERT_NE(format, nullptr);
        // Every case writes over the same file.
        const std::string path = dir.file("odd");
        writeFile(path, c.bytes);

        // The header-only read, from memory and from the file, says the same.
        PictureHeader fromMemory, fromFile;
        // The header is read twice, once from memory and once from the file descriptor. The two
        // reads must agree on the outcome and on every field.
        const bool headerRead = format->readHeader(ByteSource(c.bytes.data(), c.bytes.size()), &fromMemory);
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(format->readHeader(ByteSource(fd, c.bytes.size()), &fromFile), headerRead);
        close(fd);
        EXPECT_EQ(fromFile.width, fromMemory.width);
        EXPECT_EQ(fromFile.height, fromMemory.height);
        EXPECT_EQ(fromFile.orientation, fromMemory.orientation);

        // A format without checkData counts as passing the check.
        const bool checked = format->checkData == nullptr || format->checkData(c.bytes.data(), c.bytes.size());
        Picture decoded;
        const bool opened = format->decode(c.bytes.data(), c.bytes.size(), decoded.d);
        EXPECT_EQ(opened, c.opens);
        if (opened) {
            // What the decoder made is what the header and the check said.
            EXPECT_TRUE(checked);
            ASSERT_TRUE(headerRead);
            // Orientations 5 to 8 swap the axes, so a turned decode has the header's sizes the
            // other way round.
            const bool turned = fromMemory.orientation >= 5;
            EXPECT_EQ(uint64_t(decoded.d.width), turned ? fromMemory.height : fromMemory.width);
            EXPECT_EQ(uint64_t(decoded.d.height), turned ? fromMemory.width : fromMemory.height);
            EXPECT_EQ(uint64_t(decoded.d.width), c.w);
            EXPECT_EQ(uint64_t(decoded.d.height), c.h);
        }
        // The check must not accept a header that the header parser rejects.
        if (!headerRead && format->checkData) {
            EXPECT_FALSE(checked) << "the check passed a header its parser cannot read";
        }
        if (checked && headerRead && format->checkData) {
            // A header that passes both the check and the parser has to give an acceptable pixel
            // count.
            EXPECT_TRUE(pixelCountAcceptable(fromMemory.width, fromMemory.height));
        }

        // The open path from the file and the thumbnail's size read agree.
        Picture loaded;
        // Opening from the file must agree with decoding from memory.
        EXPECT_EQ(loadImageFile(path.c_str(), c.type, &loaded.d), opened);
        if (opened) {
            EXPECT_EQ(loaded.d.width, decoded.d.width);
            EXPECT_EQ(loaded.d.height, decoded.d.height);
        }
        uint64_t w = 0, h = 0;
        EXPECT_EQ(readPictureSize(path.c_str(), c.type, &w, &h), headerRead);
        if (headerRead) {
            EXPECT_EQ(w, fromMemory.width);
            EXPECT_EQ(h, fromMemory.height);
        }
        // A picture that opens has a thumbnail, not the plain page.
        char type[8] = "";
        std::vector<unsigned char> thumb(kThumbnailBytes);
        // A kThumbnailPicture result must happen exactly when the bytes decode.
        EXPECT_EQ(makeThumbnail(path.c_str(), type, thumb.data()) == kThumbnailPicture, opened);
    }
}
