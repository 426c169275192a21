// The thumbnail browser on folders made by the test: listing, the grid,
// scrolling and hit testing, clicks, thumbnails, unreadable folders and
// over-long paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "dialog_support.h"
#include "filebrowseur.h"
#include "gui_support.h"

#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

namespace {

// Sends a pointer motion to the browser (widget coordinates relative to the
// browser's corner), as its window would.
void pointAt(FileBrowseur& b, int dx, int dy) {
    Fl::e_x = b.x() + dx;
    Fl::e_y = b.y() + dy;
    b.handle(FL_MOVE);
}

// A release; `clicks` is 1 for the second click of a double-click.
void releaseAt(FileBrowseur& b, int dx, int dy, int clicks = 0) {
    pointAt(b, dx, dy);
    Fl::e_clicks = clicks;
    b.handle(FL_RELEASE);
    Fl::e_clicks = 0;
}

int callbacks = 0;
void countCallback(Fl_Widget*, void*) { ++callbacks; }

// A folder holding `n` plain files named f00, f01, ...
void fillFiles(const dlg::TempDir& dir, int n) {
    for (int i = 0; i < n; ++i)
        dir.text((i < 10 ? "f0" : "f") + std::to_string(i), "x");
}

class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        requireDisplay();
        setenv("HOME", home.path().c_str(), 1);
        callbacks = 0;
    }
    dlg::TempDir home;
};

} // namespace

TEST_F(Browser, ListsSortedEntriesWithoutDotNamesAndMarksFolders) {
    ASSERT_TRUE(dlg::writePicture(home.file("a.png"), 400, 100, "PNG"));
    home.text("b.txt", "hello");
    home.mkdir("C_dir");
    home.mkdir("d_dir");
    home.text("Zeta.bmp", "not really a bmp");
    home.text(".hidden", "");
    home.mkdir(".hiddendir");

    FileBrowseur b(0, 0, 585, 330);
    EXPECT_EQ(std::string(b.getDirectory()), home.path()); // starts at home
    struct Expect {
        const char* texte;
        bool folder;
    } expected[] = {{"a.png", false}, {"b.txt", false}, {"C_dir/", true}, {"d_dir/", true}, {"Zeta.bmp", false}};
    ASSERT_EQ(b.getItemCount(), 5);
    for (int i = 0; i < 5; ++i) {
        FileBrowseurItem* item = b.trouverItem(i);
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(item->texte, expected[i].texte);
        EXPECT_EQ(item->isFolder, expected[i].folder) << item->texte;
        EXPECT_EQ(std::string(item->fullPath), home.path() + expected[i].texte);
        EXPECT_EQ(b.trouverItem(i, 0), item);
    }
    EXPECT_EQ(b.trouverItem(5), nullptr);
    EXPECT_STREQ(b.getFilename(), "");
}

TEST_F(Browser, LaysCellsOutInColumnsAndCountsOnlyFullColumns) {
    struct Case {
        int height, files, perColumn, scrollTotal;
    } cases[] = {
        {330, 6, 7, 0}, {330, 7, 7, 200}, {330, 10, 7, 200}, {330, 14, 7, 400}, {340, 10, 8, 200}, {340, 16, 8, 400},
    };
    for (const Case& c : cases) {
        dlg::TempDir dir;
        fillFiles(dir, c.files);
        FileBrowseur b(2, 40, 585, c.height);
        std::string path = dir.path();
        b.setDirectory(&path[0]);
        SCOPED_TRACE("height " + std::to_string(c.height) + ", " + std::to_string(c.files) + " files");
        EXPECT_EQ(b.getRowsPerColumn(), c.perColumn);
        EXPECT_EQ(b.getItemCount(), c.files);
        EXPECT_EQ(b.getScrollTotal(), c.scrollTotal);
        for (int i = 0; i < c.files; ++i) {
            FileBrowseurItem* item = b.trouverItem(i);
            EXPECT_EQ(item->itemX, 2 + 200 * (i / c.perColumn)) << i;
            EXPECT_EQ(item->itemY, 40 + 40 * (i % c.perColumn)) << i;
            EXPECT_EQ(item->itemW, 200);
            EXPECT_EQ(item->itemH, 40);
        }
    }
}

