// Bounded copies and the folder rules of the open and save dialogs; no
// display needed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pathutil.h"

TEST(CopyBounded, TruncatesAndAlwaysTerminates) {
    char buf[6];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_TRUE(copyBounded(buf, sizeof buf, "abcde"));
    EXPECT_STREQ(buf, "abcde");
    // Six characters need seven bytes, so the copy keeps the first five, still ends them with a
    // terminator, and reports false.
    EXPECT_FALSE(copyBounded(buf, sizeof buf, "abcdef"));
    EXPECT_STREQ(buf, "abcde");
    // A null source is taken as empty text, which always fits.
    EXPECT_TRUE(copyBounded(buf, sizeof buf, nullptr));
    EXPECT_STREQ(buf, "");
}

TEST(AppendBounded, ReportsWhetherTheWholeTextFitted) {
    char buf[8] = "/a/";
    EXPECT_TRUE(appendBounded(buf, sizeof buf, "bcd"));
    EXPECT_STREQ(buf, "/a/bcd");
    // "/a/bcd" uses seven of the eight bytes, so only the "e" of "ef" fits: the result is false
    // and the text reads "/a/bcde".
    EXPECT_FALSE(appendBounded(buf, sizeof buf, "ef"));
    EXPECT_STREQ(buf, "/a/bcde");
    // A buffer that holds no terminator is refused, not read past its end.
    char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_FALSE(appendBounded(full, sizeof full, "x"));
    // Even when refused, the last byte is overwritten with a terminator.
    EXPECT_EQ(full[3], '\0');
}

TEST(DirectoryOfPath, KeepsEverythingUpToTheLastSeparator) {
    struct Case {
        const char* path;
        const char* dir;
    } cases[] = {
        {"/photos/cat.jpg", "/photos/"},
        {"/a.png", "/"},
        {"/home/user/pictures/2024/summer/beach.png", "/home/user/pictures/2024/summer/"},
        {"/a/b/", "/a/b/"},
        {"cat.jpg", ""},
        // A backslash is part of a file name here, not a separator.
        {"/data/odd\\name.png", "/data/"},
    };
    for (const Case& c : cases) {
        char dir[64];
        // A path that already ends in a separator is its own folder, and a bare name with no
        // separator gives the empty string.
        EXPECT_TRUE(directoryOfPath(c.path, dir, sizeof dir)) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
    }
}

TEST(DirectoryOfPath, RefusesAFolderLongerThanTheBuffer) {
    const std::string path = "/" + std::string(100, 'd') + "/x.png";
    char dir[64];
    std::memset(dir, 'x', sizeof dir);
    // The folder part is "/" plus 100 characters plus "/", 102 bytes, so it cannot fit in 64; the
    // buffer is emptied instead of keeping a cut folder.
    EXPECT_FALSE(directoryOfPath(path.c_str(), dir, sizeof dir));
    EXPECT_STREQ(dir, "");
}

TEST(ParentDirectory, GoesUpOneFolderAndReachesTheRoot) {
    struct Case {
        const char* from;
        const char* to;
    } cases[] = {
        {"/data/photos/summer/", "/data/photos/"},
        {"/data/photos/", "/data/"},
        {"/home/", "/"},
        {"/a/", "/"},
        {"/", "/"},
        {"", ""},
        {"relative/", "relative/"},
        {"/data/odd\\name/", "/data/"},
    };
    for (const Case& c : cases) {
        char buf[64];
        // The result is ignored because every case fits in 64 bytes.
        copyBounded(buf, sizeof buf, c.from);
        // The parent is taken in place; the root and the empty string stay as they are, and a
        // single relative folder has nothing above it, so it is kept.
        parentDirectory(buf);
        EXPECT_STREQ(buf, c.to) << c.from;
    }
}
