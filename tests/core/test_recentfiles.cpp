// The recently-used list shared with the desktop: our entries written beside
// other programs' entries, which come back unchanged; the order and the cap
// of the list we show; lists that cannot be read are never rewritten.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "file_support.h"
#include "recentfiles.h"
#include "scratch_support.h"

namespace {

std::string text(const std::string& path) {
    const Bytes b = readFile(path);
    return std::string(b.begin(), b.end());
}

void writeText(const std::string& path, const std::string& s) { writeFile(path, s.data(), s.size()); }

// Another program's list, in the layout the desktop's programs write: a
// document with a title, a description, an icon, two groups, two programs
// and the private flag, and a picture another program opened.
const char* const kOthersHead = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info"
>
)";
const char* const kReport = R"(  <bookmark href="file:///home/ann/Documents/report%20final.odt" added="2024-03-01T10:20:30Z" modified="2024-03-02T11:00:00Z" visited="2024-03-02T11:00:00Z">
    <title>Quarterly report &amp; notes</title>
    <desc>Draft for the board</desc>
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="application/vnd.oasis.opendocument.text"/>
        <bookmark:groups>
          <bookmark:group>Office</bookmark:group>
          <bookmark:group>Work</bookmark:group>
        </bookmark:groups>
        <bookmark:applications>
          <bookmark:application name="Writer" exec="&apos;writer %u&apos;" modified="2024-03-02T11:00:00Z" count="3"/>
          <bookmark:application name="Files" exec="&apos;files %u&apos;" modified="2024-03-01T10:20:30Z" count="1"/>
        </bookmark:applications>
        <bookmark:private/>
      </metadata>
    </info>
  </bookmark>
)";
const char* const kViewedPicture = R"(  <bookmark href="file:///home/ann/Pictures/cat.png" added="2024-03-01T10:20:30Z" modified="2024-03-01T10:20:30Z" visited="2024-03-01T10:20:30Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="image/png"/>
        <bookmark:applications>
          <bookmark:application name="Viewer" exec="&apos;viewer %u&apos;" modified="2024-03-01T10:20:30Z" count="1"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
)";
const char* const kTail = "</xbel>";

// The <bookmark> element whose address is `href`, as written ("" if none).
std::string bookmarkOf(const std::string& list, const std::string& href) {
    const size_t start = list.find("  <bookmark href=\"" + href + "\"");
    if (start == std::string::npos)
        return "";
    const size_t end = list.find("</bookmark>\n", start);
    return end == std::string::npos ? "" : list.substr(start, end + 12 - start);
}

// The value of `attribute` in the first element `tag` of `xml` ("" if none).
std::string attributeOf(const std::string& xml, const std::string& tag, const std::string& attribute) {
    std::smatch m;
    const std::regex element("<" + tag + "\\b[^>]*\\b" + attribute + "=\"([^\"]*)\"");
    return std::regex_search(xml, m, element) ? m[1].str() : "";
}

// Seconds since 1970 of an ISO 8601 time in UTC ("2024-03-01T10:20:30Z",
// fractions of a second allowed), -1 when it is not one.
long long isoSeconds(const std::string& iso) {
    std::tm t{};
    if (!strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%S", &t) || iso.back() != 'Z')
        return -1;
    return static_cast<long long>(timegm(&t));
}

// The names in a folder.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

std::vector<std::string> pathsOf(const std::vector<RecentFile>& files) {
    std::vector<std::string> out;
    for (const RecentFile& f : files)
        out.push_back(f.path);
    return out;
}

class RecentList : public ::testing::Test {
  protected:
    void SetUp() override { list = dir.file("data/recently-used.xbel"); }
    std::string picture(const std::string& name) {
        const std::string path = dir.file(name);
        writeText(path, "picture");
        return path;
    }
    TempDir dir;
    std::string list;
};

} // namespace

