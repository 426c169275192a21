// One call of each colour adjustment on a 6000 x 4000 picture, through the
// real main window (sliders read, kernel, rebuild of a 1920 x 1080 view),
// beside a plain memcpy of the same picture, with everything selected and
// with a tenth of the picture selected.
//
// Compare each adjustment's time with BM_Memcpy of the same run: the figures
// that matter are the ratios, since the machine's memory speed sets both.
#include <FL/Fl.H>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench_photo.h"
#include "maininterface.h"
#include "traitement.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr size_t kBytes = static_cast<size_t>(kWidth) * kHeight * 4;

std::vector<unsigned char> makePicture() { return gradientPixels(kWidth, kHeight); }

// Every panel's controls away from 0. The controls show the document's
// values, and showing another panel brings them back to rest, so each
// benchmark sets them again before its panel runs.
void setControls(MainInterface* m) {
        m->brillanceSlider1->value(0.2);
        m->brillanceSlider2->value(-0.1);
        m->brillanceSlider3->value(0.3);
        m->rougeSlider1->value(0.1);
        m->vertSlider1->value(-0.2);
        m->bleuSlider1->value(0.05);
        m->rougeSlider2->value(0.3);
        m->vertSlider2->value(0.0);
        m->bleuSlider2->value(-0.4);
        m->teinteSlider2->value(0.3);
        m->saturationSlider2->value(0.2);
        m->teinteSlider1->value(200);
        m->saturationSlider1->value(60);
}

// The main window with the picture installed and a 1920 x 1080 view. Built
// once: the picture is large.
MainInterface* window() {
    static MainInterface* ui = [] {
        MainInterface* m = new MainInterface(0, nullptr);
        std::vector<unsigned char> px = makePicture();
        ImageData picture{kWidth, kHeight, px.data()};
        m->setData(&picture);
        m->scrollImage->resize(0, 60, 1920, 1080);
        return m;
    }();
    return ui;
}

// Everything, or a centred rectangle holding a tenth of the pixels.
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
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

template <void (*Adjust)(MainInterface*)> void BM_Adjust(benchmark::State& state) {
    MainInterface* m = window();
    select(m, static_cast<int>(state.range(0)));
    // The first run shows the panel (accepting the previous one's change).
    setControls(m);
    Adjust(m);
    for (auto _ : state) {
        Adjust(m);
        benchmark::ClobberMemory();
    }
}

void BM_UpdateImage(benchmark::State& state) {
    MainInterface* m = window();
    for (auto _ : state) {
        m->scrollImage->updateImage();
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Adjust, luminanceChange)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Adjust, colorationChange)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Adjust, balanceChange)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Adjust, teinteChange)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
