#include "feather.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The picture is looked at in square blocks: a block whose every pixel lies
// on the same side, with only blocks of that side within the edge's reach
// around it, is filled whole; the distances are worked out in the others.
constexpr int kBlock = 32;
// Below this many pixels a second thread costs more than it saves.
constexpr size_t kPixelsPerThread = size_t(1) << 18;

enum BlockKind : unsigned char { kOutside = 0, kInside = 1, kMixed = 2 };

constexpr uint64_t kAlphaBytes = 0xFF00FF00FF00FF00ull;

inline bool inside(const PixelBW& p) { return p.alpha != 0; }

// Runs body(first, last) over [0, count), in two halves on two threads
// when there is enough work.
template <class Body> void inTwo(size_t count, size_t work, Body body) {
    if (count < 2 || work < 2 * kPixelsPerThread || std::thread::hardware_concurrency() < 2) {
        body(size_t(0), count);
        return;
    }
    const size_t half = count / 2;
    std::thread second;
    try {
        second = std::thread([&] { body(half, count); });
    } catch (const std::system_error&) {
        body(size_t(0), count);
        return;
    }
    body(size_t(0), half);
    second.join();
}

// Smoothstep of t clamped to 0..1.
double ramp(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

struct Feather {
    const PixelBW* mask;
    PixelBW* out;
    int w, h;
    int reach;           // distances from reach + 1 on all give the same weight
    std::vector<uint8_t> g; // per pixel: distance down its column to the other side, capped
    std::vector<unsigned char> kinds, active;
    int bw, bh; // blocks across and down
    // Weights by squared distance to the other side, for a pixel inside
    // (whole) and outside.
    std::vector<unsigned char> in, out2;

    const PixelBW* row(int y) const { return mask + static_cast<size_t>(y) * w; }

    void classify() {
        kinds.assign(static_cast<size_t>(bw) * bh, kOutside);
        std::vector<unsigned char> any(bw), all(bw);
        for (int by = 0; by < bh; ++by) {
            std::fill(any.begin(), any.end(), 0);
            std::fill(all.begin(), all.end(), 1);
            for (int y = by * kBlock; y < std::min(h, (by + 1) * kBlock); ++y) {
                const PixelBW* r = row(y);
                for (int bx = 0; bx < bw; ++bx) {
                    const int x1 = std::min(w, (bx + 1) * kBlock);
                    int x = bx * kBlock;
                    // Four elements per word: alpha is each one's second byte.
                    uint64_t ored = 0, anded = ~uint64_t(0);
                    for (; x + 4 <= x1; x += 4) {
                        uint64_t word;
                        std::memcpy(&word, r + x, sizeof word);
                        const uint64_t alphas = (word & kAlphaBytes) >> 8;
                        ored |= alphas;
                        // Adding 255 to each 16-bit lane carries into bit 8
                        // exactly when its alpha is not 0.
                        anded &= alphas + 0x00FF00FF00FF00FFull;
                    }
                    unsigned char a = ored != 0, b = (anded & 0x0100010001000100ull) == 0x0100010001000100ull;
                    for (; x < x1; ++x) {
                        const unsigned char s = r[x].alpha != 0;
                        a |= s;
                        b &= s;
                    }
                    any[bx] |= a;
                    all[bx] &= b;
                }
            }
            for (int bx = 0; bx < bw; ++bx)
                kinds[static_cast<size_t>(by) * bw + bx] = all[bx] ? kInside : any[bx] ? kMixed : kOutside;
        }
        // A block needs its distances when a pixel of the other side may lie
        // within reach: a mixed block, or one with a block of another kind
        // that close.
        const int k = (reach + kBlock - 1) / kBlock;
        active.assign(kinds.size(), 0);
        for (int by = 0; by < bh; ++by)
            for (int bx = 0; bx < bw; ++bx) {
                const unsigned char kind = kinds[static_cast<size_t>(by) * bw + bx];
                bool needed = kind == kMixed;
                for (int j = std::max(0, by - k); !needed && j <= std::min(bh - 1, by + k); ++j)
                    for (int i = std::max(0, bx - k); i <= std::min(bw - 1, bx + k); ++i)
                        if (kinds[static_cast<size_t>(j) * bw + i] != kind) {
                            needed = true;
                            break;
                        }
                active[static_cast<size_t>(by) * bw + bx] = needed;
            }
    }

    // Down the columns of one block: the distance to the nearest pixel of the
    // other side in the same column, looked for within reach + 1 rows.
    void columns(int bx, int by) {
        const int cap = reach + 1;
        const int x0 = bx * kBlock, x1 = std::min(w, x0 + kBlock), n = x1 - x0;
        const int y0 = by * kBlock, y1 = std::min(h, y0 + kBlock);
        const int ys = std::max(0, y0 - cap), ye = std::min(h, y1 + cap);
        int run[kBlock];
        unsigned char prev[kBlock];
        std::fill(run, run + n, cap);
        for (int i = 0; i < n; ++i)
            prev[i] = inside(row(ys)[x0 + i]);
        for (int y = ys; y < ye; ++y) {
            const PixelBW* r = row(y) + x0;
            uint8_t* gr = &g[static_cast<size_t>(y) * w + x0];
            for (int i = 0; i < n; ++i) {
                const unsigned char s = inside(r[i]);
                run[i] = y == ys ? cap : s != prev[i] ? 1 : std::min(run[i] + 1, cap);
                prev[i] = s;
                if (y >= y0 && y < y1)
                    gr[i] = static_cast<uint8_t>(run[i]);
            }
        }
        std::fill(run, run + n, cap);
        for (int i = 0; i < n; ++i)
            prev[i] = inside(row(ye - 1)[x0 + i]);
        for (int y = ye - 1; y >= y0; --y) {
            const PixelBW* r = row(y) + x0;
            uint8_t* gr = &g[static_cast<size_t>(y) * w + x0];
            for (int i = 0; i < n; ++i) {
                const unsigned char s = inside(r[i]);
                run[i] = y == ye - 1 ? cap : s != prev[i] ? 1 : std::min(run[i] + 1, cap);
                prev[i] = s;
                if (y < y1)
                    gr[i] = static_cast<uint8_t>(std::min<int>(gr[i], run[i]));
            }
        }
    }

    // Along the rows of one block: the squared distance to the nearest pixel
    // of the other side, the least of dx^2 + (its column distance)^2 over
    // the columns within reach (0 for a column of the other side), one dx
    // at a time over the whole row so that the compiler runs it in vector
    // registers. Positions beyond the picture count as far.
    void weights(int bx, int by) {
        const int cap = reach + 1;
        const int x0 = bx * kBlock, x1 = std::min(w, x0 + kBlock), n = x1 - x0;
        const int y0 = by * kBlock, y1 = std::min(h, y0 + kBlock);
        // What a pixel inside and one outside see at each position from
        // x0 - reach to x1 + reach.
        uint16_t seenIn[kBlock + 2 * (kMaxSoftEdge / 2 + 1)], seenOut[sizeof seenIn / sizeof seenIn[0]];
        uint16_t bestIn[kBlock], bestOut[kBlock];
        const uint16_t far = static_cast<uint16_t>(cap * cap);
        for (int y = y0; y < y1; ++y) {
            const PixelBW* r = row(y);
            const uint8_t* gr = &g[static_cast<size_t>(y) * w];
            for (int k = 0; k < n + 2 * reach; ++k) {
                const int x = x0 - reach + k;
                if (x < 0 || x >= w) {
                    seenIn[k] = seenOut[k] = far;
                    continue;
                }
                const uint16_t g2 = static_cast<uint16_t>(gr[x] * gr[x]);
                const bool s = inside(r[x]);
                seenIn[k] = s ? g2 : 0;
                seenOut[k] = s ? 0 : g2;
            }
            for (int i = 0; i < n; ++i) {
                bestIn[i] = seenIn[i + reach];
                bestOut[i] = seenOut[i + reach];
            }
            for (int dx = 1; dx <= reach; ++dx) {
                const uint16_t d2 = static_cast<uint16_t>(dx * dx);
                const uint16_t* leftIn = seenIn + reach - dx;
                const uint16_t* rightIn = seenIn + reach + dx;
                const uint16_t* leftOut = seenOut + reach - dx;
                const uint16_t* rightOut = seenOut + reach + dx;
                for (int i = 0; i < n; ++i) {
                    bestIn[i] = std::min<uint16_t>(bestIn[i], static_cast<uint16_t>(d2 + std::min(leftIn[i], rightIn[i])));
                    bestOut[i] = std::min<uint16_t>(bestOut[i], static_cast<uint16_t>(d2 + std::min(leftOut[i], rightOut[i])));
                }
            }
            PixelBW* o = out + static_cast<size_t>(y) * w;
            for (int i = 0; i < n; ++i) {
                const PixelBW p = r[x0 + i];
                const bool s = inside(p);
                const unsigned best = std::min<unsigned>(s ? bestIn[i] : bestOut[i], far);
                unsigned weight = s ? in[best] : out2[best];
                if (s && p.grey != 0)
                    weight = (weight * (255u - p.grey) + 127) / 255;
                o[x0 + i] = PixelBW{0, static_cast<unsigned char>(weight)};
            }
        }
    }

    // A block no border reaches: every pixel keeps its own weight.
    void fill(int bx, int by) {
        const int x0 = bx * kBlock, x1 = std::min(w, x0 + kBlock);
        const int y0 = by * kBlock, y1 = std::min(h, y0 + kBlock);
        const bool none = kinds[static_cast<size_t>(by) * bw + bx] == kOutside;
        for (int y = y0; y < y1; ++y) {
            PixelBW* o = out + static_cast<size_t>(y) * w;
            if (none) {
                std::memset(o + x0, 0, static_cast<size_t>(x1 - x0) * sizeof(PixelBW));
                continue;
            }
            const PixelBW* r = row(y);
            for (int x = x0; x < x1; ++x)
                o[x] = PixelBW{0, static_cast<unsigned char>(255 - r[x].grey)}; // all selected
        }
    }

    // The column distances an active block's rows read beyond it, in the
    // blocks beside it that work none out: at the cap.
    void capBeside(int bx, int by) {
        const int k = (reach + kBlock - 1) / kBlock;
        const int y0 = by * kBlock, y1 = std::min(h, y0 + kBlock);
        for (int i = std::max(0, bx - k); i <= std::min(bw - 1, bx + k); ++i) {
            if (active[static_cast<size_t>(by) * bw + i])
                continue;
            const int x0 = i * kBlock, x1 = std::min(w, x0 + kBlock);
            for (int y = y0; y < y1; ++y)
                std::memset(&g[static_cast<size_t>(y) * w + x0], reach + 1, static_cast<size_t>(x1 - x0));
        }
    }
};

} // namespace

