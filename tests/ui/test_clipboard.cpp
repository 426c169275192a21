// Copy and paste under a real X server, with xclip as the other program and
// ImageMagick as the independent encoder and decoder; fake owners on a
// second display connection for owners that stall or never answer.
#include "clipboard.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "callback.h"
#include "clipboard_support.h"
#include "clipboardcodec.h"
#include "dialog_support.h"
#include "file_support.h"
#include "fileselecteur.h"
#include "maininterface.h"
#include "x11clipboard.h"
#include "xvfb_support.h"

extern char** environ;

namespace {

using Bytes = std::vector<unsigned char>;
const char* const kConvert = "/usr/bin/convert";

double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A picture with a pattern that shows any swap of rows, columns or channels;
// alpha is not 255, since neither side of the clipboard carries it.
struct Picture {
    Bytes px;
    ImageData data;
    Picture(int w, int h, int seed = 0) : px(size_t(w) * h * 4) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char* p = &px[(size_t(y) * w + x) * 4];
                p[0] = (unsigned char)(x * 37 + y * 11 + 1 + seed);
                p[1] = (unsigned char)(y * 53 + x * 3 + 7);
                p[2] = (unsigned char)((x + 1) * (y + 2) * 13 + (x >> 8));
                p[3] = (unsigned char)(x * 5 + y);
            }
        data = ImageData{w, h, px.data()};
    }
    Bytes rgb() const {
        Bytes out;
        out.reserve(px.size() / 4 * 3);
        for (size_t k = 0; k < px.size(); k += 4)
            out.insert(out.end(), &px[k], &px[k] + 3);
        return out;
    }
};

// The RGB bytes of an RGBA buffer, and whether every alpha is 255.
Bytes rgbOf(const ImageData& image, bool* opaque = nullptr) {
    Bytes out;
    const size_t n = size_t(image.width) * image.height;
    out.reserve(n * 3);
    bool allOpaque = true;
    for (size_t k = 0; k < n; ++k) {
        out.insert(out.end(), image.pixels + 4 * k, image.pixels + 4 * k + 3);
        allOpaque = allOpaque && image.pixels[4 * k + 3] == 255;
    }
    if (opaque)
        *opaque = allOpaque;
    return out;
}

// Runs the event loop until `done` or `limit` seconds have passed.
bool pumpUntil(const std::function<bool()>& done, double limit = 60) {
    const double end = seconds() + limit;
    while (!done()) {
        if (seconds() > end)
            return false;
        Fl::wait(0.01);
    }
    return true;
}

// Starts a program with standard input and output redirected to files
// (empty name: /dev/null).
pid_t spawn(const std::vector<std::string>& args, const std::string& in, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a program to its end while our event loop keeps serving the clipboard.
int runPumping(const std::vector<std::string>& args, const std::string& in, const std::string& out) {
    const pid_t pid = spawn(args, in, out);
    if (pid < 0)
        return -1;
    int status = 0;
    pumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 120);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Atom clipboardAtom() {
    return XInternAtom(fl_display, "CLIPBOARD", False);
}

// xclip holding the clipboard with a file's contents as `type`, in the
// foreground so that the test can end it.
class XclipOwner {
  public:
    XclipOwner(const std::string& file, const std::string& type) {
        const Window before = XGetSelectionOwner(fl_display, clipboardAtom());
        std::vector<std::string> args{"xclip", "-quiet", "-selection", "clipboard", "-i"};
        if (!type.empty())
            args.insert(args.end(), {"-t", type});
        pid = spawn(args, file, "");
        ready = pid > 0 && pumpUntil(
                               [&] {
                                   const Window now = XGetSelectionOwner(fl_display, clipboardAtom());
                                   return now != None && now != before;
                               },
                               20);
        if (ready)
            window = XGetSelectionOwner(fl_display, clipboardAtom());
    }
    ~XclipOwner() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        // The server drops a departed client's selection only when it gets
        // to its disconnection, which may come after the process has ended.
        // Until then the clipboard still names the old window, and the next
        // xclip, whose window may well get the same id, would not be seen
        // taking over.
        if (window != None)
            pumpUntil([&] { return XGetSelectionOwner(fl_display, clipboardAtom()) != window; }, 10);
    }
    bool ready = false;

  private:
    pid_t pid = -1;
    Window window = None;
};

