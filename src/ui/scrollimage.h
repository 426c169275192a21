// The image canvas (ImageWidget) and the scrolled view around it
// (ScrollImage). The canvas shows a Document's working image and writes the
// user's selection into that document's mask; it owns only the screen-sized
// buffers that show both at the current zoom, and the placeholder shown
// while the document holds no picture. The scrolled view adds the two
// scroll bars and passes the view commands on to the canvas.
#ifndef VELMORA_SCROLLIMAGE_H
#define VELMORA_SCROLLIMAGE_H

#include <FL/Enumerations.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Widget.H>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "couleur.h"
#include "document.h"
#include "imagecore.h"
#include "imagedata.h"
#include "masque.h"
#include "screenimage.h"
#include "tools.h"

class Fl_RGB_Image;

// Selection modes of the canvas.
enum {
    SELECT_BRUSH = 0,
    SELECT_FREEHAND = 1,
    SELECT_RECTANGLE = 2,
    SELECT_ELLIPSE = 3,
    SELECT_PIXEL = 4,
    SELECT_WAND = 5
};

// Default tolerance of the wand: the largest channel difference from the
// clicked pixel that still counts as the same colour.
constexpr int kDefaultTolerance = 32;


class ImageWidget : public Fl_Widget {
public:
    ImageWidget(int x, int y, int w, int h, const char* label = nullptr);
    ~ImageWidget() override;
    void draw() override;
    int handle(int event) override;
    void resize(int x, int y, int w, int h) override;

    // Shows `doc` (not owned; it must outlive the canvas or be replaced
    // first). Null: the canvas's own private document, which is what a
    // canvas shows until it is given one.
    void setDocument(Document* doc);
    Document* getDocument() { return document; }
    // The document's working image was replaced (a new picture): show it,
    // or the placeholder when there is none, with an empty selection.
    void documentChanged();
    // Makes a copy of `source` the document's working image and clears the
    // selection; a null pixel pointer is ignored.
    void setData(const ImageData* source);
    void setData(const ImageData& source);
    // The picture shown (the document's working image, or the placeholder),
    // not a copy; after changing its pixels call updateZoomImage() and redraw.
    ImageData* getData() { return &image; }
    // Stores the zoom and rebuilds the brush cursor; the view is recomputed
    // by the resize that follows (the scrolled view issues it).
    void setZoom(double factor);
    double getZoomFacteur() const { return zoom; }
    // Scroll offset in image pixels; recomputes margins, view and overlay.
    void setOffset(int x, int y);
    int getIndice(int x, int y) const { return x + y * image.width; }
    void drawZoom();
    // Rebuilds the zoomed view from the working image, or from the preview
    // while one is shown (its alpha as the picture's: the checkerboard behind
    // transparent parts is laid in when it is drawn).
    void updateZoomImage();

    // Live preview of an adjustment while a panel control is held: the view
    // shows `rule` applied to `base` inside the selection, computed only for
    // the pixels on screen, until endPreview(); the working image is not
    // touched. The preview is computed when the canvas is next drawn, so a
    // burst of calls before a redraw costs one computation. `base` must stay
    // valid until endPreview() or the next setData().
    void previewAdjustment(const ImageData* base, AdjustmentRule rule);
    // Forgets the preview; the caller rebuilds the view (updateZoomImage).
    void endPreview();
    bool isPreviewing() const { return static_cast<bool>(previewRule); }
    void createDummy();

    // Before and after: keepOriginal() copies the working image as the
    // picture was opened or pasted (one RGBA copy, 4 bytes per pixel; false
    // and nothing kept when the memory is not there). While comparing, the
    // view shows that copy at the same zoom and place, without the overlay
    // or a preview; the document is not touched. setComparing(true) is
    // refused (false) without a copy of the shown picture's size.
    bool keepOriginal();
    bool setComparing(bool on);
    bool isComparing() const { return comparing; }
    // Another picture of the shown one's size in its place, without the
    // overlay, as "Compare" shows the opened one (the history window's look
    // at an earlier step); the document is not touched and the pixels stay
    // the caller's. Pixels null, or another size: the document's picture.
    // False when it is not shown.
    bool showInstead(const ImageData& picture);
    bool showingInstead() const { return instead.pixels != nullptr; }
    bool hasOriginal() const { return original != nullptr; }

