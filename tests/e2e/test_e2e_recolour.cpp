// The real program driven as a user would: open a photo through "Load
// image", mark a region (freehand outline, round brush, everything), move the
// adjustment panels' controls with the mouse, accept or reset, and save; the
// screen and the saved file are then compared with the colour rules worked
// out by hand.
#include <gtest/gtest.h>

#include "e2e_support.h"

using e2e::Point;
using e2e::Rgb;
using e2e::Session;

namespace {

// The coordinate picture of the dialog tests: pixel (x, y) is
// (x, y, (x + y) mod 256), 200 x 150. Fitted into the view it is drawn at
// zoom 2.4 (480 / 200 beats 440 / 150); it fits, so no bar shows and the
// picture sits 50 pixels below the top of the 500 x 460 canvas.
constexpr int kW = 200, kH = 150;
const e2e::ViewPlace kFitted{2.4, 10, 110};

Rgb original(int x, int y) { return {x, y, (x + y) % 256}; }

// Colouring with hue 60 and saturation 100: yellow, (L, L, 0) at lightness
// L, scaled back to the pixel's channel mean m: (1.5 m, 1.5 m, 0), clamped.
Rgb colouredYellow(Rgb c) {
    const double m = (c.r + c.g + c.b) / 3.0;
    const int v = std::min(255, static_cast<int>(1.5 * m));
    return {v, v, 0};
}

// Starts the program on a HOME holding photo.png and opens it through the
// "Read image" dialog.
void openPhoto(Session& s) {
    ASSERT_TRUE(dlg::writePicture(s.home.file("photo.png"), kW, kH, "PNG"));
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.loadThroughDialog(0));
    ASSERT_TRUE(s.waitTitle("Velmora: photo.png")) << s.title();
}

// Every picture pixel of `probe` drawn where the fitted view puts it.
bool showsPicture(const Session::Shot& shot, const e2e::ViewPlace& place, const std::vector<Point>& probe,
                  const std::function<Rgb(int, int)>& colour, std::string* why = nullptr) {
    for (const Point& p : probe) {
        const Point w = place.of(p.x + 0.5, p.y + 0.5);
        if (!e2e::near(shot.at(w.x, w.y), colour(p.x, p.y), 1)) {
            if (why)
                *why = "picture pixel (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") shows " +
                       e2e::str(shot.at(w.x, w.y));
            return false;
        }
    }
    return true;
}

const std::vector<Point> kProbe = {{0, 0}, {199, 0}, {0, 149}, {199, 149}, {100, 75}, {37, 121}};

} // namespace

TEST(E2eRecolour, LoadFitsThePictureAndShowsTheColoringPanel) {
    Session s;
    openPhoto(s);
    std::string why;
    const Session::Shot shot = s.waitScreen([&](const Session::Shot& sh) {
        return showsPicture(sh, kFitted, kProbe, original, &why) && e2e::near(sh.at(600, 420), {255, 255, 255}, 0);
    });
    EXPECT_TRUE(showsPicture(shot, kFitted, kProbe, original, &why)) << why;
    // The dial of the Coloring panel (white face) stands where the empty
    // panel area was.
    EXPECT_TRUE(e2e::near(shot.at(600, 420), {255, 255, 255}, 0)) << e2e::str(shot.at(600, 420));
    // Around the picture: the canvas's grey margin above it and at its
    // sides, and the horizontal bar along the whole bottom of the view; no
    // piece of the bars drawn for the placeholder may remain.
    const unsigned char* margin = shot.at(250, 80);
    EXPECT_TRUE(e2e::near(shot.at(5, 300), {margin[0], margin[1], margin[2]}, 0));
    EXPECT_TRUE(e2e::near(shot.at(495, 300), {margin[0], margin[1], margin[2]}, 0)) << e2e::str(shot.at(495, 300));
    EXPECT_TRUE(e2e::near(shot.at(250, 480), {margin[0], margin[1], margin[2]}, 0)) << e2e::str(shot.at(250, 480));
    EXPECT_FALSE(e2e::near(shot.at(490, 510), {0, 0, 255}, 30)) << "stale corner of the placeholder's bars";
    EXPECT_TRUE(e2e::near(shot.at(490, 470), {margin[0], margin[1], margin[2]}, 0))
        << "stale vertical bar: " << e2e::str(shot.at(490, 470));
}

