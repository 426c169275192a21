#include "tools.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

BrushTool::BrushTool() {
    mask.resize(rgbaBytes(bw, bh));
    for (size_t i = 0; i < mask.size(); i += 4) {
        mask[i] = 0;
        mask[i + 1] = 0;
        mask[i + 2] = 255;
        mask[i + 3] = 255;
    }
}

void BrushTool::setBrush(std::vector<unsigned char> rgba, int w, int h) {
    mask = std::move(rgba);
    bw = w;
    bh = h;
}

void BrushTool::press(MaskRef m, ToolPoint p, const ToolInput& in) {
    maskStamp(m, mask.data(), bw, bh, p.stampX, p.stampY, strokeLevel(in, in.level));
}

void BrushTool::drag(MaskRef m, ToolPoint from, ToolPoint to, const ToolInput& in) {
    maskStampLine(m, mask.data(), bw, bh, from.stampX, from.stampY, to.stampX, to.stampY,
                  strokeLevel(in, in.level));
}

void FreehandTool::press(MaskRef m, ToolPoint p, const ToolInput& in) {
    if (in.doubleClick && !in.takingAway) {
        // A drag after this press only traces: there is no outline to close.
        points.clear();
        maskFill(m, p.x, p.y, in.level, stack);
        return;
    }
    points.assign(1, OutlinePoint{p.x, p.y, 0});
}

void FreehandTool::drag(MaskRef m, ToolPoint from, ToolPoint to, const ToolInput&) {
    if (!points.empty())
        points.push_back(OutlinePoint{to.x, to.y, points.back().index + 1});
    maskSegment(m, from.x, from.y, to.x, to.y, TRACE_LEVEL);
}

void FreehandTool::release(MaskRef m, ToolPoint p, const ToolInput& in) {
    // The outline, closed back to the press point, selects what it encloses
    // (or takes it away); a click without a drag has no outline to close.
    if (!points.empty() && (p.x != points.back().x || p.y != points.back().y))
        points.push_back(OutlinePoint{p.x, p.y, points.back().index + 1});
    maskOutline(m, points, strokeLevel(in, in.level), strokeLevel(in, TRACE_LEVEL));
    points.clear();
}

void PixelTool::press(MaskRef m, ToolPoint p, const ToolInput& in) {
    maskPoint(m, p.x, p.y, strokeLevel(in, TRACE_LEVEL));
}

void PixelTool::drag(MaskRef m, ToolPoint from, ToolPoint to, const ToolInput& in) {
    maskSegment(m, from.x, from.y, to.x, to.y, strokeLevel(in, TRACE_LEVEL));
}

void WandTool::press(MaskRef m, ToolPoint p, const ToolInput& in) {
    const int band = in.softEdge > 0 ? std::max(tol, 1) : 0;
    if (in.takingAway)
        unselectSimilarSoft(in.image, m.pixels, p.x, p.y, tol, band, !in.shift);
    else
        selectSimilarSoft(in.image, m.pixels, p.x, p.y, tol, band, !in.shift, static_cast<unsigned char>(in.level));
}

void BoxTool::press(MaskRef m, ToolPoint p, const ToolInput&) {
    px = p.x;
    py = p.y;
    drawn = false;
    // The mask as it was, to undo each box when the pointer moves on; without
    // the memory for it, the box is drawn only at the release.
    try {
        before.assign(m.pixels, m.pixels + static_cast<size_t>(m.width) * static_cast<size_t>(m.height));
    } catch (const std::bad_alloc&) {
        before.clear();
        before.shrink_to_fit();
    }
}

void BoxTool::show(MaskRef m, ToolPoint to, const ToolInput& in) {
    if (drawn && !before.empty()) {
        // Undo the previous box: its rows, clipped to the mask, as they were.
        const int x0 = std::max(bx0, 0), x1 = std::min(bx1, m.width - 1);
        const int y0 = std::max(by0, 0), y1 = std::min(by1, m.height - 1);
        for (int y = y0; y <= y1 && x0 <= x1; ++y) {
            const size_t at = static_cast<size_t>(y) * m.width + x0;
            std::memcpy(m.pixels + at, before.data() + at, static_cast<size_t>(x1 - x0 + 1) * sizeof(PixelBW));
        }
    }
    drawn = false;
    long long dx = static_cast<long long>(to.x) - px, dy = static_cast<long long>(to.y) - py;
    if (dx == 0 && dy == 0)
        return;
    if (in.shift) {
        const long long side = std::max(std::llabs(dx), std::llabs(dy));
        dx = dx < 0 ? -side : side;
        dy = dy < 0 ? -side : side;
    }
    const long long ex = px + dx, ey = py + dy;
    bx0 = static_cast<int>(std::clamp<long long>(std::min<long long>(px, ex), -2147483647LL, 2147483647LL));
    bx1 = static_cast<int>(std::clamp<long long>(std::max<long long>(px, ex), -2147483647LL, 2147483647LL));
    by0 = static_cast<int>(std::clamp<long long>(std::min<long long>(py, ey), -2147483647LL, 2147483647LL));
    by1 = static_cast<int>(std::clamp<long long>(std::max<long long>(py, ey), -2147483647LL, 2147483647LL));
    fill(m, bx0, by0, bx1, by1, strokeLevel(in, in.level));
    drawn = true;
}

void BoxTool::drag(MaskRef m, ToolPoint, ToolPoint to, const ToolInput& in) {
    if (!before.empty())
        show(m, to, in);
}

void BoxTool::release(MaskRef m, ToolPoint p, const ToolInput& in) {
    show(m, p, in);
    before.clear();
    before.shrink_to_fit();
}

bool BoxTool::box(int* x0, int* y0, int* x1, int* y1) const {
    if (!drawn)
        return false;
    *x0 = bx0;
    *y0 = by0;
    *x1 = bx1;
    *y1 = by1;
    return true;
}

void RectangleTool::fill(MaskRef m, int x0, int y0, int x1, int y1, int level) const {
    maskRectangle(m, x0, y0, x1, y1, level);
}

void EllipseTool::fill(MaskRef m, int x0, int y0, int x1, int y1, int level) const {
    // The midpoint ellipse has a centre pixel and whole radii: an even-sized
    // box gets the ellipse of the odd size below it.
    const long long a = (static_cast<long long>(x1) - x0) / 2, b = (static_cast<long long>(y1) - y0) / 2;
    maskEllipse(m, static_cast<int>(a), static_cast<int>(b), static_cast<int>(x0 + a), static_cast<int>(y0 + b),
                level);
}
