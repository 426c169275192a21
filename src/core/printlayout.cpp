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

void keepOnPage(PrintRect& r, int pageW, int pageH) {
    auto keep = [](int& pos, int side, int page) {
        const int visible = std::min(kPrintHandleSize, side);
        pos = std::max(visible - side, std::min(pos, page - visible));
    };
    keep(r.x, r.w, pageW);
    keep(r.y, r.h, pageH);
}

PrintPlacement placeOnPrinter(const PrintRect& r, int pageW, int pageH, int printableW, int printableH) {
    PrintPlacement p;
    p.turned = (pageW > pageH) != (printableW > printableH);
    // The printable area as seen from the page.
    const double aw = p.turned ? printableH : printableW;
    const double ah = p.turned ? printableW : printableH;
    const double s = std::min(aw / pageW, ah / pageH);
    const double ox = (aw - pageW * s) / 2, oy = (ah - pageH * s) / 2;
    // Rounded down, with room for the error of the division (153 / 612 * 588
    // is 147, not 146.99...).
    auto down = [](double v) { return static_cast<int>(std::floor(v + 1e-9)); };
    const int x = down(ox + r.x * s), y = down(oy + r.y * s);
    const int w = std::max(down(r.w * s), 1), h = std::max(down(r.h * s), 1);
    if (!p.turned) {
        p.rect = {x, y, w, h};
    } else {
        // Page (u, v) lands on the paper at (printableW - v, u).
        p.rect = {printableW - (y + h), x, h, w};
    }
    return p;
}

PrintRect printedRect(const PrintRect& r, int pageW, int pageH, int printableW, int printableH) {
    return placeOnPrinter(r, pageW, pageH, printableW, printableH).rect;
}

int printedPixels(int points, int pixels) {
    const int most = static_cast<int>(static_cast<long long>(points) * kPrintMaxDpi / 72);
    return std::max(points, std::min(pixels, most));
}

void printBuffer(const ImageData& source, int w, int h, bool turned, unsigned char* out) {
    if (!turned) {
        scaleRGBA(source, w, h, out);
        return;
    }
    // Output column c, row d shows scaled column d, row h - 1 - c.
    std::vector<int> rows(h);
    for (int i = 0; i < h; ++i)
        rows[i] = scaleSource(i, h, source.height);
    for (int d = 0; d < w; ++d) {
        unsigned char* dst = out + rgbaBytes(h, d);
        const int sx = scaleSource(d, w, source.width);
        for (int c = 0; c < h; ++c)
            std::memcpy(dst + 4 * c, source.pixels + rgbaBytes(source.width, rows[h - 1 - c]) + 4 * sx, 4);
    }
}

PrintWindowLayout printWindowLayout(int screenH) {
    if (screenH < 850)
        return {392, 540, {5, 35, 382, 495}};
    return {622, 837, {5, 35, 612, 792}};
}

PrintRect turnedPageArea(int windowW, int windowH) {
    return {5, 35, windowH - 10, windowW - 45};
}

