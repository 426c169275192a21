// Selection speed on a 6000 x 4000 picture shown in a 1920 x 1080 canvas:
// one brush drag event, one freehand drag event, a flood fill of the whole
// picture from a corner, a freehand outline around the whole picture and
// select-by-colour. The drag benchmarks drive the real canvas and need an X
// server (DISPLAY); the others run on plain data.
//
// The anchor is BM_MemcpyPicture, one memcpy of the RGBA picture: the
// plain-data benchmarks also print x_memcpy, their time per call divided by
// the memcpy's time measured in the same run, since the machine's memory
// speed sets both; both are processor times of the benchmark's thread.
#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "masque.h"
#include "scrollimage.h"

// Heap bytes in use and their peak, counted by the program's own operator
// new and delete below, so that a benchmark can tell how much memory one
// call held at once.
std::atomic<size_t> heapNow{0}, heapPeak{0};

void* operator new(size_t size) {
    // The size is kept in front of the block for operator delete.
    void* block = std::malloc(size + 16);
    if (!block)
        throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
    const size_t now = heapNow += size;
    size_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + 16;
}

void operator delete(void* p) noexcept {
    if (!p)
        return;
    void* block = static_cast<char*>(p) - 16;
    heapNow -= *static_cast<size_t*>(block);
    std::free(block);
}

void operator delete(void* p, size_t) noexcept {
    operator delete(p);
}

namespace {

constexpr int kImgW = 6000, kImgH = 4000;
constexpr int kViewW = 1920, kViewH = 1080;

struct Scene {
    Fl_Window* win = nullptr;
    ImageWidget* canvas = nullptr;
};

// One shown window with the canvas and the big picture, made once.
Scene* scene() {
    static Scene s;
    static bool tried = false;
    if (tried)
        return s.canvas ? &s : nullptr;
    tried = true;
    if (!std::getenv("DISPLAY"))
        return nullptr;
    s.win = new Fl_Window(0, 0, kViewW, kViewH);
    s.canvas = new ImageWidget(0, 0, kViewW, kViewH);
    s.win->end();
    s.win->show();
    for (int i = 0; i < 20; ++i)
        Fl::wait(0.01);
    std::vector<unsigned char> px(static_cast<size_t>(kImgW) * kImgH * 4);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<unsigned char>(i * 7);
    ImageData d{kImgW, kImgH, px.data()};
    s.canvas->setData(&d);
    s.canvas->resize(0, 0, kViewW, kViewH);
    return &s;
}

void send(ImageWidget* c, int event, int x, int y) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_clicks = 0;
    c->handle(event);
}

// A 150 x 150 brush, shrunk to 64 x 64 at zoom 1.
void giveBigBrush(ImageWidget* c) {
    std::vector<unsigned char> px(150 * 150 * 4, 255);
    ImageData b{150, 150, px.data()};
    c->setCurseur(&b);
}

// The whole drag event as the toolkit delivers it: stamp, partial overlay,
// the two damaged areas drawn and flushed to the server.
void BM_BrushDragEvent(benchmark::State& state) {
    Scene* s = scene();
    if (!s) {
        state.SkipWithError("needs DISPLAY");
        return;
    }
    ImageWidget* c = s->canvas;
    c->clearSelection();
    giveBigBrush(c);
    c->setSelectionMode(SELECT_BRUSH);
    send(c, FL_ENTER, 100, 100);
    send(c, FL_PUSH, 100, 100);
    Fl::flush();
    int x = 100, dx = 7;
    for (auto _ : state) {
        x += dx;
        if (x > kViewW - 200 || x < 100)
            dx = -dx;
        send(c, FL_DRAG, x, 300 + (x & 255));
    }
    XSync(fl_display, False);
    send(c, FL_RELEASE, x, 300);
    send(c, FL_LEAVE, 0, 0);
    Fl::flush();
}
BENCHMARK(BM_BrushDragEvent)->Unit(benchmark::kMicrosecond);

