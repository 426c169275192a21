// Loading and saving a 6000 x 4000 photo-like picture in every format, side by
// side with ImageMagick converting the same files on one thread, and the BMP
// writer against one memcpy of the picture. Run:
//   build/bench/bench_fichier --benchmark_counters_tabular=true
// File sizes are reported as counters (bytes) next to the times.
#include "fichier.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// Smooth shading, some mid-frequency texture and sensor-like noise: what a
// photograph looks like to a compressor.
std::vector<unsigned char> photoLike() {
    std::vector<unsigned char> px(size_t(kWidth) * kHeight * 4);
    // Unsigned 32-bit arithmetic wraps modulo 2^32, so the sequence is the same on every platform.
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The first term is -3.5..3.5 and the second -1.5..1.5, giving noise within -5..5.
            const double noise = double((seed >> 24) & 7) - 3.5 + double((seed >> 16) & 3) - 1.5;
            // fx and fy run from 0 to 1 across the picture, so the shading spans the whole frame.
            const double fx = x / double(kWidth), fy = y / double(kHeight);
            const double shade = 110 + 70 * std::sin(fx * 3.1 + fy * 1.7) * std::cos(fy * 2.3);
            // ±18 of ripple about 140 pixels long across, bent by the slow sine in y so that rows
            // are not repeated.
            const double texture = 18 * std::sin(x * 0.045 + std::sin(y * 0.013) * 4) * std::cos(y * 0.031);
            unsigned char* p = &px[(size_t(y) * kWidth + x) * 4];
            // Red grows toward the bottom (20 * fy) and blue toward the right (40 * fx), so the
            // channels are not copies of each other.
            const double v[3] = {shade + texture + noise + 20 * fy, shade * 0.9 + texture * 0.8 + noise,
                                 shade * 0.7 + 40 * fx + noise - texture * 0.5};
            for (int c = 0; c < 3; ++c)
                p[c] = (unsigned char)std::lround(std::fmin(255, std::fmax(0, v[c])));
            p[3] = 255;
        }
    }
    return px;
}

