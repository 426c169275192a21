// Saving a 6000 x 4000 photo-like picture as JPEG at quality 90 with the
// editor's writer (optimised Huffman tables), beside libvips writing the same
// picture from a PNG (`vips copy in.png out.jpg[Q=90]`, vips on its own
// threads) in the same run. libvips's command reads the PNG as well, so it
// also writes the JPEG from its own uncompressed format (`vips copy in.v
// out.jpg[Q=90]`), which is its encoding alone. Counters: times in ms, sizes
// in bytes and the ratios ours / vips. Needs libvips-tools. Run:
//   build/bench/bench_jpegsave --benchmark_counters_tabular=true
#include "bench_photo.h"
#include "fichier.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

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

double median(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void saveJpeg(benchmark::State& state) {
    char tmpl[] = "/tmp/velmora-bench-jpegsave-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::vector<unsigned char> px = photoPixels(kWidth, kHeight, 4);
    ImageData image{kWidth, kHeight, px.data()};
    const std::string png = dir + "/photo.png", ours = dir + "/ours.jpg", theirs = dir + "/vips.jpg";
    savingPNG(png.c_str(), &image);
    const std::string native = dir + "/photo.v";
    seconds("vips copy '" + png + "' '" + native + "'");
    std::vector<double> ourTimes, vipsTimes, vipsEncodeTimes;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (savingJPEG(ours.c_str(), &image, 90) != 1)
            state.SkipWithError("save failed");
        ourTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        // The anchor right after, under the same load.
        state.PauseTiming();
        vipsTimes.push_back(seconds("vips copy '" + png + "' '" + theirs + "[Q=90]'"));
        vipsEncodeTimes.push_back(seconds("vips copy '" + native + "' '" + theirs + "[Q=90]'"));
        state.ResumeTiming();
    }
    const double our = median(ourTimes), vips = median(vipsTimes), encode = median(vipsEncodeTimes);
    if (vips <= 0)
        state.SkipWithError("vips failed (libvips-tools)");
    state.counters["ours_ms"] = our * 1e3;
    state.counters["vips_ms"] = vips * 1e3;
    state.counters["vips_encode_ms"] = encode * 1e3;
    state.counters["time_ratio"] = our / vips;
    state.counters["time_ratio_encode"] = our / encode;
    state.counters["bytes"] = fileSize(ours);
    state.counters["vips_bytes"] = fileSize(theirs);
    state.counters["size_ratio"] = fileSize(ours) / fileSize(theirs);
    std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace

BENCHMARK(saveJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