// The computation alone of a brush drag event: stamp and partial overlay.
void BM_BrushDragCompute(benchmark::State& state) {
    Scene* s = scene();
    if (!s) {
        state.SkipWithError("needs DISPLAY");
        return;
    }
    ImageWidget* c = s->canvas;
    giveBigBrush(c);
    int x = 100;
    for (auto _ : state) {
        x = x > kViewW - 200 ? 100 : x + 7;
        c->allumePixel(0, 0, 0); // keep the mask live for the optimiser
        c->dessinerSelection();
        c->updateZoomSelection(x, 300, c->getCursorWidth(), c->getCursorHeight());
    }
}
BENCHMARK(BM_BrushDragCompute)->Unit(benchmark::kMicrosecond);

// A freehand drag event: segment, whole-overlay rebuild, flush and redraw
// (the flush draws the whole canvas scheduled by the previous event).
void BM_FreehandDragEvent(benchmark::State& state) {
    Scene* s = scene();
    if (!s) {
        state.SkipWithError("needs DISPLAY");
        return;
    }
    ImageWidget* c = s->canvas;
    c->clearSelection();
    c->setSelectionMode(SELECT_FREEHAND);
    send(c, FL_ENTER, 100, 100);
    send(c, FL_PUSH, 100, 100);
    int x = 100, dx = 5;
    for (auto _ : state) {
        x += dx;
        if (x > kViewW - 100 || x < 100)
            dx = -dx;
        send(c, FL_DRAG, x, 200 + (x & 511));
    }
    XSync(fl_display, False);
    // Leave without releasing, so no fill runs into the numbers.
    c->setSelectionMode(SELECT_PIXEL);
    send(c, FL_RELEASE, x, 200);
    send(c, FL_LEAVE, 0, 0);
    c->clearSelection();
    Fl::flush();
}
BENCHMARK(BM_FreehandDragEvent)->Unit(benchmark::kMillisecond);

// The computation alone of a freehand drag event: segment and the whole
// overlay rebuilt.
void BM_FreehandDragCompute(benchmark::State& state) {
    Scene* s = scene();
    if (!s) {
        state.SkipWithError("needs DISPLAY");
        return;
    }
    ImageWidget* c = s->canvas;
    int x = 100;
    for (auto _ : state) {
        x = x > kViewW - 100 ? 100 : x + 5;
        c->tracerSegment(x, 200, x + 5, 260, TRACE_LEVEL);
        c->updateZoomSelection();
    }
    c->clearSelection();
}
BENCHMARK(BM_FreehandDragCompute)->Unit(benchmark::kMillisecond);

long maxRssKiB() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Flood fill of the whole empty picture from a corner. Reports the stack's
// peak and the growth of the process's peak memory during the fills.
void BM_FillWholeImageFromCorner(benchmark::State& state) {
    std::vector<PixelBW> mask(static_cast<size_t>(kImgW) * kImgH);
    MaskRef m{mask.data(), kImgW, kImgH};
    FillStack stack;
    const long before = maxRssKiB();
    unsigned int peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::fill(mask.begin(), mask.end(), PixelBW{0, 0});
        state.ResumeTiming();
        maskFill(m, 0, 0, 128, stack);
        peak = std::max(peak, stack.peak());
        benchmark::DoNotOptimize(mask.data());
    }
    state.counters["stack_peak_bytes"] = static_cast<double>(peak) * sizeof(int);
    state.counters["extra_peak_rss_MiB"] = (maxRssKiB() - before) / 1024.0;
}
BENCHMARK(BM_FillWholeImageFromCorner)->Unit(benchmark::kMillisecond);

// Processor time of the calling thread, in seconds: on a shared machine it
// varies far less than the clock on the wall.
double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Processor seconds of one memcpy of the picture's RGBA bytes, best of
// five, measured once per run.
double memcpySeconds() {
    static const double seconds = [] {
        const size_t bytes = static_cast<size_t>(kImgW) * kImgH * 4;
        std::vector<unsigned char> from(bytes, 1), to(bytes, 0);
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            const double t0 = threadSeconds();
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
            best = std::min(best, threadSeconds() - t0);
        }
        return best;
    }();
    return seconds;
}

