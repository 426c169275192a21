// Undo and redo of one accepted whole-picture adjustment on a 6000 x 4000
// picture (96 MB as RGBA), through the Document as the "Undo" and "Redo"
// commands call it.
//
// Each benchmark times single calls on the wall clock and reports their
// median (median_ms). The anchor is one memcpy of the RGBA picture, timed
// the same way in the same run (memcpy_median_ms); x_memcpy is the median
// divided by the anchor's, since the machine's memory speed sets both.
// Run: build-bench/bench/bench_undo --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "document.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kSamples = 15;

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median seconds of one memcpy of the picture's RGBA bytes, measured once
// per run.
double memcpyMedian() {
    static const double seconds = [] {
        const size_t bytes = rgbaBytes(kWidth, kHeight);
        std::vector<unsigned char> from(bytes, 1), to(bytes, 0);
        std::vector<double> times;
        for (int i = 0; i < kSamples; ++i) {
            const double t0 = now();
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
            times.push_back(now() - t0);
        }
        return median(times);
    }();
    return seconds;
}

// A document holding a photo-like picture with one accepted adjustment of
// the whole picture (nothing selected), made once.
Document& document() {
    static Document* doc = [] {
        Document* d = new Document;
        ImageData picture{kWidth, kHeight, new unsigned char[rgbaBytes(kWidth, kHeight)]};
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                unsigned char* p = picture.pixels + (static_cast<size_t>(y) * kWidth + x) * 4;
                p[0] = static_cast<unsigned char>(x * 255 / kWidth);
                p[1] = static_cast<unsigned char>(y * 255 / kHeight);
                p[2] = static_cast<unsigned char>((x ^ y) & 0xff);
                p[3] = 255;
            }
        if (!d->takePicture(picture)) {
            delete[] picture.pixels;
            return d;
        }
        d->adjust(TeinteSettings{0.4, 0.2});
        d->commit();
        return d;
    }();
    return *doc;
}

// Times `call` once per sample, with `back` run untimed after it to return
// to the starting state.
template <class Call, class Back> void medianAgainstMemcpy(benchmark::State& state, Call call, Back back) {
    Document& doc = document();
    if (doc.historySteps() != 1) {
        state.SkipWithError("the adjustment was not recorded");
        return;
    }
    const double anchor = memcpyMedian();
    std::vector<double> times;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            const double t0 = now();
            const bool done = call(doc);
            times.push_back(now() - t0);
            back(doc);
            if (!done) {
                state.SkipWithError("nothing to step to");
                return;
            }
        }
    }
    const double m = median(times);
    state.counters["median_ms"] = m * 1000;
    state.counters["memcpy_median_ms"] = anchor * 1000;
    state.counters["x_memcpy"] = m / anchor;
}

void BM_UndoWholePicture(benchmark::State& state) {
    medianAgainstMemcpy(
        state, [](Document& d) { return d.undo(); }, [](Document& d) { d.redo(); });
}
BENCHMARK(BM_UndoWholePicture)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RedoWholePicture(benchmark::State& state) {
    // Start one step back, so that each timed redo has a step ahead.
    document().undo();
    medianAgainstMemcpy(
        state, [](Document& d) { return d.redo(); }, [](Document& d) { d.undo(); });
    document().redo();
}
BENCHMARK(BM_RedoWholePicture)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyPicture(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(memcpyMedian());
    state.counters["median_ms"] = memcpyMedian() * 1000;
}
BENCHMARK(BM_MemcpyPicture)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
