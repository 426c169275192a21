// The end-to-end tests' session: the real program on its own X server with a
// temporary HOME, driven from outside as a user would (xdotool on the real
// windows), and read back through window titles, screenshots and the files
// it writes (decoded with ImageMagick).
#ifndef VELMORA_TESTS_E2E_SUPPORT_H
#define VELMORA_TESTS_E2E_SUPPORT_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dialog_support.h"
#include "xvfb_support.h"

namespace e2e {

// A screen on which the main window keeps its 800 x 600 layout (so the
// widget places of the main window's constructor hold) and the print window
// its full height.
constexpr int kScreenW = 900, kScreenH = 1024;

// Main window places (window coordinates).
constexpr int kMenuFile = 20, kMenuEdition = 75, kMenuZoom = 280;
constexpr int kItemFirst = 41, kItemStep = 21; // first entry of a menu, then one entry per step

struct Point {
    int x, y;
};

// One RGB colour with a tolerance test.
struct Rgb {
    int r, g, b;
};
inline bool near(const unsigned char* p, Rgb c, int tol) {
    return std::abs(p[0] - c.r) <= tol && std::abs(p[1] - c.g) <= tol && std::abs(p[2] - c.b) <= tol;
}
inline std::string str(const unsigned char* p) {
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
}

// Decodes any picture file with ImageMagick into RGB (what a user's other
// programs would see); false when ImageMagick cannot read it.
inline bool decode(const std::string& path, testx::Picture& pic) {
    const std::string ppm = path + ".decoded.ppm";
    int st = 0;
    testx::run("convert '" + path + "' -depth 8 '" + ppm + "' 2>/dev/null", &st);
    const bool ok = st == 0 && testx::readPPM(ppm, pic);
    std::remove(ppm.c_str());
    return ok;
}

// The real program with its own X server and HOME folder.
class Session {
public:
    explicit Session(int depth = 24) : x_(kScreenW, kScreenH, depth) {}

    // Starts the program with `args`; `leaks` turns on the leak check at
    // exit (for the runs that end the program the way a user does).
    bool start(bool leaks = false, const std::vector<std::string>& args = {}) {
        if (!x_.ready())
            return false;
        std::vector<std::string> env = {"DISPLAY=" + d(), "HOME=" + home.path()};
        if (leaks)
            env.push_back("ASAN_OPTIONS=detect_leaks=1");
        else
            env.push_back("ASAN_OPTIONS=detect_leaks=0");
        env.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" + std::string(VELMORA_SOURCE_DIR) + "/tests/lsan.supp");
        // Started from HOME, as from a desktop: the toolkit's own file
        // chooser (printing to a file) opens in the working folder.
        prog_.reset(new testx::Process(VELMORA_BINARY, env, stdoutPath(), home.path(), args));
        main = testx::waitWindow(d(), "^Velmora");
        return !main.empty();
    }

    const std::string& d() const { return x_.display(); }
    // What the program printed on its standard output (a hidden file: the
    // file dialogs do not list it).
    std::string stdoutPath() const { return home.file(".stdout"); }
    testx::Process& program() { return *prog_; }

    std::string xdo(const std::string& args) const { return testx::run("DISPLAY=" + d() + " xdotool " + args); }