// Runs `reset` untimed and `call` timed on each iteration; reports the
// processor time per call (cpu_ms) and as a multiple of the anchor's memcpy, and the most heap
// memory one call held at once beyond what was held before it.
template <class Reset, class Call> void timedAgainstMemcpy(benchmark::State& state, Reset reset, Call call) {
    const double anchor = memcpySeconds();
    double total = 0;
    size_t extra = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reset();
        const size_t before = heapNow.load();
        heapPeak = before;
        state.ResumeTiming();
        const double t0 = threadSeconds();
        call();
        total += threadSeconds() - t0;
        benchmark::ClobberMemory();
        state.PauseTiming();
        extra = std::max(extra, heapPeak.load() - before);
        state.ResumeTiming();
    }
    state.counters["x_memcpy"] = total / static_cast<double>(state.iterations()) / anchor;
    state.counters["cpu_ms"] = total / static_cast<double>(state.iterations()) * 1000;
    state.counters["memcpy_cpu_ms"] = anchor * 1000;
    state.counters["extra_heap_MiB"] = static_cast<double>(extra) / (1024.0 * 1024.0);
}

void BM_MemcpyPicture(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(kImgW) * kImgH * 4;
    std::vector<unsigned char> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyPicture)->Unit(benchmark::kMillisecond);

// A freehand outline just inside the picture's edges: the whole picture is
// enclosed, the same work as the whole-picture fill above.
void BM_FreehandOutlineWholeImage(benchmark::State& state) {
    std::vector<PixelBW> mask(static_cast<size_t>(kImgW) * kImgH);
    MaskRef m{mask.data(), kImgW, kImgH};
    const std::vector<OutlinePoint> outline = {
        {0, 0, 0}, {kImgW - 1, 0, 1}, {kImgW - 1, kImgH - 1, 2}, {0, kImgH - 1, 3}};
    timedAgainstMemcpy(
        state,
        [&] {
            std::fill(mask.begin(), mask.end(), PixelBW{0, 0});
        },
        [&] { maskOutline(m, outline, 128, TRACE_LEVEL); });
}
BENCHMARK(BM_FreehandOutlineWholeImage)->Unit(benchmark::kMillisecond);

// A photograph-like grain that stays within the wand's default tolerance,
// so the whole picture is one region.
const ImageData* grainyPicture() {
    static std::vector<unsigned char> px;
    static ImageData d{kImgW, kImgH, nullptr};
    if (!d.pixels) {
        px.resize(static_cast<size_t>(kImgW) * kImgH * 4);
        unsigned int v = 12345;
        for (size_t i = 0; i < px.size(); i += 4) {
            v = v * 1103515245u + 12345u;
            px[i] = static_cast<unsigned char>(100 + (v >> 16) % 25);
            px[i + 1] = static_cast<unsigned char>(140 + (v >> 20) % 25);
            px[i + 2] = static_cast<unsigned char>(60 + (v >> 24) % 25);
            px[i + 3] = 255;
        }
        d.pixels = px.data();
    }
    return &d;
}

// Wand click: Arg 1 the contiguous region (here the whole picture), Arg 0
// every similar pixel.
void BM_SelectSimilar(benchmark::State& state) {
    const ImageData* picture = grainyPicture();
    std::vector<PixelBW> mask(static_cast<size_t>(kImgW) * kImgH);
    const bool contiguous = state.range(0) != 0;
    int marked = 0;
    timedAgainstMemcpy(
        state,
        [&] {
            std::fill(mask.begin(), mask.end(), PixelBW{0, 0});
        },
        [&] { marked = selectSimilar(picture, mask.data(), kImgW / 2, kImgH / 2, 32, contiguous, 128); });
    if (marked != kImgW * kImgH)
        state.SkipWithError("the picture was not one region");
}
BENCHMARK(BM_SelectSimilar)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
