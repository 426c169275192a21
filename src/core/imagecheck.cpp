#include "imagecheck.h"

#include "bytes.h"
#include "formatheaders.h"
#include "imagedata.h"
#include "openerror.h"
#include "progress.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// Records why a file is refused (openerror.h) and refuses it.
bool refuse(OpenError error, const char* detail = nullptr) {
    setOpenError(error, detail);
    return false;
}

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
    if (fd < 0) {
        setOpenErrorForPath(path);
        return nullptr;
    }
    std::unique_ptr<unsigned char[]> bytes;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        setOpenErrorForPath(path);
    } else if (st.st_size == 0) {
        setOpenError(OpenError::Damaged, "(it is empty)");
    } else if (uint64_t(st.st_size) > kMaxImageFileBytes) {
        char text[120];
        snprintf(text, sizeof text, "a file of %" PRIu64 " MB, above %" PRIu64 " MB",
                 uint64_t(st.st_size) >> 20, kMaxImageFileBytes >> 20);
        setOpenError(OpenError::TooLarge, text);
    } else {
        const size_t length = size_t(st.st_size);
        bytes.reset(new (std::nothrow) unsigned char[length]);
        if (!bytes)
            setOpenError(OpenError::OutOfMemory);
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
        if (bytes && got != length) {
            // Cancelled, or the file shrank while we read it.
            bytes.reset();
            setOpenError(progressCancelled() ? OpenError::Cancelled : OpenError::Unreadable,
                         progressCancelled() ? nullptr : "it changed while it was read");
        } else if (bytes && size) {
            *size = length;
        }
    }
    close(fd);
    return bytes;
}

std::unique_ptr<unsigned char[]> readImageFile(const char* path, size_t* size, HeaderCheck check) {
    if (size)
        *size = 0;
    const int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) {
        setOpenErrorForPath(path);
        return nullptr;
    }
    FileStart start{};
    start.fd = fd;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (!ok && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        setOpenError(OpenError::Damaged, "(it is empty)");
    else if (!ok)
        setOpenErrorForPath(path);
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
    BmpHeader b;
    switch (parseBmpHeader(h, length, &b)) {
    case HeaderParse::Ok:
        break;
    case HeaderParse::NotThisFormat:
        return refuse(OpenError::NotAPicture);
    default:
        return refuse(OpenError::Damaged, "in its header");
    }
    const uint64_t offBits = b.offBits;
    const uint32_t infoSize = b.infoSize, depth = b.depth, compression = b.compression, colours = b.colours;
    const int64_t width = b.width, height = b.height;
    if (!acceptPictureSize(uint64_t(std::max<int64_t>(width, 0)), uint64_t(height)))
        return false;
    char detail[120];
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        snprintf(detail, sizeof detail, "in its header (%u bits per pixel)", depth);
        return refuse(OpenError::Damaged, detail);
    }
    // A colour table holds at most 256 entries, and never more than the
    // depth can index.
    if (colours > 256 || (depth <= 8 && colours > (1u << depth))) {
        snprintf(detail, sizeof detail, "in its colour table (%u colours for %u bits per pixel)", colours,
                 depth);
        return refuse(OpenError::Damaged, detail);
    }
    bool consistent = true;
    switch (compression) {
    case 0:
        break; // none
    case 1:
        consistent = depth == 8;
        break; // RLE8
    case 2:
        consistent = depth == 4;
        break; // RLE4
    case 3:
        consistent = depth == 16 || depth == 32;
        break; // bit fields
    default:
        snprintf(detail, sizeof detail, "BMP compression %u", compression);
        return refuse(OpenError::Unsupported, detail);
    }
    if (!consistent) {
        snprintf(detail, sizeof detail, "in its header (compression %u with %u bits per pixel)", compression,
                 depth);
        return refuse(OpenError::Damaged, detail);
    }
    if (offBits < 14 + infoSize || offBits >= fileSize)
        return refuse(OpenError::Damaged, "in its header (where its pixels start)");
    if (compression == 0 || compression == 3) {
        const uint64_t rowBytes = ((uint64_t(width) * depth + 31) / 32) * 4;
        if (offBits + rowBytes * uint64_t(height) > fileSize)
            return refuse(OpenError::Damaged, "in its pixel data");
    } else if (offBits + 2 * uint64_t(height) > fileSize) {
        // Run-length rows each end with a 2-byte end-of-line code; without
        // them a few bytes would describe a huge picture.
        return refuse(OpenError::Damaged, "in its pixel data");
    }
    return true;
}

