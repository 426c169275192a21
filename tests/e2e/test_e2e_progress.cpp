// A long load in the real program: the picture named on the command line
// is large enough that the progress bar shows on screen, the window follows
// a resize meanwhile, and "Quit" chosen meanwhile ends the program within a
// second.
#include <gtest/gtest.h>

#include <chrono>

#include "e2e_support.h"

using e2e::Session;

namespace {

// The bar's fill, near its left end, where the status line is otherwise.
constexpr int kBarX = 4, kBarY = 580;
constexpr e2e::Rgb kBarFill{120, 170, 230};

} // namespace

TEST(E2eProgress, BarShowsDuringALongLoadAndQuitEndsAtOnce) {
    Session s;
    ASSERT_TRUE(dlg::writePicture(s.home.file("big.bmp"), 8000, 6000, "BMP"));
    // No leak check at exit: it alone takes over half a second in the
    // sanitizer build, and the other end-to-end runs check leaks.
    ASSERT_TRUE(s.start(false, {"big.bmp"}));
    const Session::Shot shot = s.waitScreen(
        [](const Session::Shot& sh) { return e2e::near(sh.at(kBarX, kBarY), kBarFill, 12); }, 10);
    ASSERT_TRUE(e2e::near(shot.at(kBarX, kBarY), kBarFill, 12))
        << "no bar: " << e2e::str(shot.at(kBarX, kBarY));
    // The status line's place shows the bar, not the status text: still
    // loading, so the picture is not on screen yet.
    EXPECT_EQ(s.title(), "Velmora");

    // Made taller while it loads: the bar follows the window's bottom edge.
    s.xdo("windowsize " + s.main + " 800 700");
    const Session::Shot taller = s.waitScreen(
        [](const Session::Shot& sh) { return e2e::near(sh.at(kBarX, kBarY + 100), kBarFill, 12); }, 5);
    EXPECT_TRUE(e2e::near(taller.at(kBarX, kBarY + 100), kBarFill, 12))
        << "the window did not follow: " << e2e::str(taller.at(kBarX, kBarY + 100));
    EXPECT_EQ(s.title(), "Velmora") << "the load ended too soon to test Quit during it";

    s.menu(e2e::kMenuFile, 5); // "Quit"
    const auto chosen = std::chrono::steady_clock::now();
    EXPECT_TRUE(s.program().waitExit(1.0)) << "still running a second after Quit";
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - chosen).count(), 1.0);
}
