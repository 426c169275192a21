// Display-free picture geometry shared by the canvas, the scrolled view, the
// main window and the dialogs: nearest-pixel sampling, centring, the
// placeholder picture, overlay blending, scroll-bar totals, fit-to-view zoom,
// the window-size rule and the status-line text. Nothing here needs an X
// server, so all of it is tested without one.
#ifndef VELMORA_IMAGECORE_H
#define VELMORA_IMAGECORE_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imagedata.h"

class AdjustmentRule;

// Asks the kernel to back a large, freshly allocated buffer with huge pages
// (only its 2 MB-aligned interior). Touching a 96 MB picture buffer page by
// page costs far more than copying into it; with huge pages a new picture
// is filled about ten times faster. Small buffers and failures are ignored.
void adviseHugePages(void* buffer, size_t bytes);

// Nearest-pixel sampling by zoom: the image column (row) under view column
// (row) i when `zoom` screen pixels show one image pixel.
inline int zoomSource(int i, double zoom) { return static_cast<int>(std::floor(i / zoom)); }

// Nearest-pixel sampling by size: the source index under destination index i
// when srcSize pixels are stretched over dstSize pixels.
inline int scaleSource(int i, int dstSize, int srcSize) {
    return static_cast<int>(std::floor(static_cast<double>(i) / dstSize * srcSize));
}

// Fills `out` (w x h RGBA pixels, w and h > 0) with the source stretched to
// w x h by nearest-pixel sampling (scaleSource on each axis); whole 4-byte
// pixels are copied. The source must have pixels. Thumbnails and the dialog
// preview use it.
void scaleRGBA(const ImageData& source, int w, int h, unsigned char* out);

// table[k] = zoomSource(k, zoom) + offset for k in [0, count).
void zoomTable(std::vector<int>& table, int count, double zoom, int offset);

// Centring margin along one axis: (widgetSize - imageSize * zoom) / 2 truncated
// when the zoomed image is strictly smaller than the widget, else 0.
int centringMargin(int widgetSize, int imageSize, double zoom);

// Where the zoomed image sits in a widget-sized view.
struct ViewGeometry {
    int viewW, viewH;     // widget size in screen pixels
    double zoom;          // screen pixels per image pixel
    int offsetX, offsetY; // image column and row at the image area's left and top edge
    int marginX, marginY; // centring margins
};

inline bool sameView(const ViewGeometry& a, const ViewGeometry& b) {
    return a.viewW == b.viewW && a.viewH == b.viewH && a.zoom == b.zoom && a.offsetX == b.offsetX &&
           a.offsetY == b.offsetY && a.marginX == b.marginX && a.marginY == b.marginY;
}

// Grey shown around the picture in the canvas.
constexpr unsigned char kViewBackground = 125;

// Fills `view` (viewW x viewH RGBA) with the zoomed picture by nearest-pixel
// sampling, grey (125,125,125,255) where no image pixel falls.
void renderZoomedView(const ImageData& image, const ViewGeometry& g, unsigned char* view);

// The live preview of an adjustment: fills `view` exactly as
// renderZoomedView(work, g, view) would after adjustSelectionOrWhole(rule,
// base, mask, work) (the selected pixels, or all of them when none is), but
// runs the rule only on the pixels the view samples and leaves `work`
// alone. When base and work differ in size or the mask is null the view
// shows `work` unchanged.
void renderAdjustedView(const ImageData& base, const PixelBW* mask, const ImageData& work,
                        const AdjustmentRule& rule, const ViewGeometry& g, unsigned char* view);

// renderAdjustedView in two steps, for a preview redrawn at every movement
// of a control: the sampling, which reads the large pictures, is done once,
// and each new setting only runs the rule over the view-sized samples.
struct PreviewSamples {
    int viewW = 0, viewH = 0;
    // The view before the rule: base where selected, else work.
    std::vector<uint32_t> pixels;
    // The mask under each view pixel (unselected outside the picture); all
    // selected when the mask selects nothing.
    std::vector<PixelBW> mask;
    // The mask holds weights (alpha 0..255, see feather.h): the rule is
    // blended by them instead of applied to every selected pixel.
    bool weighted = false;
};
void samplePreview(const ImageData& base, const PixelBW* mask, const ImageData& work, const ViewGeometry& g,
                   PreviewSamples& samples, bool weighted = false);
