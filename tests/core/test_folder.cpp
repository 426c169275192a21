// Listing a folder for the file dialogs and finding the home folder.
#include "folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Each test gets its own new folder under /tmp. `dir` keeps a trailing separator, so the helpers
// below can append names to it directly. TearDown deletes the folder and everything in it through
// the shell, with the path in single quotes.
class Folder : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the XXXXXX in place, so the template has to be a
        // writable array rather than a pointer to a literal.
        char tmpl[] = "/tmp/velmora-folder-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    // The stream is a temporary, so it writes its single byte and closes the file by the end of
    // the statement.
    void file(const std::string& name) { std::ofstream(dir + name) << "x"; }
    void folder(const std::string& name) { mkdir((dir + name).c_str(), 0755); }
    std::string dir;
};

} // namespace

// Names that start with a dot are left out, whether they are files or folders. The order ignores
// letter case, so C_dir comes between b.txt and d_link. A link to a folder counts as a folder. A
// link to a file counts as a file, and so does a link whose target does not exist.
TEST_F(Folder, ListsSortedWithoutDotNamesAndTellsFoldersIncludingLinksToThem) {
    file("b.txt");
    file("Zeta.bmp");
    // Letter case breaks the tie: 'Z' is byte 0x5A and 'z' is 0x7A, so Zeta.bmp comes first.
    file("zeta.bmp"); // same letters as Zeta.bmp: the bytes decide
    file(".hidden");
    folder("C_dir");
    folder(".hiddendir");
    file("a.png");
    ASSERT_EQ(symlink((dir + "C_dir").c_str(), (dir + "d_link").c_str()), 0);
    ASSERT_EQ(symlink((dir + "b.txt").c_str(), (dir + "e_link").c_str()), 0);
    ASSERT_EQ(symlink((dir + "missing").c_str(), (dir + "f_dangling").c_str()), 0);

    // The list starts with a stale entry, which shows that listDirectory replaces its contents
    // rather than appending to them.
    std::vector<DirectoryEntry> entries{{"stale", true}};
    ASSERT_TRUE(listDirectory(dir.c_str(), entries));
    const std::vector<std::pair<std::string, bool>> expected = {
        {"a.png", false},  {"b.txt", false},      {"C_dir", true},     {"d_link", true},
        {"e_link", false}, {"f_dangling", false}, {"Zeta.bmp", false}, {"zeta.bmp", false},
    };
    // The size is asserted first so that the indexed checks below stay in range.
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i].first) << i;
        EXPECT_EQ(entries[i].isFolder, expected[i].second) << entries[i].name;
    }
}