    // The picture pixel under the window point (ex, ey), with the zoom,
    // scroll and margins taken off; false outside the picture or without one.
    bool pictureAt(int ex, int ey, int& px, int& py) const;
    // The picture pixel under the pointer while it moves over the canvas;
    // false when it is outside the picture or left the canvas.
    bool pointerPixel(int& px, int& py) const;
    // Called when the pointer moved over the canvas or left it.
    void onPointerMoved(std::function<void()> listener) { pointerListener = std::move(listener); }
    // Where the wand was last clicked (picture coordinates), since the
    // picture was shown; false when it was not.
    bool lastWandClick(int& px, int& py) const;
    // While set, a press on the picture hands its pixel to `picker` instead
    // of running a tool (a panel's "Pick"); null ends it.
    void setPicker(std::function<void(int px, int py)> picker) { pickerFn = std::move(picker); }
    bool isPicking() const { return static_cast<bool>(pickerFn); }

    // Selection mask and tools.
    // Called after the document's mask changed (a stroke or click, clearing,
    // selecting all, undo) and when a new picture is shown.
    void onSelectionChanged(std::function<void()> listener) { selectionListener = std::move(listener); }
    void setSelectionMode(int mode) { selectionMode = mode; }
    int getSelectionMode() const { return selectionMode; }
    void clearSelection();
    void toutSelectionner();
    void setSelection(const PixelBW* mask);
    PixelBW* getSelection() { return selection; }
    void getSelectionRectangle(int* x0, int* x1, int* y0, int* y1) const;
    int nbAretes(int x0, int x1, int y) const;
    void allumePixel(int x, int y, int level);
    void tracerSegment(int x0, int y0, int x1, int y1, int level);
    void tracerRectangle(int x0, int y0, int x1, int y1, unsigned char level);
    void tracerEllipse(int a, int b, int cx, int cy, int level);
    void dessinerSelection();
    void remplissage(int x, int y);
    int pushXY(int x, int y);
    int popXY(int* x, int* y);
    void setSelectionVisible(bool visible) { selectionVisible = visible; }
    bool getSelectionVisible() const { return selectionVisible; }
    // Wand tolerance, kept within 0..255.
    void setTolerance(int value) { wandTool.setTolerance(value); }
    int getTolerance() const { return wandTool.tolerance(); }
    // True from the press to the release of a stroke that takes away from
    // the selection (right button, or Ctrl with the left button).
    bool isTakingAway() const { return takingAway; }

    // Overlay and brush cursor.
    void updateZoomSelection();
    void updateZoomSelection(int x, int y, int w, int h);
    void setCurseur(const ImageData* brush);
    void setCurseur(const ImageData& brush);
    void updateCurseur();
    void creerCurseur();
    void resizeCurseur();

    // Read access for the scrolled view, tests and benchmarks.
    int getOffsetX() const { return offsetX; }
    int getOffsetY() const { return offsetY; }
    int getMarginX() const { return marginX; }
    int getMarginY() const { return marginY; }
    const unsigned char* getZoomPixels() const { return zoomPixels; }
    const unsigned char* getOverlayPixels() const { return overlayPixels; }
    int getBrushWidth() const { return brushTool.width(); }
    int getBrushHeight() const { return brushTool.height(); }
    const unsigned char* getBrushMask() const { return brushTool.brush().data(); }
    int getCursorWidth() const { return cursorWidth; }
    int getCursorHeight() const { return cursorHeight; }
    // The brush cursor's picture (RGBA, cursor size), null before one is built.
    const Fl_RGB_Image* getBrushCursor() const { return brushCursor; }
    bool isMouseInside() const { return mouseInside; }
    const std::vector<OutlinePoint>& getOutline() const { return freehandTool.outline(); }
    // Largest number of ints the fill stack held during the last fill.
    unsigned int getFillPeak() const { return freehandTool.fillStack().peak(); }
    // The tool the current selection mode runs.
    SelectionTool* activeTool();
    // The level a stroke selects with.
    int getSelectionLevel() const { return selectionLevel; }
    // True from the press to the release of a drag that moves the view
    // (middle button, or left button while Space is held).
    bool isPanning() const { return panning; }

private:
    // The scrolled view resets the offset itself when it lays the canvas out.
    friend class ScrollImage;

