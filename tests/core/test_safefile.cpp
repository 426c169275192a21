// Saving through a temporary file: links followed, permissions and owners
// respected (as root and, by a child switching to "nobody", as an ordinary
// user), stale temporary files cleared, the old file untouched on refusal.
#include "fichier.h"
#include "file_support.h"
#include "safefile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <pwd.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/velmora-safefile-XXXXXX";
        path = mkdtemp(tmpl);
        chmod(path.c_str(), 0777); // the unprivileged child works here too
    }
    ~TempDir() { (void)std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::vector<std::string> list() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d))
                if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                    names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A 2 x 2 picture: its BMP is 70 bytes.
struct Picture {
    unsigned char px[16] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
    ImageData data{2, 2, px};
};

const Bytes kOld = {'o', 'l', 'd'};

struct stat statOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

void setAge(const std::string& path, long seconds) {
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = time(nullptr) - seconds;
    times[0].tv_usec = times[1].tv_usec = 0;
    utimes(path.c_str(), times);
}

using Writer = int (*)(const char*, ImageData*);
int savingJPEG90(const char* p, ImageData* d) {
    return savingJPEG(p, d, 90);
}
const struct {
    const char* ext;
    Writer save;
} kWriters[] = {{"bmp", savingBMP}, {"tif", savingTIFF}, {"png", savingPNG}, {"jpg", savingJPEG90}};

} // namespace

// Every writer saves through a link into the file it points to (also a link
// to a link, a relative link into another folder, and a link to a file not
// yet there); the links stay links.
TEST(SafeFile, LinksAreFollowed) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("photos").c_str(), 0755), 0);
    Picture pic;
    for (const auto& w : kWriters) {
        SCOPED_TRACE(w.ext);
        const std::string real = dir.file(std::string("photos/real.") + w.ext);
        const std::string link = dir.file(std::string("link.") + w.ext);
        const std::string chain = dir.file(std::string("chain.") + w.ext);
        writeFile(real, kOld);
        ASSERT_EQ(symlink((std::string("photos/real.") + w.ext).c_str(), link.c_str()), 0);
        ASSERT_EQ(symlink(link.c_str(), chain.c_str()), 0);
        ASSERT_EQ(w.save(chain.c_str(), &pic.data), 1);
        EXPECT_TRUE(S_ISLNK(statOf(link).st_mode));
        EXPECT_TRUE(S_ISLNK(statOf(chain).st_mode));
        EXPECT_GT(readFile(real).size(), kOld.size());
        ImageData back{0, 0, nullptr};
        EXPECT_TRUE(loadAnyImageFile(link.c_str(), &back));
        EXPECT_EQ(back.width, 2);
        delete[] back.pixels;

        const std::string dangling = dir.file(std::string("dangling.") + w.ext);
        const std::string missing = dir.file(std::string("photos/new.") + w.ext);
        ASSERT_EQ(symlink(missing.c_str(), dangling.c_str()), 0);
        ASSERT_EQ(w.save(dangling.c_str(), &pic.data), 1);
        EXPECT_TRUE(S_ISLNK(statOf(dangling).st_mode));
        EXPECT_TRUE(S_ISREG(statOf(missing).st_mode));
    }
    // Nothing but the pictures and the links is left behind.
    EXPECT_EQ(dir.list().size(), 1u + 3 * 4u);
    ASSERT_EQ(symlink("loop-b", dir.file("loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", dir.file("loop-b").c_str()), 0);
    EXPECT_EQ(savingBMP(dir.file("loop-a").c_str(), &pic.data), -1);
}

