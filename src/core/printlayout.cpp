#include "printlayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imagecore.h"

PrintRect startingPrintRect(int srcW, int srcH, int pageW, int pageH) {
    const double ratio = static_cast<double>(srcW) / srcH;
    PrintRect r{2, 2, 0, 0};
    if (srcW > srcH) {
        r.w = pageW / 2;
        r.h = static_cast<int>(r.w / ratio);
    } else {
        r.h = pageH / 2;
        r.w = static_cast<int>(r.h * ratio);
    }
    // A very thin picture would otherwise start with an empty side.
    r.w = std::max(r.w, 1);
    r.h = std::max(r.h, 1);
    return r;
}

PrintGrab grabAt(const PrintRect& r, int centreX, int centreY, int px, int py) {
    const int right = r.x + r.w;
    const int bottom = r.y + r.h;
    PrintGrab g;
    g.moving = r.x < px && px < right && r.y < py && py < bottom;
    g.resizingBoth = right < px && px < right + 20 && bottom < py && py < bottom + 20;
    g.resizingWidth = right < px && px < right + 20 && centreY - 10 <= py && py <= centreY + 10;
    g.resizingHeight = bottom < py && py < bottom + 20 && centreX - 10 <= px && px <= centreX + 10;
    return g;
}

namespace {

// Adds `delta` to a side, stopping at 1 pixel; true when the side changed.
bool grow(int& side, int delta) {
    const int before = side;
    // In 64 bits so that a wild pointer jump cannot overflow the side.
    const long long next = static_cast<long long>(side) + delta;
    side = static_cast<int>(std::clamp<long long>(next, 1, 1 << 30));
    return side != before;
}

} // namespace

bool applyDrag(PrintRect& r, const PrintGrab& grab, int dx, int dy) {
    bool resized = false;
    if (grab.moving) {
        r.x += dx;
        r.y += dy;
    }
    if (grab.resizingBoth) {
        resized |= grow(r.w, dx);
        resized |= grow(r.h, dy);
    }
    if (grab.resizingHeight)
        resized |= grow(r.h, dy);
    if (grab.resizingWidth)
        resized |= grow(r.w, dx);
    return resized;
}

PrintRect printedRect(const PrintRect& r, int pageW, int pageH, int printableW, int printableH) {
    auto map = [](int v, int page, int printable) {
        return static_cast<int>(std::floor(static_cast<double>(v) / page * printable));
    };
    PrintRect p;
    p.w = std::max(map(r.w, pageW, printableW), 1);
    p.h = std::max(map(r.h, pageH, printableH), 1);
    p.x = map(r.x, pageW, printableW);
    p.y = map(r.y, pageH, printableH);
    return p;
}

PrintWindowLayout printWindowLayout(int screenH) {
    if (screenH < 850)
        return {392, 540, {5, 35, 382, 495}};
    return {622, 837, {5, 35, 612, 792}};
}

PrintRect turnedPageArea(int windowW, int windowH) {
    return {5, 35, windowH - 10, windowW - 45};
}

