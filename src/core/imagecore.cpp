#include "imagecore.h"

#include "couleur.h"
#include "pixelbuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

void adviseHugePages(void* buffer, size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (!buffer || bytes < 2 * kHuge)
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(kHuge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)bytes;
#endif
}

void zoomTable(std::vector<int>& table, int count, double zoom, int offset) {
    table.resize(count > 0 ? count : 0);
    for (int k = 0; k < count; ++k)
        table[k] = zoomSource(k, zoom) + offset;
}

int centringMargin(int widgetSize, int imageSize, double zoom) {
    const double zoomed = imageSize * zoom;
    if (widgetSize > zoomed)
        return static_cast<int>((widgetSize - zoomed) / 2);
    return 0;
}

namespace {

// The columns of the view that show an image pixel: view column j (relative
// to the image area) lands on screen column j + marginX, and only source
// columns inside the image are drawn. Returns how many leading view columns
// are usable (the source index only grows with j).
int usableColumns(const std::vector<int>& table, int limit) {
    int n = 0;
    while (n < static_cast<int>(table.size()) && table[n] < limit && table[n] >= 0)
        ++n;
    return n;
}

} // namespace

namespace {

// Where the picture lands in a view: the image column under each view
// column and the image row under each view row, the columns and rows that
// show an image pixel, and the first of those on screen.
struct ViewRows {
    std::vector<int> cols, rows;
    int nCols = 0, nRows = 0;
    uint32_t* first = nullptr; // screen position of view row 0, column 0
    size_t stride = 0;         // pixels from one screen row to the next
};

// Fills the view with the background grey and works out where the picture
// lands; false when no image pixel is shown.
bool layOutView(int imageW, int imageH, const ViewGeometry& g, unsigned char* view, ViewRows& v) {
    const int W = g.viewW, H = g.viewH;
    if (W <= 0 || H <= 0)
        return false;
    uint32_t grey;
    const unsigned char greyPx[4] = {kViewBackground, kViewBackground, kViewBackground, 255};
    std::memcpy(&grey, greyPx, 4);
    uint32_t* out = reinterpret_cast<uint32_t*>(view);
    std::fill(out, out + static_cast<size_t>(W) * H, grey);
    if (imageW <= 0 || imageH <= 0)
        return false;
    // Margins are non-zero only when the zoomed image is smaller than the
    // view, so j + margin always stays inside the buffer.
    zoomTable(v.cols, W - g.marginX, g.zoom, g.offsetX);
    zoomTable(v.rows, H - g.marginY, g.zoom, g.offsetY);
    v.nCols = usableColumns(v.cols, imageW);
    v.nRows = usableColumns(v.rows, imageH);
    v.first = out + static_cast<size_t>(g.marginY) * W + g.marginX;
    v.stride = static_cast<size_t>(W);
    return v.nCols > 0 && v.nRows > 0;
}

// The walk shared by the zoomed view and its adjusted preview: hands each
// view row i in [i0, i1) to row(dst, sourceRow, cols, nCols), dst pointing at
// the row's first image pixel on screen and cols[j] the image column under
// dst[j]. Enlarged views repeat rows: a row with the same source row as the
// one above is copied instead.
template <class Row> void walkViewRows(const ViewRows& v, int i0, int i1, Row row) {
    int prevRow = -1;
    uint32_t* prevDst = nullptr;
    for (int i = i0; i < i1; ++i) {
        uint32_t* dst = v.first + static_cast<size_t>(i) * v.stride;
        if (v.rows[i] == prevRow)
            std::memcpy(dst, prevDst, static_cast<size_t>(v.nCols) * 4);
        else
            row(dst, v.rows[i], v.cols.data(), v.nCols);
        prevRow = v.rows[i];
        prevDst = dst;
    }
}

// Below this many shown pixels a second thread costs more than it saves.
constexpr size_t kPreviewPixelsPerThread = size_t(1) << 17;

} // namespace

