// Desktop integration: the build's install step puts the program, its
// desktop entry and its icon where desktops look for them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "dialog_support.h"
#include "xvfb_support.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The value of `key` in a desktop entry's text ("" when absent).
std::string entryValue(const std::string& entry, const std::string& key) {
    std::istringstream in(entry);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + "=") == 0)
            return line.substr(key.size() + 1);
    return "";
}

} // namespace

TEST(Install, ProgramDesktopEntryAndIconInTheirPlaces) {
    dlg::TempDir prefix;
    int st = 0;
    const std::string log = testx::run(std::string(VELMORA_CMAKE) + " --install '" + VELMORA_BUILD_DIR +
                                           "' --prefix '" + prefix.path() + "' 2>&1",
                                       &st);
    ASSERT_EQ(st, 0) << log;

    // The program, executable and the one the build made.
    const std::string bin = prefix.file("bin/velmora");
    struct stat info;
    ASSERT_EQ(stat(bin.c_str(), &info), 0) << log;
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    EXPECT_TRUE(slurp(bin) == slurp(VELMORA_BINARY)) << "the installed program differs from the built one";

    // The desktop entry: valid, starting the installed program by name,
    // among graphics programs, offered for every format the program reads.
    const std::string desktop = prefix.file("share/applications/velmora.desktop");
    const std::string entry = slurp(desktop);
    ASSERT_FALSE(entry.empty());
    const std::string problems = testx::run("desktop-file-validate '" + desktop + "' 2>&1", &st);
    EXPECT_EQ(st, 0) << problems;
    EXPECT_EQ(problems, "");
    EXPECT_EQ(entryValue(entry, "Type"), "Application");
    EXPECT_EQ(entryValue(entry, "Exec").substr(0, 7), "velmora");
    EXPECT_EQ(entryValue(entry, "Icon"), "velmora");
    EXPECT_NE((";" + entryValue(entry, "Categories")).find(";Graphics;"), std::string::npos);
    const std::string mime = ";" + entryValue(entry, "MimeType");
    for (const char* type : {"image/png", "image/jpeg", "image/tiff", "image/bmp"})
        EXPECT_NE(mime.find(std::string(";") + type + ";"), std::string::npos) << type;

    // The icon, named as the entry names it, in the size its folder says.
    const std::string icon = prefix.file("share/icons/hicolor/32x32/apps/velmora.png");
    EXPECT_EQ(testx::run("identify -format '%m %w %h' '" + icon + "' 2>&1"), "PNG 32 32");
}
