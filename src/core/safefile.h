// Saving a file without ever losing the one that was there: the new content
// goes to a temporary file beside the target, which replaces the target
// only once all of it is written. Every file writer saves through it.
//
// The target is the file a path names after following symbolic links, so
// saving over a link updates the file it points to and the link stays. An
// existing target keeps its mode, owner and group; one that cannot keep them
// is refused, and so is one without any write permission bit (even for
// root, who could otherwise write anything) or one the user may not write.
#ifndef VELMORA_SAFEFILE_H
#define VELMORA_SAFEFILE_H

#include <cstdio>
#include <string>

// Why the last save on this thread failed.
enum class SaveError {
    None,         // the last save succeeded (or none was tried)
    NoPicture,    // nothing to save: empty picture or no path
    NotRegular,   // the path names a folder, a device or a pipe
    ReadOnly,     // the file has no write permission bit at all
    NoPermission, // the user may not write the file
    OwnerNotKept, // the file belongs to someone else, who would lose it
    CannotCreate, // no file can be created in the folder (missing, read-only)
    WriteFailed,  // writing failed (disk full, input/output error, encoder)
    Cancelled,    // the user stopped the save (progress.h)
};

// The reason of the last failed save on this thread (None after a success),
// and a sentence saying it to the user ("" after a success).
SaveError lastSaveErrorCode();
const char* lastSaveError();

// Records why a save failed, for writers that fail before or beside a
// SafeFile (an empty picture, an encoder error).
void setSaveError(SaveError error);

// Temporary files are named ".<name>.velmora-XXXXXX.tmp" beside the target,
// or ".velmora-XXXXXX.tmp" when the target's name is too long for that to
// fit the folder's name limit (255 bytes on most file systems).
// One left behind by a killed save and older than this is removed by the next
// save in the same folder.
constexpr long kStaleTempSeconds = 24 * 60 * 60;

// One save. Not copyable. The destructor removes the temporary file unless
// commit() succeeded.
class SafeFile {
  public:
    explicit SafeFile(const char* path);
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Follows links, checks the target, removes stale temporary files and
    // creates the temporary file with the target's owner, group and mode (a
    // new file gets 0666 less the umask). False, with the reason recorded,
    // when the save must not or cannot go on.
    bool create();

    // A stdio stream on the temporary file; the stream owns the descriptor.
    FILE* stream();
    // Hands the descriptor over to a library that closes it itself.
    int releaseFd();
    const char* tempPath() const { return temp_.c_str(); }
    // The file that will be replaced (links followed).
    const std::string& target() const { return target_; }

    // Flushes and closes the stream, if any, syncs the data to the disk and
    // renames the temporary file over the target. False, with the reason
    // recorded, when any of it failed; the old file is then untouched.
    bool commit();

  private:
    std::string path_;
    std::string target_;
    std::string temp_;
    bool existed_ = false;
    int fd_ = -1;
    FILE* stream_ = nullptr;
    bool committed_ = false;
};

#endif
