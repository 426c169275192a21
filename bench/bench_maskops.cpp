// Growing and shrinking the selection of a 6000 x 4000 picture by 50
// pixels, the mask operation alone and as the document's command (which
// also records the history step). The mask holds a large ellipse with a
// scatter of small holes and specks, so both borders are long.
//
// The anchor is BM_MemcpyPicture, one memcpy of the 96 MB RGBA picture in
// the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "document.h"
#include "maskops.h"

namespace {

constexpr int kW = 6000, kH = 4000;

std::vector<PixelBW> sampleMask() {
    std::vector<PixelBW> mask(static_cast<size_t>(kW) * kH, PixelBW{0, 0});
    MaskRef m{mask.data(), kW, kH};
    maskEllipse(m, 2400, 1500, 3000, 2000, 128);
    std::mt19937 rng(5);
    for (int i = 0; i < 4000; ++i) {
        const int x = static_cast<int>(rng() % kW), y = static_cast<int>(rng() % kH);
        maskEllipse(m, 6, 6, x, y, (i & 1) ? 128 : 0);
    }
    return mask;
}

void BM_MemcpyPicture(benchmark::State& state) {
    std::vector<unsigned char> from(static_cast<size_t>(kW) * kH * 4, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
}

void BM_MaskGrow50(benchmark::State& state) {
    const std::vector<PixelBW> start = sampleMask();
    std::vector<PixelBW> mask(start.size());
    for (auto _ : state) {
        state.PauseTiming();
        mask = start;
        state.ResumeTiming();
        growMask(MaskRef{mask.data(), kW, kH}, 50, 128);
        benchmark::DoNotOptimize(mask.data());
    }
}

void BM_MaskShrink50(benchmark::State& state) {
    const std::vector<PixelBW> start = sampleMask();
    std::vector<PixelBW> mask(start.size());
    for (auto _ : state) {
        state.PauseTiming();
        mask = start;
        state.ResumeTiming();
        shrinkMask(MaskRef{mask.data(), kW, kH}, 50);
        benchmark::DoNotOptimize(mask.data());
    }
}

// The command as the menu runs it: one selection edit of the document,
// with its history step.
void documentCommand(benchmark::State& state, bool grow) {
    Document doc;
    ImageData picture{kW, kH, new unsigned char[static_cast<size_t>(kW) * kH * 4]()};
    doc.takePicture(picture);
    const std::vector<PixelBW> start = sampleMask();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(doc.mask(), start.data(), start.size() * sizeof(PixelBW));
        doc.setHistoryLimit(Document::defaultHistoryLimit());
        state.ResumeTiming();
        if (grow)
            doc.growSelection(50, 128);
        else
            doc.shrinkSelection(50);
        state.PauseTiming();
        doc.setHistoryLimit(0); // drops the step before the next round
        state.ResumeTiming();
    }
}

void BM_DocumentGrow50(benchmark::State& state) { documentCommand(state, true); }
void BM_DocumentShrink50(benchmark::State& state) { documentCommand(state, false); }

} // namespace

BENCHMARK(BM_MemcpyPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MaskGrow50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MaskShrink50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DocumentGrow50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DocumentShrink50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
