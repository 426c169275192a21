/*
 * Shows the document's working picture zoomed and scrolled, draws the selection mask over it, and
 * turns presses and drags into strokes of the selection tools; ScrollImage puts the canvas between
 * two scroll bars and turns bar positions, the wheel and keys into the canvas's offset. Data flows
 * from the document through followDocument or documentChanged into image and selection, then into
 * zoomPixels (updateZoomImage) and overlayPixels (updateZoomSelection), and drawZoom blends both
 * and sends them to the server through ScreenImage or fl_draw_image. zoom, offsetX/offsetY and the
 * margins are shared: ScrollImage reads them and writes the offset straight into the canvas. After
 * any change of size, zoom or offset the margins must be computed before the view and the overlay
 * are rendered, because viewGeometry carries them.
 */
#include "scrollimage.h"

#include <FL/Fl.H>
#include <FL/Fl_Device.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "callbackadapter.h"
#include "imagecore.h"
#include "pixelbuffer.h"

// ---------------------------------------------------------------------------
// ImageWidget: construction, image, zoom, offsets, drawing
// ---------------------------------------------------------------------------

ImageWidget::ImageWidget(int x, int y, int w, int h, const char* label)
    : Fl_Widget(x, y, w, h, label), document(nullptr), image{0, 0, nullptr}, selection(nullptr),
      selectionLevel(128), selectionVisible(false), selectionRect{0, 0, 0, 0}, cursorWidth(0),
      cursorHeight(0), savedCursor(FL_CURSOR_DEFAULT), brushCursor(nullptr), mouseX(0), mouseY(0),
      pressImageX(0), pressImageY(0), prevImageX(0), prevImageY(0), offsetX(0), offsetY(0), marginX(0),
      marginY(0), prevMouseX(0), prevMouseY(0), pressMouseX(0), pressMouseY(0),
      mouseInside(false), selectionMode(SELECT_FREEHAND),
      takingAway(false), zoom(1.0), zoomPixels(nullptr), overlayPixels(nullptr), overlayImage(nullptr),
      cursorBuilt(0) {
    wandTool.setTolerance(kDefaultTolerance);
    // The canvas starts on a document of its own, so document is never null; setDocument(nullptr)
    // falls back to this one.
    ownDocument.reset(new Document);
    document = ownDocument.get();
    // The listener captures this, so its id is kept to remove it in the destructor and in
    // setDocument.
    listenerId = document->addListener([this](unsigned changes) { followDocument(changes); });
    // The screen buffers must exist before createDummy, whose documentChanged renders into
    // zoomPixels and overlayPixels.
    reallocateScreenBuffers(w, h);
    // A widget-sized placeholder is what the canvas shows while the document holds no picture.
    createDummy();
}

ImageWidget::~ImageWidget() {
    // Removed first, because the listener's lambda calls back into this widget.
    if (document && listenerId)
        document->removeListener(listenerId);
    delete overlayImage;
    delete[] zoomPixels;
    delete[] overlayPixels;
    delete brushCursor;
}

ViewGeometry ImageWidget::viewGeometry() const {
    return ViewGeometry{w(), h(), zoom, offsetX, offsetY, marginX, marginY};
}

// The view holds 4 bytes per widget pixel and the overlay 2 (grey and alpha, matching the depth-2
// Fl_RGB_Image below): an 800 x 600 canvas takes 1,920,000 and 960,000 bytes. Negative sizes count
// as 0. The screen image is released so the next drawing prepares one of the new size.
void ImageWidget::reallocateScreenBuffers(int W, int H) {
    delete overlayImage;
    overlayImage = nullptr;
    delete[] overlayPixels;
    delete[] zoomPixels;
    const size_t n = static_cast<size_t>(std::max(W, 0)) * std::max(H, 0);
    zoomPixels = new unsigned char[n * 4];
    overlayPixels = new unsigned char[n * 2];
    fillCheckerboard(overlayPixels, W, H);
    screen.release();
    screenRGB.clear();
    rebuildOverlayImage();
}

void ImageWidget::rebuildOverlayImage() {
    // The toolkit image only wraps our buffer; it is replaced whenever the
    // overlay changes so that no stale copy of it is ever drawn.
    delete overlayImage;
    // A zero-sized widget gets no overlay image at all.
    overlayImage = (w() > 0 && h() > 0) ? new Fl_RGB_Image(overlayPixels, w(), h(), 2) : nullptr;
}

void ImageWidget::computeMargins() {
    // Each axis is centred on its own: the margin comes from the widget's size, the picture's size
    // and the zoom.
    marginX = centringMargin(w(), image.width, zoom);
    marginY = centringMargin(h(), image.height, zoom);
}

void ImageWidget::setData(const ImageData& source) { setData(&source); }

void ImageWidget::setData(const ImageData* source) {
    // A null source or one without pixels is ignored; callers such as ScrollImage::setData then
    // lay the view out again with resize.
    if (!source || !source->pixels)
        return;
    document->setWorking(source);
    documentChanged();
}

void ImageWidget::setDocument(Document* doc) {
    if (document && listenerId)
        document->removeListener(listenerId);
    // A null document means the canvas's own one.
    document = doc ? doc : ownDocument.get();
    // The canvas follows the document: new pixels are shown, a new mask
    // redraws the overlay.
    listenerId = document->addListener([this](unsigned changes) { followDocument(changes); });
    documentChanged();
}

// Two cases: a new picture (another pixel pointer, another size, or another mask buffer) is laid
// out from scratch by documentChanged; otherwise only the changed parts, picture or selection, are
// rendered again.
void ImageWidget::followDocument(unsigned changes) {
    const ImageData* work = document->workingImage();
    if (work->pixels != image.pixels || work->width != image.width || work->height != image.height ||
        (work->pixels && document->mask() != selection)) {
        // A new picture: the view is laid out again by whoever installed it.
        // A picture turned, cropped or resized in place (or such a change
        // undone) has no one else to lay it out: the scrolled view does it.
        const bool sizeChanged = work->pixels && image.pixels && image.pixels != placeholderPixels.get() &&
                                 (work->width != image.width || work->height != image.height);
        documentChanged();
        if (sizeChanged)
            if (ScrollImage* view = dynamic_cast<ScrollImage*>(parent()))
                view->resize(view->x(), view->y(), view->w(), view->h());
        redraw();
        return;
    }
    if (changes & Document::ChangedPicture) {
        // A running preview is ended: its samples were taken from the old pixels.
        endPreview();
        updateZoomImage();
        redraw();
    }
    if (changes & Document::ChangedSelection) {
        updateZoomSelection();
        redraw();
        // Listeners outside the canvas learn that the mask changed.
        selectionChanged();
    }
}

