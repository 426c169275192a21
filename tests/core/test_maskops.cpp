// The whole-selection commands (invert, grow, shrink) and the box tools
// (rectangle, ellipse), on masks drawn by hand in the test and, for growing
// and shrinking, against a brute-force distance on random masks; then the
// same commands as steps of a Document.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "document.h"
#include "maskops.h"
#include "tools.h"

namespace {

// A mask drawn as text: '.' unselected, '#' selected at 128, 'o' at 50.
struct Drawn {
    int w = 0, h = 0;
    std::vector<PixelBW> px;
    explicit Drawn(const std::vector<std::string>& rows) {
        // The width is taken from the first row, so every row must be as long as it and there must
        // be at least one row; the pixels are stored row by row, pixel (x, y) at index y * w + x,
        // and any character other than '#' or 'o' gives alpha 0.
        h = static_cast<int>(rows.size());
        w = static_cast<int>(rows[0].size());
        for (const std::string& r : rows)
            for (char c : r)
                px.push_back(PixelBW{0, static_cast<unsigned char>(c == '#' ? 128 : c == 'o' ? 50 : 0)});
    }
    // The MaskRef points straight into px, so a mask operation on it changes this drawing in
    // place; it stays valid only while px is not resized.
    MaskRef ref() { return MaskRef{px.data(), w, h}; }
    // The reverse of the constructor, except that any alpha other than 0, 50 or 128 shows as '?',
    // so an unexpected level fails the comparison instead of passing as another character.
    std::vector<std::string> rows() const {
        std::vector<std::string> out(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int a = px[static_cast<size_t>(y * w + x)].alpha;
                out[static_cast<size_t>(y)][static_cast<size_t>(x)] = a == 128 ? '#' : a == 50 ? 'o' : a ? '?' : '.';
            }
        return out;
    }
};

TEST(MaskOps, InvertSwapsSelectedAndUnselected) {
    Drawn m({"##..",
             "#o..",
             "...."});
    // Every selected pixel, including the 'o' at level 50, becomes 0 and every unselected one
    // becomes 128, so inverting looks only at whether alpha is nonzero.
    invertMask(m.ref(), 128);
    EXPECT_EQ(m.rows(), (std::vector<std::string>{"..##", "..##", "####"}));
    // The second inversion gives the newly selected pixels level 50, so the level argument sets
    // only the pixels that inversion selects.
    invertMask(m.ref(), 50);
    EXPECT_EQ(m.rows(), (std::vector<std::string>{"oo..", "oo..", "...."}));
}

TEST(MaskOps, GrowAndShrinkByHand) {
    struct Case {
        const char* name;
        bool grow;
        int radius;
        std::vector<std::string> before, after;
    };
    // Pixels that growing adds take the level passed (50, 'o'), and pixels already selected keep
    // theirs. With radius 3 the limit is 9, so a corner at dx = dy = 2 (distance 8) comes in,
    // while at radius 2 (limit 4) it stays out.
    const Case cases[] = {
        {"one pixel grown by 2: the disc dx²+dy² <= 4",
         true, 2,
         {".......", ".......", ".......", "...#...", ".......", ".......", "......."},
         {".......", "...o...", "..ooo..", ".oo#oo.", "..ooo..", "...o...", "......."}},
        {"one pixel grown by 3 (the corners at distance sqrt 8 come in)",
         true, 3,
         {".......", ".......", ".......", "...#...", ".......", ".......", "......."},
         {"...o...", ".ooooo.", ".ooooo.", "ooo#ooo", ".ooooo.", ".ooooo.", "...o..."}},
        {"grow keeps the levels already there, stops at the edges",
         true, 1,
         {"#.....", "......", "....o."},
         {"#o....", "o...o.", "...ooo"}},
        {"shrink a block by 1: its border goes",
         false, 1,
         {"......", ".####.", ".####.", ".####.", "......"},
         {"......", "......", "..##..", "......", "......"}},
        {"shrink by 1 against the picture's edges: the edges stay",
         false, 1,
         {"####.", "####.", "####."},
         {"###..", "###..", "###.."}},
        {"shrink by 2 takes the diagonal neighbours too (distance sqrt 2, sqrt 5)",
         false, 2,
         {"#######", "#######", "#######", "###.###", "#######", "#######", "#######"},
         {"#######", "###.###", "##...##", "#.....#", "##...##", "###.###", "#######"}},
        {"everything selected does not shrink", false, 5, {"###", "###"}, {"###", "###"}},
        {"nothing selected does not grow", true, 5, {"...", "..."}, {"...", "..."}},
        {"radius 0 changes nothing", true, 0, {"#..", "..."}, {"#..", "..."}},
    };
    for (const Case& c : cases) {
        Drawn m(c.before);
        // Only growMask takes a level. Both calls return true even when nothing changes, as the
        // last three cases show. Shrinking sets removed pixels to 0 and leaves the level of the
        // pixels it keeps.
        ASSERT_TRUE(c.grow ? growMask(m.ref(), c.radius, 50) : shrinkMask(m.ref(), c.radius)) << c.name;
        EXPECT_EQ(m.rows(), c.after) << c.name;
    }
}

// Brute force: the squared distance from each pixel to the nearest pixel
// that is (or is not) selected; for shrinking, outside the picture counts
// as selected, so it is never a source.
TEST(MaskOps, GrowAndShrinkMatchABruteForceDistanceOnRandomMasks) {
    // The fixed seed makes every trial repeat exactly, so a failing size, radius and position can
    // be reproduced.
    std::mt19937 rng(24);
    for (int trial = 0; trial < 120; ++trial) {
        // Sizes run from 1 to 29 by 1 to 23, so single rows and single columns are among the
        // masks.
        const int w = 1 + static_cast<int>(rng() % 29), h = 1 + static_cast<int>(rng() % 23);
        const int radius = 1 + static_cast<int>(rng() % 12);
        const unsigned density = 1 + rng() % 40; // percent selected
        std::vector<PixelBW> mask(static_cast<size_t>(w * h));
        for (PixelBW& p : mask)
            p = PixelBW{0, static_cast<unsigned char>(rng() % 100 < density ? 1 + rng() % 255 : 0)};
        for (bool grow : {true, false}) {
            std::vector<PixelBW> got = mask;
            // 77 differs from the levels a drawn mask usually holds, and growing gives it only to
            // the pixels it adds.
            ASSERT_TRUE(grow ? growMask(MaskRef{got.data(), w, h}, radius, 77)
                             : shrinkMask(MaskRef{got.data(), w, h}, radius));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // For growing the sources are selected pixels, and for shrinking they are
                    // unselected ones. The search covers only pixels inside the mask, so the edge
                    // never removes a pixel.
                    bool near = false;
                    for (int v = 0; v < h && !near; ++v)
                        for (int u = 0; u < w && !near; ++u)
                            if ((mask[static_cast<size_t>(v * w + u)].alpha != 0) == grow &&
                                (u - x) * (u - x) + (v - y) * (v - y) <= radius * radius)
                                near = true;
                    const int was = mask[static_cast<size_t>(y * w + x)].alpha;
                    // An unselected pixel is its own source when shrinking (distance 0), so it
                    // stays 0; a selected pixel is cleared only when an unselected one lies within
                    // the radius.
                    const int want = grow ? (was ? was : near ? 77 : 0) : (near ? 0 : was);
                    ASSERT_EQ(got[static_cast<size_t>(y * w + x)].alpha, want)
                        << (grow ? "grow " : "shrink ") << w << "x" << h << " r " << radius << " at " << x << ","
                        << y << " trial " << trial;
                }
        }
    }
}

