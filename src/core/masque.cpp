#include "masque.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "feather.h"
#include "imagecore.h"

namespace {

// Calls plot(x, y) for every point of the integer Bresenham line from
// (x0, y0) to (x1, y1), both ends included, in order from (x0, y0).
// Consecutive points are 8-neighbours. The differences are taken in 64
// bits, so far apart ends do not overflow.
template <class Plot> void walkLine(int x0, int y0, int x1, int y1, Plot plot) {
    long long x = x0, y = y0;
    long long dx = static_cast<long long>(x1) - x0, dy = static_cast<long long>(y1) - y0;
    const int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
    dx = dx < 0 ? -dx : dx;
    dy = dy < 0 ? -dy : dy;
    plot(x, y);
    if (dx > dy) {
        long long e = dx / 2;
        for (long long k = 0; k < dx; ++k) {
            x += sx;
            e += dy;
            if (e >= dx) {
                e -= dx;
                y += sy;
            }
            plot(x, y);
        }
    } else {
        long long e = dy / 2;
        for (long long k = 0; k < dy; ++k) {
            y += sy;
            e += dx;
            if (e >= dy) {
                e -= dy;
                x += sx;
            }
            plot(x, y);
        }
    }
}

// 4-connected span fill over a w x h grid from (x, y). open(x, y) tells
// whether a cell may be entered (it must turn false once the cell is
// taken); take(left, right, y) takes a whole run of open cells. The stack
// holds one seed per run of open cells met in the rows next to a taken
// run. Throws std::bad_alloc when the stack cannot grow.
template <class Open, class Take> void spanFill(int w, int h, int x, int y, Open open, Take take) {
    if (x < 0 || x >= w || y < 0 || y >= h || !open(x, y))
        return;
    std::vector<std::pair<int, int>> stack;
    stack.emplace_back(x, y);
    while (!stack.empty()) {
        const auto [sx, sy] = stack.back();
        stack.pop_back();
        if (!open(sx, sy))
            continue; // taken from another seed meanwhile
        int left = sx, right = sx;
        while (left > 0 && open(left - 1, sy))
            --left;
        while (right < w - 1 && open(right + 1, sy))
            ++right;
        take(left, right, sy);
        for (int ny : {sy + 1, sy - 1}) {
            if (ny < 0 || ny >= h)
                continue;
            bool inRun = false;
            for (int i = left; i <= right; ++i) {
                const bool o = open(i, ny);
                if (o && !inRun)
                    stack.emplace_back(i, ny);
                inRun = o;
            }
        }
    }
}

} // namespace

void maskSegment(MaskRef m, int x0, int y0, int x1, int y1, int level) {
    walkLine(x0, y0, x1, y1, [&](long long x, long long y) {
        if (x >= 0 && x < m.width && y >= 0 && y < m.height)
            maskPoint(m, static_cast<int>(x), static_cast<int>(y), level);
    });
}

void maskRectangle(MaskRef m, int x0, int y0, int x1, int y1, int level) {
    // Clip first: the corners may lie far outside the image.
    const int left = std::max(std::min(x0, x1), 0), right = std::min(std::max(x0, x1), m.width - 1);
    const int top = std::max(std::min(y0, y1), 0), bottom = std::min(std::max(y0, y1), m.height - 1);
    for (int y = top; y <= bottom; ++y) {
        PixelBW* row = m.pixels + static_cast<size_t>(y) * m.width;
        for (int x = left; x <= right; ++x)
            row[x] = PixelBW{0, static_cast<unsigned char>(level)};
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
            row[px] = PixelBW{0, static_cast<unsigned char>(level)};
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
                row[x] = PixelBW{0, static_cast<unsigned char>(level)};
        }
    }
}