TEST_F(Browser, HitTestingFollowsTheScrollOffset) {
    fillFiles(home, 17); // columns of 7: 7, 7, 3
    FileBrowseur b(2, 40, 585, 330);
    ASSERT_EQ(b.getScrollTotal(), 400);

    pointAt(b, 10, 45);
    EXPECT_EQ(b.getHighlightedIndex(), 1);
    EXPECT_TRUE(b.trouverItem(1)->highlighted);
    pointAt(b, 410, 85); // third column, row 2
    EXPECT_EQ(b.getHighlightedIndex(), 16);
    EXPECT_FALSE(b.trouverItem(1)->highlighted);
    pointAt(b, 410, 130); // below the last cell of the partly filled column
    EXPECT_EQ(b.getHighlightedIndex(), -1);
    EXPECT_FALSE(b.trouverItem(16)->highlighted);
    pointAt(b, 10, 330 - 10); // the scroll bar strip
    EXPECT_EQ(b.getHighlightedIndex(), -1);

    b.horizontalBar->value(200);
    b.horizontalBar->do_callback();
    EXPECT_EQ(b.getScrollOffset(), 200);
    EXPECT_EQ(b.trouverItem(0)->itemX, 2 - 200);
    EXPECT_EQ(b.trouverItem(7)->itemX, 2);
    pointAt(b, 10, 45);
    EXPECT_EQ(b.getHighlightedIndex(), 8);
    EXPECT_TRUE(b.trouverItem(8)->highlighted);

    b.handle(FL_LEAVE);
    EXPECT_EQ(b.getHighlightedIndex(), -1);
    EXPECT_FALSE(b.trouverItem(8)->highlighted);
}

TEST_F(Browser, ClickingAFolderEntersItAndClickingAFileSelectsIt) {
    home.mkdir("inner");
    home.text("note.txt", "n");
    FileBrowseur b(2, 40, 585, 330);
    b.callback(countCallback);
    ASSERT_EQ(b.getItemCount(), 2); // inner/, note.txt

    releaseAt(b, 50, 45); // note.txt
    EXPECT_EQ(callbacks, 1);
    EXPECT_STREQ(b.getFilename(), "note.txt");
    EXPECT_EQ(std::string(b.getFilenameComplet()), home.path() + "note.txt");
    EXPECT_EQ(b.getHighlightedIndex(), 1); // stays under the pointer

    home.text("inner/deep.txt", "d");
    releaseAt(b, 50, 5); // inner/
    EXPECT_EQ(callbacks, 2);
    EXPECT_EQ(std::string(b.getDirectory()), home.path() + "inner/");
    EXPECT_STREQ(b.getFilename(), "");
    EXPECT_EQ(std::string(b.getFilenameComplet()), home.path() + "inner/");
    ASSERT_EQ(b.getItemCount(), 1);
    EXPECT_STREQ(b.trouverItem(0)->texte, "deep.txt");
    EXPECT_EQ(b.getHighlightedIndex(), -1);

    // Nothing under the pointer: no callback.
    releaseAt(b, 50, 85);
    EXPECT_EQ(callbacks, 2);
}

TEST_F(Browser, AReleaseActsOnTheCellUnderItEvenBeforeTheMotionArrives) {
    home.text("a.txt", "a");
    home.text("b.txt", "b");
    FileBrowseur b(2, 40, 585, 330);
    b.callback(countCallback);
    pointAt(b, 50, 5); // the last motion seen: over a.txt
    Fl::e_x = b.x() + 50;
    Fl::e_y = b.y() + 45; // the release happens over b.txt
    b.handle(FL_RELEASE);
    EXPECT_EQ(callbacks, 1);
    EXPECT_STREQ(b.getFilename(), "b.txt");
    EXPECT_EQ(b.getHighlightedIndex(), 1);
    EXPECT_FALSE(b.trouverItem(0)->highlighted);
}

TEST_F(Browser, AnEmptyFolderHasNoCellsAndAClickCallsNothing) {
    FileBrowseur b(2, 40, 585, 330);
    b.callback(countCallback);
    EXPECT_EQ(b.getItemCount(), 0);
    EXPECT_EQ(b.getScrollTotal(), 0);
    releaseAt(b, 10, 10);
    EXPECT_EQ(b.getHighlightedIndex(), -1);
    EXPECT_EQ(callbacks, 0);
    b.putImage(); // nothing to make
    EXPECT_FALSE(b.thumbnailsPending());
}

