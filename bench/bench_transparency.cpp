// What transparency costs an opaque picture, and a transparent one:
//   - "copy_finding": the copy of a 24 MP (6000 x 4000) picture that
//     opening, pasting and the geometry commands make anyway, which learns
//     on the way whether it has transparency (compare with the anchor: the
//     plain copy they made before);
//   - "scan": the one look at the picture's alpha that the PNG and TIFF
//     writers make before writing;
//   - "checkerboard": laying a fully transparent 1920 x 1080 view over the
//     canvas's checkerboard, which only a picture with transparency pays at
//     each redraw of the view;
//   - "zoomed_view": rebuilding that view from the 24 MP picture, which
//     every picture pays (the work the checkerboard adds to);
// beside the anchor, a memcpy of the 24 MP picture. Ratios to the anchor are
// printed at the end. Run: build/bench/bench_transparency
#include "bench_photo.h"
#include "imagecore.h"
#include "pixelbuffer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kViewW = 1920, kViewH = 1080;

const std::vector<unsigned char>& picture() {
    static const std::vector<unsigned char> px = photoPixels(kWidth, kHeight, 4);
    return px;
}

ViewGeometry fitted() {
    return ViewGeometry{kViewW, kViewH, 0.27, 0, 0, 150, 0};
}

void scan(benchmark::State& state) {
    const std::vector<unsigned char>& px = picture();
    for (auto _ : state)
        benchmark::DoNotOptimize(hasTransparency(px.data(), size_t(kWidth) * kHeight));
}

void copyFinding(benchmark::State& state) {
    const std::vector<unsigned char>& px = picture();
    std::vector<unsigned char> copy(px.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            copyPixelsFindingTransparency(px.data(), copy.data(), size_t(kWidth) * kHeight));
        benchmark::ClobberMemory();
    }
}

void checkerboard(benchmark::State& state) {
    std::vector<unsigned char> clear(size_t(kViewW) * kViewH * 4, 0), view(clear.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(view.data(), clear.data(), clear.size());
        state.ResumeTiming();
        composeOverCheckerboard(view.data(), fitted());
        benchmark::ClobberMemory();
    }
}

void zoomedView(benchmark::State& state) {
    std::vector<unsigned char> px = picture(), view(size_t(kViewW) * kViewH * 4);
    const ImageData image{kWidth, kHeight, px.data()};
    for (auto _ : state) {
        renderZoomedView(image, fitted(), view.data());
        benchmark::ClobberMemory();
    }
}

void anchorMemcpy(benchmark::State& state) {
    const std::vector<unsigned char>& px = picture();
    std::vector<unsigned char> copy(px.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), px.data(), px.size());
        benchmark::ClobberMemory();
    }
}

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
    const auto add = [](const char* name, void (*fn)(benchmark::State&)) {
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
    };
    add("copy_finding", copyFinding);
    add("scan", scan);
    add("checkerboard", checkerboard);
    add("zoomed_view", zoomedView);
    add("anchor_memcpy", anchorMemcpy);
    benchmark::Initialize(&argc, argv);
    picture(); // made before the clock starts
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto anchor = reporter.seconds.find("anchor_memcpy");
    for (const char* who : {"copy_finding", "scan", "checkerboard", "zoomed_view"}) {
        const auto a = reporter.seconds.find(who);
        if (a != reporter.seconds.end() && anchor != reporter.seconds.end() && anchor->second > 0)
            printf("ratio %-12s / anchor_memcpy = %.3f\n", who, a->second / anchor->second);
    }
    benchmark::Shutdown();
    return 0;
}
