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

namespace {

// Sends a pointer motion to the browser (widget coordinates relative to the
// browser's corner), as its window would.
void pointAt(FileBrowseur& b, int dx, int dy) {
    Fl::e_x = b.x() + dx;
    Fl::e_y = b.y() + dy;
    b.handle(FL_MOVE);
}

void releaseAt(FileBrowseur& b, int dx, int dy) {
    pointAt(b, dx, dy);
    b.handle(FL_RELEASE);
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

TEST_F(Browser, ThumbnailsAreMadeOnePerCallBySamplingTheWholeImage) {
    ASSERT_TRUE(dlg::writePicture(home.file("b_wide.png"), 400, 100, "PNG"));
    home.mkdir("a_folder");
    home.text("c_notes.txt", "text");
    FileBrowseur b(2, 40, 585, 330);
    ASSERT_EQ(b.getItemCount(), 3);
    FileBrowseurItem* wide = b.trouverItem(1);

    b.putImage(); // the folder
    EXPECT_TRUE(b.thumbnailsPending());
    EXPECT_FALSE(b.trouverItem(0)->hasThumbnail);
    EXPECT_FALSE(wide->hasThumbnail);
    b.putImage();
    ASSERT_TRUE(wide->hasThumbnail);
    EXPECT_STREQ(wide->imageType, "PNG");
    EXPECT_EQ(wide->thumbWidth, 32);
    EXPECT_EQ(wide->thumbHeight, 32);
    int wrong = 0;
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j) {
            const unsigned char* p = wide->thumbPixels + (i * 32 + j) * 4;
            const int sx = static_cast<int>(std::floor(j * 12.5));
            const int sy = static_cast<int>(std::floor(i * 3.125));
            if (p[0] != (sx & 255) || p[1] != sy || p[3] != 255)
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    b.putImage();
    EXPECT_FALSE(b.trouverItem(2)->hasThumbnail);
    EXPECT_STREQ(b.trouverItem(2)->imageType, "ANY");
    EXPECT_FALSE(b.thumbnailsPending());

    // A new listing starts the thumbnails over.
    b.update();
    EXPECT_TRUE(b.thumbnailsPending());
    EXPECT_FALSE(b.trouverItem(1)->hasThumbnail);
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

namespace {

// A smooth picture, so that a reduced decode and a full one agree closely.
bool writeSmoothJpeg(const std::string& path, int w, int h) {
    std::vector<unsigned char> px(rgbaBytes(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[rgbaBytes(w, y) + 4u * x];
            p[0] = static_cast<unsigned char>(255 * x / w);
            p[1] = static_cast<unsigned char>(255 * y / h);
            p[2] = 128;
            p[3] = 255;
        }
    ImageData img{w, h, px.data()};
    return savingJPEG(path.c_str(), &img, 95) == 1;
}

} // namespace

TEST(JpegThumbnailSource, ReducesAsFarAsThirtyTwoPixelsAllow) {
    dlg::TempDir dir;
    struct Case {
        int w, h, outW, outH;
    } cases[] = {
        {600, 400, 75, 50},  // 1/8
        {300, 200, 75, 50},  // 1/4: an eighth would leave 25 rows
        {200, 100, 100, 50}, // 1/2
        {40, 60, 40, 60},    // full size
        {1000, 20, 1000, 20},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("p.jpg");
        ASSERT_TRUE(writeSmoothJpeg(path, c.w, c.h));
        ImageData img{0, 0, nullptr};
        ASSERT_TRUE(loadJpegThumbnailSource(path.c_str(), 32, &img)) << c.w << "x" << c.h;
        std::unique_ptr<unsigned char[]> owned(img.pixels);
        EXPECT_EQ(img.width, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(img.height, c.outH) << c.w << "x" << c.h;
        EXPECT_EQ(img.pixels[3], 255);
    }
}

TEST(JpegThumbnailSource, RefusesWhatTheLoaderRefusesAndLeavesTheOutputAlone) {
    dlg::TempDir dir;
    const std::string good = dir.file("good.jpg");
    ASSERT_TRUE(writeSmoothJpeg(good, 300, 200));
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    dir.text("truncated.jpg", bytes.substr(0, bytes.size() / 2));
    dir.text("text.jpg", std::string(200, 't'));
    dir.mkdir("folder.jpg");
    for (const char* name : {"truncated.jpg", "text.jpg", "folder.jpg", "missing.jpg"}) {
        unsigned char marker = 7;
        ImageData img{-1, -2, &marker};
        EXPECT_FALSE(loadJpegThumbnailSource(dir.file(name).c_str(), 32, &img)) << name;
        EXPECT_EQ(img.width, -1);
        EXPECT_EQ(img.pixels, &marker);
    }
}

TEST_F(Browser, AJpegThumbnailFromTheReducedDecodeMatchesTheFullOne) {
    ASSERT_TRUE(writeSmoothJpeg(home.file("photo.jpg"), 1600, 1200));
    FileBrowseur b(2, 40, 585, 330);
    b.putImage();
    FileBrowseurItem* item = b.trouverItem(0);
    ASSERT_TRUE(item->hasThumbnail);
    EXPECT_STREQ(item->imageType, "JPEG");
    ImageData full{0, 0, nullptr};
    ASSERT_EQ(loadingJPEG(home.file("photo.jpg").c_str(), &full), 0);
    std::unique_ptr<unsigned char[]> owned(full.pixels);
    int worst = 0;
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j)
            for (int k = 0; k < 3; ++k) {
                const int sx = static_cast<int>(std::floor(j / 32.0 * 1600));
                const int sy = static_cast<int>(std::floor(i / 32.0 * 1200));
                const int a = item->thumbPixels[(i * 32 + j) * 4 + k];
                const int e = full.pixels[(static_cast<size_t>(sy) * 1600 + sx) * 4 + k];
                worst = std::max(worst, std::abs(a - e));
            }
    EXPECT_LE(worst, 12) << "a reduced pixel averages 8 x 8 source pixels of a smooth ramp";
}

TEST(JpegThumbnailSource, RefusesTheHostileJpegsQuickly) {
    for (const char* name : {"jpeg-20000x20000-progressive-3.5GiB.jpg", "jpeg-65500x65500-uncaught-bad-alloc.jpg",
                             "jpeg-8000x8000-2000-scans-cpu.jpg"}) {
        const std::string path = std::string(VELMORA_TEST_DATA) + "/hostile/" + name;
        ASSERT_EQ(access(path.c_str(), R_OK), 0) << path;
        ImageData img{0, 0, nullptr};
        EXPECT_FALSE(loadJpegThumbnailSource(path.c_str(), 32, &img)) << name;
        EXPECT_EQ(img.pixels, nullptr);
    }
}
