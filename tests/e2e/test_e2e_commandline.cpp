// The real program started as a terminal or a file manager starts it: with
// a file to open, a file that cannot be read, or a request for its usage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "clipboard_support.h"
#include "e2e_support.h"

using e2e::Session;

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

// The program run without a display, its standard output and error apart.
Outcome runWithoutDisplay(const std::string& args, const dlg::TempDir& dir) {
    const std::string out = dir.file("out"), err = dir.file("err");
    Outcome r{-1, "", ""};
    testx::run("env -u DISPLAY " + std::string(VELMORA_BINARY) + " " + args + " >'" + out + "' 2>'" + err +
                   "'",
               &r.status);
    r.out = testx::run("cat '" + out + "'");
    r.err = testx::run("cat '" + err + "'");
    return r;
}

// The main window's pixels in a screenshot.
std::vector<unsigned char> windowPixels(const Session& s) {
    const Session::Shot shot = s.shot();
    std::vector<unsigned char> px;
    for (int y = 0; y < 600; ++y)
        px.insert(px.end(), shot.at(0, y), shot.at(800, y));
    return px;
}

} // namespace

// --help and --version answer without a display; anything else unknown is a
// usage error (exit status 2, usage on standard error, nothing opened).
TEST(E2eCommandLine, HelpVersionAndUsageErrorsNeedNoDisplay) {
    dlg::TempDir dir;
    struct Case {
        const char* args;
        int status;
        const char* out; // start of standard output
        const char* err; // part of standard error
    } cases[] = {
        {"--help", 0, "Usage: velmora [FILE]\n", ""},
        {"--version", 0, "velmora 1.", ""},
        {"a.png --version", 0, "velmora 1.", ""},
        {"-x", 2, "", "unknown option '-x'\nUsage: velmora [FILE]\n"},
        {"--helpme a.png", 2, "", "unknown option '--helpme'"},
        {"a.png b.png", 2, "", "only one file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = runWithoutDisplay(c.args, dir);
        EXPECT_TRUE(WIFEXITED(r.status));
        EXPECT_EQ(WEXITSTATUS(r.status), c.status);
        EXPECT_EQ(r.out.substr(0, std::strlen(c.out)), c.out);
        if (c.status == 0)
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // A file still needs a display.
    const Outcome r = runWithoutDisplay("a.png", dir);
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_NE(r.err.find("needs a graphical session"), std::string::npos) << r.err;
}

// A file named on the command line (relative to the working folder) opens
// exactly as "Load image" opens it: same title, and the same window to the
// pixel (fitted picture, Coloring panel).
TEST(E2eCommandLine, FileArgumentOpensAsLoadImageDoes) {
    Session loaded;
    e2e::openCoordinatePhoto(loaded);

    Session s;
    ASSERT_TRUE(dlg::writePicture(s.home.file("a_photo.png"), e2e::kCoordW, e2e::kCoordH, "PNG"));
    ASSERT_TRUE(s.start(false, {"a_photo.png"}));
    ASSERT_TRUE(s.waitTitle("Velmora: a_photo.png")) << s.title();
    const std::vector<unsigned char> expected = windowPixels(loaded);
    EXPECT_TRUE(Session::waitUntil([&] { return windowPixels(s) == expected; }, 10));
    s.program().stop();
}

// On a 16-bit screen, whose pixels the canvas cannot write as 32-bit words,
// the picture is drawn the toolkit's way and looks as on a 24-bit screen
// (up to the 16-bit screen's coarser channels, rounded either way).
TEST(E2eCommandLine, PictureShowsTheSameOnA16BitScreen) {
    Session deep, shallow(16);
    for (Session* s : {&deep, &shallow}) {
        ASSERT_TRUE(dlg::writePicture(s->home.file("a_photo.png"), e2e::kCoordW, e2e::kCoordH, "PNG"));
        ASSERT_TRUE(s->start(false, {"a_photo.png"}));
        ASSERT_TRUE(s->waitTitle("Velmora: a_photo.png")) << s->title();
    }
    // The canvas's area of the 800 x 600 window.
    auto canvasMatches = [&](std::string* why) {
        const Session::Shot a = deep.shot(), b = shallow.shot();
        for (int y = 60; y < 500; y += 3)
            for (int x = 0; x < 480; x += 3)
                for (int c = 0; c < 3; ++c)
                    if (std::abs(a.at(x, y)[c] - b.at(x, y)[c]) > 12) {
                        *why = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + e2e::str(a.at(x, y)) +
                               " on 24 bits, " + e2e::str(b.at(x, y)) + " on 16";
                        return false;
                    }
        return true;
    };
    std::string why;
    EXPECT_TRUE(Session::waitUntil([&] { return canvasMatches(&why); }, 10)) << why;
    deep.program().stop();
    shallow.program().stop();
}

// A camera photo stored on its side, named on the command line, opens
// upright; "Save" writes it upright for every other program, with its
// camera data.
TEST(E2eCommandLine, PhotoTakenOnItsSideOpensAndSavesUpright) {
    if (testx::run("command -v exiftool") == "")
        GTEST_SKIP() << "needs exiftool";
    Session s;
    const std::string photo = s.home.file("side.jpg");
    testx::run(
        "convert -size 300x200 xc:white -fill red -draw 'rectangle 0,0 99,59' -quality 95 '" + photo +
        "' && exiftool -q -overwrite_original -n -Orientation=6 '-DateTimeOriginal=2022:01:02 03:04:05' "
        "-Model=SideCam '" +
        photo + "'");
    ASSERT_EQ(testx::run("identify -format '%[orientation]' '" + photo + "'"), "RightTop");
    ASSERT_TRUE(s.start(false, {"side.jpg"}));
    ASSERT_TRUE(s.waitTitle("Velmora: side.jpg")) << s.title();
    s.xdo("windowfocus --sync " + s.main + " key ctrl+s");
    EXPECT_TRUE(Session::waitUntil(
        [&] { return testx::run("identify -format '%[orientation]' '" + photo + "'") == "TopLeft"; }, 10));
    EXPECT_EQ(testx::run("identify -format '%w %h %[exif:DateTimeOriginal] %[exif:Model]' '" + photo + "'"),
              "200 300 2022:01:02 03:04:05 SideCam");
    // The red corner, stored at the top left, is at the top right upright.
    EXPECT_EQ(testx::run("convert '" + photo + "' -crop 1x1+190+10 -format '%[fx:r>0.8&&g<0.2]' info:"), "1");
    s.program().stop();
}

// A file that cannot be read (missing, or not a picture): the usual alert,
// then the editor stays open and empty.
TEST(E2eCommandLine, UnreadableFileAlertsAndTheEditorStaysOpen) {
    for (const char* name : {"missing.png", "notes.txt"}) {
        SCOPED_TRACE(name);
        Session s;
        ASSERT_EQ(testx::run("echo hello > '" + s.home.file("notes.txt") + "'"), "");
        ASSERT_TRUE(s.start(false, {name}));
        const std::string box = s.waitMessageBox();
        ASSERT_FALSE(box.empty()) << "no alert";
        s.clickMessageButton(box, 0);
        EXPECT_TRUE(Session::waitUntil([&] { return s.waitMessageBox(0).empty(); }, 5));
        EXPECT_FALSE(s.program().waitExit(0.5)) << "the editor ended";
        EXPECT_EQ(s.title(), "Velmora");
    }
}

namespace {

// Drops `text` as `type` in the middle of the main window's view.
bool dropOnMain(const Session& s, const std::string& type, const std::string& text) {
    const e2e::Point o = s.origin(s.main);
    return clipx::dragAndDrop(s.d().c_str(), std::stoul(s.main), o.x + 250, o.y + 300, type, text);
}

} // namespace

// A picture file dragged from a file manager opens as "Load image" opens
// it; text, links to the web, files that are not pictures and files of
// other machines are ignored.
TEST(E2eDrop, DroppedPictureFileOpensAndAnythingElseIsIgnored) {
    Session s;
    ASSERT_TRUE(dlg::writePicture(s.home.file("my photo.png"), e2e::kCoordW, e2e::kCoordH, "PNG"));
    ASSERT_EQ(testx::run("echo hello > '" + s.home.file("notes.txt") + "'"), "");
    ASSERT_TRUE(s.start());
    const std::string photo = "file://" + s.home.file("my%20photo.png");
    struct Case {
        const char* type;
        std::string text;
    } ignored[] = {
        {"text/plain", s.home.file("my photo.png")},
        {"text/uri-list", "https://example.com/photo.png\r\n"},
        {"text/uri-list", "file://" + s.home.file("notes.txt") + "\r\n"},
        {"text/uri-list", "file://" + s.home.file("missing.png") + "\r\n"},
        {"text/uri-list", "file://elsewhere" + s.home.file("my%20photo.png") + "\r\n"},
        {"text/uri-list", "file://" + s.home.file("my%2photo.png") + "\r\n"},
    };
    for (const Case& c : ignored) {
        SCOPED_TRACE(c.text);
        dropOnMain(s, c.type, c.text);
        EXPECT_TRUE(s.waitMessageBox(1).empty()) << "a drop of something else showed a message";
        EXPECT_EQ(s.title(), "Velmora");
    }
    // Several files: the first picture among them.
    EXPECT_TRUE(dropOnMain(s, "text/uri-list",
                           "# dragged\r\nfile://" + s.home.file("notes.txt") + "\r\n" + photo + "\r\n"));
    EXPECT_TRUE(s.waitTitle("Velmora: my photo.png")) << s.title();
}

// Dropping a file over a picture with unsaved changes asks first:
// "Cancel" keeps the picture, "Save" (Enter) writes it to its file, then
// opens the dropped one.
TEST(E2eDrop, DropOverUnsavedChangesAsksFirst) {
    Session s;
    e2e::openCoordinatePhoto(s);
    ASSERT_TRUE(dlg::writePicture(s.home.file("b.png"), 30, 20, "PNG"));
    const std::string photo = s.home.file("a_photo.png");
    const std::string before = testx::run("md5sum < '" + photo + "'");
    // "Select all", then Coloring's hue slider turned at saturation 0: the
    // selection goes grey, an unsaved change.
    s.click(405, 45);
    s.drag({{517, 542}, {560, 542}, {650, 542}});
    ASSERT_TRUE(s.waitTitle("Velmora: *a_photo.png")) << s.title();
    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "Save" : "Cancel");
        EXPECT_TRUE(dropOnMain(s, "text/uri-list", "file://" + s.home.file("b.png") + "\r\n"));
        const std::string question = s.waitMessageBox();
        ASSERT_FALSE(question.empty()) << "the drop asked nothing: " << s.title();
        if (!save) {
            s.answerQuestion(question, "Cancel");
            EXPECT_TRUE(Session::waitUntil([&] { return s.waitMessageBox(0).empty(); }, 5));
            EXPECT_EQ(s.title(), "Velmora: *a_photo.png");
            EXPECT_EQ(testx::run("md5sum < '" + photo + "'"), before);
        } else {
            s.xdo("key --window " + question + " Return");
            EXPECT_TRUE(s.waitTitle("Velmora: b.png")) << s.title();
            EXPECT_NE(testx::run("md5sum < '" + photo + "'"), before) << "the picture was not saved";
        }
    }
}