// Fills `view` (samples.viewW x samples.viewH RGBA) from the samples with
// the rule applied to the selected ones.
void applyPreview(const PreviewSamples& samples, const AdjustmentRule& rule, unsigned char* view);

// The canvas's backdrop behind transparent parts of a picture: squares of
// kCheckerSquare screen pixels in two greys, fixed to the picture so that
// they scroll with it.
constexpr int kCheckerSquare = 8;
constexpr unsigned char kCheckerLight = 204, kCheckerDark = 153;

// Lays every pixel of `view` (g.viewW x g.viewH RGBA, as rendered for g)
// whose alpha is below 255 over that checkerboard, rounded, and makes it
// opaque. The square at the picture's top-left corner is light. Opaque
// pixels, the grey around the picture among them, are left alone. The
// second form does so only in the rectangle (x, y, w, h) of the view,
// clipped to it.
void composeOverCheckerboard(unsigned char* view, const ViewGeometry& g);
void composeOverCheckerboard(unsigned char* view, const ViewGeometry& g, int x, int y, int w, int h);

// Copies mask alpha into the alpha bytes of the 2-byte overlay for the view
// rectangle (x, y, w, h), given in view positions (relative to the displayed
// image's top-left corner), clipped to the widget. Grey bytes are untouched.
// With a `shown` table, alpha a is written as shown[a] (a selection's
// weights shown at the selection's level).
void renderOverlayAlpha(const PixelBW* mask, int maskW, int maskH, const ViewGeometry& g,
                        unsigned char* overlay, int x, int y, int w, int h, const unsigned char* shown = nullptr);

// The overlay's fixed checkerboard: grey 255 where row + column is odd, 0
// where it is even, alpha 0 everywhere.
void fillCheckerboard(unsigned char* overlay, int w, int h);

// Blends the overlay (grey, alpha) over the view (RGBA) into an RGB buffer
// for the rectangle (x, y, w, h) of a stride-wide picture:
// out = (view * (255 - a) + grey * a) / 255, rounded.
void blendOverlay(const unsigned char* view, const unsigned char* overlay, unsigned char* rgb, int stride,
                  int x, int y, int w, int h);

// Copies the RGB channels of the view rectangle into `rgb` (no overlay).
void copyViewRGB(const unsigned char* view, unsigned char* rgb, int stride, int x, int y, int w, int h);

// The same two into a stride-wide picture of 32-bit words 0x00RRGGBB, the
// layout X servers keep TrueColor pixels in, so the canvas sends its view
// without another conversion. Same bytes as the RGB versions.
void blendOverlayWords(const unsigned char* view, const unsigned char* overlay, uint32_t* words, int stride,
                       int x, int y, int w, int h);
void copyViewWords(const unsigned char* view, uint32_t* words, int stride, int x, int y, int w, int h);

// The placeholder picture shown before any file is opened: white with a dark
// diagonal cross joining the corners. Returns a new[] buffer of w x h RGBA
// pixels (null when w or h is not positive).
unsigned char* makePlaceholder(int w, int h);

// Scroll-bar rules of the scrolled view: a bar is in use when the zoomed
// image is larger than the view size minus the other bar's 20 pixels (so a
// picture fitted to the view, fitZoom, has none).
constexpr int kScrollbarSize = 20;
bool scrollbarNeeded(int imageSize, double zoom, int viewSize);

// Smallest scroll offset (image pixels) at which a canvas of canvasSize
// screen pixels shows the image's last column (row) at `zoom`; 0 when the
// whole picture fits.
int lastPixelOffset(int imageSize, int canvasSize, double zoom);