std::string tempPath(const char* tag) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/velmora-cliptest-" + std::to_string(getpid()) + "-" +
           tag;
}

// ImageMagick's decoding of a PNG or BMP file as raw RGB bytes.
Bytes decodeWithImageMagick(const std::string& file, int* w = nullptr, int* h = nullptr) {
    const std::string raw = file + ".rgb";
    const std::string cmd = std::string(kConvert) + " " + file + " -depth 8 rgb:" + raw + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return {};
    if (w && h) {
        const std::string id =
            std::string("/usr/bin/identify -format '%w %h' ") + file + " > " + raw + ".size";
        if (std::system(id.c_str()) == 0)
            std::ifstream(raw + ".size") >> *w >> *h;
        std::remove((raw + ".size").c_str());
    }
    Bytes out = readFile(raw);
    std::remove(raw.c_str());
    return out;
}

// ImageMagick's encoding of raw RGB bytes ("png:" or "bmp3:" with 24 bits).
void encodeWithImageMagick(const Picture& p, const std::string& format, const std::string& file) {
    const std::string raw = file + ".rgb";
    writeFile(raw, p.rgb());
    const std::string cmd = std::string(kConvert) + " -size " + std::to_string(p.data.width) + "x" +
                            std::to_string(p.data.height) + " -depth 8 rgb:" + raw + " -type TrueColor " +
                            format + file + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::remove(raw.c_str());
}

class ClipboardTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server";
        fl_open_display();
        ui.reset(new MainInterface(0, nullptr));
    }
    void TearDown() override {
        for (const std::string& f : files)
            std::remove(f.c_str());
    }
    std::string file(const char* tag) {
        files.push_back(tempPath(tag));
        return files.back();
    }
    // Reads the clipboard with xclip as `type`, while our loop serves it.
    Bytes xclipRead(const std::string& type) {
        const std::string out = file(("read." + type.substr(type.find('/') + 1)).c_str());
        EXPECT_EQ(runPumping({"xclip", "-selection", "clipboard", "-t", type, "-o"}, "", out), 0);
        return readFile(out);
    }
    // Pastes, and returns what the command printed on standard output.
    std::string paste() {
        testing::internal::CaptureStdout();
        collerImageCB(nullptr, ui.get());
        return testing::internal::GetCapturedStdout();
    }
    void installDocument(const Picture& base, const Picture& working) {
        ui->setMainImage(base.data);
        ui->scrollImage->setData(working.data);
    }
    // The document has not changed since installDocument(p, p).
    void expectUnchanged(const Picture& p) {
        EXPECT_EQ(rgbOf(*ui->getMainImage()), p.rgb());
        EXPECT_EQ(rgbOf(*ui->scrollImage->getData()), p.rgb());
    }
    std::unique_ptr<MainInterface> ui;
    std::vector<std::string> files;
};

} // namespace

// A 24-megapixel working image, read back by xclip as PNG and as BMP.
TEST_F(ClipboardTest, CopiesALargeWorkingImageAsPngAndBmp) {
    Picture base(6000, 4000, 1), working(6000, 4000);
    installDocument(base, working); // the working image holds an adjustment not yet accepted
    copierImageCB(nullptr, ui.get());

    const Bytes targets = xclipRead("TARGETS");
    const std::string names(targets.begin(), targets.end());
    EXPECT_NE(names.find("image/png"), std::string::npos);
    EXPECT_NE(names.find("image/bmp"), std::string::npos);

    const Bytes expected = working.rgb();
    for (const char* type : {"image/png", "image/bmp"}) {
        SCOPED_TRACE(type);
        const std::string path = file("copied");
        writeFile(path, xclipRead(type));
        int w = 0, h = 0;
        const Bytes decoded = decodeWithImageMagick(path, &w, &h);
        EXPECT_EQ(w, 6000);
        EXPECT_EQ(h, 4000);
        EXPECT_TRUE(decoded == expected) << "pixels differ";
    }
}

