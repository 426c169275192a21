// The soft edge worked out from its definition, for the tests to compare
// with: the weights by looking at every pixel for the nearest one of the
// other side, and the blend of an adjustment by them.
#ifndef VELMORA_TESTS_FEATHER_SUPPORT_H
#define VELMORA_TESTS_FEATHER_SUPPORT_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "imagedata.h"

// Pixel i's weight, 0..255, for a w x h selection with a soft edge of
// `soft` pixels: 255 * smoothstep((d + soft / 2) / soft) rounded, d the
// signed distance from the border (the distance to the nearest centre of
// the other side less half a pixel, negative outside), times the pixel's
// own part (255 - grey) when selected partly; up to 1 pixel, the parts.
inline std::vector<unsigned> bruteWeights(const std::vector<PixelBW>& m, int w, int h, int soft) {
    std::vector<unsigned> out(m.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const PixelBW p = m[static_cast<size_t>(y) * w + x];
            const bool in = p.alpha != 0;
            const unsigned part = in ? 255u - p.grey : 0u;
            if (soft <= 1) {
                out[static_cast<size_t>(y) * w + x] = part;
                continue;
            }
            long best = -1;
            for (int v = 0; v < h; ++v)
                for (int u = 0; u < w; ++u)
                    if ((m[static_cast<size_t>(v) * w + u].alpha != 0) != in) {
                        const long d2 = long(u - x) * (u - x) + long(v - y) * (v - y);
                        if (best < 0 || d2 < best)
                            best = d2;
                    }
            const double e = best < 0 ? 1e9 : std::sqrt(double(best));
            const double d = in ? e - 0.5 : 0.5 - e;
            double t = std::clamp((d + soft / 2.0) / soft, 0.0, 1.0);
            t = t * t * (3 - 2 * t);
            unsigned weight = static_cast<unsigned>(std::floor(255 * t + 0.5));
            if (in && part < 255)
                weight = (weight * part + 127) / 255;
            out[static_cast<size_t>(y) * w + x] = weight;
        }
    return out;
}

// One channel moved w / 255 of the way from `base` to `adjusted`, rounded.
inline unsigned char blendChannel(unsigned char base, unsigned char adjusted, unsigned w) {
    return static_cast<unsigned char>(std::floor(base + (adjusted - base) * (w / 255.0) + 0.5));
}

// RGBA pictures: red, green and blue blended by the weights, alpha kept.
inline std::vector<unsigned char> blended(const std::vector<unsigned char>& base,
                                          const std::vector<unsigned char>& adjusted,
                                          const std::vector<unsigned>& weights) {
    std::vector<unsigned char> out = base;
    for (size_t i = 0; i < weights.size(); ++i)
        for (int c = 0; c < 3; ++c)
            out[4 * i + c] = blendChannel(base[4 * i + c], adjusted[4 * i + c], weights[i]);
    return out;
}

#endif
