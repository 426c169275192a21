// The real velmora program on a private X server: window title and size
// chosen from the screen, and the placeholder picture on screen.
#include <gtest/gtest.h>

#include <sstream>

#include "xvfb_support.h"

namespace {

// The -1 defaults stay when xdotool prints no such key, so a failed query fails the size checks
// instead of passing by chance.
struct Geometry {
    int x = -1, y = -1, w = -1, h = -1;
};

// Reads xdotool's --shell output, one KEY=value per line; lines without '=' are skipped, and a
// value atoi cannot read becomes 0.
Geometry windowGeometry(const std::string& display, const std::string& id) {
    Geometry g;
    std::istringstream in(testx::run("DISPLAY=" + display + " xdotool getwindowgeometry --shell " + id));
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X")
            g.x = value;
        else if (key == "Y")
            g.y = value;
        else if (key == "WIDTH")
            g.w = value;
        else if (key == "HEIGHT")
            g.h = value;
    }
    return g;
}

// Both look only at the first three bytes of a pixel as red, green and blue, with loose limits on
// every channel.
bool dark(const unsigned char* p) { return p[0] < 60 && p[1] < 60 && p[2] < 60; }
bool white(const unsigned char* p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; }

// The screen Xvfb is given and the window size the program is expected to choose on it.
struct ScreenCase {
    int screenW, screenH;
    int winW, winH;
};

class ProgramWindow : public ::testing::TestWithParam<ScreenCase> {};

} // namespace

TEST_P(ProgramWindow, SizedFromScreenAndShowsPlaceholder) {
    const ScreenCase c = GetParam();
    testx::Xvfb x(c.screenW, c.screenH);
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    testx::Process prog(VELMORA_BINARY, {"DISPLAY=" + x.display(), "ASAN_OPTIONS=detect_leaks=0"});
    const std::string id = testx::waitWindow(x.display(), "^Velmora$");
    ASSERT_FALSE(id.empty()) << "no window named Velmora";
    EXPECT_EQ(testx::run("DISPLAY=" + x.display() + " xdotool getwindowname " + id), "Velmora");

    Geometry g = windowGeometry(x.display(), id);
    EXPECT_EQ(g.w, c.winW);
    EXPECT_EQ(g.h, c.winH);
    // Of these cases only the 960 x 750 screen yields 800 x 600, and its place is not checked.
    if (c.winW != 800) {
        // A size set by the rule comes with the place (0, 0).
        for (int attempt = 0; attempt < 20 && (g.x != 0 || g.y != 0); ++attempt) {
            usleep(50000);
            g = windowGeometry(x.display(), id);
        }
        EXPECT_EQ(g.x, 0);
        EXPECT_EQ(g.y, 0);
    }

    // The canvas is the scrolled view at (0, 60) grown with the window; the
    // 480 x 440 placeholder sits centred in it when no bar is needed.
    testx::Picture shot;
    bool crossSeen = false;
    // Up to 50 screenshots 100 ms apart, until the placeholder is drawn.
    for (int attempt = 0; attempt < 50 && !crossSeen; ++attempt) {
        ASSERT_TRUE(testx::screenshot(x.display(), shot));
        // The view gains whatever the window has beyond 800 x 600; at 1080 x 810 it is 780 x 670,
        // no bar is needed, and the placeholder's top-left lands at (150, 175).
        const int viewW = 500 + (c.winW - 800), viewH = 460 + (c.winH - 600);
        // Bars take 20 pixels of the view; at 800 x 600 the view is 500 x 460, 480 >= 480 holds,
        // so the canvas is 480 x 440 and the placeholder starts at its top-left, (0, 60).
        const bool bars = 480 >= viewW - 20 || 440 >= viewH - 20;
        const int canvasW = bars ? viewW - 20 : viewW, canvasH = bars ? viewH - 20 : viewH;
        const int left = g.x + (canvasW > 480 ? (canvasW - 480) / 2 : 0);
        const int top = g.y + 60 + (canvasH > 440 ? (canvasH - 440) / 2 : 0);
        // The cross's centre and two top corners must be dark, and points between its arms white.
        crossSeen = dark(shot.at(left + 240, top + 220)) && dark(shot.at(left + 2, top + 2)) &&
                    dark(shot.at(left + 477, top + 2)) && white(shot.at(left + 240, top + 40)) &&
                    white(shot.at(left + 40, top + 220)) && white(shot.at(left + 440, top + 220));
        if (!crossSeen)
            usleep(100000);
    }
    EXPECT_TRUE(crossSeen) << "the placeholder's dark diagonal cross on white is not on screen";
}

// The test names come from the screen size; 960 x 750, one row shorter than 960 x 751, is expected
// to get 800 x 600.
INSTANTIATE_TEST_SUITE_P(Screens, ProgramWindow,
                         ::testing::Values(ScreenCase{1080, 841, 1080, 810}, ScreenCase{960, 751, 960, 720},
                                           ScreenCase{960, 750, 800, 600}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                             return "screen" + std::to_string(info.param.screenW) + "x" +
                                    std::to_string(info.param.screenH);
                         });

TEST(Program, WithoutDisplaySaysSoInOneLine) {
    int status = 0;
    const std::string err = testx::run("env -u DISPLAY " + std::string(VELMORA_BINARY) + " 2>&1", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(err.find("needs a graphical session"), std::string::npos) << err;
    // No newline anywhere in the output, not even a trailing one.
    EXPECT_EQ(err.find('\n'), std::string::npos) << err;
}

TEST(Program, EscapeKeepsItCtrlQEndsItAtOnceWithoutAnImage) {
    testx::Xvfb x(1280, 1024);
    ASSERT_TRUE(x.ready());
    testx::Process prog(VELMORA_BINARY, {"DISPLAY=" + x.display(), "ASAN_OPTIONS=detect_leaks=0"});
    const std::string id = testx::waitWindow(x.display(), "^Velmora$");
    ASSERT_FALSE(id.empty());
    // --sync waits for the focus, so the key reaches this window.
    testx::run("DISPLAY=" + x.display() + " xdotool windowfocus --sync " + id + " key Escape");
    EXPECT_FALSE(prog.waitExit(1)) << "Escape ended the program";
    // With nothing opened "Quit" asks nothing.
    testx::run("DISPLAY=" + x.display() + " xdotool windowfocus --sync " + id + " key ctrl+q");
    EXPECT_TRUE(prog.waitExit(10)) << "the program did not end";
}
