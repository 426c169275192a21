// The real program and another program (xclip) exchanging pictures through
// the clipboard: "Copy image" read by xclip, a PNG put there by xclip taken
// by "Paste image".
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "clipboard_support.h"
#include "e2e_support.h"

using e2e::Session;

namespace {

constexpr int kW = e2e::kCoordW, kH = e2e::kCoordH; // the coordinate picture

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(E2eClipboard, CopiedPictureReadByAnotherProgram) {
    Session s;
    e2e::openCoordinatePhoto(s);
    s.menu(e2e::kMenuEdition, 0); // "Copy image"
    const std::string xclip = "DISPLAY=" + s.d() + " timeout 10 xclip -selection clipboard -o ";
    ASSERT_TRUE(Session::waitUntil(
        [&] { return testx::run(xclip + "-t TARGETS 2>/dev/null").find("image/png") != std::string::npos; },
        10));
    const std::string targets = testx::run(xclip + "-t TARGETS");
    EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;

    for (const char* type : {"png", "bmp"}) {
        SCOPED_TRACE(type);
        const std::string file = s.home.file(std::string("clip.") + type);
        int st = 0;
        testx::run(xclip + "-t image/" + type + " > '" + file + "'", &st);
        ASSERT_EQ(st, 0);
        testx::Picture pic;
        ASSERT_TRUE(e2e::decode(file, pic));
        ASSERT_EQ(pic.w, kW);
        ASSERT_EQ(pic.h, kH);
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                wrong += !e2e::near(pic.at(x, y), {x, y, x + y}, 0);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(E2eClipboard, PictureFromAnotherProgramPasted) {
    Session s;
    e2e::openCoordinatePhoto(s);
    const std::string green = s.home.file(".green.png");
    ASSERT_EQ(testx::run("convert -size 50x40 'xc:rgb(10,200,30)' '" + green + "' 2>&1"), "");
    // xclip keeps serving the picture in the background until the X server
    // goes.
    int st = 0;
    testx::run("DISPLAY=" + s.d() + " xclip -selection clipboard -t image/png -i '" + green +
                   "' >/dev/null 2>&1",
               &st);
    ASSERT_EQ(st, 0);

    s.menu(e2e::kMenuEdition, 1); // "Paste image"
    // Fitted as an opened picture is: zoom 9.6 (480 / 50 beats 440 / 40),
    // 480 x 384 centred in the 500 x 460 canvas at (0, 60).
    const auto pasted = [](const Session::Shot& sh) {
        return e2e::near(sh.at(250, 290), {10, 200, 30}, 0) && e2e::near(sh.at(12, 100), {10, 200, 30}, 0) &&
               e2e::near(sh.at(487, 479), {10, 200, 30}, 0) && !e2e::near(sh.at(5, 290), {10, 200, 30}, 0) &&
               !e2e::near(sh.at(250, 94), {10, 200, 30}, 0);
    };
    const Session::Shot shot = s.waitScreen(pasted);
    EXPECT_TRUE(pasted(shot)) << e2e::str(shot.at(250, 290));
    EXPECT_TRUE(Session::waitUntil(
        [&] { return slurp(s.stdoutPath()).find("largeur = 50  hauteur = 40 \n") != std::string::npos; }, 5))
        << slurp(s.stdoutPath());
    // The pasted picture has no file yet.
    EXPECT_TRUE(s.waitTitle("Velmora: *Untitled")) << s.title();
}

// "Quit" while a paste waits on an owner that sends a byte every two
// seconds: the program ends at once, not when the owner stops.
TEST(E2eClipboard, QuitDuringAStalledPasteEndsTheProgram) {
    Session s;
    ASSERT_TRUE(s.start());
    const std::string display = s.d();
    clipx::Child owner([&](const volatile sig_atomic_t& stop) {
        clipx::Owner trickle(display.c_str(), clipx::Owner::Trickles);
        trickle.run(stop);
    });
    ASSERT_TRUE(owner.started());
    ASSERT_TRUE(Session::waitUntil(
        [&] {
            return testx::run("DISPLAY=" + s.d() +
                              " timeout 5 xclip -selection clipboard -t TARGETS -o 2>/dev/null")
                       .find("image/png") != std::string::npos;
        },
        10));
    s.menu(e2e::kMenuEdition, 1); // "Paste image"
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    s.menu(e2e::kMenuFile, 5); // "Quit"
    int status = -1;
    EXPECT_TRUE(s.program().waitExit(1.0, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(slurp(s.stdoutPath()), "");
}

namespace {

// The program's CLIPBOARD as `type`, read by xclip into `file`; false when
// nobody offers it.
bool readClipboard(const Session& s, const std::string& type, const std::string& file) {
    int st = 0;
    testx::run("DISPLAY=" + s.d() + " timeout 10 xclip -selection clipboard -t " + type + " -o > '" + file +
                   "' 2>/dev/null",
               &st);
    return st == 0 && !slurp(file).empty();
}

} // namespace

// With a clipboard manager running, a copied picture stays on the clipboard
// after the program has quit; without one the program quits at once and the
// picture goes with it; a manager that never answers holds it up 2 seconds.
TEST(E2eClipboard, CopiedPictureOutlivesTheProgramWithAManager) {
    enum Desktop { Manager, SilentManager, NoManager };
    for (Desktop desktop : {Manager, SilentManager, NoManager}) {
        SCOPED_TRACE(desktop == Manager         ? "with a clipboard manager"
                     : desktop == SilentManager ? "with a silent manager"
                                                : "without one");
        Session s;
        const std::string display = s.d();
        std::unique_ptr<clipx::Child> manager;
        if (desktop != NoManager) {
            manager.reset(new clipx::Child([&](const volatile sig_atomic_t& stop) {
                clipx::Manager m(display.c_str(), desktop == SilentManager);
                if (m.ready())
                    m.run(stop);
            }));
            ASSERT_TRUE(Session::waitUntil(
                [&] { return clipx::selectionOwned(display.c_str(), "CLIPBOARD_MANAGER"); }, 10));
        }
        e2e::openCoordinatePhoto(s);
        s.menu(e2e::kMenuEdition, 0); // "Copy image"
        ASSERT_TRUE(
            Session::waitUntil([&] { return readClipboard(s, "TARGETS", s.home.file("targets")); }, 10));
        const auto start = std::chrono::steady_clock::now();
        s.menu(e2e::kMenuFile, 5); // "Quit"
        ASSERT_TRUE(s.program().waitExit(desktop == NoManager ? 1 : 3.5));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        RecordProperty(std::string("quit_seconds_") + std::to_string(desktop), std::to_string(took));
        const std::string file = s.home.file("kept.png");
        if (desktop != Manager) {
            EXPECT_FALSE(readClipboard(s, "image/png", file));
            continue;
        }
        ASSERT_TRUE(readClipboard(s, "image/png", file));
        testx::Picture pic;
        ASSERT_TRUE(e2e::decode(file, pic));
        ASSERT_EQ(pic.w, kW);
        ASSERT_EQ(pic.h, kH);
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                wrong += !e2e::near(pic.at(x, y), {x, y, x + y}, 0);
        EXPECT_EQ(wrong, 0);
    }
}
