#include "imagecheck.h"

#include "imagedata.h"
#include "progress.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

uint32_t le16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint32_t be16(const unsigned char* p) {
    return (p[0] << 8) | p[1];
}
uint32_t be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A cursor over bytes in memory; the JPEG check walks every byte once.
class ByteStream {
  public:
    ByteStream(const unsigned char* data, size_t size) : buf_(data), len_(size) {}
    // Next byte, or -1 at the end.
    int get() { return pos_ < len_ ? buf_[pos_++] : -1; }
    // Skips n bytes; false when the data ends first.
    bool skip(uint64_t n) {
        if (n > len_ - pos_) {
            pos_ = len_;
            return false;
        }
        pos_ += size_t(n);
        return true;
    }
    // Skips to the next 0xFF byte and consumes it; false at the end.
    bool findFF() {
        const void* hit = pos_ < len_ ? memchr(buf_ + pos_, 0xFF, len_ - pos_) : nullptr;
        if (hit == nullptr) {
            pos_ = len_;
            return false;
        }
        pos_ = static_cast<const unsigned char*>(hit) - buf_ + 1;
        return true;
    }

  private:
    const unsigned char* buf_;
    size_t len_;
    size_t pos_ = 0;
};

} // namespace

bool isRegularFile(const char* path, uint64_t* size) {
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (size)
        *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool pixelCountAcceptable(uint64_t width, uint64_t height) {
    if (width == 0 || height == 0)
        return false;
    if (width > uint64_t(kMaxImagePixels) || height > uint64_t(kMaxImagePixels))
        return false;
    return width * height <= uint64_t(kMaxImagePixels);
}

std::unique_ptr<unsigned char[]> readImageFile(const char* path, size_t* size) {
    if (size)
        *size = 0;
    // Opened without blocking so that a named pipe cannot stall us, then
    // accepted only as a regular file.
    const int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0)
        return nullptr;
    std::unique_ptr<unsigned char[]> bytes;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        uint64_t(st.st_size) <= kMaxImageFileBytes) {
        const size_t length = size_t(st.st_size);
        bytes.reset(new (std::nothrow) unsigned char[length]);
        size_t got = 0;
        // In pieces, so that a cancelled load (progress.h) stops reading.
        constexpr size_t kPiece = size_t(16) << 20;
        while (bytes && got < length && !progressCancelled()) {
            const ssize_t n = read(fd, bytes.get() + got, std::min(length - got, kPiece));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        if (got != length)
            bytes.reset(); // shrank while we read it
        else if (size)
            *size = length;
    }
    close(fd);
    return bytes;
}

std::unique_ptr<unsigned char[]> readImageFile(const char* path, size_t* size, HeaderCheck check) {
    if (size)
        *size = 0;
    const int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0)
        return nullptr;
    FileStart start{};
    start.fd = fd;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (ok) {
        start.size = uint64_t(st.st_size);
        const ssize_t n = pread(fd, start.head, sizeof start.head, 0);
        start.length = n > 0 ? size_t(n) : 0;
        ok = check(start);
    }
    close(fd);
    return ok ? readImageFile(path, size) : nullptr;
}

