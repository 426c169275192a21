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
        if (e->d_name[0] == '.')
            continue;
        entries.push_back({e->d_name, isFolderEntry(directory, e, path)});
    }
    closedir(dir);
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
    if (lastExists && lastFolderPicture == picture && copyBounded(out, size, lastFolder.c_str()))
        return;
    if (!picture.empty() && directoryOfPath(picture.c_str(), out, size) && out[0] == kPathSeparator &&
        stat(out, &st) == 0 && S_ISDIR(st.st_mode))
        return;
    if (picture.empty() && lastExists && copyBounded(out, size, lastFolder.c_str()))
        return;
    homeDirectory(out, size);
}

void forgetDialogFolder() {
    lastFolder.clear();
    lastFolderPicture.clear();
}