// Our entries are added beside other programs' entries, which are written
// back exactly as they were; a picture another program has already listed
// gets our name beside that program's.
TEST_F(RecentList, OtherProgramsEntriesComeBackUnchanged) {
    ASSERT_EQ(mkdir(dir.file("data").c_str(), 0700), 0);
    writeText(list, std::string(kOthersHead) + kReport + kViewedPicture + kTail);
    // A name that must be escaped in the address.
    const std::string mine = picture("sea & sky \xc3\xa9t\xc3\xa9.jpg");
    const time_t before = time(nullptr);
    ASSERT_TRUE(addRecentFile(list, mine, "image/jpeg"));
    ASSERT_TRUE(addRecentFile(list, mine, "image/jpeg"));
    const time_t after = time(nullptr);

    const std::string written = text(list);
    EXPECT_EQ(bookmarkOf(written, "file:///home/ann/Documents/report%20final.odt"), kReport);
    EXPECT_EQ(bookmarkOf(written, "file:///home/ann/Pictures/cat.png"), kViewedPicture);

    const std::string ours = bookmarkOf(written, "file://" + dir.path() + "/sea%20&amp;%20sky%20%C3%A9t%C3%A9.jpg");
    ASSERT_NE(ours, "") << written;
    EXPECT_EQ(attributeOf(ours, "mime:mime-type", "type"), "image/jpeg");
    EXPECT_EQ(attributeOf(ours, "bookmark:application", "name"), "Velmora");
    EXPECT_EQ(attributeOf(ours, "bookmark:application", "count"), "2");
    for (const char* stamp : {"added", "modified", "visited"}) {
        const long long at = isoSeconds(attributeOf(ours, "bookmark", stamp));
        EXPECT_GE(at, before) << stamp;
        EXPECT_LE(at, after) << stamp;
    }
    const long long used = isoSeconds(attributeOf(ours, "bookmark:application", "modified"));
    EXPECT_GE(used, before);
    EXPECT_LE(used, after);

    // Another program's picture is not ours to show until we used it.
    RecentListState state;
    EXPECT_EQ(pathsOf(readRecentFiles(list, 10, &state)), std::vector<std::string>{mine});
    EXPECT_EQ(state, RecentListState::Read);
    ASSERT_TRUE(addRecentFile(list, "/home/ann/Pictures/cat.png", "image/png"));
    const std::string cat = bookmarkOf(text(list), "file:///home/ann/Pictures/cat.png");
    EXPECT_NE(cat.find(R"(<bookmark:application name="Viewer" exec="&apos;viewer %u&apos;" modified="2024-03-01T10:20:30Z" count="1"/>)"),
              std::string::npos)
        << cat;
    EXPECT_NE(cat.find(R"(added="2024-03-01T10:20:30Z")"), std::string::npos) << cat;
    EXPECT_NE(cat.find(R"(name="Velmora")"), std::string::npos) << cat;
    EXPECT_EQ(pathsOf(readRecentFiles(list, 10)), (std::vector<std::string>{"/home/ann/Pictures/cat.png", mine}));
    // Nothing left beside the list but the list.
    EXPECT_EQ(namesIn(dir.file("data")), std::vector<std::string>{"recently-used.xbel"});
}

// Newest first, at most the number asked; using a picture again brings it
// to the top; entries that are not local files are left out; a file that
// has gone is still listed, marked as missing.
TEST_F(RecentList, NewestFirstCappedAndMarkedMissing) {
    std::vector<std::string> pictures;
    for (int i = 0; i < 12; ++i) {
        pictures.push_back(picture("p" + std::to_string(i) + ".png"));
        ASSERT_TRUE(addRecentFile(list, pictures.back(), "image/png"));
    }
    std::vector<std::string> expected(pictures.rbegin(), pictures.rbegin() + 10);
    EXPECT_EQ(pathsOf(readRecentFiles(list, kRecentFilesShown)), expected);
    EXPECT_EQ(pathsOf(readRecentFiles(list, 3)), std::vector<std::string>(expected.begin(), expected.begin() + 3));

    ASSERT_TRUE(addRecentFile(list, pictures[3], "image/png"));
    ASSERT_EQ(unlink(pictures[10].c_str()), 0);
    const std::vector<RecentFile> now = readRecentFiles(list, kRecentFilesShown);
    expected = {pictures[3], pictures[11], pictures[10], pictures[9], pictures[8],
                pictures[7], pictures[6], pictures[5], pictures[4], pictures[2]};
    EXPECT_EQ(pathsOf(now), expected);
    for (const RecentFile& f : now)
        EXPECT_EQ(f.exists, f.path != pictures[10]) << f.path;

    // A relative path is made absolute against the current folder.
    const std::string here = dir.file("sub");
    ASSERT_EQ(mkdir(here.c_str(), 0700), 0);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(here.c_str()), 0);
    writeText("rel.png", "picture");
    const bool added = addRecentFile(list, "./rel.png", "image/png");
    ASSERT_EQ(chdir(old), 0);
    ASSERT_TRUE(added);
    EXPECT_EQ(readRecentFiles(list, 1).at(0).path, here + "/rel.png");
}

// Our name on an entry that is no local file (a web address) lists nothing.
TEST_F(RecentList, OnlyLocalFilesAreListed) {
    ASSERT_EQ(mkdir(dir.file("data").c_str(), 0700), 0);
    writeText(list, std::string(kOthersHead) + R"(  <bookmark href="https://example.org/a.png" added="2024-03-01T10:20:30Z" modified="2024-03-01T10:20:30Z" visited="2024-03-01T10:20:30Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <bookmark:applications>
          <bookmark:application name="Velmora" exec="&apos;velmora %f&apos;" modified="2024-03-01T10:20:30Z" count="1"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
)" + kTail);
    RecentListState state;
    EXPECT_TRUE(readRecentFiles(list, 10, &state).empty());
    EXPECT_EQ(state, RecentListState::Read);
}