void renderZoomedView(const ImageData& image, const ViewGeometry& g, unsigned char* view) {
    const uint32_t* src = reinterpret_cast<const uint32_t*>(image.pixels);
    const int w = src ? image.width : 0, h = src ? image.height : 0;
    ViewRows v;
    if (!layOutView(w, h, g, view, v))
        return;
    walkViewRows(v, 0, v.nRows, [&](uint32_t* dst, int y, const int* cols, int n) {
        const uint32_t* srcRow = src + static_cast<size_t>(y) * w;
        for (int j = 0; j < n; ++j)
            dst[j] = srcRow[cols[j]];
    });
}

void composeOverCheckerboard(unsigned char* view, const ViewGeometry& g) {
    composeOverCheckerboard(view, g, 0, 0, g.viewW, g.viewH);
}

void composeOverCheckerboard(unsigned char* view, const ViewGeometry& g, int x0, int y0, int w, int h) {
    const int x1 = std::min(x0 + w, g.viewW), y1 = std::min(y0 + h, g.viewH);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    if (!view || x0 >= x1 || y0 >= y1)
        return;
    // The view position of the picture's top-left corner, negative once it
    // has scrolled out to the left or top.
    const long originX = g.marginX - std::lround(g.offsetX * g.zoom);
    const long originY = g.marginY - std::lround(g.offsetY * g.zoom);
    // Square index of a position from the picture's corner, rounding down.
    auto square = [](long at) {
        return at >= 0 ? at / kCheckerSquare : (at - kCheckerSquare + 1) / kCheckerSquare;
    };
    for (int y = y0; y < y1; ++y) {
        unsigned char* p = view + (static_cast<size_t>(y) * g.viewW + x0) * 4;
        const long rowSquare = square(y - originY);
        for (int x = x0; x < x1; ++x, p += 4) {
            const unsigned a = p[3];
            if (a == 255)
                continue;
            const unsigned grey = ((square(x - originX) + rowSquare) & 1) ? kCheckerDark : kCheckerLight;
            const unsigned behind = grey * (255 - a) + 127;
            p[0] = static_cast<unsigned char>((p[0] * a + behind) / 255);
            p[1] = static_cast<unsigned char>((p[1] * a + behind) / 255);
            p[2] = static_cast<unsigned char>((p[2] * a + behind) / 255);
            p[3] = 255;
        }
    }
}

namespace {

// Runs part(begin, end) over [0, count), in two halves on two threads when
// there is enough work for both; each half writes its own part.
template <class Part> void splitInTwo(size_t count, size_t perThread, const Part& part) {
    if (count < 2 * perThread || std::thread::hardware_concurrency() < 2) {
        part(size_t(0), count);
        return;
    }
    const size_t half = count / 2;
    std::thread second;
    try {
        second = std::thread(part, half, count);
    } catch (const std::system_error&) {
        part(size_t(0), count);
        return;
    }
    part(size_t(0), half);
    second.join();
}

} // namespace

