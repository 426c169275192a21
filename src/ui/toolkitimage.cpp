#include "toolkitimage.h"

#include "pixelbuffer.h"

#include <FL/Fl_Image.H>

void installImageLimits() {
    // The toolkit compares width x height x depth (at most 4 bytes) with this
    // limit before allocating its int-sized buffer; it stays below 2^31.
    Fl_RGB_Image::max_size(size_t(kMaxImagePixels) * 4);
}

int storeImage(Fl_Image* image, ImageData& data) {
    if (image == nullptr || image->d() <= 0 || image->d() > 4 || image->w() <= 0 || image->h() <= 0)
        return 1;
    if (image->count() < 1 || image->data() == nullptr || image->data()[0] == nullptr)
        return 1;
    const size_t width = size_t(image->w()), height = size_t(image->h());
    const PixelLayout depth = PixelLayout(image->d());
    // The toolkit's readers give contiguous rows (ld() == 0); honour a line
    // length anyway.
    const size_t stride = image->ld() > 0 ? size_t(image->ld()) : width * depth;
    unsigned char* out = newPixelBuffer(width, height);
    if (out == nullptr)
        return 1;
    const unsigned char* rows = reinterpret_cast<const unsigned char*>(image->data()[0]);
    for (size_t y = 0; y < height; ++y)
        convertPixels(rows + y * stride, depth, out + y * width * 4, kRGBA, width);
    data.pixels = out;
    data.width = image->w();
    data.height = image->h();
    return 0;
}
