// Saving a photograph as PNG at 2 and 24 megapixels, with ImageMagick
// (`convert -limit thread 1`, default settings) writing the same picture in
// the same run. Counters: our time and file size, ImageMagick's, and the
// ratios (speed: how many times faster we are, over ImageMagick's whole
// command and over its encoding alone, without reading the raw input; size:
// ours / ImageMagick's). Run:
//   build/bench/bench_pngsave --benchmark_counters_tabular=true
// The pictures are an ImageMagick plasma fractal, blurred and with sensor-like
// noise added: smooth colour fields, texture and grain, as in a photograph.
// Making the 24 megapixel one takes a while, so both are kept in
// /tmp/velmora-bench-photos/ between runs.
#include "fichier.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string kCache = "/tmp/velmora-bench-photos";

double fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? double(st.st_size) : 0;
}

double seconds(const std::string& cmd) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The median of `n` timings of a command.
double medianSeconds(const std::string& cmd, int n) {
    std::vector<double> t;
    for (int i = 0; i < n; ++i)
        t.push_back(seconds(cmd));
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

struct Photo {
    int w, h;
    std::string raw; // RGB bytes, ImageMagick's input
    std::vector<unsigned char> rgba;
    ImageData image{0, 0, nullptr};

    Photo(int width, int height) : w(width), h(height) {
        mkdir(kCache.c_str(), 0755);
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        raw = kCache + "/photo-" + size + ".rgb";
        if (fileSize(raw) != double(w) * h * 3) {
            // The fractal is drawn at half size (it is slow) and enlarged
            // before the grain is added.
            const std::string half = std::to_string(w / 2) + "x" + std::to_string(h / 2);
            std::system(("convert -seed 7 -size " + half + " plasma:tomato-steelblue -resize " + size +
                         "! -blur 0x1 -attenuate 0.4 +noise Gaussian "
                         "-depth 8 'rgb:" +
                         raw + "'")
                            .c_str());
        }
        std::vector<unsigned char> rgb(size_t(w) * h * 3);
        FILE* f = fopen(raw.c_str(), "rb");
        if (!f || fread(rgb.data(), 1, rgb.size(), f) != rgb.size()) {
            fprintf(stderr, "cannot make the test picture %s\n", raw.c_str());
            std::exit(1);
        }
        fclose(f);
        rgba.resize(size_t(w) * h * 4);
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            rgba[i * 4] = rgb[i * 3];
            rgba[i * 4 + 1] = rgb[i * 3 + 1];
            rgba[i * 4 + 2] = rgb[i * 3 + 2];
            rgba[i * 4 + 3] = 255;
        }
        image = ImageData{w, h, rgba.data()};
    }
    std::string magickInput() const {
        return "-size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 'rgb:" + raw + "'";
    }
};

void savePng(benchmark::State& state, int w, int h) {
    static Photo* photos[2] = {nullptr, nullptr};
    Photo*& photo = photos[w * h > 4000000];
    if (!photo)
        photo = new Photo(w, h);
    const std::string ours = kCache + "/ours.png", theirs = kCache + "/magick.png";
    std::vector<double> times;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (savingPNG(ours.c_str(), &photo->image) != 1)
            state.SkipWithError("save failed");
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    const double ourTime = times[times.size() / 2];
    // ImageMagick on the same picture, timed between our iterations' end and
    // the report, so that both meet the same load on the machine.
    const int runs = w * h > 4000000 ? 3 : 5;
    const double magick =
        medianSeconds("convert -limit thread 1 " + photo->magickInput() + " '" + theirs + "'", runs);
    const double read = medianSeconds("convert -limit thread 1 " + photo->magickInput() + " null:", runs);
    state.counters["bytes"] = fileSize(ours);
    state.counters["magick_bytes"] = fileSize(theirs);
    state.counters["size_ratio"] = fileSize(ours) / fileSize(theirs);
    state.counters["magick_ms"] = magick * 1e3;
    state.counters["magick_encode_ms"] = (magick - read) * 1e3;
    state.counters["ours_median_ms"] = ourTime * 1e3;
    state.counters["x_faster"] = magick / ourTime;
    state.counters["x_faster_encode"] = (magick - read) / ourTime;
}


// ---------------------------------------------------------------------------
// Candidates for the PNG writer's compression, measured on the same photos:
// a row filter, then libdeflate at a level, in bands of about 4 MB of pixels
// compressed two at a time on two threads, as the writer does. Counters: the
// time of filtering and compressing all bands, the total compressed size,
// and the ratios to ImageMagick (size: ours / its; speed: how many times
// faster). "join_ms" is the cost, per band pair, of finding where each
// band's last block starts with zlib's block-by-block inflate, which joining
// libdeflate's separately compressed bands into one stream would need.

enum Filter { Up, Paeth, Adaptive };

unsigned char paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<unsigned char>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One filtered row (its filter byte first) of RGB pixels, `up` null for the first row.
void filterRow(Filter filter, const unsigned char* cur, const unsigned char* up, size_t bytes, unsigned char* out,
               std::vector<unsigned char>& scratch) {
    const auto apply = [&](int type, unsigned char* d) {
        d[0] = static_cast<unsigned char>(type);
        for (size_t i = 0; i < bytes; ++i) {
            const int a = i >= 3 ? cur[i - 3] : 0, b = up ? up[i] : 0, c = (up && i >= 3) ? up[i - 3] : 0;
            int pred = 0;
            switch (type) {
            case 1: pred = a; break;
            case 2: pred = b; break;
            case 3: pred = (a + b) / 2; break;
            case 4: pred = paeth(a, b, c); break;
            default: break;
            }
            d[1 + i] = static_cast<unsigned char>(cur[i] - pred);
        }
    };
    if (filter == Up) {
        apply(2, out);
        return;
    }
    if (filter == Paeth) {
        apply(4, out);
        return;
    }
    // The usual heuristic: the filter whose bytes, read as signed, sum to the least.
    scratch.resize(bytes + 1);
    uint64_t best = UINT64_MAX;
    for (int type = 0; type <= 4; ++type) {
        apply(type, scratch.data());
        uint64_t sum = 0;
        for (size_t i = 1; i <= bytes; ++i)
            sum += uint64_t(std::abs(int(static_cast<signed char>(scratch[i]))));
        if (sum < best) {
            best = sum;
            std::copy(scratch.begin(), scratch.end(), out);
        }
    }
}