void samplePreview(const ImageData& base, const PixelBW* mask, const ImageData& work, const ViewGeometry& g,
                   PreviewSamples& samples, bool weighted) {
    samples.weighted = weighted;
    const size_t viewPixels =
        static_cast<size_t>(std::max(g.viewW, 0)) * static_cast<size_t>(std::max(g.viewH, 0));
    samples.viewW = std::max(g.viewW, 0);
    samples.viewH = std::max(g.viewH, 0);
    samples.pixels.resize(viewPixels);
    samples.mask.assign(viewPixels, PixelBW{0, 0});
    unsigned char* view = reinterpret_cast<unsigned char*>(samples.pixels.data());
    if (!base.pixels || !mask || !work.pixels || base.width != work.width || base.height != work.height) {
        renderZoomedView(work, g, view);
        return;
    }
    const int w = work.width;
    ViewRows v;
    if (!layOutView(w, work.height, g, view, v))
        return;
    const uint32_t* baseSrc = reinterpret_cast<const uint32_t*>(base.pixels);
    const uint32_t* workSrc = reinterpret_cast<const uint32_t*>(work.pixels);
    PixelBW* maskOut = samples.mask.data() + (v.first - reinterpret_cast<uint32_t*>(view));
    // Nothing selected: the adjustment is for the whole picture, so every
    // shown pixel comes from the base image and takes the rule.
    const bool whole = !anySelected(mask, static_cast<size_t>(w) * static_cast<size_t>(work.height));
    constexpr PixelBW kAll{0, 255};
    // Each shown pixel is the working image's, or the base image's where
    // selected: the rule then recomputes the selected ones in place. The
    // base image's alpha is the working image's (no adjustment changes
    // alpha, and each picture is only ever filled from the other or from the
    // same source). Reading the working image only where it shows through
    // halves the memory read when much is selected, which is what bounds
    // this loop.
    auto sampleRow = [&](uint32_t* dst, int y, const int* cols, int n) {
        PixelBW* m = maskOut + (dst - v.first);
        const size_t rowStart = static_cast<size_t>(y) * w;
        if (whole) {
            for (int j = 0; j < n; ++j) {
                m[j] = kAll;
                dst[j] = baseSrc[rowStart + cols[j]];
            }
            return;
        }
        for (int j = 0; j < n; ++j) {
            const size_t at = rowStart + cols[j];
            m[j] = mask[at];
            dst[j] = mask[at].alpha != 0 ? baseSrc[at] : workSrc[at];
        }
    };
    const size_t rowsPerThread = kPreviewPixelsPerThread / static_cast<size_t>(v.nCols);
    splitInTwo(static_cast<size_t>(v.nRows), rowsPerThread, [&](size_t i0, size_t i1) {
        walkViewRows(v, static_cast<int>(i0), static_cast<int>(i1), sampleRow);
    });
    // Repeated rows were copied in the view only: copy their mask too.
    for (int i = 1; i < v.nRows; ++i)
        if (v.rows[i] == v.rows[i - 1])
            std::memcpy(maskOut + static_cast<size_t>(i) * v.stride,
                        maskOut + static_cast<size_t>(i - 1) * v.stride,
                        static_cast<size_t>(v.nCols) * sizeof(PixelBW));
}

void applyPreview(const PreviewSamples& samples, const AdjustmentRule& rule, unsigned char* view) {
    const size_t count = samples.pixels.size();
    const unsigned char* src = reinterpret_cast<const unsigned char*>(samples.pixels.data());
    splitInTwo(count, kPreviewPixelsPerThread, [&](size_t begin, size_t end) {
        std::memcpy(view + begin * 4, src + begin * 4, (end - begin) * 4);
        if (samples.weighted)
            rule.applyRowWeighted(view + begin * 4, samples.mask.data() + begin, view + begin * 4, end - begin);
        else
            rule.applyRow(view + begin * 4, samples.mask.data() + begin, view + begin * 4, end - begin);
    });
}

void renderAdjustedView(const ImageData& base, const PixelBW* mask, const ImageData& work,
                        const AdjustmentRule& rule, const ViewGeometry& g, unsigned char* view) {
    PreviewSamples samples;
    samplePreview(base, mask, work, g, samples);
    applyPreview(samples, rule, view);
}

void renderOverlayAlpha(const PixelBW* mask, int maskW, int maskH, const ViewGeometry& g,
                        unsigned char* overlay, int x, int y, int w, int h, const unsigned char* shown) {
    if (!mask || maskW <= 0 || maskH <= 0)
        return;
    // View positions j in [x, x + w) land on screen column j + marginX; keep
    // those whose view position is inside the widget, as the view does.
    const int j0 = std::max(x, 0), j1 = std::min(x + w, g.viewW - g.marginX);
    const int i0 = std::max(y, 0), i1 = std::min(y + h, g.viewH - g.marginY);
    if (j0 >= j1 || i0 >= i1)
        return;
    std::vector<int> cols(j1 - j0);
    for (int j = j0; j < j1; ++j)
        cols[j - j0] = zoomSource(j, g.zoom) + g.offsetX;
    for (int i = i0; i < i1; ++i) {
        const int sy = zoomSource(i, g.zoom) + g.offsetY;
        if (sy >= maskH || sy < 0)
            continue;
        const PixelBW* mrow = mask + static_cast<size_t>(sy) * maskW;
        unsigned char* orow = overlay + (static_cast<size_t>(i + g.marginY) * g.viewW + g.marginX) * 2;
        for (int j = j0; j < j1; ++j) {
            const int sx = cols[j - j0];
            if (sx < maskW && sx >= 0)
                orow[j * 2 + 1] = shown ? shown[mrow[sx].alpha] : mrow[sx].alpha;
        }
    }
}

