#include "safefile.h"

#include "progress.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

thread_local SaveError lastError = SaveError::None;

// The folder part of a path ("." when there is none) and the name part.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file `path` finally names, following symbolic links one by one (so a
// link to a file not yet there gives that file's path). False for a loop or
// a link that cannot be read.
bool followLinks(const std::string& path, std::string& out) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = p;
            return true;
        }
        char buf[PATH_MAX];
        const ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
        if (n <= 0)
            return false;
        const std::string link(buf, size_t(n));
        p = link[0] == '/' ? link : folderOf(p) + "/" + link;
    }
    return false;
}

constexpr char kTempMark[] = ".velmora-";                              // before the random part
constexpr size_t kTempRandom = 6;                                      // the XXXXXX mkostemps fills
constexpr size_t kTempTail = (sizeof kTempMark - 1) + kTempRandom + 4; // ".velmora-XXXXXX.tmp"

// Whether `name` is one of our temporary files: ".<something>.velmora-"
// then six characters and ".tmp", or the short ".velmora-XXXXXX.tmp" used
// beside a target whose own name leaves no room.
bool isOurTemp(const char* name) {
    const size_t n = strlen(name);
    if (n < kTempTail || memcmp(name + n - 4, ".tmp", 4) != 0 ||
        memcmp(name + n - kTempTail, kTempMark, sizeof kTempMark - 1) != 0)
        return false;
    return n == kTempTail || (name[0] == '.' && n >= kTempTail + 2);
}

// The longest name the folder takes, in bytes.
size_t nameLimit(const std::string& folder) {
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? size_t(limit) : size_t(NAME_MAX);
}

// The temporary file's path for a target named `name` in `folder`:
// ".<name>.velmora-XXXXXX.tmp", or ".velmora-XXXXXX.tmp" when that would
// pass the folder's name limit (a name of 236 bytes or more on most file
// systems).
std::string tempTemplate(const std::string& folder, const std::string& name, bool shortForm) {
    const std::string tail = std::string(kTempMark) + std::string(kTempRandom, 'X') + ".tmp";
    if (shortForm || 1 + name.size() + tail.size() > nameLimit(folder))
        return folder + "/" + tail;
    return folder + "/." + name + tail;
}

// Removes our temporary files in `folder` that are older than a day and
// belong to us: what a killed save left behind. A temporary file of a save
// running now is always younger.
void removeStaleTemps(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    const time_t now = time(nullptr);
    while (const dirent* e = readdir(dir)) {
        if (!isOurTemp(e->d_name))
            continue;
        struct stat st;
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (st.st_uid == geteuid() && now - st.st_mtime > kStaleTempSeconds)
            unlinkat(dirfd(dir), e->d_name, 0);
    }
    closedir(dir);
}

bool fail(SaveError error) {
    lastError = error;
    return false;
}

} // namespace

SaveError lastSaveErrorCode() {
    return lastError;
}

const char* lastSaveError() {
    switch (lastError) {
    case SaveError::None:
        return "";
    case SaveError::NoPicture:
        return "There is no picture to save.";
    case SaveError::NotRegular:
        return "This name is not a regular file (a folder, a device or a pipe).";
    case SaveError::ReadOnly:
        return "The file is read-only: it has no write permission.";
    case SaveError::NoPermission:
        return "You are not allowed to write this file.";
    case SaveError::OwnerNotKept:
        return "The file belongs to another user, who would no longer own it.";
    case SaveError::CannotCreate:
        return "No file can be created in this folder.";
    case SaveError::WriteFailed:
        return "Writing the file failed (the disk may be full).";
    case SaveError::Cancelled:
        return "The save was cancelled.";
    }
    return "";
}

void setSaveError(SaveError error) {
    lastError = error;
}

SafeFile::SafeFile(const char* path) : path_(path ? path : "") {
    lastError = SaveError::None;
}

SafeFile::~SafeFile() {
    if (stream_)
        fclose(stream_);
    else if (fd_ >= 0)
        close(fd_);
    if (!committed_ && !temp_.empty())
        unlink(temp_.c_str());
    if (!committed_ && lastError == SaveError::None)
        lastError = progressCancelled() ? SaveError::Cancelled : SaveError::WriteFailed;
}

bool SafeFile::create() {
    if (path_.empty())
        return fail(SaveError::NoPicture);
    if (!followLinks(path_, target_))
        return fail(SaveError::NotRegular);
    const std::string folder = folderOf(target_), name = nameOf(target_);
    if (name.empty())
        return fail(SaveError::NotRegular);
    struct stat old;
    existed_ = stat(target_.c_str(), &old) == 0;
    mode_t mode;
    if (existed_) {
        if (!S_ISREG(old.st_mode))
            return fail(SaveError::NotRegular);
        // Root may write anything; a file nobody may write is still not to
        // be replaced behind its owner's back.
        if ((old.st_mode & 0222) == 0)
            return fail(SaveError::ReadOnly);
        if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
            return fail(SaveError::NoPermission);
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    removeStaleTemps(folder);
    temp_ = tempTemplate(folder, name, false);
    fd_ = mkostemps(&temp_[0], 4, O_CLOEXEC);
    if (fd_ < 0 && errno == ENAMETOOLONG) {
        // The folder's limit was not what it said (some network and FUSE
        // file systems): the short name fits any.
        temp_ = tempTemplate(folder, name, true);
        fd_ = mkostemps(&temp_[0], 4, O_CLOEXEC);
    }
    if (fd_ < 0) {
        temp_.clear();
        return fail(SaveError::CannotCreate);
    }
    // Owner first: changing it clears the set-user and set-group bits that
    // the mode then restores.
    if (existed_ && fchown(fd_, old.st_uid, old.st_gid) != 0)
        return fail(SaveError::OwnerNotKept);
    if (fchmod(fd_, mode) != 0)
        return fail(SaveError::WriteFailed);
    return true;
}

FILE* SafeFile::stream() {
    if (!stream_ && fd_ >= 0) {
        stream_ = fdopen(fd_, "wb");
        if (stream_)
            fd_ = -1;
    }
    return stream_;
}

int SafeFile::releaseFd() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool SafeFile::commit() {
    if (temp_.empty())
        return fail(lastError == SaveError::None ? SaveError::WriteFailed : lastError);
    bool ok = true;
    if (stream_) {
        ok = fflush(stream_) == 0 && !ferror(stream_);
        if (ok && existed_)
            ok = fsync(fileno(stream_)) == 0;
        ok = fclose(stream_) == 0 && ok;
        stream_ = nullptr;
    } else {
        // The descriptor went to a library that has closed it.
        int fd = fd_ >= 0 ? fd_ : open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            ok = false;
        } else {
            if (existed_)
                ok = fsync(fd) == 0;
            ok = close(fd) == 0 && ok;
        }
        fd_ = -1;
    }
    if (!ok)
        return fail(SaveError::WriteFailed);
    if (rename(temp_.c_str(), target_.c_str()) != 0)
        return fail(SaveError::WriteFailed);
    committed_ = true;
    lastError = SaveError::None;
    return true;
}
