// Why a file did not open: the alert of every open path (a path given to the
// program, "Load image" through lireImage) keeps its first line and says the
// reason on the next, and the "Read image" dialog's crossed-out preview says
// the same as its tooltip. Each reason is shown with the crafted files of
// tests/data/hostile and with damaged files made here, opened the way the
// program opens them (detection, the worker thread, the loaders).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tiffio.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "callback.h"
#include "dialog_support.h"
#include "file_support.h"
#include "fileselecteur.h"
#include "gui_support.h"
#include "maininterface.h"
#include "openerror.h"

namespace {

const std::string kHostile = std::string(VELMORA_TEST_DATA) + "/hostile/";
const std::string kFirstLine = "Error  reading image file";

const std::string kTooLarge = "The picture is larger than the editor's limit: ";
const std::string kDamaged = "The file is damaged or cut short";

// Each crafted file and the reason it is refused.
struct Reason {
    const char* file;
    std::string sentence;
};
const Reason kHostileReasons[] = {
    {"bmp-100000x100000-uncaught-bad-alloc.bmp",
     kTooLarge + "100000 x 100000 pixels, above 250 million pixels."},
    {"bmp-20000x20000-64-bytes-2.7GiB.bmp", kTooLarge + "20000 x 20000 pixels, above 250 million pixels."},
    {"bmp-2147483647x1-2GiB-then-segv.bmp", kTooLarge + "2147483647 x 1 pixels, above 250 million pixels."},
    {"bmp-46341x46341x32bpp-int-wrap-segv.bmp",
     kTooLarge + "46341 x 46341 pixels, above 250 million pixels."},
    {"bmp-65536x16384x32bpp-zero-alloc-segv.bmp",
     kTooLarge + "65536 x 16384 pixels, above 250 million pixels."},
    {"bmp-colorsused2e9-hang.bmp",
     kDamaged + " in its colour table (2000000000 colours for 8 bits per pixel)."},
    {"bmp-colorsused300-stack-smash.bmp",
     kDamaged + " in its colour table (300 colours for 8 bits per pixel)."},
    {"bmp-depth7-uninitialised-pixels.bmp", kDamaged + " in its header (7 bits per pixel)."},
    {"bmp-rle4-781x63223-129-bytes-fuzz.bmp", kDamaged + " in its pixel data."},
    {"png-100000x100000-uncaught-bad-alloc.png",
     kTooLarge + "100000 x 100000 pixels, above 250 million pixels."},
    {"png-46341x46341-rgba-heap-overflow.png", kTooLarge + "46341 x 46341 pixels, above 250 million pixels."},
    {"png-truncated-leaks-row-array.png", kDamaged + " in its pixel data."},
    {"jpeg-1037x15625-second-frame-1.6KB-1s-fuzz.jpg",
     kDamaged + " after its picture (a second frame follows)."},
    {"jpeg-20000x20000-progressive-3.5GiB.jpg",
     kTooLarge + "20000 x 20000 pixels, above 250 million pixels."},
    {"jpeg-65500x65500-uncaught-bad-alloc.jpg",
     kTooLarge + "65500 x 65500 pixels, above 250 million pixels."},
    // Its header shows the file too short for its frame before the scans are counted.
    {"jpeg-8000x8000-2000-scans-cpu.jpg", kDamaged + " in its picture data (too little of it for the picture)."},
    {"jpeg-8000x8000-3.7KB-progressive-380MB-fuzz.jpg",
     kDamaged + " in its picture data (too little of it for the picture)."},
    {"tiff-46341x46341-uint32-wrap-segv.tif", kTooLarge + "46341 x 46341 pixels, above 250 million pixels."},
    {"tiff-65535x65535-16GiB.tif", kTooLarge + "65535 x 65535 pixels, above 250 million pixels."},
    {"tiff-deflate-15000x15000-bottom-up-1.1GB.tif",
     kDamaged + " in its pixel data (too little of it for the picture)."},
    {"tiff-float-rgba-15000x15000-one-strip-3.6GB.tif",
     kDamaged + " in its pixel data (too little of it for the picture)."},
    {"tiff-g4-4096x65310-200-bytes-2GiB.tif", kTooLarge + "4096 x 65310 pixels, above 250 million pixels."},
    {"tiff-unknown-coding-15000x15000-bottom-up-fuzz.tif",
     "The picture is stored in a way the editor cannot read: TIFF coding 134 (unknown to the editor)."},
};

// A TIFF of 32-bit signed grey samples: valid, but a sample layout the
// editor does not read.
bool writeSignedTiff(const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    const uint32_t w = 4, h = 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    int32_t row[w] = {-5, 0, 1000, 2000000};
    bool ok = true;
    for (uint32_t y = 0; y < h; ++y)
        ok = ok && TIFFWriteScanline(tif, row, y, 0) == 1;
    TIFFClose(tif);
    return ok;
}

// The first `keep` bytes of `from` as `to`.
void writeCut(const std::string& from, const std::string& to, size_t keep) {
    Bytes b = readFile(from);
    b.resize(std::min(keep, b.size()));
    writeFile(to, b);
}

class OpenReasons : public ::testing::Test {
  protected:
    void SetUp() override {
        requireDisplay();
        setenv("HOME", home.path().c_str(), 1);
        forgetDialogFolder();
        ui.reset(new MainInterface(0, nullptr));
    }
    void TearDown() override { ui.reset(); }