void fillCheckerboard(unsigned char* overlay, int w, int h) {
    for (int i = 0; i < h; ++i) {
        unsigned char* row = overlay + static_cast<size_t>(i) * w * 2;
        for (int j = 0; j < w; ++j) {
            row[j * 2] = ((i + j) & 1) ? 255 : 0;
            row[j * 2 + 1] = 0;
        }
    }
}

namespace {

// The overlay blend, once for both output layouts: put(at, r, g, b) stores
// the pixel at index `at` of the stride-wide picture. An alpha of 0 needs
// no branch of its own: (v * 255 + 127) / 255 is v. Without the branch the
// compiler turns the loop into vector code.
template <class Put>
void blendRows(const unsigned char* view, const unsigned char* overlay, int stride, int x, int y, int w,
               int h, Put put) {
    for (int i = y; i < y + h; ++i) {
        const size_t base = static_cast<size_t>(i) * stride + x;
        const unsigned char* v = view + base * 4;
        const unsigned char* o = overlay + base * 2;
        for (int j = 0; j < w; ++j) {
            const unsigned a = o[j * 2 + 1], ga = o[j * 2] * a + 127, na = 255 - a;
            put(base + j, (v[j * 4] * na + ga) / 255, (v[j * 4 + 1] * na + ga) / 255,
                (v[j * 4 + 2] * na + ga) / 255);
        }
    }
}

inline uint32_t packWord(unsigned r, unsigned g, unsigned b) {
    return r << 16 | g << 8 | b;
}

// Runs rows(y0, y1) over the rows [y, y + h) of a w-wide rectangle, on two
// threads when it is large (a full-screen view redrawn while a slider moves).
template <class Rows> void splitRows(int y, int w, int h, const Rows& rows) {
    if (w <= 0 || h <= 0)
        return;
    splitInTwo(static_cast<size_t>(h), kPreviewPixelsPerThread / static_cast<size_t>(w) + 1,
               [&](size_t i0, size_t i1) { rows(y + static_cast<int>(i0), static_cast<int>(i1 - i0)); });
}

} // namespace

void blendOverlay(const unsigned char* view, const unsigned char* overlay, unsigned char* rgb, int stride,
                  int x, int y, int w, int h) {
    blendRows(view, overlay, stride, x, y, w, h, [rgb](size_t at, unsigned r, unsigned g, unsigned b) {
        unsigned char* out = rgb + at * 3;
        out[0] = static_cast<unsigned char>(r);
        out[1] = static_cast<unsigned char>(g);
        out[2] = static_cast<unsigned char>(b);
    });
}

void blendOverlayWords(const unsigned char* view, const unsigned char* overlay, uint32_t* words, int stride,
                       int x, int y, int w, int h) {
    splitRows(y, w, h, [&](int y0, int rows) {
        blendRows(view, overlay, stride, x, y0, w, rows,
                  [words](size_t at, unsigned r, unsigned g, unsigned b) { words[at] = packWord(r, g, b); });
    });
}

void copyViewRGB(const unsigned char* view, unsigned char* rgb, int stride, int x, int y, int w, int h) {
    for (int i = y; i < y + h; ++i) {
        const size_t base = static_cast<size_t>(i) * stride + x;
        convertPixels(view + base * 4, kRGBA, rgb + base * 3, kRGB, size_t(w > 0 ? w : 0));
    }
}

