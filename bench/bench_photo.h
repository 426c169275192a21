// The benchmarks' photo-like test picture: smooth shading, texture and
// sensor-like noise, which is what a photograph looks like to a compressor.
#ifndef VELMORA_BENCH_PHOTO_H
#define VELMORA_BENCH_PHOTO_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// width x height pixels of `channels` bytes (3: RGB, 4: RGBA with alpha 255).
inline std::vector<unsigned char> photoPixels(int width, int height, int channels) {
    std::vector<unsigned char> px(size_t(width) * height * channels);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = double((seed >> 24) & 7) - 3.5;
            const double fx = x / double(width), fy = y / double(height);
            const double shade = 110 + 70 * std::sin(fx * 3.1 + fy * 1.7) * std::cos(fy * 2.3);
            const double texture = 18 * std::sin(x * 0.045 + std::sin(y * 0.013) * 4) * std::cos(y * 0.031);
            const double v[3] = {shade + texture + noise + 20 * fy, shade * 0.9 + texture * 0.8 + noise,
                                 shade * 0.7 + 40 * fx + noise - texture * 0.5};
            unsigned char* p = &px[(size_t(y) * width + x) * channels];
            for (int c = 0; c < 3; ++c)
                p[c] = (unsigned char)std::lround(std::fmin(255, std::fmax(0, v[c])));
            if (channels == 4)
                p[3] = 255;
        }
    return px;
}

// The colour benchmarks' picture, RGBA: smooth colour gradients with grain,
// so that hues and saturations vary over the whole range.
inline std::vector<unsigned char> gradientPixels(int width, int height) {
    std::vector<unsigned char> px(size_t(width) * height * 4);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> grain(-12, 12);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = px.data() + (size_t(y) * width + x) * 4;
            const double u = double(x) / width, v = double(y) / height;
            const int r = int(255 * u) + grain(rng);
            const int g = int(255 * (0.5 + 0.5 * std::sin(6 * u + 4 * v))) + grain(rng);
            const int b = int(255 * v) + grain(rng);
            p[0] = (unsigned char)std::clamp(r, 0, 255);
            p[1] = (unsigned char)std::clamp(g, 0, 255);
            p[2] = (unsigned char)std::clamp(b, 0, 255);
            p[3] = 255;
        }
    return px;
}

#endif