// Radii on both sides of 255, where the distances down the columns stop
// fitting a byte, on masks longer than that: a few selected points, each
// pixel checked against its distance to every one of them.
TEST(MaskOps, GrowAndShrinkAroundTheByteSizedRadii) {
    std::mt19937 rng(7);
    // Each size is longer than 255 in at least one direction, and the radii cover 253 to 256 as
    // well as values well below and above them.
    const int sizes[][2] = {{7, 700}, {600, 5}, {300, 300}};
    for (const auto& size : sizes)
        for (int radius : {1, 200, 253, 254, 255, 256, 420}) {
            const int w = size[0], h = size[1];
            std::vector<std::pair<int, int>> points;
            std::vector<PixelBW> mask(static_cast<size_t>(w) * h, PixelBW{0, 0});
            // The three points may fall on the same pixel; a repeated point only repeats a
            // distance check, so the expected result does not change.
            for (int i = 0; i < 3; ++i) {
                points.emplace_back(static_cast<int>(rng() % w), static_cast<int>(rng() % h));
                mask[static_cast<size_t>(points.back().second) * w + points.back().first].alpha = 9;
            }
            // The shrunk mask is selected at 5 everywhere except at the points, so shrinking must
            // clear exactly the union of the discs around them. The grown mask starts with only
            // the points.
            std::vector<PixelBW> grown = mask, shrunk(mask.size(), PixelBW{0, 5});
            for (const auto& p : points)
                shrunk[static_cast<size_t>(p.second) * w + p.first].alpha = 0;
            ASSERT_TRUE(growMask(MaskRef{grown.data(), w, h}, radius, 77));
            ASSERT_TRUE(shrinkMask(MaskRef{shrunk.data(), w, h}, radius));
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    bool near = false;
                    for (const auto& p : points)
                        near = near || static_cast<long long>(p.first - x) * (p.first - x) +
                                               static_cast<long long>(p.second - y) * (p.second - y) <=
                                           static_cast<long long>(radius) * radius;
                    const size_t i = static_cast<size_t>(y) * w + x;
                    // The test counts mismatches instead of asserting on each pixel, so a bad size
                    // and radius gives one failure line rather than thousands.
                    wrong += grown[i].alpha != (mask[i].alpha ? 9 : near ? 77 : 0);
                    wrong += shrunk[i].alpha != (near ? 0 : 5);
                }
            EXPECT_EQ(wrong, 0) << w << "x" << h << " r " << radius;
        }
}

