/*
 * Encodes an RGBA image in memory, either as a PNG a band of rows per call or as a 24-bit BMP in
 * one pass. The PNG encoder keeps libpng's write and info structures in a Png record. Its
 * constructor writes the header, and each step() writes rows until the trailer. libpng errors
 * return through a setjmp armed in whichever call can raise them.
 */
#include "clipboardcodec.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <new>

// png_destroy_write_struct frees whichever of the pair was created, so a half-built encoder is
// released too.
struct PngStreamEncoder::Png {
    png_structp write = nullptr;
    png_infop info = nullptr;
    ~Png() { png_destroy_write_struct(&write, &info); }
};

namespace {

// This is libpng's write callback: it appends to the vector set as the io pointer. Running out of
// memory becomes png_error, which longjmps to the active setjmp instead of letting a C++ exception
// cross libpng's C frames.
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

PngStreamEncoder::PngStreamEncoder(const ImageData& source)
    : image(source), png(new Png), nextRow(0), state(Running) {
    png->write = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png->write)
        png->info = png_create_info_struct(png->write);
    if (!png->write || !png->info || !image.pixels || image.width <= 0 || image.height <= 0) {
        state = Failed;
        return;
    }
    if (setjmp(png_jmpbuf(png->write))) {
        state = Failed;
        return;
    }
    png_set_write_fn(png->write, &out, appendData, flushNothing);
    png_set_IHDR(png->write, png->info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Speed matters more than size on the clipboard: the sub filter keeps
    // photos compressible at zlib's fastest level.
    png_set_compression_level(png->write, Z_BEST_SPEED);
    png_set_filter(png->write, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png->write, png->info);
    // Rows are RGBA in memory; the filler byte is dropped on writing.
    png_set_filler(png->write, 0, PNG_FILLER_AFTER);
}

PngStreamEncoder::~PngStreamEncoder() = default;

bool PngStreamEncoder::step(int rows) {
    if (state != Running)
        return false;
    // setjmp is armed again in each call because the jump buffer must point into a frame that is
    // still running. The constructor's frame is gone by now.
    if (setjmp(png_jmpbuf(png->write))) {
        state = Failed;
        out.clear();
        return false;
    }
    // What is left is compared with rows instead of added to, so a huge rows cannot overflow. For
    // example, height 100, nextRow 90 and rows 65536 give end 100.
    const int end = image.height - nextRow < rows ? image.height : nextRow + rows;
    for (; nextRow < end; ++nextRow)
        png_write_row(png->write, image.pixels + rgbaBytes(image.width, nextRow));
    if (nextRow == image.height) {
        png_write_end(png->write, png->info);
        state = Finished;
        png.reset();
        return false;
    }
    return true;
}

bool encodePNG(const ImageData& image, std::vector<unsigned char>& out) {
    PngStreamEncoder encoder(image);
    // This asks for 65536 rows per step, so any picture no taller than that is encoded in a single
    // call.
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

bool encodeBMP(const ImageData& image, std::vector<unsigned char>& out) {
    if (!image.pixels || image.width <= 0 || image.height <= 0)
        return false;
    // Each BMP row is padded to a multiple of 4 bytes: width 5 needs 15 bytes, rounded up to 16.
    const unsigned long long stride = (3ull * image.width + 3) / 4 * 4;
    const unsigned long long dataSize = stride * image.height;
    const unsigned long long fileSize = 54 + dataSize;
    if (fileSize > 0x7FFFFFFFull)
        return false;
    try {
        // assign zero-fills the buffer, so the header fields not written below and every row's
        // padding stay 0.
        out.assign(fileSize, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    unsigned char* h = out.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, fileSize);
    put32(h + 10, 54);           // offset of the pixels
    put32(h + 14, 40);           // info header size
    put32(h + 18, image.width);
    put32(h + 22, image.height); // positive: rows bottom-up
    put16(h + 26, 1);            // planes
    put16(h + 28, 24);           // bits per pixel
    put32(h + 34, dataSize);     // compression 0 (at 30) and the image size
    for (int y = 0; y < image.height; ++y) {
        const unsigned char* src = image.pixels + rgbaBytes(image.width, y);
        // Row y from the top goes to slot height-1-y because a positive height stores rows
        // bottom-up. Bytes go out as blue, green, red, and the alpha is dropped.
        unsigned char* dst = h + 54 + stride * (image.height - 1 - y);
        for (int x = 0; x < image.width; ++x, src += 4, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return true;
}
