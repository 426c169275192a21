/*
 * Shows an RGBA image, zoomed and scrolled, with its selection mask drawn over it. ImageWidget
 * keeps its own copy of the pixels and a two-byte mask of the same size. It also keeps three
 * buffers the size of the widget: the zoomed view, a grey-and-alpha overlay rendered from the
 * mask, and the RGB rows sent to the display. Any change of image, offset or size recomputes the
 * margins and re-renders the view and the overlay before drawing. ScrollImage owns the canvas and
 * two scroll bars; its resize picks the bars that are needed, resets them and places the canvas,
 * and setData and setZoom run it again.
 */
#include "scrollimage.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstring>

#include "imagecore.h"

// ---------------------------------------------------------------------------
// ImageWidget: construction, image, zoom, offsets, drawing
// ---------------------------------------------------------------------------

ImageWidget::ImageWidget(int x, int y, int w, int h, const char* label)
    : Fl_Widget(x, y, w, h, label), image{0, 0, nullptr}, selection(nullptr), selectionLevel(128),
      selectionVisible(false), selectionRect{0, 0, 0, 0}, cursorWidth(0), cursorHeight(0),
      savedCursor(FL_CURSOR_DEFAULT), brushCursor(nullptr), mouseX(0), mouseY(0), pressImageX(0),
      pressImageY(0), prevImageX(0), prevImageY(0), offsetX(0), offsetY(0), marginX(0), marginY(0),
      prevMouseX(0), prevMouseY(0), pressMouseX(0), pressMouseY(0), brushWidth(50), brushHeight(50),
      brushMask(nullptr), mouseInside(false), selectionMode(SELECT_FREEHAND), fillStack(nullptr), fillTop(0),
      fillCapacity(0), zoom(1.0), zoomPixels(nullptr), overlayPixels(nullptr), overlayImage(nullptr),
      cursorBuilt(0) {
    // The default brush is a 50 by 50 square in which every pixel is blue (0, 0, 255) with full
    // alpha, until setCurseur replaces it.
    brushMask = new unsigned char[rgbaBytes(brushWidth, brushHeight)];
    for (int i = 0; i < brushWidth * brushHeight; ++i) {
        brushMask[i * 4] = 0;
        brushMask[i * 4 + 1] = 0;
        brushMask[i * 4 + 2] = 255;
        brushMask[i * 4 + 3] = 255;
    }
    // The screen buffers must exist before the placeholder is set, so that setData renders into
    // them at once instead of skipping the render.
    reallocateScreenBuffers(w, h);
    createDummy();
}

ImageWidget::~ImageWidget() {
    delete[] image.pixels;
    delete[] selection;
    // overlayImage only points into overlayPixels, so it is deleted together with that buffer.
    delete overlayImage;
    delete[] zoomPixels;
    delete[] overlayPixels;
    delete[] brushMask;
    delete brushCursor;
    delete[] fillStack;
}

ViewGeometry ImageWidget::viewGeometry() const {
    return ViewGeometry{w(), h(), zoom, offsetX, offsetY, marginX, marginY};
}

// The old overlay image wraps the old overlay buffer, so it is dropped before that buffer is freed
// and is wrapped again at the end.
void ImageWidget::reallocateScreenBuffers(int W, int H) {
    delete overlayImage;
    overlayImage = nullptr;
    delete[] overlayPixels;
    delete[] zoomPixels;
    // Negative sizes count as zero. For example, 800 by 600 gives 480,000 pixels: 1,920,000 bytes
    // of zoomed RGBA, 960,000 of overlay and 1,440,000 of RGB.
    const size_t n = static_cast<size_t>(std::max(W, 0)) * std::max(H, 0);
    zoomPixels = new unsigned char[n * 4];
    overlayPixels = new unsigned char[n * 2];
    fillCheckerboard(overlayPixels, W, H);
    screenRGB.assign(n * 3, 0);
    rebuildOverlayImage();
}

void ImageWidget::rebuildOverlayImage() {
    // The toolkit image only wraps our buffer; it is replaced whenever the
    // overlay changes so that no stale copy of it is ever drawn.
    delete overlayImage;
    // Depth 2 makes the toolkit read each pixel as grey plus alpha. A widget with no area gets no
    // image at all.
    overlayImage = (w() > 0 && h() > 0) ? new Fl_RGB_Image(overlayPixels, w(), h(), 2) : nullptr;
}

void ImageWidget::computeMargins() {
    marginX = centringMargin(w(), image.width, zoom);
    marginY = centringMargin(h(), image.height, zoom);
}

void ImageWidget::setData(const ImageData& source) { setData(&source); }