// Every transient state tied to the old picture (preview, comparison, wand click, pointer
// position, stroke) is dropped before the new picture is shown.
void ImageWidget::documentChanged() {
    endPreview();
    comparing = false;
    wandClicked = false;
    pointerOnPicture = false;
    ImageData* work = document->workingImage();
    if (work->pixels) {
        // image takes the working picture's width, height and pixel pointer, which followDocument
        // compares to recognise a new picture later.
        image = *work;
        selection = document->mask();
    } else {
        image = ImageData{placeholderWidth, placeholderHeight, placeholderPixels.get()};
        selection = placeholderMask.data();
    }
    stroking = false;
    computeMargins();
    updateZoomImage();
    updateZoomSelection();
    selectionChanged();
}

void ImageWidget::setZoom(double factor) {
    // Only the zoom and the brush cursor change here; ScrollImage::setZoom follows with a resize,
    // which recomputes margins, view and overlay.
    zoom = factor;
    updateCurseur();
}

void ImageWidget::setOffset(int x, int y) {
    offsetX = x;
    offsetY = y;
    // Margins first, since both renderings below read them through viewGeometry.
    computeMargins();
    updateZoomImage();
    updateZoomSelection();
}

// What the view shows is chosen in order: the kept original while comparing, then a substitute
// picture of the same size, then an adjustment preview, else the picture itself.
void ImageWidget::updateZoomImage() {
    if (!zoomPixels)
        return;
    if (comparing) {
        renderZoomedView(ImageData{originalWidth, originalHeight, original.get()}, viewGeometry(),
                         zoomPixels);
        return;
    }
    if (instead.pixels && instead.width == image.width && instead.height == image.height) {
        renderZoomedView(instead, viewGeometry(), zoomPixels);
        return;
    }
    if (previewRule) {
        const ViewGeometry g = viewGeometry();
        // Sampling is the costly part: it is done again only when the mask changed
        // (updateZoomSelection clears previewSampled) or the view moved, so dragging a slider only
        // reapplies the rule to the kept samples.
        if (!previewSampled || !sameView(g, previewGeometry)) {
            // With a soft edge the preview blends by the selection's weights.
            const PixelBW* weights = document->mask() == selection ? document->selectionWeights() : nullptr;
            samplePreview(*previewBase, weights ? weights : selection, image, g, previewSamples, weights != nullptr);
            previewGeometry = g;
            previewSampled = true;
        }
        applyPreview(previewSamples, previewRule, zoomPixels);
        previewPending = false;
    } else {
        renderZoomedView(image, viewGeometry(), zoomPixels);
    }
}

// Nothing is computed here: draw() computes the preview once per drawing, however often a control
// calls this. Only the pointer to base is kept, so base must stay alive until the preview ends.
void ImageWidget::previewAdjustment(const ImageData* base, AdjustmentRule rule) {
    if (!base || !rule) {
        endPreview();
        return;
    }
    previewBase = base;
    previewRule = std::move(rule);
    previewPending = true;
    redraw();
}

void ImageWidget::endPreview() {
    previewRule = AdjustmentRule();
    previewBase = nullptr;
    previewPending = false;
    previewSampled = false;
    previewSamples = PreviewSamples();
}

// Copies the working pixels, 4 bytes each (1000 x 800 takes 3,200,000 bytes), as the picture
// setComparing shows. Any previous copy is dropped first, so a failure leaves no original and
// returns false.
bool ImageWidget::keepOriginal() {
    const ImageData* work = document->workingImage();
    original.reset();
    originalWidth = originalHeight = 0;
    if (!work->pixels || work->width <= 0 || work->height <= 0)
        return false;
    const size_t bytes = static_cast<size_t>(work->width) * static_cast<size_t>(work->height) * 4;
    original.reset(newPixelBuffer(uint64_t(work->width), uint64_t(work->height)));
    if (!original)
        return false;
    std::memcpy(original.get(), work->pixels, bytes);
    originalWidth = work->width;
    originalHeight = work->height;
    return true;
}

// The substitute is taken only when its size matches the shown picture and the document holds a
// real one; any other picture, an empty one included, ends the substitution. Returns whether it is
// shown.
bool ImageWidget::showInstead(const ImageData& picture) {
    const bool fits = picture.pixels && picture.width == image.width && picture.height == image.height &&
                      document->workingImage()->pixels;
    instead = fits ? picture : ImageData{0, 0, nullptr};
    updateZoomImage();
    redraw();
    return fits;
}

bool ImageWidget::setComparing(bool on) {
    // Only over the picture it was taken from: a picture of another size
    // (or the placeholder) has no "before".
    if (on && (!original || !document->workingImage()->pixels || originalWidth != image.width ||
               originalHeight != image.height))
        on = false;
    // Turning on what is already on, or off what is off, renders nothing.
    if (on == comparing)
        return on;
    comparing = on;
    updateZoomImage();
    redraw();
    return on;
}

// Maps window coordinates to a picture pixel. With x() 0, marginX 10, zoom 2 and offsetX 5, ex 31
// gives (31 - 10) / 2 + 5 = 15.5, pixel 15. Points left of or above the margin are turned away
// before truncation could round them onto pixel 0; the min keeps rounding at the far edge inside
// the picture.
bool ImageWidget::pictureAt(int ex, int ey, int& px, int& py) const {
    if (!document->workingImage()->pixels || zoom <= 0)
        return false;
    const double fx = (ex - marginX - x()) / zoom + offsetX, fy = (ey - marginY - y()) / zoom + offsetY;
    if (ex < x() + marginX || ey < y() + marginY || fx >= image.width || fy >= image.height)
        return false;
    px = std::min(static_cast<int>(fx), image.width - 1);
    py = std::min(static_cast<int>(fy), image.height - 1);
    return px >= 0 && py >= 0;
}

