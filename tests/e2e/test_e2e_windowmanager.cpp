// The real program under a real window manager (openbox): where its window
// lands with the frame the manager adds, and the manager's close command.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "e2e_support.h"
#include "xvfb_support.h"

namespace {

// openbox on the server, with its own settings folder; gone with the object.
class WindowManager {
  public:
    explicit WindowManager(const std::string& display)
        : wm_("/usr/bin/openbox", {"DISPLAY=" + display, "HOME=" + home_.path(), "XDG_CONFIG_HOME=" + home_.path()}) {
        // Running once it has named its check window on the root.
        ready_ = e2e::Session::waitUntil(
            [&] {
                return testx::run("xprop -display " + display + " -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
                       std::string::npos;
            },
            20);
    }
    bool ready() const { return ready_; }

  private:
    dlg::TempDir home_;
    testx::Process wm_;
    bool ready_ = false;
};

struct Frame {
    int x = -1, y = -1;      // the window's client area on the screen
    int w = -1, h = -1;      // its size
    int left = -1, top = -1; // the frame's left and top widths
};

Frame frameOf(const std::string& display, const std::string& id) {
    Frame f;
    std::istringstream info(testx::run("xwininfo -display " + display + " -id " + id));
    std::string line;
    while (std::getline(info, line)) {
        std::sscanf(line.c_str(), "  Absolute upper-left X: %d", &f.x);
        std::sscanf(line.c_str(), "  Absolute upper-left Y: %d", &f.y);
        std::sscanf(line.c_str(), "  Width: %d", &f.w);
        std::sscanf(line.c_str(), "  Height: %d", &f.h);
    }
    const std::string extents = testx::run("xprop -display " + display + " -id " + id + " _NET_FRAME_EXTENTS");
    int right = 0, bottom = 0;
    const size_t eq = extents.find('=');
    if (eq != std::string::npos)
        std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &f.left, &right, &f.top, &bottom);
    return f;
}

} // namespace

// On a screen the size rule fills the corner of, the frame (title bar
// included) starts at the screen's top-left corner, so the title bar and its
// close button are on screen; the client area keeps the rule's size.
// Escape leaves the program running; the manager's close command ends it.
TEST(E2eWindowManager, FrameAtTheCornerAndCloseFromTheManager) {
    testx::Xvfb x(1920, 1080);
    ASSERT_TRUE(x.ready());
    WindowManager wm(x.display());
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    testx::Process prog(VELMORA_BINARY, {"DISPLAY=" + x.display(), "ASAN_OPTIONS=detect_leaks=0"});
    const std::string id = testx::waitWindow(x.display(), "^Velmora$");
    ASSERT_FALSE(id.empty());

    Frame f;
    e2e::Session::waitUntil(
        [&] {
            f = frameOf(x.display(), id);
            return f.top > 0 && f.x == f.left && f.y == f.top;
        },
        10);
    EXPECT_GT(f.top, 0) << "no title bar";
    EXPECT_EQ(f.x - f.left, 0);
    EXPECT_EQ(f.y - f.top, 0);
    EXPECT_EQ(f.w, 1080);
    EXPECT_EQ(f.h, 810);

    const std::string xdo = "DISPLAY=" + x.display() + " xdotool ";
    testx::run(xdo + "windowactivate --sync " + id + " key Escape");
    EXPECT_FALSE(prog.waitExit(1)) << "Escape ended the program";
    // openbox's own close key: the manager asks the window to close.
    testx::run(xdo + "windowactivate --sync " + id + " key alt+F4");
    EXPECT_TRUE(prog.waitExit(10)) << "the manager's close did not end the program";
}
