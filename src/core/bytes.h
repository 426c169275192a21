// Reading numbers stored in files, and reading a file's header bytes
// wherever they are: in memory or in a file read piece by piece. Every
// format's header parser reads through these, so that the structure check,
// the decoder and the thumbnails see the same numbers.
#ifndef VELMORA_BYTES_H
#define VELMORA_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <unistd.h>

// Unsigned numbers of 2 and 4 bytes, least significant byte first (le) or
// most significant first (be). `p` must hold the bytes.
inline uint32_t le16(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
inline uint32_t le32(const unsigned char* p) {
    return le16(p) | (le16(p + 2) << 16);
}
inline uint32_t be16(const unsigned char* p) {
    return (uint32_t(p[0]) << 8) | uint32_t(p[1]);
}
inline uint32_t be32(const unsigned char* p) {
    return (be16(p) << 16) | be16(p + 2);
}

// The bytes of one file, for a header parser: either held in memory or read
// from an open file descriptor on demand (never more than the parser asks
// for, so a header read of a large file costs a few small reads). Only
// reads; the caller keeps the memory or the descriptor alive.
class ByteSource {
  public:
    ByteSource(const unsigned char* data, size_t size) : data_(data), size_(data ? size : 0) {}
    ByteSource(int fd, uint64_t size) : fd_(fd), size_(size) {}

    // The file's length in bytes.
    uint64_t size() const { return size_; }

    // Copies the `n` bytes at offset `at` to `out`; false, when they are not
    // all inside the file (or the file cannot be read), with `out` partly
    // written or not at all.
    bool read(uint64_t at, unsigned char* out, size_t n) const {
        if (at > size_ || n > size_ - at)
            return false;
        if (data_) {
            std::memcpy(out, data_ + at, n);
            return true;
        }
        size_t got = 0;
        while (got < n) {
            const ssize_t r = pread(fd_, out + got, n - got, off_t(at + got));
            if (r <= 0)
                return false;
            got += size_t(r);
        }
        return true;
    }

  private:
    const unsigned char* data_ = nullptr;
    int fd_ = -1;
    uint64_t size_ = 0;
};

#endif