bool anyPartlySelected(const PixelBW* mask, size_t count) {
    if (!mask)
        return false;
    size_t i = 0;
    // Whole masks have no grey at all: four elements per word pass at once.
    for (; i + 4 <= count; i += 4) {
        uint64_t word;
        std::memcpy(&word, mask + i, sizeof word);
        if ((word & ~kAlphaBytes) == 0)
            continue;
        for (size_t k = i; k < i + 4; ++k)
            if (mask[k].alpha != 0 && mask[k].grey != 0)
                return true;
    }
    for (; i < count; ++i)
        if (mask[i].alpha != 0 && mask[i].grey != 0)
            return true;
    return false;
}

bool featherWeights(const PixelBW* mask, int w, int h, int softEdge, PixelBW* out) {
    if (!mask || !out || w <= 0 || h <= 0)
        return false;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    const int soft = std::clamp(softEdge, 0, kMaxSoftEdge);
    if (soft <= 1) {
        // The ramp falls between two pixels: the selection's own weights.
        for (size_t i = 0; i < n; ++i)
            out[i] = PixelBW{0, static_cast<unsigned char>(selectionWeight(mask[i]))};
        return true;
    }
    Feather f{mask, out, w, h, soft / 2 + 1, {}, {}, {}, (w + kBlock - 1) / kBlock, (h + kBlock - 1) / kBlock,
              {}, {}};
    try {
        f.g.resize(n);
        const int cap = f.reach + 1;
        f.in.resize(static_cast<size_t>(cap * cap) + 1);
        f.out2.resize(f.in.size());
        for (size_t e2 = 0; e2 < f.in.size(); ++e2) {
            const double e = std::sqrt(static_cast<double>(e2));
            f.in[e2] = static_cast<unsigned char>(255 * ramp((e - 0.5 + soft / 2.0) / soft) + 0.5);
            f.out2[e2] = static_cast<unsigned char>(255 * ramp((0.5 - e + soft / 2.0) / soft) + 0.5);
        }
        f.classify();
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t rows = static_cast<size_t>(f.bh);
    inTwo(rows, n, [&](size_t b0, size_t b1) {
        for (size_t by = b0; by < b1; ++by)
            for (int bx = 0; bx < f.bw; ++bx)
                if (f.active[by * f.bw + bx]) {
                    f.columns(bx, static_cast<int>(by));
                    f.capBeside(bx, static_cast<int>(by));
                }
    });
    inTwo(rows, n, [&](size_t b0, size_t b1) {
        for (size_t by = b0; by < b1; ++by)
            for (int bx = 0; bx < f.bw; ++bx) {
                if (f.active[by * f.bw + bx])
                    f.weights(bx, static_cast<int>(by));
                else
                    f.fill(bx, static_cast<int>(by));
            }
    });
    return true;
}

void raiseWeights(PixelBW* target, const PixelBW* weights, size_t count) {
    if (!target || !weights)
        return;
    for (size_t i = 0; i < count; ++i)
        target[i].alpha = std::max(target[i].alpha, weights[i].alpha);
}

bool weightsFell(const PixelBW* before, const PixelBW* after, size_t count) {
    if (!before || !after)
        return false;
    size_t i = 0;
    // Four elements per word: unchanged words, the most, pass at once.
    for (; i + 4 <= count; i += 4) {
        uint64_t a, b;
        std::memcpy(&a, before + i, sizeof a);
        std::memcpy(&b, after + i, sizeof b);
        if (a == b)
            continue;
        for (size_t k = i; k < i + 4; ++k)
            if (selectionWeight(after[k]) < selectionWeight(before[k]))
                return true;
    }
    for (; i < count; ++i)
        if (selectionWeight(after[i]) < selectionWeight(before[i]))
            return true;
    return false;
}

bool giveBackWeights(const PixelBW* before, const PixelBW* after, PixelBW* target, const AdjustmentRule& rule,
                     const ImageData& base, ImageData& work) {
    if (!before || !after || !target || !base.pixels || !work.pixels || base.width != work.width ||
        base.height != work.height)
        return false;
    const size_t n = static_cast<size_t>(base.width) * static_cast<size_t>(base.height);
    bool changed = false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char now = after[i].alpha;
        if (now >= before[i].alpha || target[i].alpha <= now)
            continue;
        target[i].alpha = now;
        std::memcpy(work.pixels + 4 * i, base.pixels + 4 * i, 4);
        if (now > 0)
            rule.applyRowWeighted(base.pixels + 4 * i, target + i, work.pixels + 4 * i, 1);
        changed = true;
    }
    return changed;
}

void resoftenTarget(const PixelBW* before, const PixelBW* after, PixelBW* target, size_t count) {
    if (!before || !after || !target)
        return;
    for (size_t i = 0; i < count; ++i) {
        unsigned char& t = target[i].alpha;
        t = t == before[i].alpha ? after[i].alpha : std::max(t, after[i].alpha);
    }
}