// Total handed to a scroll bar whose window is 20, so that it runs from 0 to
// total - 20 image pixels. viewSize is the scrolled view's size, canvasSize
// what the canvas keeps of it beside the other bar. The range reaches at
// least lastPixelOffset, so every pixel can be scrolled into view; where
// imageSize - viewSize / zoom + 50 (truncated) is larger, that total stands,
// leaving a little grey past the edge at large zooms.
int scrollTotal(int imageSize, int viewSize, int canvasSize, double zoom);

// Where the middle of a canvas of canvasSize screen pixels falls in the
// image (in image pixels, not rounded), for a scroll offset and a centring
// margin at `zoom`.
double viewCentre(int offset, int canvasSize, int margin, double zoom);

// The scroll offset that puts image position `centre` in the middle of a
// canvas of canvasSize screen pixels at `zoom`, rounded and kept within
// [0, maxOffset] (the picture's edges).
int offsetForCentre(double centre, int canvasSize, double zoom, int maxOffset);

// Fit-to-view zoom of an image in a view of viewW x viewH (bars included):
// the smaller of (viewW - 20) / imgW and (viewH - 20) / imgH.
double fitZoom(int viewW, int viewH, int imgW, int imgH);

// Main window size chosen from the usable screen size. `set` is false when
// the window keeps its 800 x 600 and the toolkit places it.
struct WindowSize {
    bool set;
    int w, h;
};
WindowSize chooseWindowSize(int screenW, int screenH);

// The filled midpoint ellipse with horizontal radius a and vertical radius b,
// centred on (0, 0) with y growing upwards. The outline points go to
// point(x, y) and every filled row to span(x0, x1, y), which covers x0..x1
// inclusive (rows are visited more than once); rows -b..b are filled
// between the ellipse's edges. Shared by the brush image and the ellipse
// selection; a span lets a caller clip a huge ellipse to its picture.
template <class Point, class Span> void midpointEllipseSpans(long long a, long long b, Point point, Span span) {
    const long long a2 = a * a, b2 = b * b;
    long long x = 0, y = b;
    double d1 = static_cast<double>((b - a2) * b + a2 / 4);
    point(0, b);
    point(0, -b);
    auto plotRows = [&](long long px, long long py) {
        point(px, py);
        point(px, -py);
        point(-px, py);
        point(-px, -py);
        if (px > 0) {
            span(-px, px - 1, py);
            span(-px, px - 1, -py);
        }
    };
    while (a2 * (y - 0.5) > b2 * (x + 1.0)) {
        if (d1 < 0) {
            d1 += static_cast<double>(b2 * (2 * x + 3));
            x += 1;
        } else {
            d1 += static_cast<double>(b2 * (2 * x + 3) + a2 * (2 - 2 * y));
            x += 1;
            y -= 1;
        }
        plotRows(x, y);
    }
    // a^2 (y - 1)^2 overflows 64 bits for radii near 70 000: keep it in double.
    double d2 = static_cast<double>(b2) * (x + 0.5) * (x + 0.5) +
                static_cast<double>(a2) * static_cast<double>(y - 1) * static_cast<double>(y - 1) -
                static_cast<double>(a2) * static_cast<double>(b2);
    while (y > 0) {
        if (d2 < 0) {
            d2 += static_cast<double>(b2 * 2 * (x + 1) + a2 * (3 - 2 * y));
            y -= 1;
            x += 1;
        } else {
            d2 += static_cast<double>(a2 * (3 - 2 * y));
            y -= 1;
        }
        plotRows(x, y);
    }
}

// The same ellipse with every painted point, span pixels included, going
// to plot(x, y).
template <class Plot> void midpointEllipse(long long a, long long b, Plot plot) {
    midpointEllipseSpans(a, b, plot, [&plot](long long x0, long long x1, long long y) {
        for (long long k = x0; k <= x1; ++k)
            plot(k, y);
    });
}

// The status line: "Width: %d pixels Height: %d pixels zoom: %5.2f %%" with
// the zoom rounded to single precision and multiplied by 100, followed by
// kWholePictureStatus when `wholePicture` (a picture with nothing selected,
// which the adjustments change as a whole).
constexpr const char* kWholePictureStatus = "   Whole picture";
void formatStatus(char* out, size_t size, int width, int height, double zoom, bool wholePicture = false);

#endif
