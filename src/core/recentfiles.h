// The pictures opened and saved lately, kept in the desktop's shared list of
// recently used files (recently-used.xbel), which the file manager and other
// programs read and write too. Each entry names a file by its file:// address
// with its type and, per program that used it, that program's name, command,
// use count and time of last use. We list the entries that carry our name and
// add or renew ours; every other program's entries are written back with all
// their data.
//
// The list is read and written through GLib's bookmark file reader, and
// rewritten whole through a temporary file renamed over it. A list that
// cannot be read (damaged, too large, not a regular file, no permission) is
// never written: rewriting it with only our entries would lose everybody
// else's. No display needed.
#ifndef VELMORA_RECENTFILES_H
#define VELMORA_RECENTFILES_H

#include <cstddef>
#include <string>
#include <vector>

// The name this program files its entries under, and its command.
constexpr const char* kRecentApplicationName = "Velmora";
constexpr const char* kRecentApplicationExec = "velmora %f";

// The "Open recent" menu shows this many pictures.
constexpr size_t kRecentFilesShown = 10;

// A list longer than this is not read (nor written): the desktop keeps a few
// hundred entries, some hundred kilobytes. Reading and rewriting a list of
// this size (about 17000 entries) takes GLib about half a second.
constexpr long long kRecentListMaxBytes = 8LL * 1024 * 1024;

// Where the list lives: $XDG_DATA_HOME/recently-used.xbel, or
// $HOME/.local/share/recently-used.xbel when XDG_DATA_HOME is unset, empty or
// not absolute. Empty when neither gives an absolute folder.
std::string recentListPath();

enum class RecentListState {
    Read,       // the list was read (an empty file counts as an empty list)
    Missing,    // there is no list yet
    Unreadable, // damaged, too large, not a regular file, or not readable
};

struct RecentFile {
    std::string path;  // absolute local path
    long long usedAt;  // our last use, microseconds since 1970 (UTC)
    bool exists;       // the path names a regular file now
};

// Our pictures in the list at `listPath` (local files whose entry carries
// our name), most recently used first, at most `limit`. `state` (optional)
// tells whether the list was read. Never throws; an unreadable list gives
// an empty result.
std::vector<RecentFile> readRecentFiles(const std::string& listPath, size_t limit,
                                        RecentListState* state = nullptr);

// Records that `picturePath` (made absolute against the current folder) was
// opened or saved now, as a file of `mimeType` ("image/png" ...): its entry is
// created or renewed (our use count goes up, the times of use and change
// become now) and the list is rewritten through a temporary file and a
// rename, keeping every other entry. Creates the list's folder when missing.
// False when nothing was written: the list was unreadable, the path is not
// a local absolute path, or writing failed (the old list then stays).
bool addRecentFile(const std::string& listPath, const std::string& picturePath, const char* mimeType);

#endif
