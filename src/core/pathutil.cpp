#include "pathutil.h"

#include <cstring>

bool copyBounded(char* dst, size_t size, const char* src) {
    if (size == 0)
        return false;
    if (!src) {
        dst[0] = '\0';
        return true;
    }
    const size_t len = std::strlen(src);
    const size_t n = len < size - 1 ? len : size - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    return n == len;
}

bool appendBounded(char* dst, size_t size, const char* src) {
    if (size == 0)
        return false;
    const size_t used = strnlen(dst, size);
    if (used == size) { // not terminated: refuse rather than read further
        dst[size - 1] = '\0';
        return false;
    }
    return copyBounded(dst + used, size - used, src);
}

bool directoryOfPath(const char* path, char* dir, size_t size) {
    if (size == 0)
        return false;
    dir[0] = '\0';
    if (!path)
        return true;
    const char* last = std::strrchr(path, kPathSeparator);
    if (!last)
        return true;
    const size_t len = static_cast<size_t>(last - path) + 1;
    if (len >= size)
        return false;
    std::memcpy(dir, path, len);
    dir[len] = '\0';
    return true;
}

void parentDirectory(char* dir) {
    // Skip the directory's own trailing separator and cut after the one
    // before it. The scan goes down to the first character so that a
    // first-level folder such as "/home/" reaches the root.
    const long n = static_cast<long>(std::strlen(dir));
    for (long i = n - 2; i >= 0; --i) {
        if (dir[i] == kPathSeparator) {
            dir[i + 1] = '\0';
            return;
        }
    }
}
