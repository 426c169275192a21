// Opening a 6000 x 4000 photo-like picture, file to RGBA pixels, in every
// format, each beside the tool a user would compare with, run in the same
// process on the same file: libjpeg-turbo's djpeg for JPEG, ImageMagick on one
// thread for PNG, TIFF and BMP. The ratio ours / anchor is printed at the end
// (JPEG aims at 1.3 or less, the others at 0.5 or less). "jpeg-turned" is
// the same photo tagged as taken with the camera on its side (EXIF
// orientation 6), which the reader turns upright; djpeg decodes it as
// stored. The peak memory of one open of each file, in a process of its
// own, is printed too. Run:
//   build/bench/bench_readers
#include "fichier.h"
#include "metadata.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

struct Format {
    const char* key;
    const char* file;
    const char* type;
    const char* anchor; // shell command, %s the file
};

const Format kFormats[] = {
    {"jpeg", "photo.jpg", "JPEG", "djpeg -outfile /dev/null '%s'"},
    {"jpeg-turned", "photo6.jpg", "JPEG", "djpeg -outfile /dev/null '%s'"},
    {"png", "photo.png", "PNG", "convert -limit thread 1 '%s' rgba:/dev/null"},
    {"tiff", "photo.tif", "TIFF", "convert -limit thread 1 '%s' rgba:/dev/null"},
    {"bmp", "photo.bmp", "BMP", "convert -limit thread 1 '%s' rgba:/dev/null"},
};

// Smooth shading, texture and sensor-like noise: what a photograph looks like
// to a compressor.
struct Fixture {
    std::string dir;
    Fixture() {
        char tmpl[] = "/tmp/velmora-bench-readers-XXXXXX";
        dir = mkdtemp(tmpl);
        std::vector<unsigned char> px(size_t(kWidth) * kHeight * 4);
        uint32_t seed = 12345;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const double noise = double((seed >> 24) & 7) - 3.5;
                const double fx = x / double(kWidth), fy = y / double(kHeight);
                const double shade = 110 + 70 * std::sin(fx * 3.1 + fy * 1.7) * std::cos(fy * 2.3);
                const double texture =
                    18 * std::sin(x * 0.045 + std::sin(y * 0.013) * 4) * std::cos(y * 0.031);
                unsigned char* p = &px[(size_t(y) * kWidth + x) * 4];
                const double v[3] = {shade + texture + noise + 20 * fy, shade * 0.9 + texture * 0.8 + noise,
                                     shade * 0.7 + 40 * fx + noise - texture * 0.5};
                for (int c = 0; c < 3; ++c)
                    p[c] = (unsigned char)std::lround(std::fmin(255, std::fmax(0, v[c])));
                p[3] = 255;
            }
        ImageData image{kWidth, kHeight, px.data()};
        savingJPEG(file("photo.jpg").c_str(), &image, 90);
        // A little-endian EXIF block with one entry: orientation 6.
        ImageMetadata turned;
        turned.exif = {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                       0x12, 0x01, 3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0};
        savingJPEG(file("photo6.jpg").c_str(), &image, 90, &turned);
        savingPNG(file("photo.png").c_str(), &image);
        savingTIFF(file("photo.tif").c_str(), &image);
        savingBMP(file("photo.bmp").c_str(), &image);
    }
    ~Fixture() { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string file(const std::string& name) const { return dir + "/" + name; }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void ours(benchmark::State& state, const Format* f) {
    const std::string path = fixture().file(f->file);
    for (auto _ : state) {
        ImageData d{0, 0, nullptr};
        if (!loadImageFile(path.c_str(), f->type, &d))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(d.pixels);
        delete[] d.pixels;
    }
}

void anchor(benchmark::State& state, const Format* f) {
    char cmd[1024];
    snprintf(cmd, sizeof cmd, f->anchor, fixture().file(f->file).c_str());
    const std::string quiet = std::string(cmd) + " >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(quiet.c_str()) != 0)
            state.SkipWithError("anchor failed (djpeg: libjpeg-turbo-progs; convert: imagemagick)");
}

// Peak resident memory in MB of a process forked from this one that opens
// the file once (null: opens nothing, what the process holds already).
double peakMegabytes(const Format* f) {
    const std::string path = f ? fixture().file(f->file) : std::string();
    const pid_t child = fork();
    if (child == 0) {
        ImageData d{0, 0, nullptr};
        const bool ok = !f || loadImageFile(path.c_str(), f->type, &d);
        delete[] d.pixels;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss / 1024.0;
}

// Keeps each run's time per iteration to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred)
                seconds[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    for (const Format& f : kFormats) {
        benchmark::RegisterBenchmark((std::string("ours/") + f.key).c_str(), ours, &f)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(5);
        benchmark::RegisterBenchmark((std::string("anchor/") + f.key).c_str(), anchor, &f)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(5);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Format& f : kFormats) {
        const auto a = reporter.seconds.find(std::string("ours/") + f.key);
        const auto b = reporter.seconds.find(std::string("anchor/") + f.key);
        if (a != reporter.seconds.end() && b != reporter.seconds.end() && b->second > 0)
            printf("ratio %-5s ours / %s = %.2f\n", f.key, f.anchor[0] == 'd' ? "djpeg" : "ImageMagick",
                   a->second / b->second);
    }
    printf("peak memory before opening %.0f MB\n", peakMegabytes(nullptr));
    for (const Format& f : kFormats)
        printf("peak memory %-11s %.0f MB (the picture alone: %.0f MB)\n", f.key, peakMegabytes(&f),
               double(kWidth) * kHeight * 4 / (1 << 20));
    benchmark::Shutdown();
    return 0;
}
