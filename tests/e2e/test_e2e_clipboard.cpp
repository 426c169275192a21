// The real program and another program (xclip) exchanging pictures through
// the clipboard: "Copy image" read by xclip, a PNG put there by xclip taken
// by "Paste image".
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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
        [&] { return testx::run(xclip + "-t TARGETS 2>/dev/null").find("image/png") != std::string::npos; }, 10));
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
    testx::run("DISPLAY=" + s.d() + " xclip -selection clipboard -t image/png -i '" + green + "' >/dev/null 2>&1",
               &st);
    ASSERT_EQ(st, 0);

    s.menu(e2e::kMenuEdition, 1); // "Paste image"
    // The zoom stays 4: the 200 x 160 picture sits centred in the view,
    // which needs no bar for it.
    const auto pasted = [](const Session::Shot& sh) {
        return e2e::near(sh.at(250, 290), {10, 200, 30}, 0) && e2e::near(sh.at(152, 212), {10, 200, 30}, 0) &&
               e2e::near(sh.at(347, 367), {10, 200, 30}, 0) && !e2e::near(sh.at(145, 290), {10, 200, 30}, 0);
    };
    const Session::Shot shot = s.waitScreen(pasted);
    EXPECT_TRUE(pasted(shot)) << e2e::str(shot.at(250, 290));
    EXPECT_TRUE(Session::waitUntil(
        [&] { return slurp(s.stdoutPath()).find("largeur = 50  hauteur = 40 \n") != std::string::npos; }, 5))
        << slurp(s.stdoutPath());
    // The pasted picture has no file yet.
    EXPECT_TRUE(s.waitTitle("Velmora: Untitled")) << s.title();
}
