// Reading and writing whole files in tests.
#ifndef VELMORA_TESTS_FILE_SUPPORT_H
#define VELMORA_TESTS_FILE_SUPPORT_H

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// The whole file (empty when it cannot be read).
inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const void* bytes, size_t n) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(bytes), std::streamsize(n));
}

inline void writeFile(const std::string& path, const Bytes& bytes) { writeFile(path, bytes.data(), bytes.size()); }

#endif