TEST(E2eRecolour, FreehandOutlineColouredAcceptedAndSaved) {
    Session s;
    openPhoto(s);

    // An outline around picture pixels (40..160, 30..120), closed on release.
    const std::vector<Point> outline = {{40, 30}, {100, 25}, {160, 30}, {170, 75}, {160, 120},
                                        {100, 125}, {40, 120}, {30, 75}, {40, 32}};
    std::vector<Point> path;
    for (const Point& p : outline)
        path.push_back(kFitted.of(p.x, p.y));
    s.drag(path);
    s.xdo("mousemove --window " + s.main + " 700 15"); // off the canvas: the selection gets coloured
    s.drag({{512, 342}, {600, 342}, {760, 342}});      // Coloring "Saturation" to its end, 100
    s.click(520, 450);                                 // the dial at 9 o'clock: hue 60
    s.click(550, 579);                                 // "Accept"
    s.menu(e2e::kMenuFile, 3);                         // "Save"

    // Inside (with a margin from the outline) recoloured, outside unchanged.
    const std::vector<Point> inside = {{60, 50}, {100, 75}, {140, 100}, {150, 60}, {55, 105}, {100, 45}};
    const std::vector<Point> outside = {{5, 5}, {20, 75}, {100, 10}, {185, 75}, {100, 140}, {199, 149}, {175, 20}};
    testx::Picture saved;
    const auto done = [&] {
        if (!e2e::decode(s.home.file("photo.png"), saved) || saved.w != kW || saved.h != kH)
            return false;
        const Point p = inside[1];
        return e2e::near(saved.at(p.x, p.y), colouredYellow(original(p.x, p.y)), 1);
    };
    ASSERT_TRUE(Session::waitUntil(done, 15)) << "photo.png was not saved recoloured";
    for (const Point& p : inside)
        EXPECT_TRUE(e2e::near(saved.at(p.x, p.y), colouredYellow(original(p.x, p.y)), 1))
            << "inside (" << p.x << ", " << p.y << "): " << e2e::str(saved.at(p.x, p.y));
    for (const Point& p : outside)
        EXPECT_TRUE(e2e::near(saved.at(p.x, p.y), original(p.x, p.y), 0))
            << "outside (" << p.x << ", " << p.y << "): " << e2e::str(saved.at(p.x, p.y));
    // The file is in place before the program, back from writing it, marks
    // the picture saved: the title follows a moment later.
    EXPECT_TRUE(s.waitTitle("Velmora: photo.png")) << s.title();
}

TEST(E2eRecolour, RoundBrushAtDoubleSizeThenResetRestores) {
    Session s;
    openPhoto(s);
    s.menu(e2e::kMenuZoom, 5); // " 200 %"
    // 400 x 300 in the 500 x 460 view: no bar, centred.
    const e2e::ViewPlace place{2.0, 50, 140};
    s.click(67, 45); // the round brush of the tool bar (25 x 25 pixels)
    // The stamp's top-left corner lands at the pointer: it covers picture
    // pixels (100..124, 75..99), a disc around (112, 87).
    const Point corner = place.of(100.5, 75.5), centre = place.of(112.5, 87.5);
    s.click(corner.x, corner.y);
    // Turning Coloring's hue slider at saturation 0 greys the selection.
    s.drag({{517, 542}, {560, 542}, {650, 542}});

    const auto grey = [](Rgb c) { return Rgb{(c.r + c.g + c.b) / 3, (c.r + c.g + c.b) / 3, (c.r + c.g + c.b) / 3}; };
    // The brush's middle and the ends of its vertical and horizontal axes
    // are grey; the corners of its square are outside the round brush.
    const std::vector<Point> in = {{112, 87}, {112, 77}, {112, 97}, {102, 87}, {122, 87}};
    const std::vector<Point> out = {{101, 76}, {123, 76}, {101, 98}, {123, 98}, {60, 40}};
    const auto shows = [&](const Session::Shot& sh, const std::vector<Point>& pts, bool greyed) {
        for (const Point& p : pts) {
            const Point w = place.of(p.x + 0.5, p.y + 0.5);
            const Rgb want = greyed ? grey(original(p.x, p.y)) : original(p.x, p.y);
            if (!e2e::near(sh.at(w.x, w.y), want, 1))
                return false;
        }
        return true;
    };
    Session::Shot shot = s.waitScreen([&](const Session::Shot& sh) { return shows(sh, in, true); });
    EXPECT_TRUE(shows(shot, in, true)) << "middle of the brush: " << e2e::str(shot.at(centre.x, centre.y));
    EXPECT_TRUE(shows(shot, out, false));

    s.click(647, 579); // "Reset"
    shot = s.waitScreen([&](const Session::Shot& sh) { return shows(sh, in, false); });
    EXPECT_TRUE(shows(shot, in, false)) << "after Reset: " << e2e::str(shot.at(centre.x, centre.y));
    EXPECT_TRUE(shows(shot, out, false));
}