// Both copies are made before the old buffers are freed, so a source that is this widget's own
// image still copies correctly. The new mask starts with nothing selected.
void ImageWidget::setData(const ImageData* source) {
    if (!source || !source->pixels)
        return;
    const size_t count = static_cast<size_t>(source->width) * source->height;
    unsigned char* px = new unsigned char[count * 4];
    PixelBW* mask = new PixelBW[count];
    std::memcpy(px, source->pixels, count * 4);
    std::memset(mask, 0, count * sizeof(PixelBW));
    delete[] image.pixels;
    delete[] selection;
    image.width = source->width;
    image.height = source->height;
    image.pixels = px;
    selection = mask;
    computeMargins();
    // clearSelection re-renders the overlay and resets the rectangle, and it needs the new margins
    // computed just above.
    clearSelection();
    updateZoomImage();
}

// Only the cursor size follows here; ScrollImage::setZoom then runs resize, which recomputes the
// margins and the view.
void ImageWidget::setZoom(double factor) {
    zoom = factor;
    updateCurseur();
}

// The margins come first because both renders below read them through viewGeometry.
void ImageWidget::setOffset(int x, int y) {
    offsetX = x;
    offsetY = y;
    computeMargins();
    updateZoomImage();
    updateZoomSelection();
}

void ImageWidget::updateZoomImage() {
    if (zoomPixels)
        renderZoomedView(image, viewGeometry(), zoomPixels);
}

void ImageWidget::createDummy() {
    // setData copies the placeholder, so the unique_ptr can free it on return.
    std::unique_ptr<unsigned char[]> px(makePlaceholder(w(), h()));
    if (!px)
        return;
    ImageData dummy{w(), h(), px.get()};
    setData(&dummy);
}

void ImageWidget::resize(int X, int Y, int W, int H) {
    // The base resize runs first so that w() and h() already give the new size when
    // rebuildOverlayImage wraps the buffer allocated for W by H.
    Fl_Widget::resize(X, Y, W, H);
    reallocateScreenBuffers(W, H);
    computeMargins();
    updateZoomImage();
    updateZoomSelection();
}

void ImageWidget::draw() {
    if (!image.pixels || image.width == 0 || image.height == 0)
        return;
    drawZoom();
    // The cursor size is built on the first draw unless updateCurseur has already built it.
    if (cursorBuilt == 0)
        creerCurseur();
}

void ImageWidget::drawZoom() {
    if (w() <= 0 || h() <= 0)
        return;
    // Only the damaged part is blended and sent to the server: a brush drag
    // damages two cursor-sized squares, not the whole canvas.
    int X, Y, W, H;
    // The damaged area is intersected with the widget again because the pixel buffers cover only
    // the widget.
    fl_clip_box(x(), y(), w(), h(), X, Y, W, H);
    X = std::max(X, x());
    Y = std::max(Y, y());
    W = std::min(X + W, x() + w()) - X;
    H = std::min(Y + H, y() + h()) - Y;
    if (W <= 0 || H <= 0)
        return;
    const int rx = X - x(), ry = Y - y();
    // The overlay is blended in only while the brush or the selection has to show; otherwise the
    // view is copied as it is.
    if (mouseInside || selectionVisible)
        blendOverlay(zoomPixels, overlayPixels, screenRGB.data(), w(), rx, ry, W, H);
    else
        copyViewRGB(zoomPixels, screenRGB.data(), w(), rx, ry, W, H);
    // This is the byte offset of the area's first pixel in the full-width RGB buffer. For example,
    // with w() 400, rx 90 and ry 80 it is (80 * 400 + 90) * 3 = 96,270, and rows step by w() * 3.
    const size_t start = (static_cast<size_t>(ry) * w() + rx) * 3;
    fl_draw_image(screenRGB.data() + start, X, Y, W, H, 3, w() * 3);
}

// ---------------------------------------------------------------------------
// Selection mask
// ---------------------------------------------------------------------------

void ImageWidget::clearSelection() {
    if (!image.pixels)
        return;
    const size_t count = static_cast<size_t>(image.width) * image.height;
    // Alpha 0 means not selected, which is also the test the colour adjustments use to skip a
    // pixel.
    for (size_t i = 0; i < count; ++i)
        selection[i].alpha = 0;
    updateZoomSelection();
    redraw();
    selectionRect[0] = selectionRect[1] = selectionRect[2] = selectionRect[3] = 0;
}

