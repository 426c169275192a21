// One drag event on a panel slider while a 6000 x 4000 picture, everything
// selected (or a large ellipse, with a hard edge or a 20-pixel soft edge),
// is shown at fit zoom in a 1920 x 1080 view: the event goes
// through the toolkit's dispatch to the real slider, then the window is drawn
// and the X server waits on (XSync), so the figure is what the user waits
// for between two movements of the mouse. Needs an X server (DISPLAY).
//
// BM_PreviewView and BM_ScreenWords are the computing parts alone (no
// display needed): the preview's samples and rule, and the words handed to
// the X server. The anchor is one memcpy of the picture, run in the same
// process just before: each benchmark prints its time as a multiple of it
// ("x_memcpy"). 16 ms is one frame at 60 updates per second.
#include <FL/Fl.H>
#include <FL/x.H>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "couleur.h"
#include "imagecore.h"
#include "bench_photo.h"
#include "maininterface.h"
#include "masque.h"
#include "traitement.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kViewW = 1920, kViewH = 1080;
constexpr size_t kBytes = static_cast<size_t>(kWidth) * kHeight * 4;

std::vector<unsigned char> makePicture() { return gradientPixels(kWidth, kHeight); }

// The main window, shown, with the picture fitted in a 1920 x 1080 view and
// everything selected. Built once: the picture is large.
MainInterface* window() {
    static MainInterface* ui = [] {
        fl_open_display();
        MainInterface* m = new MainInterface(0, nullptr);
        m->mainWindow->resize(0, 0, kViewW + 320, kViewH + 120);
        m->mainWindow->show();
        std::vector<unsigned char> px = makePicture();
        ImageData picture{kWidth, kHeight, px.data()};
        m->setData(&picture);
        m->scrollImage->resize(0, 60, kViewW, kViewH);
        m->scrollImage->autoZoom();
        m->scrollImage->toutSelectionner();
        for (int i = 0; i < 20; ++i)
            Fl::wait(0.01);
        return m;
    }();
    return ui;
}

// Median of a few memcpy runs of the picture, in seconds.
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

void BM_Memcpy(benchmark::State& state) {
    std::vector<unsigned char> from(kBytes, 1), to(kBytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

// Mouse event at (x, y) of a panel, dispatched from the main window.
void send(int event, Fl_Widget* control, int x, bool button) {
    Fl_Window* panel = control->window();
    Fl::e_x = panel->x() + x;
    Fl::e_y = panel->y() + control->y() + control->h() / 2;
    Fl::e_keysym = FL_Button + 1;
    Fl::e_state = button ? FL_BUTTON1 : 0;
    Fl::handle(event, panel->top_window());
}

enum Panel { kBrightness, kBalance, kHue, kColouring, kReplace };

// The selection of the drag events: everything, or (range 1 of the second
// argument) a large ellipse, the shape of a car's body, with a hard edge
// (0) or a 20-pixel soft edge (20, third argument).
void selectForDrag(MainInterface* m, bool body, int soft) {
    m->softEdgeSpinner->value(soft);
    m->softEdgeSpinner->do_callback();
    if (!body) {
        m->scrollImage->toutSelectionner();
        return;
    }
    Document& doc = m->document();
    doc.clearMask();
    doc.beginSelectionEdit();
    maskEllipse(MaskRef{doc.mask(), kWidth, kHeight}, 2400, 900, kWidth / 2, kHeight / 2, 128);
    doc.endSelectionEdit();
}

void BM_DragEvent(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs DISPLAY");
        return;
    }
    const double anchor = memcpySeconds();
    MainInterface* m = window();
    Fl_Button* button = nullptr;
    Fl_Slider* slider = nullptr;
    switch (state.range(0)) {
    case kBrightness:
        button = m->boutonBrillance, slider = m->brillanceSlider1;
        break;
    case kBalance:
        button = m->boutonBalance, slider = m->rougeSlider2;
        break;
    case kHue:
        button = m->boutonTeinte, slider = m->teinteSlider2;
        break;
    case kColouring:
        button = m->boutonColoration, slider = m->teinteSlider1;
        m->saturationSlider1->value(70);
        break;
    default:
        button = m->boutonReplace, slider = m->rangeSlider;
        break;
    }
    button->do_callback();
    if (state.range(0) == kColouring)
        m->saturationSlider1->value(70);
    if (state.range(0) == kReplace) {
        // An orange of the picture to #1E5AFF, as in the Replace color
        // benchmark.
        const unsigned char source[3] = {200, 120, 60}, target[3] = {0x1E, 0x5A, 0xFF};
        setReplaceColor(m, false, source);
        setReplaceColor(m, true, target);
    }
    selectForDrag(m, state.range(1) != 0, static_cast<int>(state.range(2)));
    // The fourth argument runs the one-pixel kernels, as on a processor
    // without AVX2 (and as Replace color did before it had its own).
    useVectorKernels(state.range(3) == 0);
    Fl::flush();
    const int x0 = slider->x() + slider->w() / 4;
    send(FL_PUSH, slider, x0, true);
    Fl::flush();
    int step = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // A new value at every event, back and forth along the slider.
        step = (step + 1) % 40;
        const int x = x0 + (step < 20 ? step : 40 - step) * 4;
        send(FL_DRAG, slider, x, true);
        Fl::flush();
        XSync(fl_display, False);
    }
    const double perEvent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                            static_cast<double>(state.iterations());
    send(FL_RELEASE, slider, x0, false);
    Fl::flush();
    m->document().reset();
    useVectorKernels(true);
    state.counters["memcpy_ms"] = anchor * 1000;
    state.counters["x_memcpy"] = perEvent / anchor;
}

