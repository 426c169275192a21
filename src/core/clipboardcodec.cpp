#include "clipboardcodec.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <new>

struct PngStreamEncoder::Png {
    png_structp write = nullptr;
    png_infop info = nullptr;
    ~Png() { png_destroy_write_struct(&write, &info); }
};

namespace {

void appendData(png_structp write, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(write));
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        png_error(write, "out of memory");
    }
}

void flushNothing(png_structp) {}

} // namespace

RgbPicture toRgb(const ImageData& image) {
    RgbPicture out;
    out.width = image.width;
    out.height = image.height;
    const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    out.rgb.resize(n * 3);
    const unsigned char* src = image.pixels;
    unsigned char* dst = out.rgb.data();
    for (size_t k = 0; k < n; ++k, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
    return out;
}

PngStreamEncoder::PngStreamEncoder(const RgbPicture& source)
    : picture(source), png(new Png), nextRow(0), state(Running) {
    png->write = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png->write)
        png->info = png_create_info_struct(png->write);
    if (!png->write || !png->info || picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3) {
        state = Failed;
        return;
    }
    if (setjmp(png_jmpbuf(png->write))) {
        state = Failed;
        return;
    }
    png_set_write_fn(png->write, &out, appendData, flushNothing);
    png_set_IHDR(png->write, png->info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Speed matters more than size on the clipboard. After the sub filter a
    // photo is mostly small differences, which run-length matching packs
    // nearly as well as full deflate in three quarters of the time (24
    // megapixels: 0.75 s for 31 MB instead of 1.0 s for 27 MB).
    png_set_compression_level(png->write, Z_BEST_SPEED);
    png_set_compression_strategy(png->write, Z_RLE);
    png_set_filter(png->write, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png->write, png->info);
}

PngStreamEncoder::~PngStreamEncoder() = default;

bool PngStreamEncoder::step(int rows) {
    if (state != Running)
        return false;
    if (setjmp(png_jmpbuf(png->write))) {
        state = Failed;
        out.clear();
        return false;
    }
    const int end = picture.height - nextRow < rows ? picture.height : nextRow + rows;
    const size_t stride = static_cast<size_t>(picture.width) * 3;
    for (; nextRow < end; ++nextRow)
        png_write_row(png->write, picture.rgb.data() + stride * nextRow);
    if (nextRow == picture.height) {
        png_write_end(png->write, png->info);
        state = Finished;
        png.reset();
        return false;
    }
    return true;
}

bool encodePNG(const RgbPicture& picture, std::vector<unsigned char>& out) {
    PngStreamEncoder encoder(picture);
    while (encoder.step(1 << 16)) {
    }
    if (encoder.failed())
        return false;
    out.swap(encoder.result());
    return true;
}

namespace {

void put16(unsigned char* p, unsigned v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, unsigned long long v) {
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<unsigned char>(v >> (8 * k));
}

} // namespace

bool encodeBMP(const RgbPicture& picture, std::vector<unsigned char>& out) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3)
        return false;
    const unsigned long long stride = (3ull * picture.width + 3) / 4 * 4;
    const unsigned long long dataSize = stride * picture.height;
    const unsigned long long fileSize = 54 + dataSize;
    if (fileSize > 0x7FFFFFFFull)
        return false;
    try {
        out.assign(fileSize, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    unsigned char* h = out.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, fileSize);
    put32(h + 10, 54); // offset of the pixels
    put32(h + 14, 40); // info header size
    put32(h + 18, picture.width);
    put32(h + 22, picture.height); // positive: rows bottom-up
    put16(h + 26, 1);              // planes
    put16(h + 28, 24);             // bits per pixel
    put32(h + 34, dataSize);       // compression 0 (at 30) and the image size
    for (int y = 0; y < picture.height; ++y) {
        const unsigned char* src = picture.rgb.data() + static_cast<size_t>(picture.width) * 3 * y;
        unsigned char* dst = h + 54 + stride * (picture.height - 1 - y);
        for (int x = 0; x < picture.width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return true;
}