    // Opens `path` as a path given to the program does; the alert it showed.
    std::string alertOfOpening(const std::string& path) {
        dlg::AlertWatch alerts;
        EXPECT_FALSE(openImagePath(ui.get(), path.c_str()));
        EXPECT_FALSE(ui->document().hasPicture()) << path;
        return alerts.seen().size() == 1 ? alerts.seen()[0]
                                         : "(" + std::to_string(alerts.seen().size()) + " alerts)";
    }

    dlg::TempDir home;
    std::unique_ptr<MainInterface> ui;
};

} // namespace

TEST_F(OpenReasons, EachCraftedFileSaysWhyItIsRefused) {
    for (const Reason& r : kHostileReasons)
        EXPECT_EQ(alertOfOpening(kHostile + r.file), kFirstLine + "\n" + r.sentence) << r.file;
}

TEST_F(OpenReasons, DamagedMissingAndForeignFilesSayWhy) {
    // Good files of each format to cut short or spoil.
    for (const char* type : {"PNG", "JPEG", "BMP", "TIFF"})
        ASSERT_TRUE(dlg::writePicture(home.file(std::string("good.") + type), 120, 90, type));
    const size_t pngSize = readFile(home.file("good.PNG")).size();
    writeCut(home.file("good.PNG"), home.file("cut.png"), pngSize / 2);
    writeCut(home.file("good.JPEG"), home.file("cut.jpg"), readFile(home.file("good.JPEG")).size() - 200);
    writeCut(home.file("good.BMP"), home.file("cut.bmp"), 54 + 90 * 360 / 2);
    writeCut(home.file("good.TIFF"), home.file("cut.tif"), 2000);
    // A changed byte in the compressed pixels breaks their checksum.
    Bytes spoilt = readFile(home.file("good.PNG"));
    spoilt[pngSize - 40] ^= 0x55;
    writeFile(home.file("spoilt.png"), spoilt);
    ASSERT_TRUE(writeSignedTiff(home.file("signed.tif")));
    dlg::writeGif(home.file("q.gif"));
    home.text("words.txt", "just some words, not a picture at all, long enough to be recognised as none.");
    home.text("empty.png", "");
    home.mkdir("folder.png");
    ASSERT_EQ(mkfifo(home.file("pipe.png").c_str(), 0600), 0);

    const Reason cases[] = {
        {"absent.png", "The file cannot be read: it does not exist."},
        {"folder.png", "The file cannot be read: it is a folder."},
        {"pipe.png", "The file cannot be read: it is not a regular file."},
        {"empty.png", kDamaged + " (it is empty)."},
        {"words.txt", "It is not a picture the editor reads (PNG, JPEG, TIFF or BMP)."},
        {"q.gif", "It is a GIF picture, which the editor does not read (it reads PNG, JPEG, TIFF and BMP)."},
        {"cut.png", kDamaged + " in its pixel data."},
        {"spoilt.png", kDamaged + " in its pixel data."},
        {"cut.jpg", kDamaged + " before its end marker."},
        {"cut.bmp", kDamaged + " in its pixel data."},
        {"cut.tif", kDamaged + " in its header."}, // the directory comes after the pixels
        {"signed.tif", "The picture is stored in a way the editor cannot read: a TIFF sample layout of 1 "
                       "sample of 32 bits with a sign."},
    };
    for (const Reason& r : cases)
        EXPECT_EQ(alertOfOpening(home.file(r.file)), kFirstLine + "\n" + r.sentence) << r.file;

    // A name longer than any path says so rather than naming another file.
    EXPECT_EQ(alertOfOpening("/" + std::string(5000, 'x') + ".png"),
              kFirstLine + "\nThe file cannot be read: its name is too long.");
}