// What may not be replaced is refused with its reason, and the old file and
// the folder stay as they were.
TEST(SafeFile, RefusalsLeaveEverythingAsItWas) {
    TempDir dir;
    Picture pic;
    const std::string ro = dir.file("readonly.bmp");
    writeFile(ro, kOld);
    chmod(ro.c_str(), 0444);
    ASSERT_EQ(mkdir(dir.file("folder.bmp").c_str(), 0755), 0);
    struct {
        std::string path;
        SaveError error;
    } cases[] = {
        {ro, SaveError::ReadOnly}, // even for root
        {dir.file("folder.bmp"), SaveError::NotRegular},
        {dir.file("missing/x.bmp"), SaveError::CannotCreate},
    };
    const std::vector<std::string> before = dir.list();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        for (const auto& w : kWriters)
            EXPECT_EQ(w.save(c.path.c_str(), &pic.data), -1) << w.ext;
        EXPECT_EQ(lastSaveErrorCode(), c.error);
        EXPECT_STRNE(lastSaveError(), "");
    }
    EXPECT_EQ(readFile(ro), kOld);
    EXPECT_EQ(statOf(ro).st_mode & 07777, 0444u);
    EXPECT_EQ(dir.list(), before);
    ImageData empty{0, 0, nullptr};
    EXPECT_EQ(savingPNG(dir.file("e.png").c_str(), &empty), -1);
    EXPECT_EQ(lastSaveErrorCode(), SaveError::NoPicture);
    ASSERT_EQ(savingBMP(dir.file("ok.bmp").c_str(), &pic.data), 1);
    EXPECT_EQ(lastSaveErrorCode(), SaveError::None);
    EXPECT_STREQ(lastSaveError(), "");
}

// Root replacing another user's file keeps its owner, group and mode, the
// set-group bit included.
TEST(SafeFile, OwnerGroupAndModeKept) {
    if (geteuid() != 0)
        GTEST_SKIP() << "changing a file's owner needs root";
    TempDir dir;
    Picture pic;
    for (const auto& w : kWriters) {
        SCOPED_TRACE(w.ext);
        const std::string path = dir.file(std::string("theirs.") + w.ext);
        writeFile(path, kOld);
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(path.c_str(), 02660), 0);
        ASSERT_EQ(w.save(path.c_str(), &pic.data), 1);
        const struct stat st = statOf(path);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, 02660u);
        EXPECT_NE(readFile(path), kOld);
    }
}

// As an ordinary user in a folder anyone may write: another user's file is
// not ours to replace, whether we may write it or not; our own file is
// saved with its mode.
TEST(SafeFile, UnprivilegedUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr)
        GTEST_SKIP() << "no user \"nobody\"";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    TempDir dir;
    struct Case {
        const char* name;
        uid_t owner;
        mode_t mode;
        int result;
        SaveError error;
    } cases[] = {
        {"roots-private.bmp", 0, 0644, -1, SaveError::NoPermission},
        {"roots-open.bmp", 0, 0666, -1, SaveError::OwnerNotKept},
        {"own-readonly.bmp", uid, 0444, -1, SaveError::ReadOnly},
        {"own.bmp", uid, 0640, 1, SaveError::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        writeFile(path, kOld);
        ASSERT_EQ(chown(path.c_str(), c.owner, c.owner ? gid : 0), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (setgid(gid) != 0 || setuid(uid) != 0)
                _exit(99);
            Picture pic;
            const int r = savingBMP(path.c_str(), &pic.data);
            _exit((r == 1 ? 0 : 1) * 16 + int(lastSaveErrorCode()));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 99) << "could not become nobody";
        EXPECT_EQ(WEXITSTATUS(status) / 16, c.result == 1 ? 0 : 1);
        EXPECT_EQ(SaveError(WEXITSTATUS(status) % 16), c.error);
        const struct stat st = statOf(path);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(readFile(path).size(), c.result == 1 ? 70u : kOld.size());
    }
    EXPECT_EQ(dir.list().size(), 4u); // no temporary file left
}

