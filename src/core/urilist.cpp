/*
 * Turns a dropped text/uri-list into local paths. filePathsFromUriList splits the text into lines,
 * trims and skips comment lines, and hands each line to localPath. localPath checks the scheme and
 * host case-insensitively through sameHost, rejects queries and fragments, and decodes escapes
 * with percentDecode.
 */
#include "urilist.h"

#include <cctype>
#include <cstring>

namespace {

// Returns -1 for any non-hex character, which percentDecode treats as a bad escape.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes; false on a bad or cut escape, or an escaped NUL.
bool percentDecode(const std::string& in, std::string& out) {
    out.clear();
    for (size_t k = 0; k < in.size(); ++k) {
        if (in[k] != '%') {
            out += in[k];
            continue;
        }
        // An escape cut short at the end, such as a trailing "%4", yields -1 here and fails the
        // whole URI.
        const int hi = k + 1 < in.size() ? hexDigit(in[k + 1]) : -1;
        const int lo = k + 2 < in.size() ? hexDigit(in[k + 2]) : -1;
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return false;
        // For example, "%20" gives 2 * 16 + 0 = 32, a space.
        out += static_cast<char>(hi * 16 + lo);
        k += 2;
    }
    return true;
}

bool sameHost(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

// The local path of one URI, or false.
bool localPath(const std::string& uri, const std::string& localHost, std::string& path) {
    // The scheme's name is case-insensitive.
    if (uri.size() < 5 || !sameHost(uri.substr(0, 5), "file:"))
        return false;
    std::string rest = uri.substr(5);
    if (rest.compare(0, 2, "//") == 0) {
        const size_t slash = rest.find('/', 2);
        if (slash == std::string::npos)
            return false;
        const std::string host = rest.substr(2, slash - 2);
        if (!host.empty() && !sameHost(host, "localhost") &&
            !(!localHost.empty() && sameHost(host, localHost)))
            return false;
        // The kept rest begins with the path's leading slash.
        rest = rest.substr(slash);
    }
    // A query or fragment has no place in a file name.
    if (rest.find_first_of("?#") != std::string::npos)
        return false;
    // A relative form such as "file:img.png" decodes without a leading '/' and is skipped.
    return percentDecode(rest, path) && !path.empty() && path[0] == '/' &&
           path.find('\0') == std::string::npos;
}

} // namespace

std::vector<std::string> filePathsFromUriList(const std::string& text, const std::string& localHost) {
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Strips the CR of CRLF endings and any trailing blanks before the comment and empty-line
        // checks.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::string path;
        if (localPath(line, localHost, path))
            paths.push_back(path);
    }
    return paths;
}
