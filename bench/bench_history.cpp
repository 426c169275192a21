// Changing an accepted step on a 6000 x 4000 picture (96 MB as RGBA),
// through the Document as the history window calls it: ten accepted
// adjustments (five on wand-like regions, five on the whole picture), then
// the first one edited and accepted, or removed; either does all the later
// steps again. And what a history of fifty steps on wand-like regions holds.
//
// Each timed benchmark reports the median of single calls on the wall clock
// (median_ms). The anchor is one memcpy of the RGBA picture, timed the same
// way in the same run (memcpy_median_ms); x_memcpy is the median divided by
// the anchor's. Read the load average beside the figures: the machine is
// shared.
// Run: build-release/bench/bench_history --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench_photo.h"
#include "document.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kSamples = 5;

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double memcpyMedian() {
    static const double seconds = [] {
        const size_t bytes = rgbaBytes(kWidth, kHeight);
        std::vector<unsigned char> from(bytes, 1), to(bytes, 0);
        std::vector<double> times;
        for (int i = 0; i < 15; ++i) {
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

// A wand-like region: a wobbly blob, as the wand finds a car body, about a
// tenth of the picture, centred at (cx, cy).
void selectBlob(Document& doc, int cx, int cy) {
    doc.beginSelectionEdit();
    PixelBW* mask = doc.mask();
    const int rx = kWidth / 7, ry = kHeight / 7;
    for (int y = std::max(0, cy - 2 * ry); y < std::min(kHeight, cy + 2 * ry); ++y)
        for (int x = std::max(0, cx - 2 * rx); x < std::min(kWidth, cx + 2 * rx); ++x) {
            const double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
            const double wobble = 1 + 0.15 * std::sin(std::atan2(dy, dx) * 7);
            if (dx * dx + dy * dy < wobble * wobble)
                mask[size_t(y) * kWidth + x].alpha = 255;
        }
    doc.endSelectionEdit();
}

Document* newDocument() {
    Document* d = new Document;
    std::vector<unsigned char> px = photoPixels(kWidth, kHeight, 4);
    ImageData picture{kWidth, kHeight, new unsigned char[px.size()]};
    std::memcpy(picture.pixels, px.data(), px.size());
    if (!d->takePicture(picture))
        delete[] picture.pixels;
    return d;
}

// The ten steps, made once.
Document& tenSteps() {
    static Document* doc = [] {
        Document* d = newDocument();
        for (int i = 0; i < 5; ++i) {
            selectBlob(*d, kWidth / 4 + i * kWidth / 10, kHeight / 3 + i * kHeight / 12);
            d->adjust(TeinteSettings{0.1 * (i + 1), 0.1});
            d->accept();
            d->adjust(LuminanceSettings{0.05, 0.02 * i, 0.1});
            d->accept();
        }
        return d;
    }();
    return *doc;
}

// The first adjustment step (after the first selection).
size_t firstAdjustment(const Document& doc) {
    for (size_t i = 0; i < doc.history().size(); ++i)
        if (doc.history().step(i).type == StepType::Adjustment)
            return i;
    return 0;
}

template <class Call> void timed(benchmark::State& state, Call call) {
    Document& doc = tenSteps();
    const double anchor = memcpyMedian();
    std::vector<double> times;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            const double t = call(doc);
            if (t < 0) {
                state.SkipWithError("the document refused");
                return;
            }
            times.push_back(t);
            doc.undo(); // untimed: back to the ten steps
        }
    }
    const double m = median(times);
    state.counters["median_ms"] = m * 1000;
    state.counters["memcpy_median_ms"] = anchor * 1000;
    state.counters["x_memcpy"] = m / anchor;
}

// "Edit step" on the first adjustment, a control moved, "Accept" timed:
// the step and the nine after it done again.
void BM_EditFirstOfTenSteps(benchmark::State& state) {
    timed(state, [](Document& doc) {
        if (!doc.beginStepEdit(firstAdjustment(doc)) || !doc.setAdjustmentValue(0, -0.4))
            return -1.0;
        const double t0 = now();
        const bool done = doc.accept() && !doc.editingStep();
        return done ? now() - t0 : -1.0;
    });
}
BENCHMARK(BM_EditFirstOfTenSteps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RemoveFirstOfTenSteps(benchmark::State& state) {
    timed(state, [](Document& doc) {
        const double t0 = now();
        const bool done = doc.removeStep(firstAdjustment(doc));
        return done ? now() - t0 : -1.0;
    });
}
BENCHMARK(BM_RemoveFirstOfTenSteps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Undo right after an edit: the picture from the nearest checkpoint with
// the steps done again.
void BM_UndoAnEdit(benchmark::State& state) {
    Document& doc = tenSteps();
    const double anchor = memcpyMedian();
    std::vector<double> times;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            if (!doc.beginStepEdit(firstAdjustment(doc)) || !doc.setAdjustmentValue(0, -0.4) || !doc.accept()) {
                state.SkipWithError("the document refused");
                return;
            }
            const double t0 = now();
            doc.undo();
            times.push_back(now() - t0);
        }
    }
    const double m = median(times);
    state.counters["median_ms"] = m * 1000;
    state.counters["memcpy_median_ms"] = anchor * 1000;
    state.counters["x_memcpy"] = m / anchor;
}
BENCHMARK(BM_UndoAnEdit)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Fifty steps: a wand-like region selected and adjusted, then accepted (two
// steps each: the selection, and the adjustment with its region).
void BM_HistoryOfFiftySteps(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<Document> doc(newDocument());
        for (int i = 0; i < 25; ++i) {
            selectBlob(*doc, kWidth / 5 + (i % 5) * kWidth / 8, kHeight / 5 + (i / 5) * kHeight / 8);
            doc->adjust(TeinteSettings{0.02 * (i % 10), 0.05});
            doc->accept();
        }
        const History& h = doc->history();
        size_t stepBytes = 0;
        for (size_t i = 0; i < h.size(); ++i)
            stepBytes += h.step(i).bytes();
        state.counters["steps"] = double(h.size());
        state.counters["bytes_per_step"] = double(stepBytes) / double(h.size());
        state.counters["checkpoints"] = double(h.checkpointCount());
        state.counters["history_MB"] = double(doc->historyBytes()) / 1e6;
        state.counters["picture_MB"] = double(rgbaBytes(kWidth, kHeight)) / 1e6;
    }
}
BENCHMARK(BM_HistoryOfFiftySteps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