void maskStampLine(MaskRef m, const unsigned char* brush, int bw, int bh, int x0, int y0, int x1, int y1,
                   int level) {
    if (bw <= 0 || bh <= 0)
        return;
    // Stamping at every point costs the line's length times the brush's
    // area; past the budget the stamps are spread out, which keeps the band
    // unbroken as long as they overlap by far (quarter of the small side).
    constexpr long long kBudget = 4LL * 1000 * 1000;
    const long long length =
        std::max(std::llabs(static_cast<long long>(x1) - x0), std::llabs(static_cast<long long>(y1) - y0)) +
        1;
    const long long area = static_cast<long long>(bw) * bh;
    long long step = std::max(1LL, length * area / kBudget);
    step = std::min(step, std::max(1LL, static_cast<long long>(std::min(bw, bh)) / 4));
    long long k = 0;
    walkLine(x0, y0, x1, y1, [&](long long x, long long y) {
        const bool last = x == x1 && y == y1;
        if (k++ % step == 0 || last)
            maskStamp(m, brush, bw, bh, static_cast<int>(x), static_cast<int>(y), level);
    });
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
            row[i] = PixelBW{0, value};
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

int maskOutline(MaskRef m, const std::vector<OutlinePoint>& outline, int insideLevel, int edgeLevel) {
    if (!m.pixels || m.width <= 0 || m.height <= 0 || outline.empty())
        return 0;
    const auto distinct = std::find_if(outline.begin(), outline.end(), [&](const OutlinePoint& p) {
        return p.x != outline.front().x || p.y != outline.front().y;
    });
    if (distinct == outline.end())
        return 0;
    // The outline is drawn into a work grid covering the mask plus a frame.
    // Points beyond the mask are pulled onto the frame's inner ring
    // (columns -1 and width, rows -1 and height): pulling keeps consecutive
    // points 8-neighbours, so the outline stays closed, and the pixels of
    // the mask it encloses stay enclosed. The outer ring stays free, so the
    // outside is one region reachable from the grid's corner.
    auto clampX = [&](long long x) { return static_cast<int>(std::clamp<long long>(x, -1, m.width)); };
    auto clampY = [&](long long y) { return static_cast<int>(std::clamp<long long>(y, -1, m.height)); };
    int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    for (const OutlinePoint& p : outline) {
        minX = std::min(minX, clampX(p.x));
        maxX = std::max(maxX, clampX(p.x));
        minY = std::min(minY, clampY(p.y));
        maxY = std::max(maxY, clampY(p.y));
    }
    const int gx = minX - 1, gy = minY - 1; // grid origin in mask coordinates
    const int gw = maxX - minX + 3, gh = maxY - minY + 3;
    enum : unsigned char { kFree = 0, kEdge = 1, kOutside = 2 };
    std::vector<unsigned char> grid;
    try {
        grid.assign(static_cast<size_t>(gw) * gh, kFree);
        auto cell = [&](int x, int y) -> unsigned char& { return grid[static_cast<size_t>(y) * gw + x]; };
        for (size_t i = 0; i < outline.size(); ++i) {
            const OutlinePoint& a = outline[i];
            const OutlinePoint& b = outline[(i + 1) % outline.size()];
            walkLine(a.x, a.y, b.x, b.y,
                     [&](long long x, long long y) { cell(clampX(x) - gx, clampY(y) - gy) = kEdge; });
        }
        spanFill(
            gw, gh, 0, 0, [&](int x, int y) { return cell(x, y) == kFree; },
            [&](int left, int right, int y) {
                std::memset(&cell(left, y), kOutside, static_cast<size_t>(right - left + 1));
            });
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const unsigned char inside = static_cast<unsigned char>(insideLevel);
    const unsigned char edge = static_cast<unsigned char>(edgeLevel);
    const int x0 = std::max(gx, 0), x1 = std::min(gx + gw - 1, m.width - 1);
    const int y0 = std::max(gy, 0), y1 = std::min(gy + gh - 1, m.height - 1);
    int enclosed = 0;
    for (int y = y0; y <= y1; ++y) {
        const unsigned char* g = grid.data() + static_cast<size_t>(y - gy) * gw;
        PixelBW* row = m.pixels + static_cast<size_t>(y) * m.width;
        for (int x = x0; x <= x1; ++x) {
            if (g[x - gx] == kFree) {
                row[x] = PixelBW{0, inside};
                ++enclosed;
            } else if (g[x - gx] == kEdge) {
                row[x] = PixelBW{0, edge};
            }
        }
    }
    return enclosed;
}

// ---------------------------------------------------------------------------
// Select by colour
// ---------------------------------------------------------------------------

namespace {

// A grid of bits, one per pixel, rows padded to whole 64-bit words, bit x
// of a row in word x / 64 at position x % 64. Padding bits stay 0. The
// span fill over it works a word at a time.
struct BitRows {
    size_t rowWords;
    std::vector<uint64_t> words;
    uint64_t* row(int y) { return words.data() + static_cast<size_t>(y) * rowWords; }
};

int countTrailingZeros(uint64_t v) {
    return __builtin_ctzll(v);
}
int countLeadingZeros(uint64_t v) {
    return __builtin_clzll(v);
}

// The last column of the run of set bits starting at set bit x.
int runEnd(const uint64_t* row, int x) {
    size_t k = static_cast<size_t>(x) >> 6;
    uint64_t zeros = ~row[k] & (~uint64_t{0} << (x & 63));
    while (zeros == 0)
        zeros = ~row[++k]; // a row ends in padding or a word of its own, so a zero comes
    return static_cast<int>(k * 64) + countTrailingZeros(zeros) - 1;
}

// The first column of the run of set bits ending at set bit x.
int runStart(const uint64_t* row, int x) {
    size_t k = static_cast<size_t>(x) >> 6;
    const int off = x & 63;
    uint64_t zeros = ~row[k] & (off == 63 ? ~uint64_t{0} : (uint64_t{1} << (off + 1)) - 1);
    while (zeros == 0) {
        if (k == 0)
            return 0;
        zeros = ~row[--k];
    }
    return static_cast<int>(k * 64) + (63 - countLeadingZeros(zeros)) + 1;
}

// The first set bit at or after column x, or -1 when none is at or before `last`.
int nextSet(const uint64_t* row, int x, int last) {
    size_t k = static_cast<size_t>(x) >> 6;
    uint64_t ones = row[k] & (~uint64_t{0} << (x & 63));
    const size_t lastWord = static_cast<size_t>(last) >> 6;
    while (ones == 0) {
        if (++k > lastWord)
            return -1;
        ones = row[k];
    }
    const int found = static_cast<int>(k * 64) + countTrailingZeros(ones);
    return found <= last ? found : -1;
}

void clearBits(uint64_t* row, int left, int right) {
    const size_t first = static_cast<size_t>(left) >> 6, last = static_cast<size_t>(right) >> 6;
    const uint64_t head = ~uint64_t{0} << (left & 63);
    const uint64_t tail = (right & 63) == 63 ? ~uint64_t{0} : (uint64_t{1} << ((right & 63) + 1)) - 1;
    if (first == last) {
        row[first] &= ~(head & tail);
        return;
    }
    row[first] &= ~head;
    for (size_t k = first + 1; k < last; ++k)
        row[k] = 0;
    row[last] &= ~tail;
}

// 4-connected span fill over the set bits of `bits` (w x h) from (x, y):
// clears every bit it reaches and hands each run to take(left, right, y).
// Throws std::bad_alloc when the stack cannot grow.
template <class Take> void bitSpanFill(BitRows& bits, int w, int h, int x, int y, Take take) {
    auto isSet = [&](int px, int py) { return (bits.row(py)[px >> 6] >> (px & 63)) & 1; };
    if (!isSet(x, y))
        return;
    std::vector<std::pair<int, int>> stack;
    stack.emplace_back(x, y);
    while (!stack.empty()) {
        const auto [sx, sy] = stack.back();
        stack.pop_back();
        uint64_t* row = bits.row(sy);
        if (!isSet(sx, sy))
            continue; // taken from another seed meanwhile
        const int left = runStart(row, sx), right = std::min(runEnd(row, sx), w - 1);
        clearBits(row, left, right);
        take(left, right, sy);
        // One seed per run of set bits in the rows below and above.
        for (int ny : {sy + 1, sy - 1}) {
            if (ny < 0 || ny >= h)
                continue;
            const uint64_t* next = bits.row(ny);
            for (int i = nextSet(next, left, right); i >= 0; i = nextSet(next, runEnd(next, i) + 1, right)) {
                stack.emplace_back(i, ny);
                if (runEnd(next, i) >= right)
                    break;
            }
        }
    }
}

// Walks the pixels similar to (x, y) and hands each run of them to
// apply(row, left, right), row being the mask row. Returns false (having
// done nothing) for arguments selectSimilar refuses; throws std::bad_alloc
// when its memory cannot be had.
template <class Apply>
bool walkSimilar(const ImageData* image, PixelBW* mask, int x, int y, int tolerance, bool contiguous,
                 Apply apply) {
    if (!image || !image->pixels || !mask || image->width <= 0 || image->height <= 0 || x < 0 ||
        x >= image->width || y < 0 || y >= image->height || tolerance < 0 || tolerance > 255)
        return false;
    const int w = image->width, h = image->height;
    const unsigned char* seed = image->pixels + (static_cast<size_t>(y) * w + x) * 4;
    // near[c][v]: channel c at value v is within the tolerance of the seed.
    bool near[3][256];
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            near[c][v] = std::abs(v - seed[c]) <= tolerance;
    auto similar = [&](const unsigned char* p) { return near[0][p[0]] & near[1][p[1]] & near[2][p[2]]; };
    if (!contiguous) {
        for (int j = 0; j < h; ++j) {
            const unsigned char* src = image->pixels + static_cast<size_t>(j) * w * 4;
            PixelBW* row = mask + static_cast<size_t>(j) * w;
            int i = 0;
            while (i < w) {
                while (i < w && !similar(src + i * 4))
                    ++i;
                const int left = i;
                while (i < w && similar(src + i * 4))
                    ++i;
                if (i > left)
                    apply(row, left, i - 1);
            }
        }
        return true;
    }
    // The region is defined by colour only, so the mask cannot tell which
    // pixels were visited. One bit per pixel says "similar and not yet
    // taken": the colours are compared once, in a straight pass, and the
    // fill itself works on whole words of bits.
    BitRows open{(static_cast<size_t>(w) + 64) / 64, {}};
    open.words.assign(open.rowWords * h, 0);
    for (int j = 0; j < h; ++j) {
        const unsigned char* src = image->pixels + static_cast<size_t>(j) * w * 4;
        uint64_t* bits = open.row(j);
        for (int first = 0; first < w; first += 64) {
            const int last = std::min(w, first + 64);
            uint64_t word = 0;
            for (int i = first; i < last; ++i)
                word |= static_cast<uint64_t>(similar(src + i * 4)) << (i - first);
            bits[first >> 6] = word;
        }
    }
    bitSpanFill(open, w, h, x, y,
                [&](int left, int right, int py) { apply(mask + static_cast<size_t>(py) * w, left, right); });
    return true;
}

} // namespace

int selectSimilar(const ImageData* image, PixelBW* mask, int x, int y, int tolerance, bool contiguous,
                  unsigned char level) {
    if (level == 0)
        return 0;
    int marked = 0;
    try {
        walkSimilar(image, mask, x, y, tolerance, contiguous, [&](PixelBW* row, int left, int right) {
            for (int i = left; i <= right; ++i) {
                // Unselected pixels, and pixels an earlier click took only
                // partly, are taken whole.
                if (row[i].alpha == 0 || row[i].grey != 0) {
                    row[i] = PixelBW{0, row[i].alpha ? row[i].alpha : level};
                    ++marked;
                }
            }
        });
    } catch (const std::bad_alloc&) {
        // Out of memory part way: what was marked stays marked.
    }
    return marked;
}

int unselectSimilar(const ImageData* image, PixelBW* mask, int x, int y, int tolerance, bool contiguous) {
    int cleared = 0;
    try {
        walkSimilar(image, mask, x, y, tolerance, contiguous, [&](PixelBW* row, int left, int right) {
            for (int i = left; i <= right; ++i) {
                if (row[i].alpha != 0) {
                    row[i].alpha = 0;
                    ++cleared;
                }
            }
        });
    } catch (const std::bad_alloc&) {
    }
    return cleared;
}

namespace {

// The soft wand's walk: each pixel of the region of tolerance + band, with
// the part of it taken: 255 within the tolerance, falling linearly to
// nothing over the band beyond it.
template <class Take>
void walkSimilarSoft(const ImageData* image, PixelBW* mask, int x, int y, int tolerance, int band,
                     bool contiguous, Take take) {
    if (!image || !image->pixels || band < 0 || tolerance < 0 || tolerance > 255 || x < 0 ||
        x >= image->width || y < 0 || y >= image->height)
        return;
    const int reach = std::min(255, tolerance + band);
    band = reach - tolerance;
    const unsigned char* seed = image->pixels + (static_cast<size_t>(y) * image->width + x) * 4;
    walkSimilar(image, mask, x, y, reach, contiguous, [&](PixelBW* row, int left, int right) {
        const size_t first = static_cast<size_t>(row - mask);
        for (int i = left; i <= right; ++i) {
            const unsigned char* p = image->pixels + (first + i) * 4;
            const int d = std::max({std::abs(p[0] - seed[0]), std::abs(p[1] - seed[1]), std::abs(p[2] - seed[2])});
            // 255 * (band + 1 - k) / (band + 1) rounded, k steps beyond.
            const int left = band + 1 - (d - tolerance), whole = band + 1;
            const unsigned part = d <= tolerance ? 255u : static_cast<unsigned>((510 * left + whole) / (2 * whole));
            take(row[i], part);
        }
    });
}

} // namespace

int selectSimilarSoft(const ImageData* image, PixelBW* mask, int x, int y, int tolerance, int band,
                      bool contiguous, unsigned char level) {
    if (band <= 0)
        return selectSimilar(image, mask, x, y, tolerance, contiguous, level);
    if (level == 0)
        return 0;
    int marked = 0;
    try {
        walkSimilarSoft(image, mask, x, y, tolerance, band, contiguous, [&](PixelBW& p, unsigned part) {
            const unsigned was = selectionWeight(p);
            if (part > was) {
                p = partlySelected(p.alpha ? p.alpha : level, part);
                ++marked;
            }
        });
    } catch (const std::bad_alloc&) {
    }
    return marked;
}

int unselectSimilarSoft(const ImageData* image, PixelBW* mask, int x, int y, int tolerance, int band,
                        bool contiguous) {
    if (band <= 0)
        return unselectSimilar(image, mask, x, y, tolerance, contiguous);
    int cleared = 0;
    try {
        walkSimilarSoft(image, mask, x, y, tolerance, band, contiguous, [&](PixelBW& p, unsigned part) {
            const unsigned was = selectionWeight(p);
            if (was == 0)
                return;
            p = partlySelected(p.alpha, (was * (255 - part) + 127) / 255);
            ++cleared;
        });
    } catch (const std::bad_alloc&) {
    }
    return cleared;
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
