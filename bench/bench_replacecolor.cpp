// Replace color beside the other panels, on the same 6000 x 4000
// photograph-like picture: one adjustment through the real main window (the
// range control moved, the document recomputing the working image), with
// everything selected and with a tenth selected; and the live preview's
// rule alone on a 1920 x 1080 view, for the recolour and for its mask.
// The anchors are run in the same process: a memcpy of the picture and the
// Hue/Saturation and Coloring panels through the same window.
#include <FL/Fl.H>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "callback.h"
#include "couleur.h"
#include "imagecore.h"
#include "bench_photo.h"
#include "maininterface.h"
#include "traitement.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kViewW = 1920, kViewH = 1080;
constexpr size_t kBytes = static_cast<size_t>(kWidth) * kHeight * 4;

std::vector<unsigned char> makePicture() { return gradientPixels(kWidth, kHeight); }

// Source: an orange of the picture; target #1E5AFF; about a quarter of the
// picture falls within the range of 40.
const unsigned char kSource[3] = {200, 120, 60};
const unsigned char kTarget[3] = {0x1E, 0x5A, 0xFF};

MainInterface* window() {
    static MainInterface* ui = [] {
        MainInterface* m = new MainInterface(0, nullptr);
        std::vector<unsigned char> px = makePicture();
        ImageData picture{kWidth, kHeight, px.data()};
        m->setData(&picture);
        m->scrollImage->resize(0, 60, kViewW, kViewH);
        m->teinteSlider2->value(0.3);
        m->saturationSlider2->value(0.2);
        m->teinteSlider1->value(200);
        m->saturationSlider1->value(60);
        return m;
    }();
    return ui;
}

void select(MainInterface* m, int percent) {
    if (percent == 100) {
        m->scrollImage->toutSelectionner();
        return;
    }
    const double side = std::sqrt(percent / 100.0);
    const int w = static_cast<int>(kWidth * side), h = static_cast<int>(kHeight * side);
    const int x0 = (kWidth - w) / 2, y0 = (kHeight - h) / 2;
    std::vector<PixelBW> mask(static_cast<size_t>(kWidth) * kHeight, PixelBW{0, 0});
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            mask[static_cast<size_t>(y) * kWidth + x].alpha = 128;
    m->scrollImage->canvas->setSelection(mask.data());
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<unsigned char> from(kBytes, 1), to(kBytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

template <void (*Adjust)(MainInterface*)> void BM_Adjust(benchmark::State& state) {
    MainInterface* m = window();
    select(m, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Adjust(m);
        benchmark::ClobberMemory();
    }
}

// The range control moved (41, 40, 41, ...): the document recomputes the
// working image from the base on the selection.
void BM_ReplaceColor(benchmark::State& state) {
    MainInterface* m = window();
    select(m, static_cast<int>(state.range(0)));
    voirReplaceWindow(m);
    setReplaceColor(m, false, kSource);
    setReplaceColor(m, true, kTarget);
    int range = 40;
    for (auto _ : state) {
        range = range == 40 ? 41 : 40;
        m->rangeSlider->value(range);
        moveControl(m, m->rangeSlider);
        benchmark::ClobberMemory();
    }
}

// The preview's rule on the samples of a fitted 1920 x 1080 view, built
// anew each time as every drag event of a control builds it.
void BM_PreviewRule(benchmark::State& state) {
    static std::vector<unsigned char> px = makePicture();
    std::vector<PixelBW> mask(static_cast<size_t>(kWidth) * kHeight, PixelBW{0, 128});
    const ImageData base{kWidth, kHeight, px.data()};
    const double zoom = fitZoom(kViewW, kViewH, kWidth, kHeight);
    const ViewGeometry g{kViewW,
                         kViewH,
                         zoom,
                         0,
                         0,
                         centringMargin(kViewW, kWidth, zoom),
                         centringMargin(kViewH, kHeight, zoom)};
    std::vector<unsigned char> view(rgbaBytes(kViewW, kViewH));
    const ReplaceColorSettings s{{200, 120, 60}, {0x1E, 0x5A, 0xFF}, 40};
    const int which = static_cast<int>(state.range(0));
    const char* names[] = {"hue/saturation", "replace color", "replace color mask"};
    state.SetLabel(names[which]);
    PreviewSamples samples;
    samplePreview(base, mask.data(), base, g, samples);
    for (auto _ : state) {
        const AdjustmentRule rule = which == 0   ? AdjustmentRule::teinte({0.3, 0.2})
                                    : which == 1 ? AdjustmentRule::replaceColor(s)
                                                 : AdjustmentRule::replaceColorMask(s);
        applyPreview(samples, rule, view.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Adjust, teinteChange)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Adjust, colorationChange)
    ->Arg(100)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReplaceColor)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewRule)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