// A stroke of a tool through points, as the canvas runs it.
void stroke(SelectionTool& tool, MaskRef m, const std::vector<std::pair<int, int>>& points, bool takingAway,
            bool shift) {
    ToolInput in;
    in.takingAway = takingAway;
    in.shift = shift;
    in.level = 128;
    // Each point is passed with its coordinates repeated in both pairs of ToolPoint's fields.
    auto at = [](std::pair<int, int> p) { return ToolPoint{p.first, p.second, p.first, p.second}; };
    // The tool gets a press at the first point, one drag for each pair of consecutive points, and
    // a release at the last; a single point gives a press and release with no drag.
    tool.press(m, at(points.front()), in);
    for (size_t i = 1; i < points.size(); ++i)
        tool.drag(m, at(points[i - 1]), at(points[i]), in);
    tool.release(m, at(points.back()), in);
}

TEST(BoxTools, DragABoxThatAddsOrTakesAway) {
    struct Case {
        const char* name;
        bool ellipse, takingAway, shift;
        std::vector<std::pair<int, int>> points;
        std::vector<std::string> before, after;
    };
    const std::vector<std::string> empty(7, std::string(8, '.'));
    // The first case drags to (6, 5) and comes back to (3, 2); only columns 1 to 3 of rows 1 and 2
    // are left, so the release point is inclusive and the larger band is undone. In the Shift
    // case, dx = -2 and dy = 1 give a 3 x 3 square running left and down from (5, 1).
    const Case cases[] = {
        {"rectangle added beside the selection, the rubber band undone",
         false, false, false,
         {{1, 1}, {6, 5}, {3, 2}},
         {"o.......", "........", "........", "........", "........", "........", "........"},
         {"o.......", ".###....", ".###....", "........", "........", "........", "........"}},
        {"dragged up and left",
         false, false, false,
         {{4, 4}, {2, 3}},
         empty,
         {"........", "........", "........", "..###...", "..###...", "........", "........"}},
        {"Shift keeps it square, on the side the pointer went",
         false, false, true,
         {{5, 1}, {3, 2}},
         empty,
         {"........", "...###..", "...###..", "...###..", "........", "........", "........"}},
        {"taking away a rectangle",
         false, true, false,
         {{1, 1}, {2, 5}},
         {"########", "########", "########", "########", "########", "########", "########"},
         {"########", "#..#####", "#..#####", "#..#####", "#..#####", "#..#####", "########"}},
        {"a click without a drag changes nothing",
         false, false, false,
         {{3, 3}},
         {"o.......", "........", "........", "........", "........", "........", "........"},
         {"o.......", "........", "........", "........", "........", "........", "........"}},
        {"a box dragged back to its start leaves nothing",
         false, false, false,
         {{3, 3}, {6, 6}, {3, 3}},
         empty,
         empty},
        // The midpoint ellipse keeps (x, y) when b²x² + a²y² <= a²b² plus
        // about half a pixel: the top row reaches x ± 1.
        {"ellipse filled in its box (centre (3, 3), radii 3 and 2)",
         true, false, false,
         {{0, 1}, {6, 5}},
         empty,
         {"........", "..###...", ".#####..", "#######.", ".#####..", "..###...", "........"}},
        {"Shift makes it round (radius 2: x² + y² <= 6)",
         true, false, true,
         {{0, 0}, {4, 2}},
         empty,
         {".###....", "#####...", "#####...", "#####...", ".###....", "........", "........"}},
    };
    for (const Case& c : cases) {
        Drawn m(c.before);
        // New tools for each case keep any state from one stroke out of the next.
        RectangleTool rectangle;
        EllipseTool ellipse;
        // The cast gives the conditional operator a common type, since the two tools are different
        // classes.
        SelectionTool& tool = c.ellipse ? static_cast<SelectionTool&>(ellipse) : rectangle;
        stroke(tool, m.ref(), c.points, c.takingAway, c.shift);
        EXPECT_EQ(m.rows(), c.after) << c.name;
    }
}