void ImageWidget::toutSelectionner() {
    if (!image.pixels)
        return;
    const size_t count = static_cast<size_t>(image.width) * image.height;
    // Every pixel takes the current selection level, 128 by default.
    for (size_t i = 0; i < count; ++i)
        selection[i].alpha = static_cast<unsigned char>(selectionLevel);
    updateZoomSelection();
    redraw();
    // The rectangle is inclusive and stored as x0, x1, y0, y1: a 640 by 480 image gives 0, 639, 0,
    // 479.
    selectionRect[0] = 0;
    selectionRect[1] = image.width - 1;
    selectionRect[2] = 0;
    selectionRect[3] = image.height - 1;
}

void ImageWidget::setSelection(const PixelBW* mask) {
    if (!mask || !selection)
        return;
    // The mask must hold width * height elements. Both bytes are copied, the rectangle is left as
    // it was, and no redraw is requested.
    std::memcpy(selection, mask, static_cast<size_t>(image.width) * image.height * sizeof(PixelBW));
    updateZoomSelection();
}

void ImageWidget::getSelectionRectangle(int* x0, int* x1, int* y0, int* y1) const {
    *x0 = selectionRect[0];
    *x1 = selectionRect[1];
    *y0 = selectionRect[2];
    *y1 = selectionRect[3];
}

// Counts the selected pixels of row y from x0 to x1 inclusive. No bounds are checked, so the
// caller keeps the range inside the image.
int ImageWidget::nbAretes(int x0, int x1, int y) const {
    int n = 0;
    for (int x = x0; x <= x1; ++x)
        if (selection[getIndice(x, y)].alpha != 0)
            ++n;
    return n;
}

void ImageWidget::allumePixel(int x, int y, int level) {
    // Points outside the image are ignored, so a shape may run past the edges.
    if (x >= 0 && x < image.width && y >= 0 && y < image.height)
        selection[getIndice(x, y)].alpha = static_cast<unsigned char>(level);
}

void ImageWidget::tracerSegment(int, int, int, int, int) {}

// Fills the rectangle including both corners, given in any order: (5,2) to (3,4) covers x 3..5 and
// y 2..4, which is 9 pixels.
void ImageWidget::tracerRectangle(int x0, int y0, int x1, int y1, unsigned char level) {
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
        for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
            allumePixel(x, y, level);
}

void ImageWidget::tracerEllipse(int, int, int, int, int) {}
void ImageWidget::dessinerSelection() {}
void ImageWidget::remplissage(int, int) {}
int ImageWidget::pushXY(int, int) { return -1; }
int ImageWidget::popXY(int*, int*) { return -1; }

int ImageWidget::handle(int event) {
    if (!image.pixels)
        return Fl_Widget::handle(event);
    switch (event) {
    case FL_ENTER:
        // Returning 1 on FL_ENTER makes the toolkit send this widget the FL_MOVE and FL_LEAVE
        // events that follow.
        mouseInside = true;
        mouseX = Fl::event_x() - marginX;
        mouseY = Fl::event_y() - marginY;
        redraw();
        return 1;
    case FL_LEAVE:
        mouseInside = false;
        // The overlay is re-rendered when the mouse leaves, and the callback lets the owning
        // ScrollImage react through imageCallback.
        updateZoomSelection();
        redraw();
        do_callback();
        return 1;
    case FL_MOVE:
        // A move only records the position; nothing is redrawn.
        mouseX = Fl::event_x() - marginX;
        mouseY = Fl::event_y() - marginY;
        return 1;
    default:
        return Fl_Widget::handle(event);
    }
}

// ---------------------------------------------------------------------------
// Overlay and brush cursor
// ---------------------------------------------------------------------------

void ImageWidget::updateZoomSelection() {
    updateZoomSelection(0, 0, w(), h());
}

void ImageWidget::updateZoomSelection(int x, int y, int w, int h) {
    // Only the given screen rectangle is re-rendered from the mask, but the whole overlay is
    // wrapped again, so the next draw never shows an outdated copy.
    if (overlayPixels)
        renderOverlayAlpha(selection, image.width, image.height, viewGeometry(), overlayPixels, x, y, w, h);
    rebuildOverlayImage();
}

void ImageWidget::setCurseur(const ImageData& brush) { setCurseur(&brush); }

void ImageWidget::setCurseur(const ImageData* brush) {
    if (!brush || !brush->pixels)
        return;
    const size_t count = static_cast<size_t>(brush->width) * brush->height;
    // The new mask is complete before the old one is freed. A brush pixel with any non-zero alpha
    // gets the selection level, for example 37 becomes 128, and alpha 0 stays 0.
    unsigned char* mask = new unsigned char[count * 4];
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(mask + i * 4, brush->pixels + i * 4, 3);
        mask[i * 4 + 3] = brush->pixels[i * 4 + 3] ? static_cast<unsigned char>(selectionLevel) : 0;
    }
    delete[] brushMask;
    brushMask = mask;
    brushWidth = brush->width;
    brushHeight = brush->height;
    updateCurseur();
}