struct BandResult {
    size_t size = 0;
    double joinSeconds = 0;
};

BandResult compressBand(const std::vector<unsigned char>& rgb, int w, int y0, int y1, Filter filter, int level,
                        bool measureJoin) {
    const size_t bytes = size_t(w) * 3, line = bytes + 1;
    std::vector<unsigned char> filtered(line * size_t(y1 - y0)), scratch;
    for (int y = y0; y < y1; ++y)
        filterRow(filter, rgb.data() + size_t(y) * bytes, y ? rgb.data() + size_t(y - 1) * bytes : nullptr, bytes,
                  filtered.data() + size_t(y - y0) * line, scratch);
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::vector<unsigned char> out(libdeflate_deflate_compress_bound(c, filtered.size()));
    BandResult r;
    r.size = libdeflate_deflate_compress(c, filtered.data(), filtered.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    if (measureJoin) {
        const auto t0 = std::chrono::steady_clock::now();
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = out.data();
        z.avail_in = unsigned(r.size);
        std::vector<unsigned char> sink(1 << 16);
        int ret = Z_OK;
        while (ret == Z_OK) {
            z.next_out = sink.data();
            z.avail_out = unsigned(sink.size());
            ret = inflate(&z, Z_BLOCK);
        }
        inflateEnd(&z);
        r.joinSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    return r;
}

void candidate(benchmark::State& state, int w, int h, Filter filter, int level) {
    static Photo* photos[2] = {nullptr, nullptr};
    Photo*& photo = photos[w * h > 4000000];
    if (!photo)
        photo = new Photo(w, h);
    std::vector<unsigned char> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < size_t(w) * h; ++i)
        std::copy(photo->rgba.begin() + long(i * 4), photo->rgba.begin() + long(i * 4 + 3), rgb.begin() + long(i * 3));
    const int bandRows = std::max(1, int((size_t(4) << 20) / (size_t(w) * 3)));
    size_t size = 0;
    double join = 0;
    std::vector<double> times;
    for (auto _ : state) {
        size = 0;
        join = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (int y = 0; y < h; y += 2 * bandRows) {
            const int aEnd = std::min(h, y + bandRows), bEnd = std::min(h, aEnd + bandRows);
            BandResult b;
            std::thread helper([&] {
                if (bEnd > aEnd)
                    b = compressBand(rgb, w, aEnd, bEnd, filter, level, false);
            });
            BandResult a = compressBand(rgb, w, y, aEnd, filter, level, false);
            helper.join();
            size += a.size + b.size;
        }
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    join = compressBand(rgb, w, 0, std::min(h, bandRows), filter, level, true).joinSeconds;
    std::sort(times.begin(), times.end());
    const double ourTime = times[times.size() / 2];
    const std::string theirs = kCache + "/magick.png";
    const int runs = w * h > 4000000 ? 3 : 5;
    const double magick =
        medianSeconds("convert -limit thread 1 " + photo->magickInput() + " '" + theirs + "'", runs);
    state.counters["bytes"] = double(size);
    state.counters["size_ratio"] = double(size) / fileSize(theirs);
    state.counters["ours_median_ms"] = ourTime * 1e3;
    state.counters["magick_ms"] = magick * 1e3;
    state.counters["x_faster"] = magick / ourTime;
    state.counters["join_ms"] = join * 1e3;
}

} // namespace

BENCHMARK_CAPTURE(savePng, 2MP, 1732, 1155)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(savePng, 24MP, 6000, 4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#define CANDIDATES(name, w, h, iterations)                                                                     \
    BENCHMARK_CAPTURE(candidate, name##_up_l1, w, h, Up, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations); \
    BENCHMARK_CAPTURE(candidate, name##_paeth_l1, w, h, Paeth, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations); \
    BENCHMARK_CAPTURE(candidate, name##_adaptive_l1, w, h, Adaptive, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations); \
    BENCHMARK_CAPTURE(candidate, name##_up_l4, w, h, Up, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations); \
    BENCHMARK_CAPTURE(candidate, name##_paeth_l4, w, h, Paeth, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations); \
    BENCHMARK_CAPTURE(candidate, name##_adaptive_l4, w, h, Adaptive, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations); \
    BENCHMARK_CAPTURE(candidate, name##_paeth_l6, w, h, Paeth, 6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations); \
    BENCHMARK_CAPTURE(candidate, name##_adaptive_l6, w, h, Adaptive, 6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations); \
    BENCHMARK_CAPTURE(candidate, name##_adaptive_l9, w, h, Adaptive, 9)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations); \
    BENCHMARK_CAPTURE(candidate, name##_adaptive_l12, w, h, Adaptive, 12)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations)

CANDIDATES(2MP, 1732, 1155, 3);
CANDIDATES(24MP, 6000, 4000, 1);

BENCHMARK_MAIN();