TEST_F(Browser, ThumbnailsArriveInTheBackgroundAndStartOverWithEachListing) {
    ASSERT_TRUE(dlg::writePicture(home.file("b_wide.png"), 400, 100, "PNG"));
    home.mkdir("a_folder");
    home.text("c_notes.txt", "text");
    // A PNG signature and a header declaring 9000 x 9000 over garbage.
    std::string big("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x23\x28\0\0\x23\x28\x08\x02\0\0\0", 29);
    home.text("d_huge.png", big + std::string(100, 'z'));
    FileBrowseur b(2, 40, 585, 330);
    ASSERT_EQ(b.getItemCount(), 4);
    EXPECT_TRUE(b.thumbnailsPending());
    b.finishThumbnails(20);
    EXPECT_FALSE(b.thumbnailsPending());

    FileBrowseurItem* folder = b.trouverItem(0);
    FileBrowseurItem* wide = b.trouverItem(1);
    FileBrowseurItem* notes = b.trouverItem(2);
    FileBrowseurItem* huge = b.trouverItem(3);
    EXPECT_FALSE(folder->hasThumbnail || folder->showsPage);
    ASSERT_TRUE(wide->hasThumbnail);
    EXPECT_STREQ(wide->imageType, "PNG");
    EXPECT_EQ(wide->thumbWidth, 32);
    EXPECT_EQ(wide->thumbPixels[31 * 4], 387 & 255); // column floor(31 * 12.5)
    EXPECT_FALSE(notes->hasThumbnail || notes->showsPage);
    EXPECT_STREQ(notes->imageType, "ANY");
    EXPECT_FALSE(huge->hasThumbnail);
    EXPECT_TRUE(huge->showsPage);
    EXPECT_STREQ(huge->imageType, "PNG");

    // A new listing starts the thumbnails over.
    b.update();
    EXPECT_TRUE(b.thumbnailsPending());
    EXPECT_FALSE(b.trouverItem(1)->hasThumbnail);
    b.finishThumbnails(20);
    EXPECT_TRUE(b.trouverItem(1)->hasThumbnail);
}

TEST_F(Browser, AChangeOfFolderDropsTheThumbnailsOfTheOldOne) {
    home.mkdir("other");
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(dlg::writePicture(home.file("p" + std::to_string(100 + i) + ".png"), 300, 200, "PNG"));
    home.text("other/plain.txt", "x");
    ASSERT_TRUE(dlg::writePicture(home.file("other/q.png"), 30, 20, "PNG"));
    FileBrowseur b(2, 40, 585, 330);
    b.putImage(); // starts the background work and returns at once
    std::string other = home.file("other/");
    b.setDirectory(&other[0]);
    b.finishThumbnails(20);
    ASSERT_EQ(b.getItemCount(), 2);
    EXPECT_STREQ(b.trouverItem(0)->imageType, "ANY");
    EXPECT_TRUE(b.trouverItem(1)->hasThumbnail);
    EXPECT_EQ(b.trouverItem(1)->thumbPixels[31 * 4], 29); // q.png's own pixels
}

TEST_F(Browser, NewThumbnailsRedrawOnlyTheirOwnCells) {
    for (int i = 0; i < 21; ++i) // three full columns, all on screen
        ASSERT_TRUE(dlg::writePicture(home.file("p" + std::to_string(100 + i) + ".png"), 64, 48, "PNG"));
    Fl_Double_Window win(600, 400);
    FileBrowseur b(2, 40, 585, 330);
    win.end();
    win.show();
    pump();
    const long before = b.getCellsDrawn();
    EXPECT_GE(before, 21);
    for (int k = 0; k < 2000 && b.thumbnailsPending(); ++k) {
        b.putImage();
        Fl::wait(0.005);
    }
    pump();
    for (int i = 0; i < 21; ++i)
        EXPECT_TRUE(b.trouverItem(i)->hasThumbnail) << i;
    // Each cell is drawn again once when its thumbnail arrives, however the
    // arrivals are batched; redrawing the grid for each would draw 21 x 21.
    EXPECT_LE(b.getCellsDrawn() - before, 2 * 21);
    win.hide();
}