// A 6 x 4 picture whose pixel i is (i, 2i, 3i, 255), as the document's own.
Document* withPicture(Document& doc) {
    ImageData d{6, 4, new unsigned char[rgbaBytes(6, 4)]};
    for (int i = 0; i < 24; ++i) {
        // Pixel i holds i + 10, 2i + 10 and 3i + 10, so pixel 5 is (15, 20, 25, 255). The largest
        // value, 3 * 23 + 10 = 79, fits in a byte.
        d.pixels[4 * i] = static_cast<unsigned char>(i + 10);
        d.pixels[4 * i + 1] = static_cast<unsigned char>(2 * i + 10);
        d.pixels[4 * i + 2] = static_cast<unsigned char>(3 * i + 10);
        d.pixels[4 * i + 3] = 255;
    }
    // EXPECT rather than ASSERT lets the helper return the document even when taking the picture
    // fails.
    EXPECT_TRUE(doc.takePicture(d));
    return &doc;
}

std::string maskText(const Document& doc) {
    std::string s;
    // Any nonzero level is written as '#', so these strings compare selection only and not levels.
    for (int i = 0; i < 24; ++i)
        s += doc.mask()[i].alpha ? '#' : '.';
    return s;
}

TEST(DocumentSelection, InvertGrowShrinkAreUndoableSteps) {
    Document doc;
    withPicture(doc);
    unsigned notified = 0;
    doc.addListener([&](unsigned changes) { notified |= changes; });
    // Writing the mask directly is not a history step, which is why the step count is read after
    // it.
    doc.mask()[2 + 6].alpha = 128; // (2, 1)
    const size_t steps = doc.historySteps();

    ASSERT_TRUE(doc.growSelection(1, 128));
    EXPECT_EQ(maskText(doc), "..#..."
                             ".###.."
                             "..#..."
                             "......");
    EXPECT_TRUE(notified & Document::ChangedSelection);
    ASSERT_TRUE(doc.invertSelection(128));
    EXPECT_EQ(maskText(doc), "##.###"
                             "#...##"
                             "##.###"
                             "######");
    ASSERT_TRUE(doc.shrinkSelection(1));
    EXPECT_EQ(maskText(doc), "#...##"
                             ".....#"
                             "#...##"
                             "##.###");
    // Growing from (2, 1) gives a plus sign. Inverting it leaves 19 pixels, and shrinking clears
    // those beside the plus; the picture's edges count as selected, so column 5 and row 3 mostly
    // stay.
    EXPECT_EQ(doc.historySteps(), steps + 3);

    // Back step by step, and forward again.
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(maskText(doc), "##.###"
                             "#...##"
                             "##.###"
                             "######");
    ASSERT_TRUE(doc.undo());
    ASSERT_TRUE(doc.undo());
    // Three undos lead back through the inverted mask to the single pixel at index 8, (2, 1).
    EXPECT_EQ(maskText(doc), std::string(8, '.') + "#" + std::string(15, '.'));
    ASSERT_TRUE(doc.redo());
    // The redo brings back the grown plus sign: rows "..#...", ".###..", "..#..." and "......"
    // joined together.
    EXPECT_EQ(maskText(doc), "..#....###....#.........");

    // Distances below 1 and held edits do nothing.
    EXPECT_FALSE(doc.growSelection(0, 128));
    EXPECT_FALSE(doc.shrinkSelection(-3));
    // While edits are held, the commands return false and leave the mask as it was, as the final
    // check confirms.
    doc.holdEdits(true);
    EXPECT_FALSE(doc.invertSelection(128));
    EXPECT_FALSE(doc.growSelection(2, 128));
    doc.holdEdits(false);
    EXPECT_EQ(maskText(doc), "..#....###....#.........");
}

// With a change pending on the selection, the pixels a shrink takes out go
// back to their accepted colours, as a tool taking them away does.
TEST(DocumentSelection, ShrinkGivesTakenOutPixelsBackTheirColours) {
    Document doc;
    withPicture(doc);
    // Copy the accepted pixels before any change, so they can be compared after the shrink.
    const std::vector<unsigned char> start(doc.baseImage()->pixels, doc.baseImage()->pixels + rgbaBytes(6, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            doc.mask()[x + y * 6].alpha = 128; // the left half
    ASSERT_TRUE(doc.adjust(LuminanceSettings{-1, 0, 0}));
    // Only column 2 borders the unselected half. Columns 0 and 1 stay selected, because the
    // picture's edges count as selected, and the test expects them to keep the adjusted colour
    // with all three channels at 0. Column 2 must return to its starting bytes, and columns 3 to 5
    // were never changed.
    ASSERT_TRUE(doc.shrinkSelection(1)); // column 2 touches the unselected half
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const unsigned char* p = doc.workingImage()->pixels + 4 * (x + y * 6);
            if (x < 2)
                EXPECT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
            else
                EXPECT_EQ(std::memcmp(p, &start[static_cast<size_t>(4 * (x + y * 6))], 4), 0) << x << "," << y;
        }
}

} // namespace