void ImageWidget::updateCurseur() {
    if (cursorBuilt == 1) {
        delete brushCursor;
        brushCursor = nullptr;
        cursorBuilt = 0;
    }
    creerCurseur();
}

void ImageWidget::creerCurseur() {
    // The on-screen size is the brush size times the zoom, truncated, and at least 4 pixels. A
    // 50-pixel brush gives 75 at zoom 1.5, while at zoom 0.05 it gives 2.5, which truncates to 2
    // and is raised to 4.
    cursorWidth = std::max(4, static_cast<int>(brushWidth * zoom));
    cursorHeight = std::max(4, static_cast<int>(brushHeight * zoom));
    cursorBuilt = 1;
}

void ImageWidget::resizeCurseur() {}

// ---------------------------------------------------------------------------
// ScrollImage
// ---------------------------------------------------------------------------

ScrollImage::ScrollImage(int X, int Y, int W, int H, const char* label)
    : Fl_Group(X, Y, W, H, label), canvas(nullptr), vScrollbar(nullptr), hScrollbar(nullptr), vPosition(0),
      vTotal(0), vFirst(0), vWindow(20), hPosition(0), hTotal(0), hFirst(0), hWindow(20), vShown(false),
      hShown(false) {
    // The toolkit group's constructor starts adding widgets to it, so the bars and the canvas
    // created here become its children. The canvas leaves room for a bar on the right and at the
    // bottom.
    vScrollbar = new Fl_Scrollbar(X + W - kScrollbarSize, Y, kScrollbarSize, H - kScrollbarSize);
    vScrollbar->type(FL_VERTICAL);
    hScrollbar = new Fl_Scrollbar(X, Y + H - kScrollbarSize, W - kScrollbarSize, kScrollbarSize);
    hScrollbar->type(FL_HORIZONTAL);
    canvas = new ImageWidget(X, Y, W - kScrollbarSize, H - kScrollbarSize);
    canvas->callback(imageCallback, this);
    vScrollbar->value(vPosition, vWindow, vFirst, vTotal);
    vScrollbar->callback(reinterpret_cast<Fl_Callback*>(vScrollbarCb), this);
    // The callback fires only when the bar is released, so a drag re-renders the view once and not
    // at every step.
    vScrollbar->when(FL_WHEN_RELEASE);
    hScrollbar->value(hPosition, hWindow, hFirst, hTotal);
    hScrollbar->callback(reinterpret_cast<Fl_Callback*>(hScrollbarCb), this);
    hScrollbar->when(FL_WHEN_RELEASE);
    hShown = afficherHScroll();
    vShown = afficherVScroll();
}

// The toolkit group deletes its children, the canvas and both bars included.
ScrollImage::~ScrollImage() = default;

bool ScrollImage::afficherVScroll() {
    // The test uses the whole group height, the bars included.
    return scrollbarNeeded(canvas->getData()->height, canvas->getZoomFacteur(), h());
}

bool ScrollImage::afficherHScroll() {
    return scrollbarNeeded(canvas->getData()->width, canvas->getZoomFacteur(), w());
}

void ScrollImage::resetScroll() {
    const ImageData* img = canvas->getData();
    const double z = canvas->getZoomFacteur();
    vTotal = scrollTotal(img->height, h(), z);
    hTotal = scrollTotal(img->width, w(), z);
    vPosition = hPosition = 0;
    // The totals come from the image size, the view size and the zoom. Both positions go back to
    // the start.
    vWindow = hWindow = kScrollbarSize;
    vScrollbar->value(vPosition, vWindow, vFirst, vTotal);
    hScrollbar->value(hPosition, hWindow, hFirst, hTotal);
}

void ScrollImage::resize(int X, int Y, int W, int H) {
    const ImageData* img = canvas->getData();
    const double z = canvas->getZoomFacteur();
    // The bars needed are decided from the new size before anything moves.
    hShown = scrollbarNeeded(img->width, z, W);
    vShown = scrollbarNeeded(img->height, z, H);
    // Only the group's own box moves here; the children are placed below.
    Fl_Widget::resize(X, Y, W, H);
    // resetScroll reads w() and h(), so it runs after the box has its new size.
    resetScroll();
    const int S = kScrollbarSize;
    // A bar that is not needed is put just outside the group, and the canvas takes over its strip.
    hScrollbar->resize(X, hShown ? Y + H - S : Y + H, vShown ? W - S : W, S);
    vScrollbar->resize(vShown ? X + W - S : X + W, Y, S, hShown ? H - S : H);
    // The offset is reset before the canvas resizes, so its render below starts from the top-left,
    // matching the reset bars.
    canvas->setOffset(0, 0);
    canvas->resize(X, Y, vShown ? W - S : W, hShown ? H - S : H);
}

