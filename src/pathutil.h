// Text and path rules shared by the document, the open and save commands and
// the built-in dialogs. No display needed.
#ifndef VELMORA_PATHUTIL_H
#define VELMORA_PATHUTIL_H

#include <cstddef>

// Size of the document's path buffers (file name, directory, full path).
constexpr size_t kPathBufferSize = 4096;

// Copies at most size - 1 characters of `src` into `dst` and always
// terminates it (size > 0). A null src gives the empty text. Returns true
// when the whole text fitted.
bool copyBounded(char* dst, size_t size, const char* src);

#endif