// The preview's share of a drag event, without drawing: the sampling of the
// pictures (once per gesture, range 0) and the rule over the samples (at
// every movement, range 1).
void BM_PreviewView(benchmark::State& state) {
    const double anchor = memcpySeconds();
    static std::vector<unsigned char> px = makePicture();
    static std::vector<unsigned char> work = px;
    std::vector<PixelBW> mask(static_cast<size_t>(kWidth) * kHeight, PixelBW{0, 128});
    const ImageData base{kWidth, kHeight, px.data()}, shown{kWidth, kHeight, work.data()};
    const double zoom = fitZoom(kViewW, kViewH, kWidth, kHeight);
    const int w = kViewW - kScrollbarSize, h = kViewH - kScrollbarSize;
    const ViewGeometry g{w, h, zoom, 0, 0, centringMargin(w, kWidth, zoom), centringMargin(h, kHeight, zoom)};
    std::vector<unsigned char> view(rgbaBytes(w, h));
    const AdjustmentRule rule = AdjustmentRule::teinte({0.3, 0.2});
    PreviewSamples samples;
    samplePreview(base, mask.data(), shown, g, samples);
    const bool sampling = state.range(0) == 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (sampling)
            samplePreview(base, mask.data(), shown, g, samples);
        else
            applyPreview(samples, rule, view.data());
        benchmark::DoNotOptimize(view.data());
        benchmark::DoNotOptimize(samples.pixels.data());
    }
    const double perView = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                           static_cast<double>(state.iterations());
    state.counters["x_memcpy"] = perView / anchor;
}

// The view turned into the words sent to the X server, at every drawing:
// copied (range 0) or with the selection's checkerboard blended in (range 1).
void BM_ScreenWords(benchmark::State& state) {
    const double anchor = memcpySeconds();
    const int w = kViewW - kScrollbarSize, h = kViewH - kScrollbarSize;
    std::vector<unsigned char> view(rgbaBytes(w, h), 90), overlay(static_cast<size_t>(w) * h * 2);
    fillCheckerboard(overlay.data(), w, h);
    for (size_t i = 1; i < overlay.size(); i += 2)
        overlay[i] = 128;
    std::vector<uint32_t> words(static_cast<size_t>(w) * h);
    const bool blended = state.range(0) == 1;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (blended)
            blendOverlayWords(view.data(), overlay.data(), words.data(), w, 0, 0, w, h);
        else
            copyViewWords(view.data(), words.data(), w, 0, 0, w, h);
        benchmark::DoNotOptimize(words.data());
    }
    const double perView = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                           static_cast<double>(state.iterations());
    state.counters["x_memcpy"] = perView / anchor;
}

} // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewView)->ArgName("apply")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScreenWords)->ArgName("overlay")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DragEvent)
    ->ArgNames({"panel", "body", "soft", "scalar"})
    ->Args({kBrightness, 0, 0, 0})
    ->Args({kBalance, 0, 0, 0})
    ->Args({kHue, 0, 0, 0})
    ->Args({kColouring, 0, 0, 0})
    ->Args({kReplace, 0, 0, 0})
    ->Args({kReplace, 0, 0, 1})
    ->Args({kHue, 1, 0, 0})
    ->Args({kHue, 1, 20, 0})
    ->Args({kReplace, 1, 20, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

BENCHMARK_MAIN();