void ScrollImage::draw() {
    int visibleW = w(), visibleH = h();
    // Damage to the group itself repaints everything, with the background first. Otherwise only
    // damaged children are updated through update_child.
    if (damage() & ~FL_DAMAGE_CHILD) {
        fl_color(FL_BLUE);
        fl_rectf(x(), y(), w(), h());
        if (vShown) {
            draw_child(*vScrollbar);
            visibleW -= kScrollbarSize;
        }
        if (hShown) {
            draw_child(*hScrollbar);
            visibleH -= kScrollbarSize;
        }
        // The canvas is clipped to the area left of and above any shown bar.
        fl_push_clip(x(), y(), visibleW, visibleH);
        draw_child(*canvas);
        fl_pop_clip();
        return;
    }
    // Only children changed (a scroll bar moved or the canvas was damaged in
    // part): update just those.
    if (vShown) {
        update_child(*vScrollbar);
        visibleW -= kScrollbarSize;
    }
    if (hShown) {
        update_child(*hScrollbar);
        visibleH -= kScrollbarSize;
    }
    fl_push_clip(x(), y(), visibleW, visibleH);
    update_child(*canvas);
    fl_pop_clip();
}

void ScrollImage::vScrollbarCb(Fl_Scrollbar* bar, void* data) {
    ScrollImage* self = static_cast<ScrollImage*>(data);
    const int v = static_cast<int>(bar->value());
    // Nothing is re-rendered when the released bar ends where it started.
    if (v != self->vPosition) {
        self->vPosition = v;
        self->scrollVertical();
    }
}

void ScrollImage::hScrollbarCb(Fl_Scrollbar* bar, void* data) {
    ScrollImage* self = static_cast<ScrollImage*>(data);
    const int v = static_cast<int>(bar->value());
    if (v != self->hPosition) {
        self->hPosition = v;
        self->scrollHorizontal();
    }
}

void ScrollImage::scrollVertical() {
    scroll();
    redraw();
}

void ScrollImage::scrollHorizontal() {
    scroll();
    redraw();
}

void ScrollImage::scroll() {
    // A hidden bar's stored position is ignored: that axis stays at offset 0.
    canvas->setOffset(hShown ? hPosition : 0, vShown ? vPosition : 0);
}

void ScrollImage::setData(const ImageData* image) {
    canvas->setData(image);
    // resize runs again so the bars, their totals and the canvas size follow the new image.
    resize(x(), y(), w(), h());
}

void ScrollImage::setData(const ImageData& image) {
    canvas->setData(image);
    resize(x(), y(), w(), h());
}

ImageData* ScrollImage::getData() { return canvas->getData(); }

void ScrollImage::updateImage() { canvas->updateZoomImage(); }

void ScrollImage::setZoom(double factor) {
    canvas->setZoom(factor);
    // resize recomputes the bars, and the canvas resize it ends with re-renders the view at the
    // new zoom.
    resize(x(), y(), w(), h());
}

double ScrollImage::getZoomFacteur() { return canvas->getZoomFacteur(); }

void ScrollImage::autoZoom() {
    const ImageData* img = canvas->getData();
    if (!img->pixels)
        return;
    // The fit is computed from the whole group size, with no room taken off for bars.
    setZoom(fitZoom(w(), h(), img->width, img->height));
}

PixelBW* ScrollImage::getSelection() { return canvas->getSelection(); }

void ScrollImage::getSelectionRectangle(int* x0, int* x1, int* y0, int* y1) {
    canvas->getSelectionRectangle(x0, x1, y0, y1);
}

void ScrollImage::setSelectionVisible(bool visible) {
    canvas->setSelectionVisible(visible);
    redraw();
}

void ScrollImage::setCurseur(const ImageData* brush) { canvas->setCurseur(brush); }
void ScrollImage::clearSelection() { canvas->clearSelection(); }
void ScrollImage::toutSelectionner() { canvas->toutSelectionner(); }
void ScrollImage::setSelectionMode(int mode) { canvas->setSelectionMode(mode); }

// Passes canvas callbacks, such as the one the mouse leaving fires, on to this group's own
// callback.
void ScrollImage::imageCallback(Fl_Widget*, void* data) { static_cast<ScrollImage*>(data)->do_callback(); }