// Each panel through its button, everything selected, one slider dragged to
// the end of its range: the flat colour (100, 60, 40) turns into what the
// panel's rule gives, worked out by hand.
TEST(E2eRecolour, EachPanelThroughItsButtonWithOneSliderDragged) {
    Session s;
    ASSERT_EQ(testx::run("convert -size 60x40 'xc:rgb(100,60,40)' '" + s.home.file("flat.png") + "' 2>&1"), "");
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.loadThroughDialog(0));
    ASSERT_TRUE(s.waitTitle("Velmora: flat.png"));
    const Point middle{250, 290};

    struct PanelCase {
        const char* name;
        Point button;
        Point knob; // where the slider is pressed (its knob at 0)
        Rgb expected;
    };
    const PanelCase cases[] = {
        // Brightness 1: x + 128, pivoted by the contrast around 127.5.
        {"Brightness/Contrast", {65, 542}, {610, 347}, {228, 188, 168}},
        // Red brightness 1: (228, 60, 40) scaled back to the mean 66.7.
        {"Color balance", {185, 542}, {620, 332}, {139, 36, 24}},
        // Hue correction 1: the hue turns by a third of the circle.
        {"Hue/Saturation", {300, 542}, {615, 407}, {40, 100, 60}},
        // Saturation 100 at hue 0: pure red of the same channel mean.
        {"Coloring", {420, 542}, {512, 342}, {200, 0, 0}},
    };
    for (const PanelCase& c : cases) {
        SCOPED_TRACE(c.name);
        s.click(c.button.x, c.button.y);
        s.click(405, 45); // "Select all"
        s.drag({c.knob, {c.knob.x + 60, c.knob.y}, {790, c.knob.y}});
        Session::Shot shot =
            s.waitScreen([&](const Session::Shot& sh) { return e2e::near(sh.at(middle.x, middle.y), c.expected, 1); });
        EXPECT_TRUE(e2e::near(shot.at(middle.x, middle.y), c.expected, 1)) << e2e::str(shot.at(middle.x, middle.y));
        s.click(647, 579); // "Reset": back to the flat colour for the next panel
        shot = s.waitScreen(
            [&](const Session::Shot& sh) { return e2e::near(sh.at(middle.x, middle.y), {100, 60, 40}, 0); });
        EXPECT_TRUE(e2e::near(shot.at(middle.x, middle.y), {100, 60, 40}, 0)) << e2e::str(shot.at(middle.x, middle.y));
    }
}

// While the Brightness slider is still held after a drag, the picture
// already shows the new colour; letting go keeps it.
TEST(E2eRecolour, SliderHeldShowsTheAdjustmentBeforeTheRelease) {
    Session s;
    ASSERT_EQ(testx::run("convert -size 60x40 'xc:rgb(100,60,40)' '" + s.home.file("flat.png") + "' 2>&1"), "");
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.loadThroughDialog(0));
    ASSERT_TRUE(s.waitTitle("Velmora: flat.png"));
    const Point middle{250, 290};
    s.click(65, 542); // "Brightness/Contrast"
    s.click(405, 45); // "Select all"
    // Brightness 1: x + 128, pivoted by the contrast around 127.5.
    const Rgb brightened{228, 188, 168};
    s.xdo("mousemove --window " + s.main + " 610 347 sleep 0.03 mousedown 1 sleep 0.03 mousemove --window " +
          s.main + " 700 347 sleep 0.03 mousemove --window " + s.main + " 790 347");
    Session::Shot shot = s.waitScreen(
        [&](const Session::Shot& sh) { return e2e::near(sh.at(middle.x, middle.y), brightened, 1); });
    EXPECT_TRUE(e2e::near(shot.at(middle.x, middle.y), brightened, 1))
        << e2e::str(shot.at(middle.x, middle.y));
    // After the release the view shows the working image again, which the
    // release has adjusted.
    s.xdo("mouseup 1 sleep 0.5");
    shot = s.shot();
    EXPECT_TRUE(e2e::near(shot.at(middle.x, middle.y), brightened, 1))
        << e2e::str(shot.at(middle.x, middle.y));
}