bool ImageWidget::pointerPixel(int& px, int& py) const {
    // The bounds are checked again because the picture may have shrunk since the pointer last
    // moved.
    if (!pointerOnPicture || !document->workingImage()->pixels || pointerX >= image.width ||
        pointerY >= image.height)
        return false;
    px = pointerX;
    py = pointerY;
    return true;
}

bool ImageWidget::lastWandClick(int& px, int& py) const {
    // Same re-check for a wand click made on a picture that has since changed size.
    if (!wandClicked || wandX >= image.width || wandY >= image.height)
        return false;
    px = wandX;
    py = wandY;
    return true;
}

void ImageWidget::pointerMoved(bool inside) {
    // The listener is called on leaving too, so it can clear whatever shows the pointer's pixel.
    pointerOnPicture = inside && pictureAt(Fl::event_x(), Fl::event_y(), pointerX, pointerY);
    if (pointerListener)
        pointerListener();
}

void ImageWidget::createDummy() {
    // The placeholder has the widget's size at construction; if it cannot be made, the canvas
    // keeps whatever it had.
    std::unique_ptr<unsigned char[]> px(makePlaceholder(w(), h()));
    if (!px)
        return;
    placeholderPixels = std::move(px);
    placeholderWidth = w();
    placeholderHeight = h();
    // An empty mask of one entry per placeholder pixel, so the overlay code has a selection to
    // read.
    placeholderMask.assign(static_cast<size_t>(w()) * h(), PixelBW{0, 0});
    documentChanged();
}

void ImageWidget::resize(int X, int Y, int W, int H) {
    // The widget's own geometry changes first so that w() and h() below are the new ones.
    Fl_Widget::resize(X, Y, W, H);
    reallocateScreenBuffers(W, H);
    computeMargins();
    updateZoomImage();
    updateZoomSelection();
}

void ImageWidget::draw() {
    if (!image.pixels || image.width == 0 || image.height == 0)
        return;
    // Controls dragged faster than the canvas draws only mark the preview
    // pending: it is computed here, once per drawing.
    if (previewPending)
        updateZoomImage();
    drawZoom();
    // cursorBuilt is 0 only before the first cursor is made; the cursor is then built on the first
    // drawing.
    if (cursorBuilt == 0)
        creerCurseur();
}

void ImageWidget::drawZoom() {
    if (w() <= 0 || h() <= 0)
        return;
    // Only the damaged part is blended and sent to the server: a brush drag
    // damages two cursor-sized squares, not the whole canvas.
    int X, Y, W, H;
    // The damaged area is the intersection of the current clip with the widget, clamped to the
    // widget's box: with the widget at x 0 and 500 wide, a clip box at X -20 of width 100 gives X
    // 0 and W 80.
    fl_clip_box(x(), y(), w(), h(), X, Y, W, H);
    X = std::max(X, x());
    Y = std::max(Y, y());
    W = std::min(X + W, x() + w()) - X;
    H = std::min(Y + H, y() + h()) - Y;
    if (W <= 0 || H <= 0)
        return;
    const int rx = X - x(), ry = Y - y();
    // The overlay shows while the pointer is over the canvas or the selection is set visible, but
    // never over the "before" picture or a substitute.
    const bool overlay = (mouseInside || selectionVisible) && !comparing && !instead.pixels;
    // Transparent parts go over the checkerboard in a copy of the damaged
    // part; the view itself keeps the picture's alpha. An opaque picture
    // skips this.
    const unsigned char* view = zoomPixels;
    // Only the damaged rows and columns of backdrop are filled; the rest of it holds stale pixels
    // that are never read.
    if (document->workingImage()->pixels && document->hasTransparency()) {
        const size_t stride = static_cast<size_t>(w()) * 4;
        backdrop.resize(stride * static_cast<size_t>(h()));
        for (int j = ry; j < ry + H; ++j)
            std::memcpy(&backdrop[j * stride + rx * 4u], zoomPixels + j * stride + rx * 4u, W * 4u);
        composeOverCheckerboard(backdrop.data(), viewGeometry(), rx, ry, W, H);
        view = backdrop.data();
    }
    // On the screen, the view goes to the server in its own pixel layout;
    // printers, and visuals of another layout, take the toolkit's drawing.
    if (Fl_Surface_Device::surface() == Fl_Display_Device::display_device() && screen.prepare(w(), h())) {
        uint32_t* words = screen.pixels();
        if (overlay)
            blendOverlayWords(view, overlayPixels, words, w(), rx, ry, W, H);
        else
            copyViewWords(view, words, w(), rx, ry, W, H);
        // Only the damaged rectangle is sent, placed at its window position.
        screen.put(rx, ry, X, Y, W, H);
        return;
    }
    // The toolkit path keeps a full widget-sized RGB buffer but fills and draws only the damaged
    // rectangle.
    screenRGB.resize(static_cast<size_t>(w()) * static_cast<size_t>(h()) * 3);
    if (overlay)
        blendOverlay(view, overlayPixels, screenRGB.data(), w(), rx, ry, W, H);
    else
        copyViewRGB(view, screenRGB.data(), w(), rx, ry, W, H);
    // Offset of the rectangle's first byte; with w() 500, rx 10 and ry 2 it is (2 * 500 + 10) * 3
    // = 3030, and each row is w() * 3 bytes on.
    const size_t start = (static_cast<size_t>(ry) * w() + rx) * 3;
    fl_draw_image(screenRGB.data() + start, X, Y, W, H, 3, w() * 3);
}

// ---------------------------------------------------------------------------
// Selection mask
// ---------------------------------------------------------------------------

// The selection commands go through the document, which records them and
// tells the canvas (followDocument) to show the new mask.
void ImageWidget::clearSelection() {
    // selectionRect holds x0, x1, y0, y1 in that order, as getSelectionRectangle hands them out.
    selectionRect[0] = selectionRect[1] = selectionRect[2] = selectionRect[3] = 0;
    document->clearMask();
}