// With no list yet, or an empty one, the list is made (folders included).
TEST_F(RecentList, MissingOrEmptyListIsCreated) {
    const std::string p = picture("a.png");
    RecentListState state;
    EXPECT_TRUE(readRecentFiles(list, 10, &state).empty());
    EXPECT_EQ(state, RecentListState::Missing);
    ASSERT_TRUE(addRecentFile(list, p, "image/png"));
    EXPECT_EQ(pathsOf(readRecentFiles(list, 10)), std::vector<std::string>{p});

    writeText(list, "\n");
    EXPECT_TRUE(readRecentFiles(list, 10, &state).empty());
    EXPECT_EQ(state, RecentListState::Read);
    ASSERT_TRUE(addRecentFile(list, p, "image/png"));
    EXPECT_EQ(pathsOf(readRecentFiles(list, 10)), std::vector<std::string>{p});
}

// A list that cannot be read is neither listed nor rewritten, and no
// temporary file is left beside it; a pipe in its place is not waited on.
TEST_F(RecentList, UnreadableListIsLeftAlone) {
    const std::string p = picture("a.png");
    ASSERT_EQ(mkdir(dir.file("data").c_str(), 0700), 0);
    const std::string good = std::string(kOthersHead) + kReport + kTail;
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"cut short", good.substr(0, good.size() / 2)},
        {"another root", "<?xml version=\"1.0\"?>\n<html><body/></html>\n"},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"bookmark without address", std::string(kOthersHead) + "  <bookmark added=\"2024-03-01T10:20:30Z\"/>\n" + kTail},
        {"bad time", std::string(kOthersHead) + "  <bookmark href=\"file:///a\" added=\"yesterday\"/>\n" + kTail},
        {"unclosed nesting", std::string(kOthersHead) + std::string(5000, '<') + kTail},
        {"other owner's elements",
         std::string(kOthersHead) + R"(  <bookmark href="file:///a.txt" added="2024-03-01T10:20:30Z" modified="2024-03-01T10:20:30Z" visited="2024-03-01T10:20:30Z">
    <info>
      <metadata owner="http://example.org/notes"><note>keep</note></metadata>
    </info>
  </bookmark>
)" + kTail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(list, c.content);
        RecentListState state;
        EXPECT_TRUE(readRecentFiles(list, 10, &state).empty());
        EXPECT_EQ(state, RecentListState::Unreadable);
        EXPECT_FALSE(addRecentFile(list, p, "image/png"));
        EXPECT_EQ(text(list), c.content);
        EXPECT_EQ(namesIn(dir.file("data")), std::vector<std::string>{"recently-used.xbel"});
    }

    {
        SCOPED_TRACE("too large");
        writeText(list, good);
        ASSERT_EQ(truncate(list.c_str(), kRecentListMaxBytes + 1), 0);
        RecentListState state;
        EXPECT_TRUE(readRecentFiles(list, 10, &state).empty());
        EXPECT_EQ(state, RecentListState::Unreadable);
        EXPECT_FALSE(addRecentFile(list, p, "image/png"));
        struct stat st;
        ASSERT_EQ(stat(list.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, kRecentListMaxBytes + 1);
    }
    for (const char* kind : {"pipe", "folder"}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(std::system(("rm -rf '" + list + "'").c_str()), 0);
        ASSERT_EQ(kind[0] == 'p' ? mkfifo(list.c_str(), 0600) : mkdir(list.c_str(), 0700), 0);
        RecentListState state;
        EXPECT_TRUE(readRecentFiles(list, 10, &state).empty());
        EXPECT_EQ(state, RecentListState::Unreadable);
        EXPECT_FALSE(addRecentFile(list, p, "image/png"));
        struct stat st;
        ASSERT_EQ(lstat(list.c_str(), &st), 0);
        EXPECT_EQ(kind[0] == 'p' ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode), true);
    }
    EXPECT_EQ(namesIn(dir.file("data")), std::vector<std::string>{"recently-used.xbel"});
}

// $XDG_DATA_HOME when it is an absolute folder, else the home's
// .local/share; nothing without either.
TEST(RecentListPath, FromTheEnvironment) {
    struct Case {
        const char* data;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/x/data", "/home/u", "/x/data/recently-used.xbel"},
        {nullptr, "/home/u", "/home/u/.local/share/recently-used.xbel"},
        {"", "/home/u", "/home/u/.local/share/recently-used.xbel"},
        {"relative/data", "/home/u", "/home/u/.local/share/recently-used.xbel"},
        {nullptr, nullptr, ""},
        {nullptr, "relative", ""},
    };
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::string savedData = data ? data : "", savedHome = home ? home : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.data ? c.data : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        c.data ? setenv("XDG_DATA_HOME", c.data, 1) : unsetenv("XDG_DATA_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(recentListPath(), c.expected);
    }
    data ? setenv("XDG_DATA_HOME", savedData.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    home ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}
