// The canvas's hot paths: recomputing the zoomed view of a 24-megapixel
// photo for a 1920 x 1080 canvas, and one full redraw of that canvas with
// the overlay visible in a real window (needs an X server).
#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>

#include <cstdlib>
#include <random>
#include <vector>

#include "imagecore.h"
#include "scrollimage.h"

namespace {

constexpr int kImgW = 6000, kImgH = 4000, kViewW = 1920, kViewH = 1080;

std::vector<unsigned char>& photo() {
    static std::vector<unsigned char> px = [] {
        std::vector<unsigned char> v(rgbaBytes(kImgW, kImgH));
        std::mt19937 rng(1);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<unsigned char>(rng());
        return v;
    }();
    return px;
}

void BM_ZoomedView(benchmark::State& state) {
    const double zoom = state.range(0) / 100.0;
    ImageData img{kImgW, kImgH, photo().data()};
    std::vector<unsigned char> view(rgbaBytes(kViewW, kViewH));
    ViewGeometry g{kViewW, kViewH, zoom, 100, 100, centringMargin(kViewW, kImgW, zoom),
                   centringMargin(kViewH, kImgH, zoom)};
    for (auto _ : state) {
        renderZoomedView(img, g, view.data());
        benchmark::DoNotOptimize(view.data());
    }
}
BENCHMARK(BM_ZoomedView)->Arg(6)->Arg(25)->Arg(32)->Arg(100)->Arg(300)->Arg(800)->Unit(benchmark::kMillisecond);

void BM_OverlayRebuild(benchmark::State& state) {
    std::vector<PixelBW> mask(static_cast<size_t>(kImgW) * kImgH, PixelBW{0, 128});
    std::vector<unsigned char> overlay(static_cast<size_t>(kViewW) * kViewH * 2);
    ViewGeometry g{kViewW, kViewH, 0.32, 0, 0, 0, 0};
    for (auto _ : state) {
        renderOverlayAlpha(mask.data(), kImgW, kImgH, g, overlay.data(), 0, 0, kViewW, kViewH);
        benchmark::DoNotOptimize(overlay.data());
    }
}
BENCHMARK(BM_OverlayRebuild)->Unit(benchmark::kMillisecond);

// Forces a full redraw of the canvas in a shown window and waits for the X
// server to have drawn it (XSync), so the figure includes the transfer.
void BM_FullRedrawWithOverlay(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs DISPLAY");
        return;
    }
    fl_open_display();
    Fl_Double_Window win(kViewW, kViewH);
    ImageWidget* canvas = new ImageWidget(0, 0, kViewW, kViewH);
    win.end();
    ImageData img{kImgW, kImgH, photo().data()};
    canvas->setData(img);
    canvas->setZoom(0.32);
    canvas->resize(0, 0, kViewW, kViewH);
    canvas->toutSelectionner();
    canvas->setSelectionVisible(true);
    win.show();
    for (int i = 0; i < 20; ++i)
        Fl::wait(0.01);
    for (auto _ : state) {
        canvas->redraw();
        Fl::flush();
        XSync(fl_display, False);
    }
}
BENCHMARK(BM_FullRedrawWithOverlay)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
