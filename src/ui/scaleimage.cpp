/*
 * Builds and draws the open dialog's reduced preview. setData works out one scale factor from the
 * picture and widget sizes, fills a new RGBA buffer through scaleRGBA and composeOverCheckerboard,
 * then swaps it for the old one. setDummy swaps in the placeholder instead. draw() paints the
 * widget white with the buffer centred at pictureX and pictureY.
 */
#include "scaleimage.h"

#include <FL/fl_draw.H>

#include "imagecore.h"

ScaleImage::ScaleImage(int x, int y, int w, int h, const char* label)
    : Fl_Group(x, y, w, h, label), scale(1), scaledWidth(0), scaledHeight(0), scaledPixels(nullptr),
      ratioX(1), ratioY(1) {}

ScaleImage::~ScaleImage() { delete[] scaledPixels; }

void ScaleImage::setData(const ImageData& image) {
    if (image.pixels)
        setData(&image);
}

void ScaleImage::setData(const ImageData* image) {
    if (!image || !image->pixels || image->width <= 0 || image->height <= 0 || w() <= 0 || h() <= 0)
        return;
    // Example: an 800 x 200 picture in a 200 x 100 widget gives ratios 4 and 2. The larger one, 4,
    // is the scale, giving 200 x 50, so both sides fit. Ratios below 1 are raised to 1, so small
    // pictures keep their size.
    ratioX = static_cast<double>(image->width) / w();
    ratioY = static_cast<double>(image->height) / h();
    if (ratioX < 1)
        ratioX = 1;
    if (ratioY < 1)
        ratioY = 1;
    scale = ratioX >= ratioY ? ratioX : ratioY;
    // A very thin picture may round to nothing along its short side: then
    // there is nothing to show.
    const int sw = static_cast<int>(image->width / scale);
    const int sh = static_cast<int>(image->height / scale);
    unsigned char* px = nullptr;
    if (sw > 0 && sh > 0) {
        px = new unsigned char[rgbaBytes(sw, sh)];
        scaleRGBA(*image, sw, sh, px);
        // Transparent parts over the canvas's checkerboard, as it shows them.
        composeOverCheckerboard(px, ViewGeometry{sw, sh, 1.0, 0, 0, 0, 0});
    }
    // The old buffer is freed only after the new one is ready. When a side rounds to 0, px stays
    // null and nothing is drawn.
    delete[] scaledPixels;
    scaledPixels = px;
    scaledWidth = px ? sw : 0;
    scaledHeight = px ? sh : 0;
    redraw();
}

void ScaleImage::setDummy() {
    unsigned char* px = makePlaceholder(w(), h());
    delete[] scaledPixels;
    scaledPixels = px;
    // A null placeholder leaves no picture and zero sizes.
    scaledWidth = px ? w() : 0;
    scaledHeight = px ? h() : 0;
    redraw();
}

// Example: a 150-pixel picture in a 200-pixel widget starts 25 pixels in.
int ScaleImage::pictureX() const { return scaledWidth < w() ? x() + (w() - scaledWidth) / 2 : x(); }

int ScaleImage::pictureY() const { return scaledHeight < h() ? y() + (h() - scaledHeight) / 2 : y(); }

void ScaleImage::draw() {
    fl_push_clip(x(), y(), w(), h());
    fl_color(FL_WHITE);
    fl_rectf(x(), y(), w(), h());
    if (scaledPixels)
        fl_draw_image(scaledPixels, pictureX(), pictureY(), scaledWidth, scaledHeight, 4);
    fl_pop_clip();
}