void copyViewWords(const unsigned char* view, uint32_t* words, int stride, int x, int y, int w, int h) {
    splitRows(y, w, h, [&](int y0, int rows) {
        for (int i = y0; i < y0 + rows; ++i) {
            const size_t base = static_cast<size_t>(i) * stride + x;
            const unsigned char* v = view + base * 4;
            uint32_t* out = words + base;
            for (int j = 0; j < w; ++j)
                out[j] = packWord(v[j * 4], v[j * 4 + 1], v[j * 4 + 2]);
        }
    });
}

void scaleRGBA(const ImageData& source, int w, int h, unsigned char* out) {
    std::vector<int> columns(w);
    for (int j = 0; j < w; ++j)
        columns[j] = scaleSource(j, w, source.width);
    for (int i = 0; i < h; ++i) {
        const unsigned char* row = source.pixels + rgbaBytes(source.width, scaleSource(i, h, source.height));
        unsigned char* dst = out + rgbaBytes(w, i);
        for (int j = 0; j < w; ++j)
            std::memcpy(dst + 4 * j, row + 4 * columns[j], 4);
    }
}

unsigned char* makePlaceholder(int w, int h) {
    if (w <= 0 || h <= 0)
        return nullptr;
    unsigned char* px = new unsigned char[rgbaBytes(w, h)];
    for (int i = 0; i < h; ++i) {
        const double v = static_cast<double>(i) / h * 100;
        unsigned char* row = px + static_cast<size_t>(i) * w * 4;
        for (int j = 0; j < w; ++j) {
            const double u = static_cast<double>(j) / w * 100;
            const bool cross = std::fabs(u - v) < 1 || std::fabs(100 - u - v) < 1;
            const unsigned char c = cross ? 10 : 255;
            row[j * 4] = row[j * 4 + 1] = row[j * 4 + 2] = c;
            row[j * 4 + 3] = 255;
        }
    }
    return px;
}

bool scrollbarNeeded(int imageSize, double zoom, int viewSize) {
    // A fitted picture fills the room exactly, give or take the rounding of
    // the fitting zoom: that is no reason for a bar.
    return imageSize * zoom > viewSize - kScrollbarSize + 1e-6;
}

int lastPixelOffset(int imageSize, int canvasSize, double zoom) {
    // The canvas's last screen column shows image column
    // zoomSource(canvasSize - 1) + offset, as the zoomed view samples it.
    if (canvasSize <= 0)
        return std::max(imageSize - 1, 0);
    return std::max(imageSize - 1 - zoomSource(canvasSize - 1, zoom), 0);
}

int scrollTotal(int imageSize, int viewSize, int canvasSize, double zoom) {
    const int customary = static_cast<int>(imageSize - viewSize / zoom + 50);
    return std::max(customary, lastPixelOffset(imageSize, canvasSize, zoom) + kScrollbarSize);
}

double viewCentre(int offset, int canvasSize, int margin, double zoom) {
    return offset + (canvasSize / 2.0 - margin) / zoom;
}

int offsetForCentre(double centre, int canvasSize, double zoom, int maxOffset) {
    const double wanted = std::round(centre - canvasSize / 2.0 / zoom);
    return static_cast<int>(std::clamp(wanted, 0.0, static_cast<double>(std::max(maxOffset, 0))));
}

double fitZoom(int viewW, int viewH, int imgW, int imgH) {
    const double fx = static_cast<double>(viewW - kScrollbarSize) / imgW;
    const double fy = static_cast<double>(viewH - kScrollbarSize) / imgH;
    return fy >= fx ? fx : fy;
}

WindowSize chooseWindowSize(int screenW, int screenH) {
    if (screenW > 1079 && screenH > 840)
        return {true, 1080, 810};
    if (screenW > 959 && screenH > 750)
        return {true, 960, 720};
    return {false, 800, 600};
}

void formatStatus(char* out, size_t size, int width, int height, double zoom, bool wholePicture) {
    const float z = static_cast<float>(zoom);
    std::snprintf(out, size, "Width: %d pixels Height: %d pixels zoom: %5.2f %%%s", width, height,
                  static_cast<double>(z * 100.0f), wholePicture ? kWholePictureStatus : "");
}
