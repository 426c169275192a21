// Text and path rules shared by the document, the open and save commands and
// the built-in dialogs. No display needed.
#ifndef VELMORA_PATHUTIL_H
#define VELMORA_PATHUTIL_H

#include <cstddef>

// Size of the document's path buffers (file name, directory, full path).
constexpr size_t kPathBufferSize = 4096;

// The folder separator written and recognised by the path rules below. On
// this system '\' is an ordinary character of a file name, so it never
// separates folders.
constexpr char kPathSeparator = '/';

// Copies at most size - 1 characters of `src` into `dst` and always
// terminates it (size > 0). A null src gives the empty text. Returns true
// when the whole text fitted.
bool copyBounded(char* dst, size_t size, const char* src);

// Appends `src` to the text already in `dst` (a buffer of `size` bytes),
// bounded and always terminated. Returns true when the whole text fitted; on
// false `dst` holds the truncated result, which callers must not use as a path.
bool appendBounded(char* dst, size_t size, const char* src);

// The directory of a file path: the path up to and including its last
// separator ("/photos/cat.jpg" gives "/photos/", "/a.png" gives "/"). A path
// without a separator gives the empty text. Returns false (and the empty
// text) when the directory does not fit in `size` bytes.
bool directoryOfPath(const char* path, char* dir, size_t size);

// Goes up one folder, in place: `dir` ends with its own separator, and is cut
// right after the separator before it ("/data/photos/" gives "/data/",
// "/home/" gives "/"). The root "/" and a text without such a separator stay
// as they are.
void parentDirectory(char* dir);

#endif
