// A sixth picture format, made up for the tests, to show that a format
// added to the registry reaches every place that lists formats. A "FAKE"
// file is the four letters, the width and height as 4-byte little-endian
// numbers, then the pixels as red, green and blue bytes, rows from the top.
#ifndef VELMORA_TESTS_FAKE_FORMAT_H
#define VELMORA_TESTS_FAKE_FORMAT_H

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bytes.h"
#include "imageformat.h"

namespace fake {

constexpr int kSavingType = 4; // after the editor's own four

inline bool signature(const unsigned char* h, size_t n) { return n >= 12 && std::memcmp(h, "FAKE", 4) == 0; }

inline bool readHeader(const ByteSource& in, PictureHeader* out) {
    unsigned char h[12];
    if (!in.read(0, h, sizeof h) || !signature(h, sizeof h))
        return false;
    out->width = le32(h + 4);
    out->height = le32(h + 8);
    out->orientation = 1;
    return true;
}

inline bool decode(const unsigned char* data, size_t size, ImageData& out) {
    PictureHeader h;
    if (!data || !readHeader(ByteSource(data, size), &h) || !pixelCountAcceptable(h.width, h.height) ||
        size != 12 + h.width * h.height * 3)
        return false;
    const size_t n = size_t(h.width * h.height);
    unsigned char* px = new (std::nothrow) unsigned char[n * 4];
    if (!px)
        return false;
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(px + i * 4, data + 12 + i * 3, 3);
        px[i * 4 + 3] = 255;
    }
    out = {int(h.width), int(h.height), px};
    return true;
}

inline int load(const char* path, ImageData& out) {
    size_t size = 0;
    std::unique_ptr<unsigned char[]> bytes = readImageFile(path, &size);
    return bytes && decode(bytes.get(), size, out) ? 0 : 1;
}

inline int write(const char* path, ImageData* image, int, const ImageMetadata*) {
    if (!path || !image || !image->pixels)
        return -1;
    std::vector<unsigned char> bytes = {'F', 'A', 'K', 'E'};
    for (uint32_t v : {uint32_t(image->width), uint32_t(image->height)})
        for (int s = 0; s < 32; s += 8)
            bytes.push_back((unsigned char)(v >> s));
    for (size_t i = 0; i < size_t(image->width) * size_t(image->height); ++i)
        bytes.insert(bytes.end(), image->pixels + i * 4, image->pixels + i * 4 + 3);
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return -1;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok ? 1 : -1;
}

inline const ImageFormat& format() {
    static const ImageFormat row = {
        "FAKE",   load,    0,       kSavingType, signature, decode,  write,   false, {".fak", nullptr},
        readHeader, nullptr, nullptr, nullptr,     nullptr,   nullptr, MetadataKept::Resolution, false, nullptr, false, nullptr,
    };
    return row;
}

// Adds the format to the registry for the life of the object.
class Registered {
  public:
    Registered() { ok_ = addImageFormat(&format()); }
    ~Registered() { removeImageFormat(&format()); }
    Registered(const Registered&) = delete;
    Registered& operator=(const Registered&) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

} // namespace fake

#endif