namespace {

// The BMP rules over the header's bytes (`length` of them) and the file's
// length.
bool bmpHeaderAcceptable(const unsigned char* h, size_t length, uint64_t fileSize) {
    if (h == nullptr || length < 14 + 12 || h[0] != 'B' || h[1] != 'M')
        return false;
    const size_t size = length;
    const uint64_t offBits = le32(h + 10);
    const uint32_t infoSize = le32(h + 14);
    if (infoSize != 12 && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 &&
        infoSize != 124)
        return false;
    if (size < 14 + uint64_t(infoSize))
        return false;
    int64_t width, height;
    uint32_t depth, compression = 0, colours = 0;
    if (infoSize == 12) {
        width = le16(h + 18);
        height = le16(h + 20);
        depth = le16(h + 24);
    } else {
        width = int32_t(le32(h + 18));
        height = int32_t(le32(h + 22));
        depth = le16(h + 28);
        compression = le32(h + 30);
        colours = le32(h + 46);
    }
    if (height < 0)
        height = -height; // rows stored top-down
    if (width < 1 || height < 1 || !pixelCountAcceptable(uint64_t(width), uint64_t(height)))
        return false;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return false;
    // A colour table holds at most 256 entries, and never more than the
    // depth can index.
    if (colours > 256 || (depth <= 8 && colours > (1u << depth)))
        return false;
    switch (compression) {
    case 0:
        break; // none
    case 1:
        if (depth != 8)
            return false;
        break; // RLE8
    case 2:
        if (depth != 4)
            return false;
        break; // RLE4
    case 3:
        if (depth != 16 && depth != 32)
            return false;
        break; // bit fields
    default:
        return false;
    }
    if (offBits < 14 + infoSize || offBits >= fileSize)
        return false;
    if (compression == 0 || compression == 3) {
        const uint64_t rowBytes = ((uint64_t(width) * depth + 31) / 32) * 4;
        if (offBits + rowBytes * uint64_t(height) > fileSize)
            return false;
    } else if (offBits + 2 * uint64_t(height) > fileSize) {
        // Run-length rows each end with a 2-byte end-of-line code; without
        // them a few bytes would describe a huge picture.
        return false;
    }
    return true;
}

// The bytes of filtered rows a PNG's pixel data must inflate to, from its
// IHDR; 0 for a header that is not acceptable.
uint64_t pngRowBytes(const unsigned char* buf, size_t size) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (buf == nullptr || size < 8 + 8 + 13 || memcmp(buf, kSignature, 8) != 0)
        return 0;
    if (be32(buf + 8) != 13 || memcmp(buf + 12, "IHDR", 4) != 0)
        return 0;
    const uint64_t width = be32(buf + 16), height = be32(buf + 20);
    const unsigned bitDepth = buf[24], colourType = buf[25];
    if (!pixelCountAcceptable(width, height))
        return 0;
    unsigned channels;
    switch (colourType) {
    case 0:
        channels = 1;
        break;
    case 2:
        channels = 3;
        break;
    case 3:
        channels = 1;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        return 0;
    }
    if (bitDepth != 1 && bitDepth != 2 && bitDepth != 4 && bitDepth != 8 && bitDepth != 16)
        return 0;
    return (1 + (width * channels * bitDepth + 7) / 8) * height;
}

// Deflate cannot expand its input more than about 1032 times.
bool inflatesTo(uint64_t compressed, uint64_t bytes) {
    return bytes <= compressed * 1100 + 4096;
}

// The frame a JPEG's header declares, found by walking its marker segments.
struct JpegFrame {
    uint64_t width = 0, height = 0;
    bool arithmetic = false;
};

// Reads the marker segments of the JPEG open on `fd` from the start, skipping
// each by its length, up to its first frame header. 1 with the frame, 0 when
// a scan or the end comes first (no frame to decode), -1 when the walk
// cannot tell: bytes between segments, which libjpeg skips and the check of
// the whole file handles, or too many segments.
int walkToJpegFrame(int fd, JpegFrame* frame) {
    unsigned char m[9];
    if (pread(fd, m, 2, 0) != 2 || m[0] != 0xFF || m[1] != 0xD8)
        return 0;
    uint64_t at = 2;
    for (int segments = 0; segments < 4096; ++segments) {
        if (pread(fd, m, 2, off_t(at)) != 2)
            return 0;
        if (m[0] != 0xFF)
            return -1;
        const unsigned marker = m[1];
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += marker == 0xFF ? 1 : 2; // a fill byte, or a marker without a segment
            continue;
        }
        if (marker == 0xDA || marker == 0xD9 || marker == 0xD8)
            return 0;
        if (pread(fd, m, 9, off_t(at)) < 4)
            return 0;
        const uint32_t length = be16(m + 2);
        const bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (pread(fd, m, 9, off_t(at)) != 9)
                return 0;
            frame->height = be16(m + 5);
            frame->width = be16(m + 7);
            frame->arithmetic = marker >= 0xC9;
            return 1;
        }
        if (length < 2)
            return 0;
        at += 2 + length;
    }
    return -1;
}

// Huffman coding spends at least one bit on every 8 x 8 block (its DC value),
// so a file smaller than that holds no real picture: libjpeg would fill the
// missing data with grey at the full size. Arithmetic coding has no such
// floor: a flat page codes as a run of zero bytes, which the encoder drops
// from the end, so a white page of any size is the same few bytes of data
// with only the frame size changed. Such files are real and stay openable.
bool jpegLongEnough(const JpegFrame& frame, uint64_t fileSize) {
    const uint64_t blocks = ((frame.width + 7) / 8) * ((frame.height + 7) / 8);
    return frame.arithmetic || fileSize * 8 >= blocks;
}

} // namespace

bool checkBmpHeader(const FileStart& start) {
    return bmpHeaderAcceptable(start.head, start.length, start.size);
}

