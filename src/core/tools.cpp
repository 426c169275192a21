#include "tools.h"

#include <cstdlib>
#include <cstring>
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
    if (in.takingAway)
        unselectSimilar(in.image, m.pixels, p.x, p.y, tol, !in.shift);
    else
        selectSimilar(in.image, m.pixels, p.x, p.y, tol, !in.shift, static_cast<unsigned char>(in.level));
}

void RectangleTool::press(MaskRef m, ToolPoint p, const ToolInput&) {
    std::memset(m.pixels, 0, static_cast<size_t>(m.width) * m.height * sizeof(PixelBW));
    px = p.x;
    py = p.y;
}

void RectangleTool::drag(MaskRef m, ToolPoint from, ToolPoint to, const ToolInput& in) {
    maskRectangle(m, px, py, from.x, from.y, 0);
    maskRectangle(m, px, py, to.x, to.y, in.level);
}

void EllipseTool::press(MaskRef, ToolPoint p, const ToolInput&) {
    px = p.x;
    py = p.y;
}

void EllipseTool::band(MaskRef m, int x, int y, int level) const {
    const int ex = px + (x - px) / 2;
    const int ey = py + (y - py) / 2;
    maskEllipse(m, std::abs(x - ex), std::abs(y - ey), ex, ey, level);
}

void EllipseTool::drag(MaskRef m, ToolPoint from, ToolPoint to, const ToolInput&) {
    if (from.x != px || from.y != py)
        band(m, from.x, from.y, 0);
    band(m, to.x, to.y, TRACE_LEVEL);
}