    void computeMargins();
    void reallocateScreenBuffers(int w, int h);
    void rebuildOverlayImage();
    struct ViewGeometry viewGeometry() const;
    MaskRef maskRef() { return MaskRef{selection, image.width, image.height}; }
    // Image position of a pointer position with the margins taken off,
    // truncated toward zero (press, drag and release).
    int imageX(int mx) const;
    int imageY(int my) const;
    void setMouseFromEvent();
    void installCursor(bool brush);
    // The level a tool writes: its own when adding, 0 when taking away.
    int strokeLevel(int level) const { return takingAway ? 0 : level; }
    // Image position of the brush stamp's top-left corner for a pointer
    // position (floored, where the cursor's corner is).
    int stampX(int mx) const;
    int stampY(int my) const;
    // The pointer position (widget coordinates less the margins) as the
    // tools take it.
    ToolPoint toolPoint(int mx, int my) const;
    void selectionChanged() {
        if (selectionListener)
            selectionListener();
    }
    // The document's change notification.
    void followDocument(unsigned changes);
    // Moving the view by hand: the drag that pans it, and the keys.
    bool handleViewEvent(int event);

    // The document shown, and a private one for a canvas given none.
    Document* document;
    std::unique_ptr<Document> ownDocument;
    int listenerId = 0;
    // From a press the document accepted to its release.
    bool stroking = false;
    // The placeholder picture and its mask, shown while the document has no
    // working image.
    std::unique_ptr<unsigned char[]> placeholderPixels;
    int placeholderWidth = 0, placeholderHeight = 0;
    std::vector<PixelBW> placeholderMask;
    // What is shown: the document's working image and mask, or the
    // placeholder's (views, not owned).
    ImageData image;
    PixelBW* selection;
    int selectionLevel;
    bool selectionVisible;
    int selectionRect[4]; // x0, x1, y0, y1
    int cursorWidth, cursorHeight;
    Fl_Cursor savedCursor;
    Fl_RGB_Image* brushCursor;
    int mouseX, mouseY;
    int pressImageX, pressImageY;
    int prevImageX, prevImageY;
    int offsetX, offsetY;
    int marginX, marginY;
    int prevMouseX, prevMouseY;
    int pressMouseX, pressMouseY;
    bool mouseInside;
    int selectionMode;
    bool takingAway;
    // The tools, one per selection mode; a stroke runs the active one.
    BrushTool brushTool;
    FreehandTool freehandTool;
    PixelTool pixelTool;
    WandTool wandTool;
    RectangleTool rectangleTool;
    EllipseTool ellipseTool;
    ToolInput strokeInput;
    double zoom;
    unsigned char* zoomPixels;
    unsigned char* overlayPixels;
    Fl_RGB_Image* overlayImage;
    int cursorBuilt;
    std::vector<unsigned char> cursorPixels; // the picture brushCursor shows
    // The live preview's adjustment and its source (see previewAdjustment);
    // previewPending is set until the view shows it.
    AdjustmentRule previewRule;
    const ImageData* previewBase = nullptr;
    bool previewPending = false;
    // What the preview starts from, sampled once per preview and kept while
    // only the rule changes; any change of view, picture or mask drops it.
    PreviewSamples previewSamples;
    ViewGeometry previewGeometry{};
    bool previewSampled = false;
    std::function<void()> selectionListener;
    // Before and after (see keepOriginal).
    std::unique_ptr<unsigned char[]> original;
    int originalWidth = 0, originalHeight = 0;
    bool comparing = false;
    ImageData instead{0, 0, nullptr};
    // The pointer's picture pixel, the last wand click, the picker.
    bool pointerOnPicture = false;
    int pointerX = 0, pointerY = 0;
    bool wandClicked = false;
    int wandX = 0, wandY = 0;
    std::function<void()> pointerListener;
    std::function<void(int, int)> pickerFn;
    void pointerMoved(bool inside);
    // Panning: Space held down while the canvas has the focus, and the
    // pointer and scroll position where the panning drag began.
    bool spaceHeld = false;
    bool panning = false;
    int panFromX = 0, panFromY = 0, panOffsetX = 0, panOffsetY = 0;
    // The view with the overlay blended in, as drawn: in the server's
    // layout, or 3 bytes per pixel for the toolkit's drawing.
    ScreenImage screen;
    std::vector<unsigned char> screenRGB;
    // The view's damaged part over the checkerboard, for a picture with
    // transparency (empty otherwise).
    std::vector<unsigned char> backdrop;
};