// A missing path, a file named with a trailing separator and a null path all give false. Each
// failing call also leaves the list empty.
TEST_F(Folder, AFolderThatCannotBeReadGivesFalseAndNoEntries) {
    std::vector<DirectoryEntry> entries{{"stale", true}};
    EXPECT_FALSE(listDirectory((dir + "missing/").c_str(), entries));
    EXPECT_TRUE(entries.empty());
    file("plain");
    // The stale entry goes back in before the second call, so the clearing is checked on that call
    // too.
    entries = {{"stale", true}};
    EXPECT_FALSE(listDirectory((dir + "plain/").c_str(), entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(listDirectory(nullptr, entries));

    // Permission bits do not stop root: a child without privileges lists.
    folder("locked");
    file("locked/one");
    // With mode 0700 only the owner can read the folder.
    chmod((dir + "locked").c_str(), 0700);
    // The privileges are dropped in a forked child so that the rest of this test process keeps its
    // own user.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // When running as root, the child switches to uid and gid 65534. The group is set first,
        // because setgid no longer works once root is given up. If either call fails, exit status
        // 3 makes the check on the exit status fail.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        std::vector<DirectoryEntry> e;
        // _exit leaves the child without running destructors or exit handlers. Status 0 means the
        // listing failed and left the list empty.
        _exit(!listDirectory((dir + "locked/").c_str(), e) && e.empty() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // WIFEXITED is false when the child was killed by a signal or crashed, so a crash cannot pass
    // as a result.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The names run from f100000 to f119999, so every name has the same length. Their sorted order is
// therefore their numeric order, which the first and last entries check.
TEST_F(Folder, ListsTwentyThousandFiles) {
    for (int i = 0; i < 20000; ++i)
        std::ofstream(dir + "f" + std::to_string(100000 + i));
    std::vector<DirectoryEntry> entries;
    ASSERT_TRUE(listDirectory(dir.c_str(), entries));
    ASSERT_EQ(entries.size(), 20000u);
    EXPECT_EQ(entries.front().name, "f100000");
    EXPECT_EQ(entries.back().name, "f119999");
}

TEST(HomeDirectory, EndsWithASeparatorAndFallsBackToTheRoot) {
    const char* saved = std::getenv("HOME");
    // The value is copied because the pointer from getenv may not survive the setenv calls below.
    const std::string keep = saved ? saved : "";
    // This is 101 characters. With its separator and the terminator it needs 103 bytes, which is
    // more than the 64 given.
    const std::string longHome = "/" + std::string(100, 'h');
    // `size` is the buffer length passed to homeDirectory. For example, "/home/ann" needs 9
    // characters, plus the added '/', plus the terminator, which makes 11 bytes. So 10 falls back
    // to "/" and 11 fits.
    struct Case {
        const char* home; // null: unset
        size_t size;
        std::string expected;
    } cases[] = {
        {"/home/ann", 64, "/home/ann/"},
        {"/home/ann/", 64, "/home/ann/"},
        {"/", 64, "/"},
        {"", 64, "/"},
        {nullptr, 64, "/"},
        {longHome.c_str(), 64, "/"}, // too long for the buffer
        {"/home/ann", 10, "/"},      // fits, but not with its separator
        {"/home/ann", 11, "/home/ann/"},
    };
    for (const Case& c : cases) {
        if (c.home)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        char out[128];
        // Filling the buffer with 'x' first means a stale byte shows up in the compared string
        // instead of passing by chance.
        std::fill(out, out + sizeof out, 'x');
        homeDirectory(out, c.size);
        EXPECT_EQ(std::string(out), c.expected) << (c.home ? c.home : "(unset)") << " in " << c.size;
    }
    // HOME is restored only when it was set before the test.
    if (saved)
        setenv("HOME", keep.c_str(), 1);
}

// The remembered folder is state shared between calls, so each stage of the test builds on the
// calls before it. forgetDialogFolder resets that state first.
TEST_F(Folder, DialogsStartWhereThePictureIsAndRememberTheFolderLastUsed) {
    folder("photos");
    folder("other");
    folder("gone");
    const std::string home = dir + "home/";
    folder("home");
    const char* saved = std::getenv("HOME");
    const std::string keep = saved ? saved : "";
    setenv("HOME", home.c_str(), 1);
    const std::string picture = dir + "photos/cat.png";
    const std::string second = dir + "other/dog.png";
    auto start = [](const char* pic) {
        char out[1024];
        dialogStartFolder(pic, out, sizeof out);
        return std::string(out);
    };

    forgetDialogFolder();
    // A null path, an empty path and a relative path all give no picture folder, so the home
    // folder is used.
    EXPECT_EQ(start(nullptr), home); // nothing yet: home
    EXPECT_EQ(start(""), home);
    EXPECT_EQ(start(picture.c_str()), dir + "photos/"); // the picture's folder
    EXPECT_EQ(start("relative.png"), home);

    // Used with the same picture open: that folder again.
    rememberDialogFolder((dir + "other/").c_str(), picture.c_str());
    EXPECT_EQ(start(picture.c_str()), dir + "other/");
    // Another picture opened since (command line, a drop): its own folder.
    EXPECT_EQ(start(second.c_str()), dir + "other/");
    // This folder is remembered with no picture, so it is the answer only when no picture is
    // given.
    rememberDialogFolder((dir + "photos/").c_str(), nullptr);
    EXPECT_EQ(start(second.c_str()), dir + "other/");
    // No picture: the folder last used.
    EXPECT_EQ(start(nullptr), dir + "photos/");

    // A folder removed since is passed over.
    rememberDialogFolder((dir + "gone/").c_str(), nullptr);
    // The remembered folder is removed. Its existence is checked when start is called, so the
    // answer falls back to home.
    rmdir((dir + "gone").c_str());
    EXPECT_EQ(start(nullptr), home);
    rememberDialogFolder((dir + "gone/").c_str(), picture.c_str());
    // The remembered folder no longer exists, so the picture's own folder is used.
    EXPECT_EQ(start(picture.c_str()), dir + "photos/");

    // Started from a folder: with no picture and nothing shown yet, there
    // (while it exists); a picture's folder still comes first.
    forgetDialogFolder();
    // The start folder is given without a separator, and the answer adds one.
    setStartFolder((dir + "other").c_str());
    EXPECT_EQ(start(nullptr), dir + "other/");
    EXPECT_EQ(start(picture.c_str()), dir + "photos/");
    rememberDialogFolder((dir + "photos/").c_str(), nullptr);
    EXPECT_EQ(start(nullptr), dir + "photos/");
    forgetDialogFolder();
    folder("started");
    // This start folder is removed before it is used, so the answer falls back to home.
    setStartFolder((dir + "started/").c_str());
    rmdir((dir + "started").c_str());
    EXPECT_EQ(start(nullptr), home);
    // Clearing the start folder and the remembered folder keeps this state from reaching later
    // tests.
    setStartFolder(nullptr);
    forgetDialogFolder();
    if (saved)
        setenv("HOME", keep.c_str(), 1);
}

// Paths typed into a dialog: made absolute, and completed with Tab.
TEST_F(Folder, TypedPathsResolveAndComplete) {
    folder("photos");
    folder("photos/summer");
    folder("photos/spring");
    file("photos/sea.png");
    file("photos/seal.jpg");
    file("photos/.hidden.png");
    const char* saved = std::getenv("HOME");
    const std::string keep = saved ? saved : "";
    // HOME is what '~' expands to. It has no trailing separator, yet "~" resolves to base, which
    // has one.
    setenv("HOME", (dir + "photos").c_str(), 1);
    const std::string base = dir + "photos/";
    // A relative path is resolved against base. Completion extends the last part of the path to
    // the longest prefix shared by the visible names it matches, and adds '/' when the single
    // match is a folder. A leading "~" stays as typed.
    struct Case {
        std::string typed, resolved, completed;
    } cases[] = {
        {"", "", ""},
        {"/etc/hosts", "/etc/hosts", "/etc/hosts"},
        {"~", base, "~/"},
        {"~/sea", base + "sea", "~/sea"},          // sea.png and seal.jpg share only "sea"
        {"~/seal", base + "seal", "~/seal.jpg"},   // one match
        {"su", base + "su", "summer/"},            // a folder gets its separator
        {"s", base + "s", "s"},                    // summer, spring, sea...: nothing shared
        {"sp", base + "sp", "spring/"},
        {"x", base + "x", "x"},                    // no match
        {".hid", base + ".hid", ".hid"},           // hidden names are not listed
        {"nosuch/a", base + "nosuch/a", "nosuch/a"},
        {base + "summer", base + "summer", base + "summer/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(resolveTypedPath(c.typed, base), c.resolved);
        EXPECT_EQ(completeTypedPath(c.typed, base), c.completed);
    }
    if (saved)
        setenv("HOME", keep.c_str(), 1);
}
