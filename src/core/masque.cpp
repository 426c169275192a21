#include "masque.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "imagecore.h"

void maskSegment(MaskRef m, int x0, int y0, int x1, int y1, int level) {
    int x = x0, y = y0;
    int dx = x1 - x0, dy = y1 - y0;
    const int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
    dx = std::abs(dx);
    dy = std::abs(dy);
    maskPoint(m, x, y, level);
    if (dx > dy) {
        int e = dx / 2;
        for (int k = 0; k < dx; ++k) {
            x += sx;
            e += dy;
            if (e >= dx) {
                e -= dx;
                y += sy;
            }
            maskPoint(m, x, y, level);
        }
    } else {
        int e = dy / 2;
        for (int k = 0; k < dy; ++k) {
            y += sy;
            e += dx;
            if (e >= dy) {
                e -= dy;
                x += sx;
            }
            maskPoint(m, x, y, level);
        }
    }
}

void maskRectangle(MaskRef m, int x0, int y0, int x1, int y1, int level) {
    // Clip first: the corners may lie far outside the image.
    const int left = std::max(std::min(x0, x1), 0), right = std::min(std::max(x0, x1), m.width - 1);
    const int top = std::max(std::min(y0, y1), 0), bottom = std::min(std::max(y0, y1), m.height - 1);
    for (int y = top; y <= bottom; ++y) {
        PixelBW* row = m.pixels + static_cast<size_t>(y) * m.width;
        for (int x = left; x <= right; ++x)
            row[x].alpha = static_cast<unsigned char>(level);
    }
}

void maskEllipse(MaskRef m, int a, int b, int cx, int cy, int level) {
    // Work in 64 bits and clip each row: the radii may be far larger than
    // the image.
    auto point = [&](long long x, long long y) {
        const long long px = cx + x, py = cy - y;
        if (px >= 0 && px < m.width && py >= 0 && py < m.height)
            maskPoint(m, static_cast<int>(px), static_cast<int>(py), level);
    };
    auto span = [&](long long x0, long long x1, long long y) {
        const long long py = cy - y;
        if (py < 0 || py >= m.height)
            return;
        const long long from = std::max<long long>(cx + x0, 0),
                        to = std::min<long long>(cx + x1, m.width - 1);
        PixelBW* row = m.pixels + static_cast<size_t>(py) * m.width;
        for (long long px = from; px <= to; ++px)
            row[px].alpha = static_cast<unsigned char>(level);
    };
    midpointEllipseSpans(a, b, point, span);
}

void maskStamp(MaskRef m, const unsigned char* brush, int bw, int bh, int ix, int iy, int level) {
    for (int j = 0; j < bh; ++j) {
        const int y = iy + j;
        if (y < 0 || y >= m.height)
            continue;
        const unsigned char* src = brush + static_cast<size_t>(j) * bw * 4;
        PixelBW* row = m.pixels + static_cast<size_t>(y) * m.width;
        for (int i = 0; i < bw; ++i) {
            const int x = ix + i;
            if (src[i * 4 + 3] != 0 && x >= 0 && x < m.width)
                row[x].alpha = static_cast<unsigned char>(level);
        }
    }
}

// ---------------------------------------------------------------------------
// Flood fill
// ---------------------------------------------------------------------------

void FillStack::reset(unsigned int capacity) {
    data.clear();
    limit = capacity;
    highWater = 0;
}

int FillStack::push(int x, int y) {
    const unsigned int used = top();
    if (used + 1 >= limit)
        return -1;
    if (used + 2 > data.capacity()) {
        // Grow by doubling, but never past the limit.
        const size_t want = std::max<size_t>(64, static_cast<size_t>(data.capacity()) * 2);
        data.reserve(std::min<size_t>(want, limit));
    }
    data.push_back(x);
    data.push_back(y);
    highWater = std::max(highWater, top());
    return 0;
}

int FillStack::pop(int* x, int* y) {
    if (data.empty())
        return -1;
    *y = data.back();
    data.pop_back();
    if (data.empty())
        return -1;
    *x = data.back();
    data.pop_back();
    return 0;
}

void FillStack::release() {
    data.clear();
    data.shrink_to_fit();
}

void maskFill(MaskRef m, int x, int y, int level, FillStack& stack) {
    const unsigned long long ints = 2ULL * static_cast<unsigned long long>(std::max(m.width, 0)) *
                                    static_cast<unsigned long long>(std::max(m.height, 0));
    stack.reset(static_cast<unsigned int>(std::min<unsigned long long>(ints, UINT_MAX)));
    // Filling with level 0 would leave the region "unselected" and never end.
    if (level == 0 || x < 0 || x >= m.width || y < 0 || y >= m.height)
        return;
    const int W = m.width;
    if (m.pixels[x + static_cast<size_t>(y) * W].alpha != 0)
        return;
    const unsigned char value = static_cast<unsigned char>(level);
    stack.push(x, y);
    int sx, sy;
    while (stack.pop(&sx, &sy) == 0) {
        PixelBW* row = m.pixels + static_cast<size_t>(sy) * W;
        if (row[sx].alpha != 0)
            continue; // filled from another seed meanwhile
        int left = sx, right = sx;
        while (left > 0 && row[left - 1].alpha == 0)
            --left;
        while (right < W - 1 && row[right + 1].alpha == 0)
            ++right;
        for (int i = left; i <= right; ++i)
            row[i].alpha = value;
        // One seed per run of unselected pixels in the rows below and above.
        // The row above is pushed last, so the fill runs upwards first.
        for (int ny : {sy + 1, sy - 1}) {
            if (ny < 0 || ny >= m.height)
                continue;
            const PixelBW* next = m.pixels + static_cast<size_t>(ny) * W;
            bool inRun = false;
            for (int i = left; i <= right; ++i) {
                if (next[i].alpha == 0) {
                    if (!inRun)
                        stack.push(i, ny);
                    inRun = true;
                } else {
                    inRun = false;
                }
            }
        }
    }
    stack.release();
}

