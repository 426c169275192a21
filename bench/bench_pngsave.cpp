// Saving a photograph as PNG at 2 and 24 megapixels, with ImageMagick
// (`convert -limit thread 1`, default settings) writing the same picture in
// the same run. Counters: our time and file size, ImageMagick's, and the
// ratios (speed: how many times faster we are, over ImageMagick's whole
// command and over its encoding alone, without reading the raw input; size:
// ours / ImageMagick's). Run:
//   build/bench/bench_pngsave --benchmark_counters_tabular=true
// The pictures are an ImageMagick plasma fractal, blurred and with sensor-like
// noise added: smooth colour fields, texture and grain, as in a photograph.
// Making the 24 megapixel one takes a while, so both are kept in
// /tmp/velmora-bench-photos/ between runs.
#include "fichier.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string kCache = "/tmp/velmora-bench-photos";

double fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? double(st.st_size) : 0;
}

double seconds(const std::string& cmd) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The median of `n` timings of a command.
double medianSeconds(const std::string& cmd, int n) {
    std::vector<double> t;
    for (int i = 0; i < n; ++i)
        t.push_back(seconds(cmd));
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

struct Photo {
    int w, h;
    std::string raw; // RGB bytes, ImageMagick's input
    std::vector<unsigned char> rgba;
    ImageData image{0, 0, nullptr};

    Photo(int width, int height) : w(width), h(height) {
        mkdir(kCache.c_str(), 0755);
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        raw = kCache + "/photo-" + size + ".rgb";
        if (fileSize(raw) != double(w) * h * 3) {
            // The fractal is drawn at half size (it is slow) and enlarged
            // before the grain is added.
            const std::string half = std::to_string(w / 2) + "x" + std::to_string(h / 2);
            std::system(("convert -seed 7 -size " + half + " plasma:tomato-steelblue -resize " + size +
                         "! -blur 0x1 -attenuate 0.4 +noise Gaussian "
                         "-depth 8 'rgb:" +
                         raw + "'")
                            .c_str());
        }
        std::vector<unsigned char> rgb(size_t(w) * h * 3);
        FILE* f = fopen(raw.c_str(), "rb");
        if (!f || fread(rgb.data(), 1, rgb.size(), f) != rgb.size()) {
            fprintf(stderr, "cannot make the test picture %s\n", raw.c_str());
            std::exit(1);
        }
        fclose(f);
        rgba.resize(size_t(w) * h * 4);
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            rgba[i * 4] = rgb[i * 3];
            rgba[i * 4 + 1] = rgb[i * 3 + 1];
            rgba[i * 4 + 2] = rgb[i * 3 + 2];
            rgba[i * 4 + 3] = 255;
        }
        image = ImageData{w, h, rgba.data()};
    }
    std::string magickInput() const {
        return "-size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 'rgb:" + raw + "'";
    }
};

void savePng(benchmark::State& state, int w, int h) {
    static Photo* photos[2] = {nullptr, nullptr};
    Photo*& photo = photos[w * h > 4000000];
    if (!photo)
        photo = new Photo(w, h);
    const std::string ours = kCache + "/ours.png", theirs = kCache + "/magick.png";
    std::vector<double> times;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (savingPNG(ours.c_str(), &photo->image) != 1)
            state.SkipWithError("save failed");
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    const double ourTime = times[times.size() / 2];
    // ImageMagick on the same picture, timed between our iterations' end and
    // the report, so that both meet the same load on the machine.
    const int runs = w * h > 4000000 ? 3 : 5;
    const double magick =
        medianSeconds("convert -limit thread 1 " + photo->magickInput() + " '" + theirs + "'", runs);
    const double read = medianSeconds("convert -limit thread 1 " + photo->magickInput() + " null:", runs);
    state.counters["bytes"] = fileSize(ours);
    state.counters["magick_bytes"] = fileSize(theirs);
    state.counters["size_ratio"] = fileSize(ours) / fileSize(theirs);
    state.counters["magick_ms"] = magick * 1e3;
    state.counters["magick_encode_ms"] = (magick - read) * 1e3;
    state.counters["ours_median_ms"] = ourTime * 1e3;
    state.counters["x_faster"] = magick / ourTime;
    state.counters["x_faster_encode"] = (magick - read) / ourTime;
}

} // namespace

BENCHMARK_CAPTURE(savePng, 2MP, 1732, 1155)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(savePng, 24MP, 6000, 4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
