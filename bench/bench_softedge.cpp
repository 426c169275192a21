// Soft edges on a 6000 x 4000 picture with a large rounded selection (an
// ellipse over a third of the picture, the shape of a car's body seen from
// the side), a hard edge (soft 0) beside a 20-pixel soft edge:
//   - BM_Adjust: one movement of the Hue/Saturation control, the document
//     recomputing the working image on its target (what every movement of a
//     control costs);
//   - BM_AdjustAfterSelecting: the same movement just after the selection
//     changed, so the target takes the selection's weights again first;
//   - BM_Weights: the selection's weights alone.
// The anchor is one memcpy of the picture in the same process; each figure
// is also printed as a multiple of it ("x_memcpy").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "bench_photo.h"
#include "document.h"
#include "feather.h"
#include "masque.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr size_t kBytes = static_cast<size_t>(kWidth) * kHeight * 4;

double memcpySeconds() {
    static const double seconds = [] {
        std::vector<unsigned char> from(kBytes, 1), to(kBytes, 2);
        std::vector<double> runs;
        for (int i = 0; i < 7; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            std::memcpy(to.data(), from.data(), kBytes);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
            runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        std::sort(runs.begin(), runs.end());
        return runs[runs.size() / 2];
    }();
    return seconds;
}

void selectBody(PixelBW* mask) {
    maskEllipse(MaskRef{mask, kWidth, kHeight}, 2400, 900, kWidth / 2, kHeight / 2, 128);
}

// A document holding the picture with the body selected at `soft`.
Document& document(int soft) {
    static Document* doc = [] {
        Document* d = new Document;
        std::vector<unsigned char> px = gradientPixels(kWidth, kHeight);
        ImageData picture{kWidth, kHeight, new unsigned char[kBytes]};
        std::memcpy(picture.pixels, px.data(), kBytes);
        d->takePicture(picture);
        d->beginSelectionEdit();
        selectBody(d->mask());
        d->endSelectionEdit();
        return d;
    }();
    doc->reset();
    doc->setSoftEdge(soft);
    return *doc;
}

void report(benchmark::State& state, std::chrono::steady_clock::time_point t0) {
    const double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                        static_cast<double>(state.iterations());
    state.counters["x_memcpy"] = each / memcpySeconds();
    state.counters["memcpy_ms"] = memcpySeconds() * 1000;
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<unsigned char> from(kBytes, 1), to(kBytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void BM_Adjust(benchmark::State& state) {
    memcpySeconds();
    Document& doc = document(static_cast<int>(state.range(0)));
    doc.adjust(TeinteSettings{0.3, 0.2});
    bool flip = false;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        flip = !flip;
        doc.adjust(TeinteSettings{flip ? 0.31 : 0.3, 0.2});
        benchmark::ClobberMemory();
    }
    report(state, t0);
}

void BM_AdjustAfterSelecting(benchmark::State& state) {
    memcpySeconds();
    Document& doc = document(static_cast<int>(state.range(0)));
    doc.adjust(TeinteSettings{0.3, 0.2});
    bool flip = false;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // One pixel in the corner added and taken away again: the selection
        // changed, the target grows by its weights.
        flip = !flip;
        doc.beginSelectionEdit();
        doc.mask()[0].alpha = flip ? 128 : 0;
        doc.endSelectionEdit();
        doc.adjust(TeinteSettings{flip ? 0.31 : 0.3, 0.2});
        benchmark::ClobberMemory();
    }
    report(state, t0);
}

void BM_Weights(benchmark::State& state) {
    memcpySeconds();
    std::vector<PixelBW> mask(static_cast<size_t>(kWidth) * kHeight, PixelBW{0, 0}), out(mask.size());
    selectBody(mask.data());
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        featherWeights(mask.data(), kWidth, kHeight, static_cast<int>(state.range(0)), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    report(state, t0);
}

} // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Adjust)->ArgName("soft")->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdjustAfterSelecting)->ArgName("soft")->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Weights)->ArgName("soft")->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
