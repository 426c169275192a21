/*
 * Copies a C string into a fixed-size buffer, cutting it to fit, and reports whether it was cut.
 */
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