// BMP rows are padded to 4 bytes: width 1 has rows of 4 bytes, width 4 of 12.
TEST_F(ClipboardTest, CopiesSmallImagesWithPaddedBmpRows) {
    struct Case {
        int w, h, stride;
    } cases[] = {{1, 3, 4}, {4, 2, 12}, {5, 3, 16}, {7, 1, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        Picture p(c.w, c.h);
        installDocument(p, p);
        copierImageCB(nullptr, ui.get());
        const Bytes bmp = xclipRead("image/bmp");
        ASSERT_EQ(bmp.size(), 54u + size_t(c.stride) * c.h);
        // The first stored row is the picture's bottom row, blue first.
        const unsigned char* bottom = &p.px[size_t(c.h - 1) * c.w * 4];
        EXPECT_EQ(bmp[54], bottom[2]);
        EXPECT_EQ(bmp[55], bottom[1]);
        EXPECT_EQ(bmp[56], bottom[0]);
        const std::string path = file("small.bmp");
        writeFile(path, bmp);
        EXPECT_EQ(decodeWithImageMagick(path), p.rgb());
        const std::string pngPath = file("small.png");
        writeFile(pngPath, xclipRead("image/png"));
        EXPECT_EQ(decodeWithImageMagick(pngPath), p.rgb());
    }
}

// Nothing loaded: the canvas's placeholder picture is what gets copied.
TEST_F(ClipboardTest, CopyWithNoImageCopiesThePlaceholder) {
    const ImageData* shown = ui->scrollImage->getData();
    ASSERT_NE(shown->pixels, nullptr);
    copierImageCB(nullptr, ui.get());
    const std::string path = file("placeholder.png");
    writeFile(path, xclipRead("image/png"));
    int w = 0, h = 0;
    const Bytes decoded = decodeWithImageMagick(path, &w, &h);
    EXPECT_EQ(w, shown->width);
    EXPECT_EQ(h, shown->height);
    EXPECT_EQ(decoded, rgbOf(*shown));
}

// A 24-megapixel PNG from another program becomes both images, alpha 255.
TEST_F(ClipboardTest, PastesALargePngFromAnotherProgram) {
    Picture old(64, 48, 3);
    installDocument(old, old);
    Picture p(6000, 4000);
    const std::string png = file("large.png");
    encodeWithImageMagick(p, "png24:", png);
    XclipOwner owner(png, "image/png");
    ASSERT_TRUE(owner.ready);

    const double start = seconds();
    EXPECT_EQ(paste(), "largeur = 6000  hauteur = 4000 \n");
    RecordProperty("paste_24mp_png_seconds", std::to_string(seconds() - start));

    bool opaqueBase = false, opaqueWorking = false;
    const Bytes expected = p.rgb();
    EXPECT_TRUE(rgbOf(*ui->getMainImage(), &opaqueBase) == expected);
    EXPECT_TRUE(rgbOf(*ui->scrollImage->getData(), &opaqueWorking) == expected);
    EXPECT_TRUE(opaqueBase);
    EXPECT_TRUE(opaqueWorking);
}

// Small 24-bit BMPs, including the row paddings of widths 1 and 4.
TEST_F(ClipboardTest, PastesSmallBmpsFromAnotherProgram) {
    for (auto [w, h] : {std::pair{1, 3}, {4, 2}, {5, 5}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        ui->setModified(false); // the previous paste counts as saved: no question
        Picture p(w, h);
        const std::string bmp = file("small-in.bmp");
        encodeWithImageMagick(p, "bmp3:", bmp);
        XclipOwner owner(bmp, "image/bmp");
        ASSERT_TRUE(owner.ready);
        EXPECT_EQ(paste(), "largeur = " + std::to_string(w) + "  hauteur = " + std::to_string(h) + " \n");
        bool opaque = false;
        EXPECT_EQ(rgbOf(*ui->scrollImage->getData(), &opaque), p.rgb());
        EXPECT_TRUE(opaque);
        EXPECT_EQ(rgbOf(*ui->getMainImage()), p.rgb());
    }
}

// Text, a broken picture or no owner at all: nothing changes, nothing is
// printed, and the status line says why.
TEST_F(ClipboardTest, PastingNoPictureChangesNothing) {
    Picture p(40, 30);
    installDocument(p, p);
    const std::string text = file("text.txt");
    writeFile(text, Bytes{'h', 'e', 'l', 'l', 'o'});
    Picture big(300, 200);
    const std::string whole = file("whole.png");
    encodeWithImageMagick(big, "png24:", whole);
    Bytes half = readFile(whole);
    half.resize(half.size() / 2);
    const std::string truncated = file("truncated.png");
    writeFile(truncated, half);
    const std::string garbage = file("garbage.bmp");
    writeFile(garbage, Bytes(4000, 'B'));

    const char* const none = "Paste: the clipboard holds no picture";
    const char* const unreadable = "Paste: the picture on the clipboard is damaged or too large to read";
    struct Case {
        const char* what;
        std::string file, type;
        const char* says;
    } cases[] = {
        {"text only", text, "", none},
        {"truncated PNG", truncated, "image/png", unreadable},
        {"BMP that is not one", garbage, "image/bmp", unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XclipOwner owner(c.file, c.type);
        ASSERT_TRUE(owner.ready);
        ui->statusLine->value("");
        EXPECT_EQ(paste(), "");
        expectUnchanged(p);
        EXPECT_STREQ(ui->statusLine->value(), c.says);
    }
    // The last xclip has gone: the clipboard has no owner.
    ASSERT_EQ(XGetSelectionOwner(fl_display, clipboardAtom()), static_cast<Window>(None));
    ui->statusLine->value("");
    EXPECT_EQ(paste(), "");
    expectUnchanged(p);
    EXPECT_STREQ(ui->statusLine->value(), "Paste: the clipboard holds no picture");
}

// JPEG (as web browsers offer a picture) and TIFF from another program,
// decoded as ImageMagick decodes the same bytes; a JPEG offered as TIFF is
// refused.
TEST_F(ClipboardTest, PastesJpegAndTiffFromAnotherProgram) {
    Picture p(64, 40);
    for (int i = 0; i < 64 * 40 * 4; ++i)
        p.px[i] = static_cast<unsigned char>(i * 7 / 5);
    struct Case {
        const char* name;
        const char* format;
        const char* type;
        bool pasted;
    } cases[] = {
        {"offered.jpg", "jpg:", "image/jpeg", true},
        {"offered.tif", "tiff:", "image/tiff", true},
        {"mislabelled.jpg", "jpg:", "image/tiff", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui->setModified(false); // the previous paste counts as saved: no question
        const std::string path = file(c.name);
        encodeWithImageMagick(p, c.format, path);
        const std::string ppm = path + ".ppm";
        ASSERT_EQ(std::system((std::string(kConvert) + " " + path + " -depth 8 rgb:" + ppm).c_str()), 0);
        const Bytes expected = readFile(ppm);
        XclipOwner owner(path, c.type);
        ASSERT_TRUE(owner.ready);
        EXPECT_EQ(paste(), c.pasted ? "largeur = 64  hauteur = 40 \n" : "");
        if (!c.pasted)
            continue;
        const Bytes got = rgbOf(*ui->scrollImage->getData());
        ASSERT_EQ(got.size(), expected.size());
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(int(got[i]) - int(expected[i])));
        EXPECT_LE(worst, 1);
    }
}

namespace {

// One of the test owners, served from our own event loop.
class ServedOwner {
  public:
    ServedOwner(clipx::Owner::Mode mode, clipx::Bytes data = {}) : owner(nullptr, mode, std::move(data)) {
        Fl::add_timeout(0.005, serve, this);
    }
    ~ServedOwner() { Fl::remove_timeout(serve, this); }
    clipx::Owner owner;

  private:
    static void serve(void* data) {
        static_cast<ServedOwner*>(data)->owner.pump();
        Fl::repeat_timeout(0.005, serve, data);
    }
};

} // namespace

// Owners that never answer, stall in a large transfer or send a byte every
// two seconds: the paste gives up after five seconds of too little data.
TEST_F(ClipboardTest, SlowOwnersAreGivenUp) {
    Picture p(40, 30);
    installDocument(p, p);
    struct Case {
        const char* what;
        clipx::Owner::Mode mode;
        int requests;
    } cases[] = {
        {"silent owner", clipx::Owner::Silent, 1},
        {"owner stalling in INCR", clipx::Owner::StallsInIncr, 2},
        {"owner sending a byte every two seconds", clipx::Owner::Trickles, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServedOwner served(c.mode);
        ASSERT_TRUE(served.owner.ready());
        const double start = seconds();
        EXPECT_EQ(paste(), "");
        const double took = seconds() - start;
        RecordProperty(std::string(c.what) + " seconds", std::to_string(took));
        EXPECT_LT(took, 15);
        expectUnchanged(p);
        EXPECT_EQ(served.owner.requests, c.requests); // TARGETS, then the picture
        if (c.mode == clipx::Owner::Trickles) {
            EXPECT_GE(took, 4.5); // it was sending, just too slowly
            EXPECT_GE(served.owner.sent, 2u);
        }
    }
}

// A large picture sent in many small pieces as fast as asked is pasted whole.
TEST_F(ClipboardTest, PastesAPictureSentInManyPieces) {
    Picture old(10, 10, 3);
    installDocument(old, old);
    Picture p(1600, 1200);
    const std::string png = file("pieces.png");
    encodeWithImageMagick(p, "png24:", png);
    const Bytes bytes = readFile(png);
    ASSERT_GT(bytes.size(), 4u * (64 << 10)) << "the picture should need several pieces";
    ServedOwner served(clipx::Owner::Streams, bytes);
    ASSERT_TRUE(served.owner.ready());
    EXPECT_EQ(paste(), "largeur = 1600  hauteur = 1200 \n");
    EXPECT_EQ(served.owner.sent, bytes.size());
    EXPECT_TRUE(rgbOf(*ui->scrollImage->getData()) == p.rgb());
}

// An owner that keeps sending plenty but never ends is stopped at the
// deadline; one whose data outgrows the limit is stopped there.
TEST_F(ClipboardTest, FetchEndsAtTheDeadlineAndTheSizeLimit) {
    ServedOwner served(clipx::Owner::Floods);
    ASSERT_TRUE(served.owner.ready());
    Bytes out;
    double start = seconds();
    EXPECT_FALSE(clipboardFetch("image/png", out, {1.0, 64 << 10, clipboardClock() + 2.5, size_t(1) << 30}));
    const double took = seconds() - start;
    EXPECT_GE(took, 2.4);
    EXPECT_LT(took, 6);
    EXPECT_GT(served.owner.sent, size_t(1) << 20);

    start = seconds();
    EXPECT_FALSE(clipboardFetch("image/png", out, {5.0, 64 << 10, clipboardClock() + 30, 300 << 10}));
    EXPECT_LT(seconds() - start, 5);
    EXPECT_LE(out.size(), size_t(300) << 10);
}

// A paste makes a new picture without a file: the old file's names and
// format are forgotten (so "Save" asks for a name instead of overwriting
// that file), the title says so, and the document counts as unsaved. It is
// fitted to the view as an opened picture is.
TEST_F(ClipboardTest, APasteIsANewPictureWithoutAFile) {
    Picture p(200, 100);
    installDocument(p, p);
    char name[] = "holiday.png", dir[] = "/photos/", full[] = "/photos/holiday.png", type[] = "PNG";
    ui->setFilename(name);
    ui->setDirectory(dir);
    ui->setCompleteFilename(full);
    ui->setTypeImage(type);
    ui->setSavingType(2);
    ui->setLoaded(true);
    ui->setModified(false);
    ui->mainWindow->label("Velmora: holiday.png");
    ui->scrollImage->setZoom(0.5);

    Picture pasted(30, 20);
    const std::string bmp = file("doc.bmp");
    encodeWithImageMagick(pasted, "bmp3:", bmp);
    XclipOwner owner(bmp, "image/bmp");
    ASSERT_TRUE(owner.ready);
    EXPECT_EQ(paste(), "largeur = 30  hauteur = 20 \n");

    EXPECT_EQ(ui->getFilename(), nullptr);
    EXPECT_EQ(ui->getDirectory(), nullptr);
    EXPECT_EQ(ui->getFilenameComplet(), nullptr);
    EXPECT_STREQ(ui->getTypeImage(), "ANY");
    EXPECT_EQ(ui->getSavingType(), -1);
    EXPECT_TRUE(ui->getLoaded());
    EXPECT_TRUE(ui->getModified());
    EXPECT_STREQ(ui->mainWindow->label(), "Velmora: *Untitled");
    const double pastedZoom = ui->scrollImage->getZoomFacteur();
    ui->scrollImage->autoZoom();
    EXPECT_EQ(pastedZoom, ui->scrollImage->getZoomFacteur());
    EXPECT_GT(pastedZoom, 10);
    EXPECT_EQ(std::string(ui->statusLine->value()).rfind("Width: 30 pixels Height: 20 pixels zoom: ", 0), 0u);
    // Base and working image are both the pasted picture, in buffers of their own.
    EXPECT_EQ(rgbOf(*ui->getMainImage()), pasted.rgb());
    EXPECT_NE(ui->getMainImage()->pixels, ui->scrollImage->getData()->pixels);
    EXPECT_EQ(rgbOf(*ui->scrollImage->getData()), pasted.rgb());

    // "Save" asks for a name, as "Save as" does.
    bool dialogShown = false;
    dlg::Script save({[&] {
        if (OutputFilenameSelecteur* d = dlg::modalDialog<OutputFilenameSelecteur>()) {
            dialogShown = true;
            dlg::click(d->boutonCancel);
        }
    }});
    sauverCb(nullptr, ui.get());
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(ui->getModified());
}

// A pasted picture is work in no file: quitting asks, and a paste over it
// asks the same question, where "Cancel" keeps it.
TEST_F(ClipboardTest, UnsavedWorkIsNeitherPastedOverNorQuitWithoutAQuestion) {
    Picture first(30, 20, 1), second(12, 8, 2);
    const std::string a = file("a.bmp"), b = file("b.bmp");
    encodeWithImageMagick(first, "bmp3:", a);
    encodeWithImageMagick(second, "bmp3:", b);
    {
        XclipOwner owner(a, "image/bmp");
        ASSERT_TRUE(owner.ready);
        EXPECT_EQ(paste(), "largeur = 30  hauteur = 20 \n"); // nothing to lose yet: no question
    }
    ui->mainWindow->show();
    {
        dlg::AnswerWhenAsked no("Cancel");
        quitterCb(nullptr, ui.get());
        EXPECT_EQ(no.asked(), "Save changes to Untitled before closing?");
        EXPECT_TRUE(ui->mainWindow->shown());
    }

    XclipOwner owner(b, "image/bmp");
    ASSERT_TRUE(owner.ready);
    {
        dlg::AnswerWhenAsked no("Cancel");
        EXPECT_EQ(paste(), "");
        EXPECT_EQ(no.asked(), "Save changes to Untitled before pasting another picture?");
        EXPECT_EQ(rgbOf(*ui->scrollImage->getData()), first.rgb());
        EXPECT_EQ(rgbOf(*ui->getMainImage()), first.rgb());
    }
    {
        dlg::AnswerWhenAsked yes("Don't save");
        EXPECT_EQ(paste(), "largeur = 12  hauteur = 8 \n");
        EXPECT_TRUE(yes.answered());
        EXPECT_EQ(rgbOf(*ui->scrollImage->getData()), second.rgb());
    }
}

// Our own copy pasted back: the picture as it was when copied, its
// transparency included, even after the canvas has changed since.
TEST_F(ClipboardTest, PastesItsOwnCopy) {
    Picture p(33, 17), later(10, 10, 9);
    installDocument(p, p);
    copierImageCB(nullptr, ui.get());
    installDocument(later, later);
    EXPECT_EQ(paste(), "largeur = 33  hauteur = 17 \n");
    const ImageData* got = ui->scrollImage->getData();
    EXPECT_EQ(Bytes(got->pixels, got->pixels + got->width * got->height * 4), p.px);
    EXPECT_TRUE(ui->document().hasTransparency());
}

// A picture with transparent parts is offered as a PNG with its alpha, as
// ImageMagick reads it (the BMP holds its colours); a PNG with alpha from
// another program is pasted with it.
TEST_F(ClipboardTest, TransparencyGoesThroughTheClipboard) {
    Picture p(21, 13);
    installDocument(p, p);
    copierImageCB(nullptr, ui.get());
    const std::string png = file("alpha.png");
    writeFile(png, xclipRead("image/png"));
    const std::string raw = png + ".rgba";
    ASSERT_EQ(std::system((std::string(kConvert) + " " + png + " -depth 8 rgba:" + raw).c_str()), 0);
    EXPECT_EQ(readFile(raw), p.px);
    std::remove(raw.c_str());
    const std::string bmp = file("alpha.bmp");
    writeFile(bmp, xclipRead("image/bmp"));
    EXPECT_EQ(decodeWithImageMagick(bmp), p.rgb());

    Picture other(19, 11, 5);
    const std::string made = file("other.png");
    writeFile(made + ".rgba", other.px);
    ASSERT_EQ(std::system((std::string(kConvert) + " -size 19x11 -depth 8 rgba:" + made + ".rgba png32:" + made)
                              .c_str()),
              0);
    std::remove((made + ".rgba").c_str());
    XclipOwner owner(made, "image/png");
    ASSERT_TRUE(owner.ready);
    EXPECT_EQ(paste(), "largeur = 19  hauteur = 11 \n");
    const ImageData* got = ui->scrollImage->getData();
    EXPECT_EQ(Bytes(got->pixels, got->pixels + got->width * got->height * 4), other.px);
    EXPECT_TRUE(ui->document().hasTransparency());
}

// Another program taking the clipboard ends our offer; a paste then reads
// the other program's picture.
TEST_F(ClipboardTest, LosingTheClipboardDropsOurOffer) {
    Picture p(20, 10);
    installDocument(p, p);
    copierImageCB(nullptr, ui.get());
    ASSERT_NE(clipboardCurrentOffer(), nullptr);
    Picture other(8, 6, 5);
    const std::string bmp = file("other.bmp");
    encodeWithImageMagick(other, "bmp3:", bmp);
    XclipOwner owner(bmp, "image/bmp");
    ASSERT_TRUE(owner.ready);
    EXPECT_TRUE(pumpUntil([] { return clipboardCurrentOffer() == nullptr; }, 10));
    EXPECT_EQ(paste(), "largeur = 8  hauteur = 6 \n");
    EXPECT_EQ(rgbOf(*ui->scrollImage->getData()), other.rgb());
}

// Text copied from one of our own text fields takes the clipboard from our
// picture (the X server sends no notice for that): a paste then finds text
// and changes nothing.
TEST_F(ClipboardTest, OurOwnTextCopyReplacesOurPicture) {
    Picture p(20, 10);
    installDocument(p, p);
    copierImageCB(nullptr, ui.get());
    ASSERT_NE(clipboardCurrentOffer(), nullptr);
    // The toolkit stamps a copy with the time of the event being handled,
    // the key press that asked for it, which is always later than the
    // picture's offer. Called here outside any event, it would use the time
    // of the last event an earlier test handled: older than the offer, so
    // the server would ignore the copy. Stamp it as a key press now would.
    fl_event_time = CurrentTime;
    Fl::copy("some text", 9, 1);
    EXPECT_EQ(clipboardCurrentOffer(), nullptr);
    EXPECT_EQ(paste(), "");
    expectUnchanged(p);
    const Bytes text = xclipRead("UTF8_STRING");
    EXPECT_EQ(std::string(text.begin(), text.end()), "some text");
}

namespace {

// Runs a shell command and returns its standard output.
std::string capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

} // namespace

// The real program through its "Edition" menu: a picture pasted from xclip,
// then copied again and read back by xclip as PNG.
TEST_F(ClipboardTest, EndToEndPasteAndCopyThroughTheMenu) {
    // The program, xclip and xdotool get a screen of their own: moving the
    // pointer on the shared one would reach other tests' windows.
    testx::Xvfb screen(1280, 1024);
    ASSERT_TRUE(screen.ready());
    const std::string sharedDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", screen.display().c_str(), 1);
    struct RestoreDisplay {
        std::string value;
        ~RestoreDisplay() { setenv("DISPLAY", value.c_str(), 1); }
    } restore{sharedDisplay};
    Picture p(120, 80);
    const std::string bmp = file("e2e.bmp");
    encodeWithImageMagick(p, "bmp3:", bmp);
    const std::string out = file("e2e.out");
    // xclip owns the private screen's clipboard once it offers the picture.
    const pid_t xclip = spawn({"xclip", "-quiet", "-selection", "clipboard", "-i", "-t", "image/bmp"}, bmp, "");
    ASSERT_GT(xclip, 0);
    struct StopXclip {
        pid_t pid;
        void stop() {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
                pid = -1;
            }
        }
        ~StopXclip() { stop(); }
    } owner{xclip};
    bool offered = false;
    for (int tries = 0; tries < 80 && !offered; ++tries) {
        offered = capture("xclip -selection clipboard -t TARGETS -o 2>/dev/null").find("image/bmp") != std::string::npos;
        if (!offered)
            usleep(100000);
    }
    ASSERT_TRUE(offered);
    const pid_t program = spawn({VELMORA_BINARY}, "", out);
    ASSERT_GT(program, 0);
    const std::string window = capture("xdotool search --sync --onlyvisible --name '^Velmora$' | head -1");
    ASSERT_FALSE(window.empty());
    const std::string id = window.substr(0, window.find('\n'));
    // "Edition" is the menu bar's second title; its entries drop below it.
    auto menu = [&](int entryY) {
        std::system(("xdotool mousemove --window " + id + " 75 13 click 1 sleep 0.5 mousemove --window " +
                     id + " 90 " + std::to_string(entryY) + " click 1")
                        .c_str());
    };
    menu(62); // "Paste image"
    const bool pasted = pumpUntil(
        [&] {
            const Bytes text = readFile(out);
            return std::string(text.begin(), text.end()) == "largeur = 120  hauteur = 80 \n";
        },
        20);
    EXPECT_TRUE(pasted);
    owner.stop();
    menu(41); // "Copy image"
    const std::string png = file("e2e.png");
    bool copied = false;
    for (int tries = 0; tries < 40 && !copied; ++tries) {
        // The program owns the clipboard once the menu command has run.
        copied = std::system(
                     ("xclip -selection clipboard -t image/png -o > " + png + " 2>/dev/null").c_str()) == 0 &&
                 !readFile(png).empty();
        if (!copied)
            usleep(250000);
    }
    kill(program, SIGTERM);
    waitpid(program, nullptr, 0);
    ASSERT_TRUE(copied);
    EXPECT_EQ(decodeWithImageMagick(png), p.rgb());
}