// The temporary file has a recognisable name beside the target and goes
// away when the save does not complete; at the next save in the folder our
// stale ones (older than a day) are removed and anything else is kept.
TEST(SafeFile, TemporaryFiles) {
    TempDir dir;
    const std::string target = dir.file("photo.png");
    {
        SafeFile file(target.c_str());
        ASSERT_TRUE(file.create());
        const std::string temp = file.tempPath();
        EXPECT_TRUE(
            std::regex_match(temp, std::regex(dir.path + R"(/\.photo\.png\.velmora-[A-Za-z0-9]{6}\.tmp)")))
            << temp;
        EXPECT_TRUE(S_ISREG(statOf(temp).st_mode));
    } // not committed
    EXPECT_TRUE(dir.list().empty());

    const char* stale[] = {".photo.png.velmora-aB3xY9.tmp", ".other.bmp.velmora-000000.tmp"};
    const char* kept[] = {".photo.png.velmora-fresh1.tmp",  // a save running now
                          ".photo.png.velmora-toolong.tmp", // not our pattern
                          ".photo.png.velmora-aB3xY9.bak", "notes.txt"};
    for (const char* n : stale) {
        writeFile(dir.file(n), kOld);
        setAge(dir.file(n), kStaleTempSeconds + 3600);
    }
    for (const char* n : kept) {
        writeFile(dir.file(n), kOld);
        setAge(dir.file(n), std::string(n).find("fresh") != std::string::npos ? 3600 : 3 * kStaleTempSeconds);
    }
    Picture pic;
    ASSERT_EQ(savingPNG(target.c_str(), &pic.data), 1);
    std::vector<std::string> expected(std::begin(kept), std::end(kept));
    expected.push_back("photo.png");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.list(), expected);
}

// A name as long as the folder takes (255 bytes here) saves, new and over
// itself, in every format: the temporary file then takes the short name
// ".velmora-XXXXXX.tmp", which the clean-up of stale files finds too. Names
// just short enough keep the long form; 85 three-byte characters are 255
// bytes as well.
TEST(SafeFile, LongNamesSave) {
    TempDir dir;
    Picture pic;
    std::string cjk;
    for (int i = 0; i < 85; ++i)
        cjk += "\xE5\x86\x99"; // a CJK character, 3 bytes in UTF-8
    const struct {
        std::string name;
        bool shortTemp;
    } cases[] = {
        {std::string(231, 'a') + ".png", false}, // 235 bytes: ".<name>.velmora-XXXXXX.tmp" is 255
        {std::string(232, 'b') + ".png", true},
        {std::string(251, 'c') + ".png", true}, // 255 bytes
        {cjk, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size());
        const std::string target = dir.file(c.name);
        {
            SafeFile file(target.c_str());
            ASSERT_TRUE(file.create()) << lastSaveError();
            const std::string temp = file.tempPath();
            const std::string expected = c.shortTemp ? R"(/\.velmora-[A-Za-z0-9]{6}\.tmp)"
                                                     : R"(/\.a+\.png\.velmora-[A-Za-z0-9]{6}\.tmp)";
            EXPECT_TRUE(std::regex_match(temp, std::regex(dir.path + expected))) << temp;
        }
        for (const auto& w : kWriters) {
            SCOPED_TRACE(w.ext);
            writeFile(target, kOld);
            ASSERT_EQ(w.save(target.c_str(), &pic.data), 1) << lastSaveError();
            ImageData back{0, 0, nullptr};
            ASSERT_TRUE(loadAnyImageFile(target.c_str(), &back));
            EXPECT_EQ(back.width, 2);
            delete[] back.pixels;
            ASSERT_EQ(w.save(target.c_str(), &pic.data), 1) << "over itself: " << lastSaveError();
        }
        EXPECT_EQ(dir.list(), std::vector<std::string>{c.name}); // no temporary file left
        unlink(target.c_str());
    }

    // A stale short-named temporary file goes at the next save; a fresh one,
    // of a save running now, stays.
    writeFile(dir.file(".velmora-aB3xY9.tmp"), kOld);
    setAge(dir.file(".velmora-aB3xY9.tmp"), kStaleTempSeconds + 3600);
    writeFile(dir.file(".velmora-fresh1.tmp"), kOld);
    ASSERT_EQ(savingBMP(dir.file("x.bmp").c_str(), &pic.data), 1);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{".velmora-fresh1.tmp", "x.bmp"}));
}