    void click(const std::string& win, int x, int y) const {
        xdo("mousemove --window " + win + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    void click(int x, int y) const { click(main, x, y); }

    // Presses at the first point, moves through the others and releases at
    // the last one; the short pauses let the program see every point.
    void drag(const std::string& win, const std::vector<Point>& path) const {
        std::string cmd;
        for (size_t k = 0; k < path.size(); ++k) {
            cmd += "mousemove --window " + win + " " + std::to_string(path[k].x) + " " + std::to_string(path[k].y) +
                   " sleep 0.03 ";
            if (k == 0)
                cmd += "mousedown 1 sleep 0.03 ";
        }
        xdo(cmd + "mouseup 1");
    }
    void drag(const std::vector<Point>& path) const { drag(main, path); }

    // Opens the menu whose title is at `titleX` and chooses its entry number
    // `entry` (0 first).
    void menu(int titleX, int entry) const {
        const std::string before = popups();
        click(titleX, 15);
        waitUntil([&] { return popups() != before; }, 5);
        click(titleX + 30, kItemFirst + kItemStep * entry);
    }

    std::string title() const { return xdo("getwindowname " + main); }
    bool waitTitle(const std::string& text, double seconds = 20) const {
        return waitUntil([&] { return title() == text; }, seconds);
    }

    // "Load image": clicks file number `cell` of the "Read image" dialog
    // (files in name order, one column of 40-pixel cells), then "OK"; true
    // once the dialog has gone.
    bool loadThroughDialog(int cell) const {
        menu(kMenuFile, 0);
        const std::string open = testx::waitWindow(d(), "^Read image$");
        if (open.empty())
            return false;
        click(open, 60, 60 + 40 * cell);
        click(open, 517, 426);
        return waitUntil([&] { return testx::waitWindow(d(), "^Read image$", 0).empty(); }, 10);
    }

    // Top-left corner of a window on the screen.
    Point origin(const std::string& win) const {
        const std::string out = xdo("getwindowgeometry --shell " + win);
        Point p{0, 0};
        std::sscanf(out.c_str() + out.find("X="), "X=%d", &p.x);
        std::sscanf(out.c_str() + out.find("Y="), "Y=%d", &p.y);
        return p;
    }

    // The id of a shown message box of the program (an alert or a
    // question: a window of the program without a name), waiting up to
    // `seconds`; empty when none appeared.
    std::string waitMessageBox(double seconds = 10) const {
        std::string found;
        waitUntil(
            [&] {
                std::istringstream ids(xdo("search --onlyvisible --class '^Velmora$' 2>/dev/null"));
                std::string id;
                while (ids >> id)
                    if (id != main && xdo("getwindowname " + id).empty()) {
                        found = id;
                        return true;
                    }
                return false;
            },
            seconds);
        return found;
    }

    // Clicks `label` in the question asked before work is lost: its buttons
    // are, from the right edge, "Cancel", "Save" and "Don't save", one row
    // 23 pixels above the bottom.
    void answerQuestion(const std::string& box, const std::string& label) const {
        const std::string out = xdo("getwindowgeometry --shell " + box);
        int w = 0, h = 0;
        std::sscanf(out.c_str() + out.find("WIDTH="), "WIDTH=%d", &w);
        std::sscanf(out.c_str() + out.find("HEIGHT="), "HEIGHT=%d", &h);
        const int fromRight = label == "Cancel" ? 45 : label == "Save" ? 127 : 222;
        click(box, w - fromRight, h - 23);
    }

    // Clicks the message box's button number `fromRight` (0: the rightmost)
    // in the toolkit's layout: one row 25 pixels above the bottom, buttons
    // about 60 pixels apart from the right edge inwards.
    void clickMessageButton(const std::string& box, int fromRight) const {
        const std::string out = xdo("getwindowgeometry --shell " + box);
        int w = 0, h = 0;
        std::sscanf(out.c_str() + out.find("WIDTH="), "WIDTH=%d", &w);
        std::sscanf(out.c_str() + out.find("HEIGHT="), "HEIGHT=%d", &h);
        click(box, w - 29 - 60 * fromRight, h - 25);
    }

    // A screenshot and the main window's place in it, so that window
    // coordinates can be read with at().
    struct Shot {
        testx::Picture pic;
        Point o;
        const unsigned char* at(int x, int y) const { return pic.at(o.x + x, o.y + y); }
    };
    Shot shot(const std::string& win = "") const {
        Shot s;
        s.o = origin(win.empty() ? main : win);
        testx::screenshot(d(), s.pic);
        return s;
    }

    // Takes screenshots until `ok` holds for one, for up to `seconds`;
    // returns the last one taken.
    Shot waitScreen(const std::function<bool(const Shot&)>& ok, double seconds = 10,
                    const std::string& win = "") const {
        Shot s;
        waitUntil(
            [&] {
                s = shot(win);
                return ok(s);
            },
            seconds);
        return s;
    }

    // Polls `cond` every 50 ms for up to `seconds`.
    static bool waitUntil(const std::function<bool()>& cond, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        do {
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < end);
        return cond();
    }

    dlg::TempDir home;
    std::string main;

private:
    // The ids of the shown windows without a name (menus and alerts).
    std::string popups() const { return xdo("search --onlyvisible --name '^$' 2>/dev/null"); }

    testx::Xvfb x_;
    std::unique_ptr<testx::Process> prog_;
};

// Where a picture of w x h pixels lands in the 500 x 460 scrolled view at
// (0, 60) of the main window at `zoom` when no scroll bar is shown: centred.
struct ViewPlace {
    double zoom;
    int left, top;
    // Window coordinates of the middle of picture pixel (px, py).
    Point of(double px, double py) const {
        return {left + static_cast<int>(px * zoom), top + static_cast<int>(py * zoom)};
    }
};

// The coordinate picture of the file tests: pixel (x, y) is (x, y, x + y).
constexpr int kCoordW = 120, kCoordH = 80;

// Starts the program on a HOME whose first file is a_photo.png, the
// coordinate picture, and opens it through "Read image".
inline void openCoordinatePhoto(Session& s) {
    ASSERT_TRUE(dlg::writePicture(s.home.file("a_photo.png"), kCoordW, kCoordH, "PNG"));
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.loadThroughDialog(0));
    ASSERT_TRUE(s.waitTitle("Velmora: a_photo.png")) << s.title();
}

} // namespace e2e

#endif