// Makes a private temporary directory and writes the picture there once in every format, so the
// load and ImageMagick benchmarks read the same files.
struct Fixture {
    std::string dir;
    std::vector<unsigned char> px;
    ImageData image{kWidth, kHeight, nullptr};
    Fixture() {
        char tmpl[] = "/tmp/velmora-bench-XXXXXX";
        // mkdtemp fills in the XXXXXX of tmpl in place; dir keeps a copy of the result.
        dir = mkdtemp(tmpl);
        px = photoLike();
        image.pixels = px.data();
        savingBMP(file("photo.bmp").c_str(), &image);
        savingTIFF(file("photo.tif").c_str(), &image);
        savingPNG(file("photo.png").c_str(), &image);
        // The JPEG input is written at quality 90; the save benchmark writes at 100.
        savingJPEG(file("photo.jpg").c_str(), &image, 90);
        // Raw RGB for ImageMagick's encoders, so that their input costs little.
        std::vector<unsigned char> rgb(size_t(kWidth) * kHeight * 3);
        // Drops alpha by copying three of every four bytes: 24 million pixels become 72 MB.
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
            memcpy(&rgb[i * 3], &px[i * 4], 3);
        FILE* f = fopen(file("photo.rgb").c_str(), "wb");
        fwrite(rgb.data(), 1, rgb.size(), f);
        fclose(f);
    }
    // Removes the directory with everything written into it, including the out- and magick. files;
    // this runs at exit, since the fixture is a static.
    ~Fixture() { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string file(const std::string& name) const { return dir + "/" + name; }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double fileSize(const std::string& path) {
    struct stat st;
    // 0 when the file does not exist.
    return stat(path.c_str(), &st) == 0 ? double(st.st_size) : 0;
}

void load(benchmark::State& state, const char* name, const char* type) {
    const std::string path = fixture().file(name);
    for (auto _ : state) {
        ImageData d{0, 0, nullptr};
        // The caller owns the decoded pixels; delete[] also runs after a failed load, when
        // d.pixels may still be null.
        if (!loadImageFile(path.c_str(), type, &d))
            state.SkipWithError("load failed");
        delete[] d.pixels;
    }
    state.counters["bytes"] = fileSize(path);
}

void save(benchmark::State& state, const char* name) {
    Fixture& fx = fixture();
    const std::string path = fx.file(std::string("out-") + name);
    for (auto _ : state) {
        int r = 0;
        // The writer is chosen by the name, which is also the output file's extension; an unknown
        // name leaves r at 0, so the round is reported as failed.
        if (!strcmp(name, "bmp"))
            r = savingBMP(path.c_str(), &fx.image);
        if (!strcmp(name, "tif"))
            r = savingTIFF(path.c_str(), &fx.image);
        if (!strcmp(name, "png"))
            r = savingPNG(path.c_str(), &fx.image);
        if (!strcmp(name, "jpg"))
            r = savingJPEG(path.c_str(), &fx.image, 100);
        if (r != 1)
            state.SkipWithError("save failed");
    }
    state.counters["bytes"] = fileSize(path);
}

void magick(benchmark::State& state, const std::string& args, const std::string& output) {
    // A single thread, so the comparison is with one core, as this program's writers use. Output
    // is discarded, and a nonzero status from std::system marks the round as failed.
    const std::string cmd = "convert -limit thread 1 " + args + " >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("convert failed");
    if (!output.empty())
        state.counters["bytes"] = fileSize(output);
}

void magickDecode(benchmark::State& state, const char* name) {
    // The null: output discards the decoded picture, so the time is decoding plus starting
    // convert.
    magick(state, "'" + fixture().file(name) + "' null:", "");
}

// What ImageMagick spends reading the raw input of magickEncode.
void magickReadRaw(benchmark::State& state) {
    // The raw file has no header, so its size and depth are given on the command line, exactly as
    // magickEncode reads it.
    magick(state, "-size 6000x4000 -depth 8 'rgb:" + fixture().file("photo.rgb") + "' null:", "");
}

void magickEncode(benchmark::State& state, const char* ext) {
    Fixture& fx = fixture();
    const std::string out = fx.file(std::string("magick.") + ext);
    // out appears in the command and again for the size counter.
    magick(state, "-size 6000x4000 -depth 8 'rgb:" + fx.file("photo.rgb") + "' '" + out + "'", out);
}

void BM_Memcpy(benchmark::State& state) {
    Fixture& fx = fixture();
    std::vector<unsigned char> copy(fx.px.size());
    for (auto _ : state) {
        memcpy(copy.data(), fx.px.data(), fx.px.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

// VELMORA_BENCH(load, png, "photo.png", "PNG") registers "load/png", which calls load(state,
// "photo.png", "PNG") in milliseconds of real time; further settings can be chained after it.
#define VELMORA_BENCH(name, ...)                                                                             \
    BENCHMARK_CAPTURE(name, __VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
// Each loader is followed by ImageMagick decoding the same file, so the two appear side by side.
VELMORA_BENCH(load, png, "photo.png", "PNG")->Iterations(3);
VELMORA_BENCH(magickDecode, png, "photo.png")->Iterations(3);
VELMORA_BENCH(load, jpeg, "photo.jpg", "JPEG")->Iterations(3);
VELMORA_BENCH(magickDecode, jpeg, "photo.jpg")->Iterations(3);
VELMORA_BENCH(load, bmp, "photo.bmp", "BMP")->Iterations(3);
VELMORA_BENCH(magickDecode, bmp, "photo.bmp")->Iterations(3);
VELMORA_BENCH(load, tiff, "photo.tif", "TIFF")->Iterations(3);
VELMORA_BENCH(magickDecode, tiff, "photo.tif")->Iterations(3);
BENCHMARK(magickReadRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
VELMORA_BENCH(save, bmp, "bmp")->Iterations(3);
VELMORA_BENCH(magickEncode, bmp, "bmp")->Iterations(3);
VELMORA_BENCH(save, tiff, "tif")->Iterations(3);
VELMORA_BENCH(magickEncode, tiff, "tif")->Iterations(3);
// The suffix records the quality: this program writes at 100, while convert uses its own default.
VELMORA_BENCH(save, jpeg_q100, "jpg")->Iterations(3);
VELMORA_BENCH(magickEncode, jpeg_default, "jpg")->Iterations(3);
VELMORA_BENCH(save, png, "png")->Iterations(2);
VELMORA_BENCH(magickEncode, png_default, "png")->Iterations(1);

BENCHMARK_MAIN();
