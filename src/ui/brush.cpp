/*
 * Keeps an RGBA brush picture and rebuilds it whenever its width, height or shape changes. The
 * sliders and shape buttons set the matching field and call rebuild, which recreates the pixels,
 * redraws the preview and, for those controls, runs the group's callback. A rectangle fills the
 * whole picture with the colour. An ellipse draws only its outline in the colour over transparent
 * pixels. draw centres the picture in a white area beside the vertical slider.
 */
#include "brush.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include "callbackadapter.h"
#include "imagecore.h"

const PixelRGBA bleu = {0, 0, 255, 255};
const PixelRGBA rouge = {255, 0, 0, 255};
const PixelRGBA vert = {0, 255, 0, 255};
const PixelRGBA magenta = {255, 0, 255, 255};
const PixelRGBA cyan = {0, 255, 255, 255};
const PixelRGBA jaune = {255, 255, 0, 255};
const PixelRGBA transparent = {255, 255, 255, 0};
const PixelRGBA noir = {0, 0, 0, 255};

// The children are placed relative to (0,0). position() then moves the group, and the children
// with it, to X and Y.
Brush::Brush(int X, int Y, int W, int H, const char* label)
    : Fl_Group(0, 0, W, H, label), couleur(noir), data{25, 25, nullptr}, shape(0) {
    vSlider = new Fl_Slider(0, 0, 20, 170);
    vSlider->bounds(4, 150);
    vSlider->step(1);
    vSlider->value(25);
    vSlider->callback(widgetCallback<vSliderCb>, this);
    hSlider = new Fl_Slider(20, 170, 220, 20);
    hSlider->type(FL_HOR_SLIDER);
    hSlider->bounds(4, 150);
    hSlider->step(1);
    hSlider->value(25);
    hSlider->callback(widgetCallback<hSliderCb>, this);
    boutonRectangle = new Fl_Button(20, 200, 65, 35, "@square");
    boutonRectangle->box(FL_THIN_DOWN_BOX);
    boutonRectangle->callback(widgetCallback<boutonRectangleCb>, this);
    boutonEllipse = new Fl_Button(170, 200, 65, 35, "@circle");
    boutonEllipse->box(FL_THIN_DOWN_BOX);
    boutonEllipse->callback(widgetCallback<boutonEllipseCb>, this);
    position(X, Y);
    end();
    creerImage();
}

Brush::~Brush() { delete[] data.pixels; }

void Brush::creerImage() {
    // The old pixels are freed first, because every size change needs a buffer of a different
    // length.
    delete[] data.pixels;
    const int n = data.width * data.height;
    data.pixels = new unsigned char[rgbaBytes(data.width, data.height)];
    PixelRGBA* px = reinterpret_cast<PixelRGBA*>(data.pixels);
    if (shape == 0) {
        for (int i = 0; i < n; ++i)
            px[i] = couleur;
    } else {
        for (int i = 0; i < n; ++i)
            px[i] = transparent;
        // The semi-axes are (width-1)/2 and (height-1)/2. A width of 25 gives 12, so the outline
        // spans 25 pixels around the centre.
        ellipse((data.width - 1) / 2, (data.height - 1) / 2);
    }
}

void Brush::ellipse(long a, long b) {
    midpointEllipse(a, b, [this](long long x, long long y) { allumePixel(static_cast<int>(x), static_cast<int>(y)); });
}

void Brush::allumePixel(int x, int y) {
    // Outline points have their origin at the centre and y pointing up. For width 25, x = -12 maps
    // to column 0, and y = 12 maps to row 0. Points that fall outside the picture are dropped.
    const int col = x + data.width / 2, row = data.height / 2 - y;
    if (col < 0 || col >= data.width || row < 0 || row >= data.height)
        return;
    reinterpret_cast<PixelRGBA*>(data.pixels)[col + data.width * row] = couleur;
}

void Brush::rebuild(bool notify) {
    creerImage();
    redraw();
    if (notify)
        do_callback();
}

void Brush::setRectangle() {
    shape = 0;
    rebuild(false);
}

void Brush::setEllipse() {
    shape = 1;
    rebuild(false);
}

void Brush::draw() {
    Fl_Group::draw();
    // The preview uses the space above the horizontal slider and to the right of the 20-pixel-wide
    // vertical slider.
    const int previewH = hSlider->y() - y();
    fl_color(FL_WHITE);
    fl_rectf(x() + 20, y(), w() - 20, previewH);
    const int left = x() + 20 + (w() - 20) / 2 - data.width / 2;
    const int top = y() + previewH / 2 - data.height / 2;
    // A pixel step of 4 with a row step of 0 means each row is width times 4 bytes long.
    fl_draw_image(data.pixels, left, top, data.width, data.height, 4, 0);
}

// Every control rebuilds the image first, then tells the owner.
void Brush::vSliderCb(Fl_Slider* slider, void* d) {
    Brush* self = static_cast<Brush*>(d);
    // With step 1 and bounds 4 to 150, the value is always a whole size in that range.
    self->data.height = static_cast<int>(slider->value());
    self->rebuild(true);
}

void Brush::hSliderCb(Fl_Slider* slider, void* d) {
    Brush* self = static_cast<Brush*>(d);
    self->data.width = static_cast<int>(slider->value());
    self->rebuild(true);
}

void Brush::boutonRectangleCb(Fl_Button*, void* d) {
    Brush* self = static_cast<Brush*>(d);
    self->shape = 0;
    self->rebuild(true);
}

void Brush::boutonEllipseCb(Fl_Button*, void* d) {
    Brush* self = static_cast<Brush*>(d);
    self->shape = 1;
    self->rebuild(true);
}