void ImageWidget::toutSelectionner() {
    // Without a real picture there is nothing to select.
    if (!document->workingImage()->pixels)
        return;
    // The rectangle covers the picture inclusively, 0 to width - 1 and 0 to height - 1.
    selectionRect[0] = 0;
    selectionRect[1] = image.width - 1;
    selectionRect[2] = 0;
    selectionRect[3] = image.height - 1;
    document->selectAll(static_cast<unsigned char>(selectionLevel));
}

void ImageWidget::setSelection(const PixelBW* mask) {
    // mask must hold image.width * image.height entries. Writing inside an edit lets the document
    // record the change; when it refuses the edit, the mask is left as it is.
    if (!mask || !selection || !document->beginSelectionEdit())
        return;
    std::memcpy(selection, mask, static_cast<size_t>(image.width) * image.height * sizeof(PixelBW));
    document->endSelectionEdit();
}

void ImageWidget::getSelectionRectangle(int* x0, int* x1, int* y0, int* y1) const {
    *x0 = selectionRect[0];
    *x1 = selectionRect[1];
    *y0 = selectionRect[2];
    *y1 = selectionRect[3];
}

// Counts the pixels of row y from x0 to x1 inclusive whose mask alpha is non-zero.
int ImageWidget::nbAretes(int x0, int x1, int y) const {
    int n = 0;
    for (int x = x0; x <= x1; ++x)
        if (selection[getIndice(x, y)].alpha != 0)
            ++n;
    return n;
}

void ImageWidget::allumePixel(int x, int y, int level) { maskPoint(maskRef(), x, y, level); }

void ImageWidget::tracerSegment(int x0, int y0, int x1, int y1, int level) {
    maskSegment(maskRef(), x0, y0, x1, y1, level);
}

void ImageWidget::tracerRectangle(int x0, int y0, int x1, int y1, unsigned char level) {
    maskRectangle(maskRef(), x0, y0, x1, y1, level);
}

void ImageWidget::tracerEllipse(int a, int b, int cx, int cy, int level) {
    maskEllipse(maskRef(), a, b, cx, cy, level);
}

// The stamp lands where the cursor's top-left corner is, so here the image
// position is floored rather than truncated.
int ImageWidget::stampX(int mx) const {
    // zoomSource works on the widget-relative coordinate; the offset is whole pixels and is added
    // after.
    return zoomSource(mx - x(), zoom) + offsetX;
}
int ImageWidget::stampY(int my) const {
    return zoomSource(my - y(), zoom) + offsetY;
}

void ImageWidget::dessinerSelection() {
    // The brush is stamped with its top-left at the pointer's floored picture position, at the
    // stroke's level.
    maskStamp(maskRef(), brushTool.brush().data(), brushTool.width(), brushTool.height(), stampX(mouseX),
              stampY(mouseY), strokeLevel(selectionLevel));
}

void ImageWidget::remplissage(int x, int y) {
    // The fill works through the freehand tool's stack, the same one pushXY and popXY use.
    maskFill(maskRef(), x, y, selectionLevel, freehandTool.fillStack());
}

int ImageWidget::pushXY(int x, int y) { return freehandTool.fillStack().push(x, y); }

int ImageWidget::popXY(int* x, int* y) { return freehandTool.fillStack().pop(x, y); }

// Maps the selection mode to its tool; an unknown mode gives null, and handle then ignores presses
// and drags.
SelectionTool* ImageWidget::activeTool() {
    switch (selectionMode) {
    case SELECT_BRUSH:
        return &brushTool;
    case SELECT_FREEHAND:
        return &freehandTool;
    case SELECT_RECTANGLE:
        return &rectangleTool;
    case SELECT_ELLIPSE:
        return &ellipseTool;
    case SELECT_PIXEL:
        return &pixelTool;
    case SELECT_WAND:
        return &wandTool;
    default:
        return nullptr;
    }
}

ToolPoint ImageWidget::toolPoint(int mx, int my) const {
    // A tool gets both positions: the truncated pixel (imageX) and the floored stamp corner
    // (stampX).
    return ToolPoint{imageX(mx), imageY(my), stampX(mx), stampY(my)};
}

// ---------------------------------------------------------------------------
// Mouse handling
// ---------------------------------------------------------------------------

int ImageWidget::imageX(int mx) const { return static_cast<int>((mx - x()) / zoom + offsetX); }

int ImageWidget::imageY(int my) const { return static_cast<int>((my - y()) / zoom + offsetY); }

void ImageWidget::setMouseFromEvent() {
    // From here on mouseX and mouseY are measured without the margin; damage() in the brush drag
    // adds it back.
    mouseX = Fl::event_x() - marginX;
    mouseY = Fl::event_y() - marginY;
}

void ImageWidget::installCursor(bool brush) {
    Fl_Window* win = window();
    if (!win)
        return;
    // The brush cursor's hot spot is its top-left corner, where stampX puts the brush. Without a
    // built brush cursor the default one is shown.
    if (brush && brushCursor)
        win->cursor(brushCursor, 0, 0);
    else
        win->cursor(savedCursor);
}

