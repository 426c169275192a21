/*
 * Serves the file dialogs: it lists a folder for the browser, finds the home folder, chooses where
 * a dialog starts, and resolves and completes typed paths. Three strings hold the session's
 * memory: rememberDialogFolder and forgetDialogFolder set the last folder and its picture,
 * setStartFolder sets the start folder, and dialogStartFolder reads all three. completeTypedPath
 * resolves through resolveTypedPath and lists through listDirectory, so completion sees what the
 * browser shows.
 */
#include "folder.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pathutil.h"

namespace {

// The dialogs' memory for this session.
std::string lastFolder;
std::string lastFolderPicture;
std::string startFolder;

// The listing's d_type is trusted when it says directory or any kind other than a link; only
// unknown kinds and links cost a stat(), which follows the link, so a link to a folder counts as
// one. `directory` must end with a separator for the joined path to be right.
bool isFolderEntry(const char* directory, const dirent* e, std::string& path) {
#ifdef _DIRENT_HAVE_D_TYPE
    if (e->d_type == DT_DIR)
        return true;
    if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK)
        return false;
#endif
    path.assign(directory).append(e->d_name);
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool listDirectory(const char* directory, std::vector<DirectoryEntry>& entries) {
    entries.clear();
    DIR* dir = directory ? opendir(directory) : nullptr;
    if (!dir)
        return false;
    std::string path;
    while (const dirent* e = readdir(dir)) {
        // This also drops "." and "..".
        if (e->d_name[0] == '.')
            continue;
        entries.push_back({e->d_name, isFolderEntry(directory, e, path)});
    }
    closedir(dir);
    // Letter case is ignored first, then exact bytes decide, so "a.png" and "A.png" always come in
    // the same order.
    std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        const int c = strcasecmp(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return true;
}

void homeDirectory(char* out, size_t size) {
    const char* home = std::getenv("HOME");
    if (!home || !*home || !copyBounded(out, size, home)) {
        copyBounded(out, size, "/");
        return;
    }
    // n is at least 1 because HOME was not empty; if the separator does not fit, the result falls
    // back to "/".
    const size_t n = std::strlen(out);
    if (out[n - 1] != kPathSeparator) {
        const char sep[2] = {kPathSeparator, '\0'};
        if (!appendBounded(out, size, sep))
            copyBounded(out, size, "/");
    }
}

void rememberDialogFolder(const char* folder, const char* picturePath) {
    if (!folder || !*folder)
        return;
    lastFolder = folder;
    lastFolderPicture = picturePath ? picturePath : "";
}

void dialogStartFolder(const char* picturePath, char* out, size_t size) {
    const std::string picture = picturePath ? picturePath : "";
    // A folder removed since is passed over.
    struct stat st;
    const bool lastExists = !lastFolder.empty() && stat(lastFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // The remembered folder is used only for the same picture, and no picture on both sides counts
    // as the same; a picture's own folder must be absolute and still exist.
    if (lastExists && lastFolderPicture == picture && copyBounded(out, size, lastFolder.c_str()))
        return;
    if (!picture.empty() && directoryOfPath(picture.c_str(), out, size) && out[0] == kPathSeparator &&
        stat(out, &st) == 0 && S_ISDIR(st.st_mode))
        return;
    if (picture.empty() && lastExists && copyBounded(out, size, lastFolder.c_str()))
        return;
    if (picture.empty() && !startFolder.empty() && stat(startFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        copyBounded(out, size, startFolder.c_str()))
        return;
    homeDirectory(out, size);
}

void forgetDialogFolder() {
    lastFolder.clear();
    lastFolderPicture.clear();
}

void setStartFolder(const char* folder) {
    // A relative folder is dropped, so only an absolute start folder is ever offered.
    startFolder = folder && folder[0] == kPathSeparator ? folder : "";
    if (!startFolder.empty() && startFolder.back() != kPathSeparator)
        startFolder += kPathSeparator;
}

std::string resolveTypedPath(const std::string& typed, const std::string& folder) {
    if (typed.empty() || typed[0] == kPathSeparator)
        return typed;
    if (typed == "~" || typed.compare(0, 2, "~/") == 0) {
        char home[kPathBufferSize];
        homeDirectory(home, sizeof home);
        // The home folder ends with a separator, so "~" gives it alone and "~/docs" gives it
        // followed by "docs".
        return home + typed.substr(typed.size() > 1 ? 2 : 1);
    }
    return folder + typed;
}

std::string completeTypedPath(const std::string& typed, const std::string& folder) {
    if (typed == "~")
        return "~/";
    const std::string path = resolveTypedPath(typed, folder);
    const size_t cut = path.rfind(kPathSeparator);
    if (path.empty() || cut == std::string::npos)
        return typed;
    const std::string dir = path.substr(0, cut + 1), part = path.substr(cut + 1);
    std::vector<DirectoryEntry> entries;
    listDirectory(dir.c_str(), entries);
    std::vector<std::string> matches;
    for (const DirectoryEntry& e : entries)
        if (e.name.compare(0, part.size(), part) == 0)
            matches.push_back(e.isFolder ? e.name + kPathSeparator : e.name);
    if (matches.empty())
        return typed;
    // With part "ph" and matches "photos/" and "photo.png", the shared prefix shrinks to "photo",
    // and "oto" is appended to the text as typed, keeping its "~" or relative form.
    std::string common = matches[0];
    for (const std::string& m : matches) {
        size_t n = 0;
        while (n < common.size() && n < m.size() && common[n] == m[n])
            ++n;
        common.resize(n);
    }
    if (common.size() <= part.size())
        return typed;
    return typed + common.substr(part.size());
}
