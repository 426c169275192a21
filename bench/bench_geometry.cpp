// The picture's geometry on a 6000 x 4000 picture: the quarter turns, the
// half turn and the flips of the RGBA pixels, resizing to half size, and
// the document's commands as the menu runs them (which also copy the
// picture into the working image and keep the whole pictures before and
// after in the history).
//
// The anchor is BM_MemcpyPicture, one memcpy of the 96 MB picture in the
// same run: turning or flipping should stay within 3 of them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "document.h"
#include "geometry.h"
#include "pixelbuffer.h"

namespace {

constexpr int kW = 6000, kH = 4000;

// Picture buffers as the document allocates them (huge pages where the
// system has them), so that the anchor and the turns see the same memory.
struct Buffer {
    std::unique_ptr<unsigned char[]> px;
    size_t bytes;
    explicit Buffer(int w = kW, int h = kH) : px(newPixelBuffer(w, h)), bytes(rgbaBytes(w, h)) {
        std::memset(px.get(), 1, bytes);
    }
    unsigned char* data() { return px.get(); }
    size_t size() const { return bytes; }
};

// An opaque picture, as photographs are; `seeThrough` gives every alpha its
// own value too, for the resizer's path that weights colours by alpha.
Buffer samplePicture(bool seeThrough = false) {
    Buffer b;
    for (size_t i = 0; i < b.size(); ++i)
        b.px[i] = i % 4 == 3 && !seeThrough ? 255 : static_cast<unsigned char>(i * 31 + i / 4099);
    return b;
}

void BM_MemcpyPicture(benchmark::State& state) {
    Buffer from, to;
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
}

void BM_TurnPixels(benchmark::State& state) {
    const Turn how = static_cast<Turn>(state.range(0));
    Buffer in = samplePicture(), out;
    for (auto _ : state) {
        turnPixels(in.data(), kW, kH, how, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    static const char* names[] = {"clockwise", "counter-clockwise", "half turn", "flip horizontal",
                                  "flip vertical"};
    state.SetLabel(names[state.range(0)]);
}

void BM_ResizeHalf(benchmark::State& state) {
    Buffer in = samplePicture(state.range(0) != 0), out(kW / 2, kH / 2);
    state.SetLabel(state.range(0) ? "see-through" : "opaque");
    for (auto _ : state) {
        resizePixels(in.data(), kW, kH, out.data(), kW / 2, kH / 2);
        benchmark::DoNotOptimize(out.data());
    }
}

// The document's command, its history cleared between rounds.
void documentCommand(benchmark::State& state, int which) {
    Document doc;
    Buffer px = samplePicture();
    ImageData picture{kW, kH, new unsigned char[px.size()]};
    std::memcpy(picture.pixels, px.data(), px.size());
    doc.takePicture(picture);
    for (auto _ : state) {
        if (which == 0)
            doc.turn(Turn::Clockwise);
        else if (which == 1)
            doc.turn(Turn::FlipHorizontal);
        else
            doc.resize(which == 2 ? kW / 2 : kW, which == 2 ? kH / 2 : kH);
        state.PauseTiming();
        doc.setHistoryLimit(0);
        doc.setHistoryLimit(Document::defaultHistoryLimit());
        if (which == 2)
            doc.resize(kW, kH); // back for the next round
        doc.setHistoryLimit(0);
        doc.setHistoryLimit(Document::defaultHistoryLimit());
        state.ResumeTiming();
    }
}

void BM_DocumentTurnClockwise(benchmark::State& state) { documentCommand(state, 0); }
void BM_DocumentFlipHorizontal(benchmark::State& state) { documentCommand(state, 1); }
void BM_DocumentResizeHalf(benchmark::State& state) { documentCommand(state, 2); }

} // namespace

BENCHMARK(BM_MemcpyPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TurnPixels)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResizeHalf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DocumentTurnClockwise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DocumentFlipHorizontal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DocumentResizeHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
