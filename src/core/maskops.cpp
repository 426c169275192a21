#include "maskops.h"

#include "feather.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "imagecore.h"

void invertMask(MaskRef m, unsigned char level) {
    const unsigned char on = level ? level : 1;
    const size_t n = static_cast<size_t>(m.width) * static_cast<size_t>(m.height);
    for (size_t i = 0; i < n; ++i) {
        // A pixel selected partly keeps its level and takes the other part.
        const PixelBW p = m.pixels[i];
        const unsigned part = selectionWeight(p);
        m.pixels[i] = part == 0 ? PixelBW{0, on} : part == 255 ? PixelBW{0, 0} : partlySelected(p.alpha, 255 - part);
    }
}

namespace {

// Calls `touch` on every pixel within `r` of a source pixel, the sources being the selected pixels (`fromSelected`) or
// the unselected ones. Pass 1 finds, down each column, the distance to the
// nearest source in that column, capped at r + 1. Pass 2 turns each
// column's distance g into the span of its row it reaches,
// x ± floor(sqrt(r² - g²)), and sweeps the row keeping the farthest reach:
// exact, and linear in the pixels. The mask is written only in pass 2,
// which reads only the distances.
template <class D, class Touch> bool nearSourcesWith(MaskRef m, int r, bool fromSelected, Touch touch) {
    const int w = m.width, h = m.height;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    const D cap = static_cast<D>(r + 1);
    std::unique_ptr<D[]> g(new (std::nothrow) D[n]);
    if (!g)
        return false;
    adviseHugePages(g.get(), n * sizeof(D)); // fewer, larger pages to clear

    auto source = [&](const PixelBW& p) { return (p.alpha != 0) == fromSelected; };
    // Down the columns, row after row so the memory is read in order.
    for (int y = 0; y < h; ++y) {
        const PixelBW* row = m.pixels + static_cast<size_t>(y) * w;
        D* gr = g.get() + static_cast<size_t>(y) * w;
        const D* above = y ? gr - w : nullptr;
        for (int x = 0; x < w; ++x) {
            if (source(row[x]))
                gr[x] = 0;
            else
                gr[x] = above ? static_cast<D>(std::min<int>(above[x] + 1, cap)) : cap;
        }
    }
    for (int y = h - 2; y >= 0; --y) {
        D* gr = g.get() + static_cast<size_t>(y) * w;
        const D* below = gr + w;
        for (int x = 0; x < w; ++x)
            gr[x] = static_cast<D>(std::min<int>(gr[x], below[x] + 1));
    }
    // Half-width of the span a column at vertical distance d reaches.
    std::vector<int> half, reach;
    try {
        half.resize(static_cast<size_t>(r) + 1);
        reach.resize(static_cast<size_t>(w));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const long long r2 = static_cast<long long>(r) * r;
    for (int d = 0; d <= r; ++d) {
        long long s = static_cast<long long>(std::sqrt(static_cast<double>(r2 - static_cast<long long>(d) * d)));
        while (s * s > r2 - static_cast<long long>(d) * d)
            --s;
        while ((s + 1) * (s + 1) <= r2 - static_cast<long long>(d) * d)
            ++s;
        half[static_cast<size_t>(d)] = static_cast<int>(s);
    }
    for (int y = 0; y < h; ++y) {
        const D* gr = g.get() + static_cast<size_t>(y) * w;
        std::fill(reach.begin(), reach.end(), -1);
        bool any = false;
        for (int x = 0; x < w; ++x) {
            if (gr[x] > r)
                continue;
            const int s = half[gr[x]];
            const int from = std::max(x - s, 0);
            const int to = std::min(x + s, w - 1);
            if (reach[static_cast<size_t>(from)] < to)
                reach[static_cast<size_t>(from)] = to;
            any = true;
        }
        if (!any)
            continue;
        PixelBW* row = m.pixels + static_cast<size_t>(y) * w;
        int far = -1;
        for (int x = 0; x < w; ++x) {
            far = std::max(far, reach[static_cast<size_t>(x)]);
            if (far >= x)
                touch(row[x]);
        }
    }
    return true;
}

template <class Touch> bool nearSources(MaskRef m, int radius, bool fromSelected, Touch touch) {
    const int r = std::min(radius, kMaxMaskDistance);
    // Distances capped at r + 1 fit a byte for the usual radii: half the
    // memory to fill and read of 16-bit ones.
    if (r < 255)
        return nearSourcesWith<uint8_t>(m, r, fromSelected, touch);
    return nearSourcesWith<uint16_t>(m, r, fromSelected, touch);
}

} // namespace

bool growMask(MaskRef m, int radius, unsigned char level) {
    if (radius <= 0 || !m.pixels || m.width <= 0 || m.height <= 0)
        return true;
    const unsigned char on = level ? level : 1;
    return nearSources(m, radius, true, [on](PixelBW& p) {
        if (p.alpha == 0)
            p = PixelBW{0, on};
    });
}

bool shrinkMask(MaskRef m, int radius) {
    if (radius <= 0 || !m.pixels || m.width <= 0 || m.height <= 0)
        return true;
    return nearSources(m, radius, false, [](PixelBW& p) { p = PixelBW{0, 0}; });
}