// Panning and arrow keys, handled only when the canvas sits in a ScrollImage. Returns true when
// the event was used, so handle hands it to no tool.
bool ImageWidget::handleViewEvent(int event) {
    ScrollImage* view = dynamic_cast<ScrollImage*>(parent());
    if (!view)
        return false;
    switch (event) {
    case FL_PUSH:
        // Panning starts with the middle button, or the left one while space is held.
        if (Fl::event_button() != FL_MIDDLE_MOUSE && !(Fl::event_button() == FL_LEFT_MOUSE && spaceHeld))
            return false;
        // A pan press during a stroke is swallowed, so the stroke runs on undisturbed.
        if (stroking)
            return true;
        panning = true;
        panFromX = Fl::event_x();
        panFromY = Fl::event_y();
        // The offset at the press is the base every drag position is measured from.
        panOffsetX = offsetX;
        panOffsetY = offsetY;
        if (window())
            window()->cursor(FL_CURSOR_MOVE);
        return true;
    case FL_DRAG:
        if (!panning)
            return false;
        // The picture follows the pointer.
        view->scrollTo(panOffsetX - static_cast<int>(std::lround((Fl::event_x() - panFromX) / zoom)),
                       panOffsetY - static_cast<int>(std::lround((Fl::event_y() - panFromY) / zoom)));
        return true;
    case FL_RELEASE:
        if (!panning)
            return false;
        panning = false;
        // The cursor goes back to whatever the tool and pointer position call for.
        installCursor(selectionMode == SELECT_BRUSH && mouseInside);
        return true;
    case FL_KEYDOWN: {
        const int key = Fl::event_key();
        if (key == ' ') {
            spaceHeld = true;
            return true;
        }
        // With Ctrl, Alt or Meta held the key is left to other handlers.
        if (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META))
            return false;
        // One key press moves the picture about 40 screen pixels.
        const int step = std::max(1, static_cast<int>(std::lround(40 / zoom)));
        int dx = 0, dy = 0;
        if (key == FL_Left)
            dx = -step;
        else if (key == FL_Right)
            dx = step;
        else if (key == FL_Up)
            dy = -step;
        else if (key == FL_Down)
            dy = step;
        else
            return false;
        view->scrollTo(offsetX + dx, offsetY + dy);
        return true;
    }
    case FL_KEYUP:
        if (Fl::event_key() != ' ')
            return false;
        spaceHeld = false;
        return true;
    case FL_FOCUS:
        // Accepting focus is what lets the key events above reach the canvas.
        return true;
    case FL_UNFOCUS:
        // The key-up for space would go elsewhere once focus leaves, so the flag is dropped here.
        spaceHeld = false;
        return true;
    default:
        return false;
    }
}

