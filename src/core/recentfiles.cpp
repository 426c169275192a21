#include "recentfiles.h"

#include <glib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

struct BookmarkFileFree {
    void operator()(GBookmarkFile* b) const { g_bookmark_file_free(b); }
};
using BookmarkFile = std::unique_ptr<GBookmarkFile, BookmarkFileFree>;

struct GFreeText {
    void operator()(char* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFreeText>;

struct DateTimeUnref {
    void operator()(GDateTime* d) const { g_date_time_unref(d); }
};
using DateTime = std::unique_ptr<GDateTime, DateTimeUnref>;

bool isRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads the list into `list`. The file is read by us, bounded, before GLib
// parses it from memory: GLib's own reader would take a file of any size, and
// would wait forever on a pipe put in the list's place.
RecentListState loadList(const std::string& listPath, GBookmarkFile* list) {
    if (listPath.empty())
        return RecentListState::Unreadable;
    const int fd = open(listPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? RecentListState::Missing : RecentListState::Unreadable;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kRecentListMaxBytes) {
        close(fd);
        return RecentListState::Unreadable;
    }
    std::string text;
    try {
        text.resize(static_cast<size_t>(st.st_size) + 1);
    } catch (const std::bad_alloc&) {
        close(fd);
        return RecentListState::Unreadable;
    }
    // Read to the end, one byte past the size found: a file that grew past
    // the limit meanwhile is refused, not cut.
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(fd, &text[got], text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return RecentListState::Unreadable;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got > static_cast<size_t>(kRecentListMaxBytes))
        return RecentListState::Unreadable;
    text.resize(got);
    // An empty file holds nobody's entries: nothing to lose by writing it.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return RecentListState::Read;
    GError* error = nullptr;
    if (!g_bookmark_file_load_from_data(list, text.data(), text.size(), &error)) {
        g_clear_error(&error);
        return RecentListState::Unreadable;
    }
    return RecentListState::Read;
}

long long microsecondsOf(GDateTime* when) {
    return when ? static_cast<long long>(g_date_time_to_unix(when)) * 1000000 + g_date_time_get_microsecond(when) : 0;
}

} // namespace

std::string recentListPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return std::string(data) + "/recently-used.xbel";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/share/recently-used.xbel";
    return std::string();
}

std::vector<RecentFile> readRecentFiles(const std::string& listPath, size_t limit, RecentListState* state) {
    std::vector<RecentFile> found;
    BookmarkFile list(g_bookmark_file_new());
    const RecentListState read = loadList(listPath, list.get());
    if (state)
        *state = read;
    if (read != RecentListState::Read)
        return found;
    gsize count = 0;
    char** uris = g_bookmark_file_get_uris(list.get(), &count);
    for (gsize i = 0; i < count; ++i) {
        GDateTime* usedAt = nullptr; // owned by the list
        if (!g_bookmark_file_get_application_info(list.get(), uris[i], kRecentApplicationName, nullptr, nullptr,
                                                  &usedAt, nullptr))
            continue;
        GText path(g_filename_from_uri(uris[i], nullptr, nullptr));
        if (!path || path.get()[0] != '/')
            continue;
        found.push_back({path.get(), microsecondsOf(usedAt), false});
    }
    g_strfreev(uris);
    std::stable_sort(found.begin(), found.end(),
                     [](const RecentFile& a, const RecentFile& b) { return a.usedAt > b.usedAt; });
    if (found.size() > limit)
        found.resize(limit);
    for (RecentFile& f : found)
        f.exists = isRegularFile(f.path);
    return found;
}

bool addRecentFile(const std::string& listPath, const std::string& picturePath, const char* mimeType) {
    if (picturePath.empty() || listPath.empty())
        return false;
    BookmarkFile list(g_bookmark_file_new());
    if (loadList(listPath, list.get()) == RecentListState::Unreadable)
        return false;
    GText absolute(g_canonicalize_filename(picturePath.c_str(), nullptr));
    GText uri(g_filename_to_uri(absolute.get(), nullptr, nullptr));
    if (!uri)
        return false;
    const DateTime now(g_date_time_new_now_utc());
    // Counts our use, stamps it now and marks the entry changed.
    g_bookmark_file_add_application(list.get(), uri.get(), kRecentApplicationName, kRecentApplicationExec);
    if (mimeType && mimeType[0])
        g_bookmark_file_set_mime_type(list.get(), uri.get(), mimeType);
    g_bookmark_file_set_visited_date_time(list.get(), uri.get(), now.get());
    g_bookmark_file_set_modified_date_time(list.get(), uri.get(), now.get());

    gsize length = 0;
    GText text(g_bookmark_file_to_data(list.get(), &length, nullptr));
    if (!text)
        return false;
    GText folder(g_path_get_dirname(listPath.c_str()));
    if (g_mkdir_with_parents(folder.get(), 0700) != 0)
        return false;
    // Written beside the list and renamed over it: a reader sees the old
    // list or the new one, never a part.
    GError* error = nullptr;
    if (!g_file_set_contents(listPath.c_str(), text.get(), static_cast<gssize>(length), &error)) {
        g_clear_error(&error);
        return false;
    }
    return true;
}