// The bytes of filtered rows a PNG's pixel data must inflate to, from its
// IHDR; 0, with the reason recorded, for a header that is not acceptable.
uint64_t pngRowBytes(const unsigned char* buf, size_t size) {
    PngHeader header;
    switch (parsePngHeader(buf, size, &header)) {
    case HeaderParse::Ok:
        break;
    case HeaderParse::NotThisFormat:
        refuse(OpenError::NotAPicture);
        return 0;
    default:
        refuse(OpenError::Damaged, "in its header");
        return 0;
    }
    const uint64_t width = header.width, height = header.height;
    const unsigned bitDepth = header.bitDepth, colourType = header.colourType;
    if (!acceptPictureSize(width, height))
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
        refuse(OpenError::Damaged, "in its header (colour type)");
        return 0;
    }
    if (bitDepth != 1 && bitDepth != 2 && bitDepth != 4 && bitDepth != 8 && bitDepth != 16) {
        refuse(OpenError::Damaged, "in its header (bit depth)");
        return 0;
    }
    return (1 + (width * channels * bitDepth + 7) / 8) * height;
}

// Deflate cannot expand its input more than about 1032 times.
bool inflatesTo(uint64_t compressed, uint64_t bytes) {
    if (bytes <= compressed * 1100 + 4096)
        return true;
    return refuse(OpenError::Damaged, "in its pixel data (too little of it for the picture)");
}

// Huffman coding spends at least one bit on every 8 x 8 block (its DC value),
// so a file smaller than that holds no real picture: libjpeg would fill the
// missing data with grey at the full size. Arithmetic coding has no such
// floor: a flat page codes as a run of zero bytes, which the encoder drops
// from the end, so a white page of any size is the same few bytes of data
// with only the frame size changed. Such files are real and stay openable.
bool jpegLongEnough(const JpegFrame& frame, uint64_t fileSize) {
    const uint64_t blocks = ((frame.width + 7) / 8) * ((frame.height + 7) / 8);
    if (frame.arithmetic || fileSize * 8 >= blocks)
        return true;
    return refuse(OpenError::Damaged, "in its picture data (too little of it for the picture)");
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
            return refuse(OpenError::Damaged,
                          compressed ? "after its pixel data, before its end" : "in its pixel data");
        const unsigned char* head = data + pos;
        const uint64_t length = be32(head);
        if (length > 0x7FFFFFFFu || pos + 12 + length > fileSize)
            return refuse(OpenError::Damaged, memcmp(head + 4, "IDAT", 4) == 0 || !compressed
                                                  ? "in its pixel data"
                                                  : "after its pixel data, before its end");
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
    switch (findJpegFrame(ByteSource(start.fd, start.size), &frame)) {
    case HeaderParse::Ok:
        // A file with stray bytes between its segments is judged whole:
        // what follows the frame may say more about it.
        return frame.strayBytes ||
               (acceptPictureSize(frame.width, frame.height) && jpegLongEnough(frame, start.size));
    case HeaderParse::Unknown:
        return true; // the check of the whole file decides
    case HeaderParse::NotThisFormat:
        return refuse(OpenError::NotAPicture);
    default:
        return refuse(OpenError::Damaged, "before its frame header");
    }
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
        return refuse(OpenError::NotAPicture);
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
            return refuse(OpenError::Damaged, "after its first picture (a second one starts)");
        int hi = in->get(), lo = in->get();
        if (hi < 0 || lo < 0)
            break;
        const uint32_t length = uint32_t(hi << 8 | lo);
        if (length < 2)
            return refuse(OpenError::Damaged, "in its markers");
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            // libjpeg refuses a second frame, but only on reaching it, after
            // decoding every scan of the first; the size test below must
            // also see the frame that is decoded.
            if (haveFrame)
                return refuse(OpenError::Damaged, "after its picture (a second frame follows)");
            unsigned char p[5];
            for (unsigned char& b : p) {
                int c = in->get();
                if (c < 0)
                    return refuse(OpenError::Damaged, "in its frame header");
                b = static_cast<unsigned char>(c);
            }
            frame.width = be16(p + 3);
            frame.height = be16(p + 1);
            if (!acceptPictureSize(frame.width, frame.height))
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
            if (!haveFrame)
                return refuse(OpenError::Damaged, "in its header (a scan before the frame header)");
            if (++scans > kMaxJpegScans) {
                char detail[80];
                snprintf(detail, sizeof detail, "more than %d scans", kMaxJpegScans);
                return refuse(OpenError::TooLarge, detail);
            }
            inScan = true;
        } else {
            inScan = false;
        }
    }
    if (!haveFrame)
        return refuse(OpenError::Damaged, "before its frame header");
    if (!jpegLongEnough(frame, fileSize))
        return false;
    if (!complete)
        return refuse(OpenError::Damaged, "before its end marker");
    return true;
}