TEST_F(Browser, AFolderThatCannotBeReadListsNothing) {
    home.mkdir("locked");
    const std::string locked = home.file("locked/");
    for (const char* name : {"one.txt", "two.txt"})
        std::ofstream(locked + name) << "x";
    chmod(locked.c_str(), 0700);

    // The test runs as root, whom permission bits do not stop; the listing
    // is done by a child that has given up its privileges.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        FileBrowseur b(2, 40, 585, 330);
        std::string path = locked;
        b.setDirectory(&path[0]);
        _exit(b.getItemCount() == 0 && b.getScrollTotal() == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the locked folder was listed; 3: could not drop privileges";

    // The owner reads it, and a missing folder lists nothing either.
    FileBrowseur b(2, 40, 585, 330);
    std::string path = locked;
    b.setDirectory(&path[0]);
    EXPECT_EQ(b.getItemCount(), 2);
    std::string missing = home.file("missing/");
    b.setDirectory(&missing[0]);
    EXPECT_EQ(b.getItemCount(), 0);
}

TEST_F(Browser, PathsLongerThanTheCellBuffersAreLeftOutOrRefused) {
    // A folder about 950 characters deep: a name of 100 characters no longer
    // fits a 1024-byte cell path, a short one still does.
    std::string deep = home.path();
    const std::string segment(180, 's');
    while (deep.size() < 940) {
        deep += segment.substr(0, std::min<size_t>(180, 945 - deep.size())) + "/";
        mkdir(deep.c_str(), 0755);
    }
    ASSERT_LT(deep.size(), 1000u);
    std::ofstream(deep + "short.txt") << "x";
    std::ofstream(deep + std::string(100, 'n')) << "x";

    FileBrowseur b(2, 40, 585, 330);
    b.setDirectory(&deep[0]);
    EXPECT_EQ(std::string(b.getDirectory()), deep);
    ASSERT_EQ(b.getItemCount(), 1);
    EXPECT_STREQ(b.trouverItem(0)->texte, "short.txt");

    // A folder path beyond the 1024-byte buffer is refused: the browser
    // stays where it was.
    std::string tooLong = deep + std::string(200, 'z') + "/";
    b.setDirectory(&tooLong[0]);
    EXPECT_EQ(std::string(b.getDirectory()), deep);
    EXPECT_EQ(b.getItemCount(), 1);
}

TEST(FolderIcon, FollowsItsDescription) {
    ASSERT_EQ(folderImage.width, 32);
    ASSERT_EQ(folderImage.height, 27);
    ASSERT_EQ(folderImage.bytesPerPixel, 3);
    auto at = [](int x, int y) {
        const unsigned char* p = folderImage.pixels + (y * 32 + x) * 3;
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    const int yellow = 0xffff00, lightGrey = 0xc0c0c0, white = 0xffffff, black = 0, grey = 0x808080,
              olive = 0x808000;
    EXPECT_EQ(at(20, 1), white);     // beside the tab
    EXPECT_EQ(at(4, 0), grey);       // tab outline
    EXPECT_EQ(at(0, 10), grey);      // body, left outline
    EXPECT_EQ(at(10, 4), grey);      // body, top outline
    EXPECT_EQ(at(31, 10), black);    // right outline
    EXPECT_EQ(at(10, 26), black);    // bottom outline
    EXPECT_EQ(at(10, 5), white);     // inner top
    EXPECT_EQ(at(1, 12), white);     // inner left
    EXPECT_EQ(at(30, 12), olive);    // inner right
    EXPECT_EQ(at(12, 25), olive);    // inner bottom
    EXPECT_EQ(at(2, 6), yellow);     // checkerboard face
    EXPECT_EQ(at(3, 6), lightGrey);
    EXPECT_EQ(at(29, 24), lightGrey);
    EXPECT_EQ(at(5, 2), lightGrey);  // inside of the tab
    EXPECT_EQ(at(6, 2), yellow);
}


TEST_F(Browser, ADoubleClickEntersAFolderOnceAndMarksAFileAsChosen) {
    home.mkdir("a_outer");
    home.mkdir("a_outer/a_inner"); // under the pointer after the first click
    home.text("b_file.txt", "b");
    FileBrowseur b(2, 40, 585, 330);
    b.callback(countCallback);

    releaseAt(b, 50, 5);    // first click: enters a_outer/
    releaseAt(b, 50, 5, 1); // second click of the double-click
    EXPECT_EQ(std::string(b.getDirectory()), home.path() + "a_outer/");
    EXPECT_EQ(callbacks, 1);
    releaseAt(b, 50, 5); // a later single click enters as before
    EXPECT_EQ(std::string(b.getDirectory()), home.path() + "a_outer/a_inner/");
    EXPECT_EQ(callbacks, 2);

    // Files: the second click of a double-click on the same file says so.
    std::string h = home.path();
    b.setDirectory(&h[0]);
    bool seenDouble = true;
    b.callback([](Fl_Widget* w, void* data) { *static_cast<bool*>(data) = static_cast<FileBrowseur*>(w)->doubleClicked(); },
               &seenDouble);
    releaseAt(b, 50, 45); // b_file.txt
    EXPECT_FALSE(seenDouble);
    releaseAt(b, 50, 45, 1);
    EXPECT_TRUE(seenDouble);
    EXPECT_STREQ(b.getFilename(), "b_file.txt");
    EXPECT_FALSE(b.doubleClicked()) << "only during the callback";
    // A double-click whose first click was on another cell is not one.
    releaseAt(b, 50, 5, 1); // a_outer/ after b_file.txt: enters it
    EXPECT_EQ(std::string(b.getDirectory()), home.path() + "a_outer/");
}

namespace {

// The window's pixels in (x, y, w, h), RGB.
std::vector<unsigned char> grab(Fl_Window& win, int x, int y, int w, int h) {
    win.make_current();
    std::unique_ptr<unsigned char[]> px(fl_read_image(nullptr, x, y, w, h));
    return std::vector<unsigned char>(px.get(), px.get() + size_t(w) * h * 3);
}

} // namespace

TEST_F(Browser, TwentyThousandFilesShowReadableNamesAtEveryScrollPosition) {
    for (int i = 0; i < 20000; ++i)
        std::ofstream(home.file("f" + std::to_string(100000 + i)));
    Fl_Double_Window win(600, 400);
    FileBrowseur b(2, 40, 585, 330);
    win.end();
    ASSERT_EQ(b.getItemCount(), 20000);
    const int columns = (20000 + 6) / 7;
    EXPECT_EQ(b.getScrollTotal(), 200 * (20000 / 7));
    win.show();
    pump();

    for (int offset : {0, 200 * 1000 + 50, 200 * (columns - 3)}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        b.horizontalBar->value(offset);
        b.horizontalBar->do_callback();
        ASSERT_EQ(b.getScrollOffset(), offset);
        const long before = b.getCellsDrawn();
        b.redraw();
        pump();
        // Only the cells that meet the view are drawn (four columns at most).
        EXPECT_LE(b.getCellsDrawn() - before, 4 * 7);
        EXPECT_GT(b.getCellsDrawn() - before, 0);

        // Each name shows where its cell is, and nothing else is drawn in
        // the text band: names drawn at coordinates beyond 16 bits would
        // land on top of them.
        fl_font(FL_TIMES, 12);
        const int first = offset / 200 * 7;
        for (int i = first; i < std::min(20000, first + 14); ++i) {
            FileBrowseurItem* item = b.trouverItem(i);
            const int left = std::max(item->itemX, b.x()), right = std::min(item->itemX + 200, b.x() + b.w());
            if (right - left < 80)
                continue;
            const int textLeft = item->itemX + 20, textRight = textLeft + static_cast<int>(fl_width(item->texte)) + 1;
            std::vector<unsigned char> band = grab(win, left, item->itemY + 3, right - left, 16);
            int inside = 0, outside = 0;
            for (int yy = 0; yy < 16; ++yy)
                for (int xx = 0; xx < right - left; ++xx) {
                    const unsigned char* p = &band[(size_t(yy) * (right - left) + xx) * 3];
                    if (p[0] + p[1] + p[2] > 3 * 128)
                        continue;
                    const int wx = left + xx;
                    (wx >= textLeft - 1 && wx <= textRight ? inside : outside)++;
                }
            EXPECT_GT(inside, 20) << item->texte;
            EXPECT_EQ(outside, 0) << item->texte;
        }
    }
    win.hide();
}