bool outlineSeed(const std::vector<OutlinePoint>& outline, int width, int* x, int* y) {
    int minX = width - 1;
    bool found = false;
    int seedY = 0;
    for (const OutlinePoint& p : outline) {
        if (p.x < minX) {
            minX = p.x;
            seedY = p.y;
            found = true;
        }
    }
    if (!found)
        return false;
    *x = minX + 1;
    *y = seedY;
    return true;
}

// ---------------------------------------------------------------------------
// Brush shrinking and the cursor picture
// ---------------------------------------------------------------------------

void shrinkBrush(std::vector<unsigned char>& mask, int* bw, int* bh, int* cw, int* ch, double zoom) {
    const int oldW = *bw, oldH = *bh;
    if (oldW <= 0 || oldH <= 0 || mask.empty()) {
        // Nothing to sample from: the brush stays empty until a new one is given.
        *cw = *ch = 0;
        return;
    }
    const double longSide = kMaxCursorSize / zoom;
    int w, h;
    if (*cw > *ch) {
        w = static_cast<int>(std::floor(longSide));
        h = static_cast<int>(std::floor(std::max(4.0, static_cast<double>(*ch) / *cw * longSide)));
    } else {
        h = static_cast<int>(std::floor(longSide));
        w = static_cast<int>(std::floor(std::max(4.0, static_cast<double>(*cw) / *ch * longSide)));
    }
    std::vector<unsigned char> out(static_cast<size_t>(w) * h * 4);
    for (int i = 0; i < h; ++i) {
        const int si = scaleSource(i, h, oldH);
        for (int j = 0; j < w; ++j) {
            const int sj = scaleSource(j, w, oldW);
            const unsigned char* s = &mask[(static_cast<size_t>(si) * oldW + sj) * 4];
            std::copy(s, s + 4, out.begin() + (static_cast<size_t>(i) * w + j) * 4);
        }
    }
    mask.swap(out);
    *bw = w;
    *bh = h;
    *cw = static_cast<int>(w * zoom);
    *ch = static_cast<int>(h * zoom);
}

BrushCursorShape fitBrushCursor(std::vector<unsigned char>& mask, int* bw, int* bh, double zoom) {
    int cw = static_cast<int>(*bw * zoom), ch = static_cast<int>(*bh * zoom);
    if (cw > kMaxCursorSize || ch > kMaxCursorSize)
        shrinkBrush(mask, bw, bh, &cw, &ch, zoom);
    const bool empty = *bw <= 0 || *bh <= 0;
    if (empty)
        cw = ch = 0; // a brush that stamps nothing gets the smallest cursor
    BrushCursorShape shape;
    shape.width = std::max(cw, 4);
    shape.height = std::max(ch, 4);
    // The ellipse brush leaves its corners empty.
    shape.ellipse = shape.width > 6 && shape.height > 6 && !empty && mask[3] == 0;
    return shape;
}

namespace {

// True when pixel (j, i) lies inside the ellipse inscribed in the box
// [x0, x1) x [y0, y1), tested at the pixel's centre.
bool insideEllipse(int j, int i, double x0, double y0, double x1, double y1) {
    const double rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
    if (rx <= 0 || ry <= 0)
        return false;
    const double u = (j + 0.5 - (x0 + rx)) / rx, v = (i + 0.5 - (y0 + ry)) / ry;
    return u * u + v * v <= 1.0;
}

} // namespace

void buildCursorPicture(int w, int h, bool ellipse, std::vector<unsigned char>& rgba) {
    rgba.assign(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0) * 4, 0);
    // The inner cut-out sits inside the box (4, 4)-(w - 4, h - 4) minus that
    // box's one-pixel outline, which leaves a 5-pixel border.
    const bool hollow = w > 12 && h > 12;
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            bool black;
            if (ellipse) {
                black =
                    insideEllipse(j, i, 0, 0, w, h) && !(hollow && insideEllipse(j, i, 5, 5, w - 5, h - 5));
            } else {
                black = !(hollow && j >= 5 && j <= w - 6 && i >= 5 && i <= h - 6);
            }
            if (black)
                rgba[(static_cast<size_t>(i) * w + j) * 4 + 3] = 255; // opaque black
        }
    }
}
