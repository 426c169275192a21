// Reading the files out of a dropped text/uri-list, including what a hostile
// or sloppy drag source may send.
#include "urilist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Paths = std::vector<std::string>;

TEST(UriList, LocalFilesDecodedInOrder) {
    struct Case {
        const char* what;
        std::string text;
        Paths paths;
    } cases[] = {
        {"one URI, CRLF", "file:///home/ann/a.png\r\n", {"/home/ann/a.png"}},
        {"no line end", "file:///a.png", {"/a.png"}},
        {"escapes, both cases",
         "file:///my%20photo%2epng/%C3%A9t%c3%a9.JPG\n",
         {"/my photo.png/\xC3\xA9t\xC3\xA9.JPG"}},
        {"escaped percent and slash", "file:///100%25/a%2Fb\n", {"/100%/a/b"}},
        {"several URIs, LF and CRLF mixed",
         "file:///a.png\nfile:///b.png\r\nfile:///c.png",
         {"/a.png", "/b.png", "/c.png"}},
        {"comments and blank lines", "# from a file manager\r\n\r\nfile:///a.png\r\n\r\n", {"/a.png"}},
        {"localhost and our own host",
         "file://localhost/a.png\nfile://PhotoBox/b.png\nFILE:///c.png\n",
         {"/a.png", "/b.png", "/c.png"}},
        {"old single-slash form", "file:/a.png\n", {"/a.png"}},
        {"trailing blanks cut", "file:///a.png \t\r\n", {"/a.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(filePathsFromUriList(c.text, "photobox"), c.paths);
    }
}

TEST(UriList, AnythingButALocalFileIsSkipped) {
    const std::string lines[] = {
        "http://example.com/a.png",
        "https:///a.png",
        "smb://server/share/a.png",
        "file://otherhost/a.png",
        "file://",
        "file://localhost",
        "file:a.png",         // relative
        "file:///a%2.png",    // cut escape
        "file:///a%zz.png",   // not hex
        "file:///a.png%",     // escape at the end
        "file:///a%00.png",   // NUL inside a name
        "file:///a.png?x=1",  // a query
        "file:///a.png#frag", // a fragment
        "/home/ann/a.png",    // a plain path is text, not a URI
        "a.png",
        "",
        "file",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(filePathsFromUriList(line + "\r\n", "photobox"), Paths{});
    }
    // The bad lines are skipped, the good ones around them kept.
    EXPECT_EQ(filePathsFromUriList("http://x/a.png\r\nfile:///b.png\r\nfile:///c%zz\r\nfile:///d.png"),
              (Paths{"/b.png", "/d.png"}));
    // Without our host's name, only an empty host and localhost are local.
    EXPECT_EQ(filePathsFromUriList("file://photobox/a.png"), Paths{});
    const std::string nul("file:///a\0b.png", 15);
    EXPECT_EQ(filePathsFromUriList(nul), Paths{});
}
