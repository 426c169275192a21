/*
 * Turns the working image into a tightly packed RGB or RGBA picture and encodes it through the
 * shared PNG and BMP writers. The PixelRows views that rowsOf builds point into the picture's own
 * bytes, so the picture must outlive every encoder. The streaming encoder forwards each step to a
 * PngEncoder and collects its output in out.
 */
#include "clipboardcodec.h"

#include "encoders.h"
#include "pixelbuffer.h"

#include <cstdint>
#include <new>

struct PngStreamEncoder::Png {
    explicit Png(const PixelRows& rows) : encoder(rows) {}
    PngEncoder encoder;
};

namespace {

PixelRows rowsOf(const RgbPicture& picture) {
    PixelRows rows;
    rows.pixels = picture.rgb.data();
    rows.width = picture.width;
    rows.height = picture.height;
    rows.channels = picture.channels;
    rows.alpha = picture.channels == 4;
    return rows;
}

// The byte count must match exactly: 2 x 3 pixels with 3 channels need 18 bytes.
bool wellFormed(const RgbPicture& picture) {
    return picture.width > 0 && picture.height > 0 && (picture.channels == 3 || picture.channels == 4) &&
           picture.rgb.size() == static_cast<size_t>(picture.width) * picture.height * picture.channels;
}

} // namespace

RgbPicture toRgb(const ImageData& image) {
    RgbPicture out;
    out.width = image.width;
    out.height = image.height;
    const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    // Alpha is kept whole when any pixel is not opaque. Otherwise every fourth byte is dropped, so
    // 2 pixels take 6 bytes instead of 8.
    if (hasTransparency(image.pixels, n)) {
        out.channels = 4;
        out.rgb.assign(image.pixels, image.pixels + n * 4);
        return out;
    }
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
    : picture(source), png(new Png(rowsOf(source))), state(Running) {
    // Png is built before the picture is checked. A failed state makes every step() return false
    // at once.
    if (!wellFormed(picture) || png->encoder.failed())
        state = Failed;
}

PngStreamEncoder::~PngStreamEncoder() = default;

bool PngStreamEncoder::step(int rows) {
    if (state != Running)
        return false;
    const bool more = png->encoder.step(rows, [this](const unsigned char* data, size_t size) {
        out.insert(out.end(), data, data + size);
        return true;
    });
    if (more)
        return true;
    if (png->encoder.failed()) {
        state = Failed;
        out.clear();
    } else {
        state = Finished;
    }
    // The PngEncoder is freed once encoding is done. On failure out was cleared, so result() is
    // empty.
    png.reset();
    return false;
}

bool encodePNG(const RgbPicture& picture, std::vector<unsigned char>& out) {
    return wellFormed(picture) && encodePng(rowsOf(picture), out);
}

bool encodeBMP(const RgbPicture& picture, std::vector<unsigned char>& out) {
    if (!wellFormed(picture))
        return false;
    const uint64_t size = bmpFileSize(picture.width, picture.height);
    // bmpFileSize gives 0 for a picture it cannot size, and such a picture is refused.
    if (size == 0)
        return false;
    try {
        out.clear();
        // out is emptied and given the whole size up front, so the appends below fit without
        // reallocating.
        out.reserve(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return writeBmp(rowsOf(picture), BmpFlavour::Clipboard, [&out](const unsigned char* data, size_t n) {
        out.insert(out.end(), data, data + n);
        return true;
    });
}