class ScrollImage : public Fl_Group {
public:
    ScrollImage(int X, int Y, int W, int H, const char* label = nullptr);
    ~ScrollImage() override;
    void draw() override;
    void resize(int X, int Y, int W, int H) override;
    // The mouse wheel over the view scrolls the picture (vertically, or
    // horizontally when only that bar is in use, or with Shift); with Ctrl
    // over the picture it zooms in or out around the pointer.
    int handle(int event) override;

    bool afficherVScroll();
    bool afficherHScroll();
    void resetScroll();

    static void vScrollbarCb(Fl_Scrollbar* bar, void* data);
    static void hScrollbarCb(Fl_Scrollbar* bar, void* data);
    void scrollVertical();
    void scrollHorizontal();
    void scroll();

    void setData(const ImageData* image);
    void setData(const ImageData& image);
    // The canvas's document has a new picture: show it from its top-left
    // corner with an empty selection.
    void documentChanged();
    ImageData* getData();
    void updateImage();
    void setZoom(double factor);
    // Changes the zoom keeping the image point at the middle of the canvas
    // in place, as far as the picture's edges allow (setZoom goes back to
    // the top-left corner).
    void setZoomAtCentre(double factor);
    double getZoomFacteur();
    void autoZoom();
    // Changes the zoom keeping the picture's pixel under window position
    // (ex, ey) under it, as far as the picture's edges allow.
    void setZoomAt(double factor, int ex, int ey);
    // Scrolls so that the view starts at picture pixel (x, y), kept within
    // the bars' ranges (0 along an axis without a bar). True when it moved.
    bool scrollTo(int x, int y);
    // Called after the view changed its zoom by itself (Ctrl+wheel).
    void onZoomChanged(std::function<void()> listener) { zoomListener = std::move(listener); }

    PixelBW* getSelection();
    void getSelectionRectangle(int* x0, int* x1, int* y0, int* y1);
    void setSelectionVisible(bool visible);
    void setCurseur(const ImageData* brush);
    void clearSelection();
    void toutSelectionner();
    void setSelectionMode(int mode);
    static void imageCallback(Fl_Widget* widget, void* data);

    // State read by tests.
    bool isVShown() const { return vShown; }
    bool isHShown() const { return hShown; }
    int getVTotal() const { return vTotal; }
    int getHTotal() const { return hTotal; }
    Fl_Scrollbar* getVScrollbar() { return vScrollbar; }
    Fl_Scrollbar* getHScrollbar() { return hScrollbar; }

    ImageWidget* canvas;

private:
    // Moves a bar by `notches` wheel steps; false when it is already at that end.
    bool wheelScroll(Fl_Scrollbar* bar, int& position, int notches);

    std::function<void()> zoomListener;
    Fl_Scrollbar* vScrollbar;
    Fl_Scrollbar* hScrollbar;
    int vPosition, vTotal, vFirst, vWindow;
    int hPosition, hTotal, hFirst, hWindow;
    bool vShown, hShown;
};

#endif