bool checkBmpFile(const char* path) {
    size_t size = 0;
    std::unique_ptr<unsigned char[]> bytes = readImageFile(path, &size, checkBmpHeader);
    return bytes && checkBmpData(bytes.get(), size);
}

bool checkBmpData(const unsigned char* data, size_t size) {
    return bmpHeaderAcceptable(data, size, size);
}

bool checkPngHeader(const FileStart& start) {
    const uint64_t rowBytes = pngRowBytes(start.head, start.length);
    return rowBytes > 0 && inflatesTo(start.size, rowBytes);
}

bool checkPngFile(const char* path) {
    size_t size = 0;
    std::unique_ptr<unsigned char[]> bytes = readImageFile(path, &size, checkPngHeader);
    return bytes && checkPngData(bytes.get(), size);
}

bool checkPngData(const unsigned char* data, size_t size) {
    const uint64_t rowBytes = pngRowBytes(data, size);
    if (rowBytes == 0)
        return false;
    const uint64_t fileSize = size;
    // Walk the chunks: each must lie inside the file, ending with IEND.
    uint64_t pos = 8 + 8 + 13 + 4; // after IHDR's CRC
    uint64_t compressed = 0;
    for (;;) {
        if (pos + 12 > fileSize)
            return false;
        const unsigned char* head = data + pos;
        const uint64_t length = be32(head);
        if (length > 0x7FFFFFFFu || pos + 12 + length > fileSize)
            return false;
        if (memcmp(head + 4, "IDAT", 4) == 0)
            compressed += length;
        if (memcmp(head + 4, "IEND", 4) == 0)
            break;
        pos += 12 + length;
    }
    return inflatesTo(compressed, rowBytes);
}

bool checkJpegHeader(const FileStart& start) {
    JpegFrame frame;
    const int found = walkToJpegFrame(start.fd, &frame);
    if (found < 0)
        return true; // the check of the whole file decides
    return found == 1 && pixelCountAcceptable(frame.width, frame.height) && jpegLongEnough(frame, start.size);
}

bool checkJpegFile(const char* path) {
    size_t size = 0;
    std::unique_ptr<unsigned char[]> bytes = readImageFile(path, &size, checkJpegHeader);
    return bytes && checkJpegData(bytes.get(), size);
}

bool checkJpegData(const unsigned char* data, size_t size) {
    if (data == nullptr)
        return false;
    const uint64_t fileSize = size;
    ByteStream stream(data, size);
    ByteStream* in = &stream;
    if (in->get() != 0xFF || in->get() != 0xD8)
        return false;
    bool haveFrame = false;
    JpegFrame frame;
    int scans = 0;
    bool inScan = false; // inside entropy-coded data, where 0xFF 0x00 is a data byte
    bool complete = false;
    for (;;) {
        if (!in->findFF())
            break;
        int m = in->get();
        while (m == 0xFF)
            m = in->get(); // fill bytes
        if (m < 0)
            break;
        if (m == 0x00 || (m >= 0xD0 && m <= 0xD7) || m == 0x01)
            continue;    // stuffing, restarts, TEM
        if (m == 0xD9) { // EOI
            complete = true;
            break;
        }
        if (inScan && m == 0xD8)
            return false; // a second SOI
        int hi = in->get(), lo = in->get();
        if (hi < 0 || lo < 0)
            break;
        const uint32_t length = uint32_t(hi << 8 | lo);
        if (length < 2)
            return false;
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            // libjpeg refuses a second frame, but only on reaching it, after
            // decoding every scan of the first; the size test below must
            // also see the frame that is decoded.
            if (haveFrame)
                return false;
            unsigned char p[5];
            for (unsigned char& b : p) {
                int c = in->get();
                if (c < 0)
                    return false;
                b = static_cast<unsigned char>(c);
            }
            frame.width = be16(p + 3);
            frame.height = be16(p + 1);
            if (!pixelCountAcceptable(frame.width, frame.height))
                return false;
            haveFrame = true;
            frame.arithmetic = m >= 0xC9;
            if (!in->skip(length < 7 ? 0 : length - 7))
                break;
            inScan = false;
            continue;
        }
        if (!in->skip(length - 2))
            break;
        if (m == 0xDA) {
            if (!haveFrame || ++scans > kMaxJpegScans)
                return false;
            inScan = true;
        } else {
            inScan = false;
        }
    }
    if (haveFrame && !jpegLongEnough(frame, fileSize))
        return false;
    return haveFrame && complete;
}