int ImageWidget::handle(int event) {
    // Without any picture, placeholder included, the widget behaves as a plain one.
    if (!image.pixels)
        return Fl_Widget::handle(event);
    if (event == FL_PUSH && Fl::focus() != this)
        Fl::focus(this); // the keys that move the view come here
    if (handleViewEvent(event))
        return 1;
    // While panning, no tool sees the events.
    if (panning)
        return 1;
    switch (event) {
    case FL_PUSH: {
        // A panel's "Pick" takes the press: it picks a colour, no tool runs.
        if (pickerFn && !stroking) {
            int px = 0, py = 0;
            if (pictureAt(Fl::event_x(), Fl::event_y(), px, py)) {
                // Calling through a copy keeps the function alive while it runs, even if it clears
                // pickerFn.
                auto picker = pickerFn; // it may end the picking
                picker(px, py);
            }
            return 1;
        }
        if (selectionMode == SELECT_WAND && !stroking)
            wandClicked = pictureAt(Fl::event_x(), Fl::event_y(), wandX, wandY);
        // A stroke writes the mask inside one edit of the document's
        // selection; while the document holds its edits (a save reads it)
        // or holds no picture, the stroke is ignored.
        SelectionTool* tool = activeTool();
        if (stroking || !tool)
            return 1;
        // stroking is true only when the document opened an edit; the release closes it with
        // endSelectionEdit, so the two stay paired.
        stroking = document->beginSelectionEdit();
        if (!stroking)
            return 1;
        setMouseFromEvent();
        // Press and previous positions start equal, so the first drag segment begins at the press.
        pressMouseX = prevMouseX = mouseX;
        pressMouseY = prevMouseY = mouseY;
        pressImageX = prevImageX = imageX(mouseX);
        pressImageY = prevImageY = imageY(mouseY);
        // The right button or Ctrl takes pixels away from the selection instead of adding them.
        takingAway = Fl::event_button() == FL_RIGHT_MOUSE || (Fl::event_state() & FL_CTRL) != 0;
        strokeInput = ToolInput{};
        strokeInput.takingAway = takingAway;
        strokeInput.shift = (Fl::event_state() & FL_SHIFT) != 0;
        strokeInput.level = selectionLevel;
        strokeInput.image = &image;
        strokeInput.softEdge = document->softEdge();
        // A removing double click is treated as a single press.
        if (Fl::event_clicks() > 0 && !takingAway) {
            // Second press of a double click (the freehand tool fills the
            // region under the pointer; the release shows it).
            Fl::event_clicks(0);
            strokeInput.doubleClick = true;
        }
        tool->press(maskRef(), toolPoint(mouseX, mouseY), strokeInput);
        // The overlay is rendered from the mask as the tool left it, so the press shows at once.
        updateZoomSelection();
        redraw();
        return 1;
    }
    case FL_DRAG: {
        SelectionTool* tool = activeTool();
        if (!stroking || !tool)
            return 1;
        prevMouseX = mouseX;
        prevMouseY = mouseY;
        // The previous picture position is recomputed from the previous pointer position, at the
        // current zoom and offset.
        prevImageX = imageX(prevMouseX);
        prevImageY = imageY(prevMouseY);
        setMouseFromEvent();
        pointerMoved(true);
        tool->drag(maskRef(), toolPoint(prevMouseX, prevMouseY), toolPoint(mouseX, mouseY), strokeInput);
        if (tool == &brushTool) {
            // Only the box around the two cursor-sized squares changes on
            // screen: refresh and repaint just that.
            const int left = std::min(mouseX, prevMouseX), top = std::min(mouseY, prevMouseY);
            const int bw = std::abs(mouseX - prevMouseX) + cursorWidth;
            const int bh = std::abs(mouseY - prevMouseY) + cursorHeight;
            updateZoomSelection(left - x(), top - y(), bw, bh);
            damage(1, left + marginX, top + marginY, bw, bh);
            // Drawing at once keeps the brush following the pointer while drag events keep coming.
            Fl::flush();
            return 1;
        }
        updateZoomSelection();
        Fl::flush();
        redraw();
        return 1;
    }
    case FL_RELEASE: {
        SelectionTool* tool = activeTool();
        if (!stroking)
            return 1;
        setMouseFromEvent();
        const int rx = imageX(mouseX), ry = imageY(mouseY);
        if (tool)
            tool->release(maskRef(), toolPoint(mouseX, mouseY), strokeInput);
        // The rectangle is stored from press to release as they are, not sorted: x1 may be less
        // than x0.
        if (selectionMode == SELECT_RECTANGLE) {
            selectionRect[0] = pressImageX;
            selectionRect[2] = pressImageY;
            selectionRect[1] = rx;
            selectionRect[3] = ry;
        }
        takingAway = false;
        stroking = false;
        // The document records the stroke and tells the canvas to show it.
        document->endSelectionEdit();
        return 1;
    }
    case FL_ENTER:
        // Space pans as soon as the pointer is over the picture, unless
        // someone is typing in a field.
        if (Fl::focus() != this && !dynamic_cast<Fl_Input_*>(Fl::focus()))
            Fl::focus(this);
        mouseInside = true;
        setMouseFromEvent();
        pointerMoved(true);
        if (selectionMode == SELECT_BRUSH)
            installCursor(true);
        redraw();
        return 1;
    case FL_LEAVE:
        mouseInside = false;
        pointerMoved(false);
        if (selectionMode == SELECT_BRUSH)
            installCursor(false);
        // With the pointer gone the overlay may not show any more, so it is rendered again.
        updateZoomSelection();
        redraw();
        // The canvas's callback is ScrollImage::imageCallback, which runs the group's own
        // callback.
        do_callback();
        return 1;
    case FL_MOVE:
        setMouseFromEvent();
        pointerMoved(true);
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

// The rectangle is widget-relative; only that part of the overlay is rendered again.
void ImageWidget::updateZoomSelection(int x, int y, int w, int h) {
    // The mask changed: a preview samples it again.
    previewSampled = false;
    if (overlayPixels) {
        // With a soft edge (or pixels taken partly) the overlay shows the
        // weights, a whole pixel at the selection's level; a stroke being
        // drawn shows the mask as it goes.
        const PixelBW* weights =
            !stroking && document->mask() == selection ? document->selectionWeights() : nullptr;
        unsigned char shown[256];
        // Maps a weight to the level it shows at, rounded: at level 128 a full weight 255 gives
        // (255 * 128 + 127) / 255 = 128 and a weight of 128 gives 64.
        for (unsigned a = 0; weights && a < 256; ++a)
            shown[a] = static_cast<unsigned char>((a * static_cast<unsigned>(selectionLevel) + 127) / 255);
        renderOverlayAlpha(weights ? weights : selection, image.width, image.height, viewGeometry(), overlayPixels,
                           x, y, w, h, weights ? shown : nullptr);
    }
    // The toolkit image is replaced even after a partial refresh.
    rebuildOverlayImage();
}

void ImageWidget::setCurseur(const ImageData& brush) { setCurseur(&brush); }

// The brush keeps its colours, but its alpha becomes two-valued: any non-zero alpha becomes the
// selection level (128, say), zero stays zero.
void ImageWidget::setCurseur(const ImageData* brush) {
    if (!brush || !brush->pixels)
        return;
    const size_t count = static_cast<size_t>(brush->width) * brush->height;
    std::vector<unsigned char> mask(count * 4);
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(&mask[i * 4], brush->pixels + i * 4, 3);
        mask[i * 4 + 3] = brush->pixels[i * 4 + 3] ? static_cast<unsigned char>(selectionLevel) : 0;
    }
    brushTool.setBrush(std::move(mask), brush->width, brush->height);
    updateCurseur();
}

void ImageWidget::updateCurseur() {
    // cursorBuilt 1 means brushCursor is built and owned here; it is dropped before the new one is
    // made.
    if (cursorBuilt == 1) {
        delete brushCursor;
        brushCursor = nullptr;
        cursorBuilt = 0;
    }
    creerCurseur();
}

void ImageWidget::creerCurseur() {
    // On X11 the saved cursor is the window's default arrow (savedCursor,
    // FL_CURSOR_DEFAULT); the brush cursor is an RGBA picture the window
    // turns into a cursor when the pointer enters the canvas.
    const BrushCursorShape shape = fitBrushCursor(brushTool.editableBrush(), brushTool.widthRef(), brushTool.heightRef(), zoom);
    cursorWidth = shape.width;
    cursorHeight = shape.height;
    buildCursorPicture(cursorWidth, cursorHeight, shape.ellipse, cursorPixels);
    delete brushCursor;
    // brushCursor wraps cursorPixels without its own copy, so the two are replaced together here.
    brushCursor = new Fl_RGB_Image(cursorPixels.data(), cursorWidth, cursorHeight, 4);
    cursorBuilt = 1;
}

void ImageWidget::resizeCurseur() {
    // The brush and the cursor size are changed through references and pointers for the current
    // zoom; the cursor picture is not rebuilt here.
    shrinkBrush(brushTool.editableBrush(), brushTool.widthRef(), brushTool.heightRef(), &cursorWidth,
                &cursorHeight, zoom);
}

// ---------------------------------------------------------------------------
// ScrollImage
// ---------------------------------------------------------------------------

ScrollImage::ScrollImage(int X, int Y, int W, int H, const char* label)
    : Fl_Group(X, Y, W, H, label), canvas(nullptr), vScrollbar(nullptr), hScrollbar(nullptr), vPosition(0),
      vTotal(0), vFirst(0), vWindow(20), hPosition(0), hTotal(0), hFirst(0), hWindow(20), vShown(false),
      hShown(false) {
    // The vertical bar runs down the right edge and the horizontal one along the bottom, each
    // stopping short of the corner; the canvas takes the rest.
    vScrollbar = new Fl_Scrollbar(X + W - kScrollbarSize, Y, kScrollbarSize, H - kScrollbarSize);
    vScrollbar->type(FL_VERTICAL);
    hScrollbar = new Fl_Scrollbar(X, Y + H - kScrollbarSize, W - kScrollbarSize, kScrollbarSize);
    hScrollbar->type(FL_HORIZONTAL);
    canvas = new ImageWidget(X, Y, W - kScrollbarSize, H - kScrollbarSize);
    // The canvas's callback, run when the pointer leaves it, is forwarded to the group's callback.
    canvas->callback(imageCallback, this);
    vScrollbar->value(vPosition, vWindow, vFirst, vTotal);
    vScrollbar->callback(widgetCallback<vScrollbarCb>, this);
    // The bars call back only when the knob is let go.
    vScrollbar->when(FL_WHEN_RELEASE);
    hScrollbar->value(hPosition, hWindow, hFirst, hTotal);
    hScrollbar->callback(widgetCallback<hScrollbarCb>, this);
    hScrollbar->when(FL_WHEN_RELEASE);
    // At construction the canvas holds the placeholder at zoom 1, and the bars follow its size.
    hShown = afficherHScroll();
    vShown = afficherVScroll();
}

ScrollImage::~ScrollImage() = default;

bool ScrollImage::afficherVScroll() {
    // The bar is needed when the zoomed picture height does not fit in the group's height.
    return scrollbarNeeded(canvas->getData()->height, canvas->getZoomFacteur(), h());
}

bool ScrollImage::afficherHScroll() {
    return scrollbarNeeded(canvas->getData()->width, canvas->getZoomFacteur(), w());
}

void ScrollImage::resetScroll() {
    const ImageData* img = canvas->getData();
    const double z = canvas->getZoomFacteur();
    const int S = kScrollbarSize;
    // Each total is worked out with the other bar's room taken off when that bar shows.
    vTotal = scrollTotal(img->height, h(), hShown ? h() - S : h(), z);
    hTotal = scrollTotal(img->width, w(), vShown ? w() - S : w(), z);
    // A new layout starts at the picture's top-left corner.
    vPosition = hPosition = 0;
    vWindow = hWindow = kScrollbarSize;
    // The bars' bounds come from these values, and scrollTo and wheelScroll clamp to those bounds.
    vScrollbar->value(vPosition, vWindow, vFirst, vTotal);
    hScrollbar->value(hPosition, hWindow, hFirst, hTotal);
}

void ScrollImage::resize(int X, int Y, int W, int H) {
    const ImageData* img = canvas->getData();
    const double z = canvas->getZoomFacteur();
    // Which bars are needed is decided from the new size before anything is placed.
    hShown = scrollbarNeeded(img->width, z, W);
    vShown = scrollbarNeeded(img->height, z, H);
    // Only the group's own box moves here; the children are placed below.
    Fl_Widget::resize(X, Y, W, H);
    resetScroll();
    const int S = kScrollbarSize;
    // A bar that is not needed is put just outside the group's box; one that is gets shortened by
    // S when the other shows too.
    hScrollbar->resize(X, hShown ? Y + H - S : Y + H, vShown ? W - S : W, S);
    vScrollbar->resize(vShown ? X + W - S : X + W, Y, S, hShown ? H - S : H);
    // Back to the image's top-left corner. The canvas's resize right after
    // recomputes margins, view and overlay, so the offset is only stored here
    // (setOffset would compute a whole view that is thrown away at once).
    canvas->offsetX = canvas->offsetY = 0;
    // The canvas takes what the shown bars leave.
    canvas->resize(X, Y, vShown ? W - S : W, hShown ? H - S : H);
    // The bars may have come or gone: the whole view is drawn again, or the
    // parts of the old bars that no child covers any more would stay.
    redraw();
}

void ScrollImage::draw() {
    int visibleW = w(), visibleH = h();
    // Any damage beyond a child's means a full redraw: the background is painted, the shown bars
    // drawn, and the canvas drawn clipped to the area the bars leave.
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
        fl_push_clip(x(), y(), visibleW, visibleH);
        draw_child(*canvas);
        fl_pop_clip();
        return;
    }
    // Only children changed (a scroll bar moved or the canvas was damaged in
    // part): update just those.
    if (vShown) {
        // update_child draws only children that carry damage.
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

int ScrollImage::handle(int event) {
    // The wheel scrolls the picture wherever the pointer is over the view,
    // bars included, moving knob and canvas together.
    if (event == FL_MOUSEWHEEL && Fl::event_inside(canvas) && (Fl::event_state() & FL_CTRL) &&
        canvas->getData()->pixels) {
        // Each notch doubles or halves the zoom, as "Zoom +" and "Zoom -".
        const int dy = Fl::event_dy();
        const double z = getZoomFacteur();
        const double next = dy < 0 ? z * 2 : dy > 0 ? z / 2 : z;
        // The zoom stays between 1/32 and 32: a notch up at 32 would give 64 and is refused, yet
        // the event is still taken so the view does not scroll.
        if (next != z && next <= 32 && next >= 1.0 / 32) {
            setZoomAt(next, Fl::event_x(), Fl::event_y());
            if (zoomListener)
                zoomListener();
        }
        return 1;
    }
    if (event == FL_MOUSEWHEEL && Fl::event_inside(this)) {
        int dy = Fl::event_dy(), dx = Fl::event_dx();
        // Shift turns a vertical wheel into a sideways one.
        if ((Fl::event_state() & FL_SHIFT) && dx == 0) {
            dx = dy; // sideways
            dy = 0;
        }
        bool used = false;
        if (dy != 0 && vShown)
            used = wheelScroll(vScrollbar, vPosition, dy);
        else if (dy != 0 && hShown)
            used = wheelScroll(hScrollbar, hPosition, dy);
        if (dx != 0 && hShown)
            used = wheelScroll(hScrollbar, hPosition, dx) || used;
        if (used) {
            scroll();
            redraw();
        }
        // Whenever a bar shows, the wheel is kept, even at the end of the range, so it does not
        // reach other widgets.
        return used || vShown || hShown ? 1 : Fl_Group::handle(event);
    }
    return Fl_Group::handle(event);
}

// Moves a bar by wheel notches, clamped to the bar's bounds; returns whether the position changed.
// At zoom 0.25 the step is 160, so one notch up from 100 wants -60 and stops at the minimum.
bool ScrollImage::wheelScroll(Fl_Scrollbar* bar, int& position, int notches) {
    // One notch moves the picture about 40 screen pixels at any zoom.
    const double zoom = canvas->getZoomFacteur();
    const int step = std::max(1, static_cast<int>(std::lround(40 / zoom)));
    const int lo = static_cast<int>(bar->minimum()), hi = static_cast<int>(bar->maximum());
    // Summed in long long so a large notch count cannot overflow int before clamping.
    const long long wanted = static_cast<long long>(position) + static_cast<long long>(step) * notches;
    // The bounds are ordered first, since a bar's minimum may exceed its maximum.
    const int next = static_cast<int>(std::clamp<long long>(wanted, std::min(lo, hi), std::max(lo, hi)));
    if (next == position)
        return false;
    position = next;
    bar->value(next);
    return true;
}

// The picture point at the centre of the view is found at the old zoom; after the zoom changes
// (which puts the offsets back to 0), the offsets that centre that point again are set.
void ScrollImage::setZoomAtCentre(double factor) {
    const double cx = viewCentre(canvas->offsetX, canvas->w(), canvas->marginX, canvas->getZoomFacteur());
    const double cy = viewCentre(canvas->offsetY, canvas->h(), canvas->marginY, canvas->getZoomFacteur());
    setZoom(factor);
    const double z = canvas->getZoomFacteur();
    if (hShown)
        hPosition = offsetForCentre(cx, canvas->w(), z, static_cast<int>(hScrollbar->maximum()));
    if (vShown)
        vPosition = offsetForCentre(cy, canvas->h(), z, static_cast<int>(vScrollbar->maximum()));
    // Both at 0 means the layout from setZoom already shows the right part.
    if (hPosition == 0 && vPosition == 0)
        return;
    hScrollbar->value(hPosition);
    vScrollbar->value(vPosition);
    scroll();
}

void ScrollImage::setZoomAt(double factor, int ex, int ey) {
    ImageWidget* c = canvas;
    const double z = c->getZoomFacteur();
    // The pointed pixel, then the scroll offset that brings it back under
    // the pointer at the new zoom (the margins depend on the zoom only).
    const double px = std::floor((ex - c->marginX - c->x()) / z + c->offsetX);
    const double py = std::floor((ey - c->marginY - c->y()) / z + c->offsetY);
    setZoom(factor);
    const double nz = c->getZoomFacteur();
    // The margins read here are already those of the new zoom.
    const double ox = std::ceil(px - (ex - c->marginX - c->x()) / nz);
    const double oy = std::ceil(py - (ey - c->marginY - c->y()) / nz);
    // Clamping the doubles first keeps their conversion to int within range; scrollTo then clamps
    // to the bars.
    scrollTo(static_cast<int>(std::clamp(ox, -1e9, 1e9)), static_cast<int>(std::clamp(oy, -1e9, 1e9)));
    redraw();
}

// Sets both offsets, clamped to the bars' bounds; an axis whose bar is hidden is held at 0.
// Returns false, with nothing redrawn, when the position stays the same.
bool ScrollImage::scrollTo(int X, int Y) {
    auto within = [](Fl_Scrollbar* bar, bool shown, int value) {
        if (!shown)
            return 0;
        const int lo = static_cast<int>(bar->minimum()), hi = static_cast<int>(bar->maximum());
        return std::clamp(value, std::min(lo, hi), std::max(lo, hi));
    };
    const int nx = within(hScrollbar, hShown, X), ny = within(vScrollbar, vShown, Y);
    if (nx == hPosition && ny == vPosition)
        return false;
    hPosition = nx;
    vPosition = ny;
    hScrollbar->value(hPosition);
    vScrollbar->value(vPosition);
    scroll();
    redraw();
    return true;
}

void ScrollImage::vScrollbarCb(Fl_Scrollbar* bar, void* data) {
    ScrollImage* self = static_cast<ScrollImage*>(data);
    const int v = static_cast<int>(bar->value());
    // Only a change is acted on: scrollTo and wheelScroll set both the bar value and the position
    // themselves.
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
    // An axis without its bar always starts at the picture's edge.
    canvas->setOffset(hShown ? hPosition : 0, vShown ? vPosition : 0);
}

void ScrollImage::setData(const ImageData* image) {
    canvas->setData(image);
    // The resize recomputes bars, offsets and canvas layout for the new picture.
    resize(x(), y(), w(), h());
}

void ScrollImage::setData(const ImageData& image) {
    canvas->setData(image);
    resize(x(), y(), w(), h());
}

void ScrollImage::documentChanged() {
    canvas->documentChanged();
    // Same relayout as setData, after the document changed under the canvas.
    resize(x(), y(), w(), h());
}

ImageData* ScrollImage::getData() { return canvas->getData(); }

void ScrollImage::updateImage() { canvas->updateZoomImage(); }

void ScrollImage::setZoom(double factor) {
    canvas->setZoom(factor);
    // The resize also brings the offsets back to the top-left corner.
    resize(x(), y(), w(), h());
}

double ScrollImage::getZoomFacteur() { return canvas->getZoomFacteur(); }

void ScrollImage::autoZoom() {
    const ImageData* img = canvas->getData();
    if (!img->pixels)
        return;
    // Nothing happens while only the placeholder is shown.
    setZoom(fitZoom(w(), h(), img->width, img->height));
}

PixelBW* ScrollImage::getSelection() { return canvas->getSelection(); }

void ScrollImage::getSelectionRectangle(int* x0, int* x1, int* y0, int* y1) {
    canvas->getSelectionRectangle(x0, x1, y0, y1);
}

void ScrollImage::setSelectionVisible(bool visible) {
    canvas->setSelectionVisible(visible);
    // The whole group is redrawn, canvas overlay included.
    redraw();
}

void ScrollImage::setCurseur(const ImageData* brush) { canvas->setCurseur(brush); }
void ScrollImage::clearSelection() { canvas->clearSelection(); }
void ScrollImage::toutSelectionner() { canvas->toutSelectionner(); }
void ScrollImage::setSelectionMode(int mode) { canvas->setSelectionMode(mode); }

void ScrollImage::imageCallback(Fl_Widget*, void* data) { static_cast<ScrollImage*>(data)->do_callback(); }
