// Folders as the file dialogs see them: the entries of one folder, sorted for
// the browser, and the user's home folder. No display needed.
#ifndef VELMORA_FOLDER_H
#define VELMORA_FOLDER_H

#include <cstddef>
#include <string>
#include <vector>

// One entry of a folder as the browser lists it.
struct DirectoryEntry {
    std::string name; // the entry's own name, no separator
    bool isFolder;    // a folder, or a symbolic link to one
};

// The entries of `directory` (which ends with a separator), without the
// names that begin with a full stop, sorted by name (letter case ignored,
// ties broken by the exact bytes). Returns false with an empty list when the
// folder cannot be read. Costs one stat() only for entries whose kind the
// folder listing does not say (links, some file systems), so a folder of tens
// of thousands of files lists in a few milliseconds.
bool listDirectory(const char* directory, std::vector<DirectoryEntry>& entries);

// The user's home folder with a trailing separator ("/" when $HOME is unset,
// empty or too long for `size`).
void homeDirectory(char* out, size_t size);

// Where the open and save dialogs start. The session remembers the folder a
// dialog showed when it went away and which picture was open then (null or
// empty: none).
void rememberDialogFolder(const char* folder, const char* picturePath);
// Writes into `out` (bounded) the folder last shown by a dialog while the
// picture at `picturePath` was open; else that picture's own folder; with no
// picture, the folder a dialog showed last; else the home folder. Each ends
// with a separator.
void dialogStartFolder(const char* picturePath, char* out, size_t size);
// Forgets what rememberDialogFolder kept (a new session).
void forgetDialogFolder();
// The folder the program was started from (an absolute path; null or empty:
// none): with no picture open and no folder shown yet, the dialogs start
// there instead of the home folder, while it exists.
void setStartFolder(const char* folder);

// A path typed into a dialog's location field, made absolute: "~" and
// "~/..." start at the home folder, "/..." is taken as it is, anything else
// is relative to `folder` (which ends with a separator). Empty text stays
// empty.
std::string resolveTypedPath(const std::string& typed, const std::string& folder);
// Tab completion of a typed path: the entries of its folder (as the browser
// lists them) whose names start with its last part. One match completes the name (a folder gets its separator);
// several extend the text to what they all share; "~" becomes "~/".
// Returns `typed`
// unchanged when nothing matches or nothing can be added.
std::string completeTypedPath(const std::string& typed, const std::string& folder);

#endif