TEST_F(OpenReasons, LireImageGivesTheSameAlertWithTheReason) {
    dlg::AlertWatch alerts;
    for (const char* file :
         {"tiff-unknown-coding-15000x15000-bottom-up-fuzz.tif", "png-truncated-leaks-row-array.png"}) {
        std::string path = kHostile + file;
        ui->lireImage(&path[0]);
    }
    std::string missing = home.file("absent.jpg");
    ui->lireImage(&missing[0]);
    const std::vector<std::string> expected = {
        "Error  reading image file\nThe picture is stored in a way the editor cannot read: TIFF coding "
        "134 "
        "(unknown to the editor).",
        kFirstLine + "\n" + kDamaged + " in its pixel data.",
        "Error  reading image file\nThe file cannot be read: it does not exist.",
    };
    EXPECT_EQ(alerts.seen(), expected);
    EXPECT_FALSE(ui->document().hasPicture());

    // A file that opens leaves no reason behind for the next alert.
    ASSERT_TRUE(dlg::writePicture(home.file("fine.png"), 20, 10, "PNG"));
    std::string fine = home.file("fine.png");
    ui->lireImage(&fine[0]);
    EXPECT_TRUE(ui->document().hasPicture());
    EXPECT_EQ(lastOpenErrorCode(), OpenError::NoError);
    EXPECT_STREQ(lastOpenError(), "");
}

TEST_F(OpenReasons, ReadImagePreviewShowsTheReasonAsItsTooltip) {
    // Sorted listing: 0 a_fine.png, 1 b_cut.png, 2 c_huge.png, 3 d.gif
    ASSERT_TRUE(dlg::writePicture(home.file("a_fine.png"), 60, 40, "PNG"));
    writeCut(home.file("a_fine.png"), home.file("b_cut.png"), readFile(home.file("a_fine.png")).size() / 2);
    writeFile(home.file("c_huge.png"), readFile(kHostile + "png-100000x100000-uncaught-bad-alloc.png"));
    dlg::writeGif(home.file("d.gif"));

    InputFilenameSelecteur d;
    d.dialogWindow->show();
    pump();
    FileBrowseur* b = d.fileBrowseur;
    const auto clickCell = [&](int index) {
        const int per = b->getRowsPerColumn();
        dlg::click(b->window(), b->x() + 200 * (index / per) + 60, b->y() + 40 * (index % per) + 20);
    };
    const auto tooltip = [&] { return std::string(d.preview->tooltip() ? d.preview->tooltip() : ""); };
    const struct {
        int index;
        std::string tip;
    } cases[] = {
        {1, kDamaged + " in its pixel data."},
        {0, ""},
        {2, kTooLarge + "100000 x 100000 pixels, above 250 million pixels."},
        {3, "It is a GIF picture, which the editor does not read (it reads PNG, JPEG, TIFF and BMP)."},
        {0, ""},
    };
    for (const auto& c : cases) {
        clickCell(c.index);
        EXPECT_EQ(tooltip(), c.tip) << c.index;
        EXPECT_EQ(d.boutonOK->active() != 0, c.tip.empty()) << c.index;
    }
    d.dialogWindow->hide();
}

// Too little memory: the picture's buffer cannot be had. The sanitizers'
// allocator is told, in a second run of this test program, to refuse any
// allocation above 64 MB instead of ending the program; a 5000 x 4000 PNG
// then needs 80 MB for its pixels.
TEST_F(OpenReasons, TooLittleMemorySaysSo) {
    if (const char* picture = std::getenv("VELMORA_OOM_PICTURE")) {
        EXPECT_EQ(alertOfOpening(picture), kFirstLine + "\nThere is not enough memory to open the picture.");
        return;
    }
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs the sanitizers' allocator (the scripts/test.sh build)";
#else
    const int w = 5000, h = 4000;
    std::vector<unsigned char> px(size_t(w) * h * 4, 200);
    ImageData img{w, h, px.data()};
    ASSERT_EQ(savingPNG(home.file("big.png").c_str(), &img), 1);
    px = std::vector<unsigned char>();
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options =
        std::string(asan ? asan : "") + ":allocator_may_return_null=1:max_allocation_size_mb=64";
    const std::string cmd = "VELMORA_OOM_PICTURE='" + home.file("big.png") + "' ASAN_OPTIONS='" + options +
                            "' '" + self +
                            "' --gtest_filter=OpenReasons.TooLittleMemorySaysSo >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
#endif
}
