// The real program under a real window manager (openbox): where its window
// lands with the frame the manager adds, and the manager's close command.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

namespace {

// The screen rectangle of a window's frame: its client area widened by the
// frame extents the manager set.
struct Box {
    int x0, y0, x1, y1;
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
Box boxOf(const std::string& display, const std::string& id) {
    const Frame f = frameOf(display, id);
    const int top = f.top > 0 ? f.top : 0, left = f.left > 0 ? f.left : 0;
    // The right and bottom edges are thin; a few pixels of margin cover them
    // and the manager's shadowless border alike.
    return {f.x - left - 2, f.y - top - 2, f.x + f.w + 8, f.y + f.h + 8};
}

} // namespace

// While a dialog is open, the part of the picture it leaves uncovered is
// the picture as it was before, at the same zoom and place: opening a
// dialog (and the redraws it causes under the manager) never redraws the
// canvas from another zoom.
TEST(E2eWindowManager, PictureBehindEachDialogKeepsItsZoom) {
    testx::Xvfb x(1920, 1080);
    ASSERT_TRUE(x.ready());
    WindowManager wm(x.display());
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    dlg::TempDir home;
    // Large enough to be fitted well below 100 %, and every pixel differs
    // from its neighbours, so another zoom or place shows at once.
    ASSERT_TRUE(dlg::writePicture(home.file("photo.png"), 2400, 1600, "PNG"));
    testx::Process prog(VELMORA_BINARY, {"DISPLAY=" + x.display(), "HOME=" + home.path(), "ASAN_OPTIONS=detect_leaks=0"},
                        "", home.path(), {home.file("photo.png")});
    const std::string id = testx::waitWindow(x.display(), "^Velmora: photo.png$");
    ASSERT_FALSE(id.empty());
    const std::string xdo = "DISPLAY=" + x.display() + " xdotool ";
    auto shoot = [&](testx::Picture& pic) { return testx::screenshot(x.display(), pic); };
    auto settle = [&] { e2e::Session::waitUntil([] { return false; }, 0.6); };

    // Each dialog: how to open it, the name of its window (empty for the
    // message boxes, which have none) and how to close it again.
    struct Case {
        const char* what;
        std::string open;
        const char* title;
        std::string close;
    };
    const std::vector<Case> cases = {
        {"Read image", "key ctrl+o", "^Read image$", "key Escape"},
        {"Save image", "key ctrl+shift+s", "^Save image$", "key Escape"},
        // Image > Resize..., the twelfth entry of the third menu.
        {"Resize", "mousemove --window " + id + " 138 15 click 1 sleep 0.5 mousemove --window " + id +
                       " 170 272 click 1",
         "^Resize$", "key Escape"},
        {"Print", "key ctrl+p", "", "key Escape"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testx::run(xdo + "windowactivate --sync " + id);
        settle();
        testx::Picture before, during;
        ASSERT_TRUE(shoot(before));
        const Frame main = frameOf(x.display(), id);
        testx::run(xdo + c.open);
        std::string dialog;
        e2e::Session::waitUntil(
            [&] {
                std::istringstream ids(testx::run(xdo + "search --onlyvisible --class '^Velmora$' 2>/dev/null"));
                std::string w;
                while (ids >> w)
                    if (w != id && std::regex_search(testx::run(xdo + "getwindowname " + w + " 2>/dev/null"),
                                                     std::regex(c.title[0] ? c.title : "^\n?$"))) {
                        dialog = w;
                        return true;
                    }
                return false;
            },
            10);
        ASSERT_FALSE(dialog.empty()) << "the dialog did not open";
        settle();
        ASSERT_TRUE(shoot(during));
        const Box covered = boxOf(x.display(), dialog);
        // The canvas takes the left part of the window below the tool bar.
        int compared = 0, differing = 0;
        std::string first;
        for (int wy = 100; wy < main.h - 140; wy += 23)
            for (int wx = 12; wx < main.w - 420; wx += 29) {
                const int sx = main.x + wx, sy = main.y + wy;
                if (covered.contains(sx, sy))
                    continue;
                ++compared;
                const unsigned char* a = before.at(sx, sy);
                const unsigned char* b = during.at(sx, sy);
                if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) {
                    if (!differing++)
                        first = "(" + std::to_string(wx) + ", " + std::to_string(wy) + "): " + e2e::str(a) +
                                " became " + e2e::str(b);
                }
            }
        EXPECT_GT(compared, 30) << "the dialog covers the whole canvas";
        EXPECT_EQ(differing, 0) << differing << " of " << compared << " points changed, first at " << first;
        testx::run(xdo + "windowactivate --sync " + dialog + " " + c.close);
        e2e::Session::waitUntil(
            [&] { return testx::run(xdo + "getwindowname " + dialog + " 2>/dev/null").empty() ||
                         testx::run("xwininfo -display " + x.display() + " -id " + dialog + " 2>/dev/null")
                                 .find("IsViewable") == std::string::npos; },
            10);
    }
}
