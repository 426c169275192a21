// Opening a 6000 x 4000 photo-like PNG, file to RGBA pixels, as ImageMagick
// writes it by default (zlib level 7, a filter per row): the editor's reader
// (libdeflate's one-shot decompressor for 8-bit RGB, pnginflate.h), and in
// the same run libpng alone with zlib's inflate (the editor's reader before)
// and libspng (whose inflate is zlib's too), the other candidate.
// Anchors: ImageMagick on one thread and libvips (`vips avg`, which decodes
// every pixel and prints one number; vips uses its own threads), each
// started as a command on the same file. The ratios ours / anchor are
// printed at the end. Needs ImageMagick and libvips-tools. Run:
//   build/bench/bench_pngopen
#include "bench_photo.h"
#include "fichier.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

struct Fixture {
    std::string dir, png;
    Fixture() {
        char tmpl[] = "/tmp/velmora-bench-pngopen-XXXXXX";
        dir = mkdtemp(tmpl);
        const std::vector<unsigned char> rgb = photoPixels(kWidth, kHeight, 3);
        const std::string raw = dir + "/photo.rgb";
        FILE* f = fopen(raw.c_str(), "wb");
        fwrite(rgb.data(), 1, rgb.size(), f);
        fclose(f);
        png = dir + "/photo.png";
        const std::string cmd = "convert -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                " -depth 8 'rgb:" + raw + "' '" + png + "'";
        if (std::system(cmd.c_str()) != 0) {
            fprintf(stderr, "ImageMagick is needed to write the test picture\n");
            std::exit(1);
        }
    }
    ~Fixture() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

std::vector<unsigned char> fileBytes(const std::string& path) {
    std::vector<unsigned char> b;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        fseek(f, 0, SEEK_END);
        b.resize(size_t(ftell(f)));
        fseek(f, 0, SEEK_SET);
        if (fread(b.data(), 1, b.size(), f) != b.size())
            b.clear();
        fclose(f);
    }
    return b;
}

// libpng on its own (its simplified interface), with zlib's inflate: how
// the editor read PNG files before its libdeflate path.
bool libpngDecode(const std::vector<unsigned char>& file, std::vector<unsigned char>& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

bool spngDecode(const std::vector<unsigned char>& file, std::vector<unsigned char>& rgba) {
    spng_ctx* ctx = spng_ctx_new(0);
    size_t size = 0;
    bool ok = ctx && spng_set_png_buffer(ctx, file.data(), file.size()) == 0 &&
              spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
    if (ok) {
        rgba.resize(size);
        ok = spng_decode_image(ctx, rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0;
    }
    spng_ctx_free(ctx);
    return ok;
}

void ours(benchmark::State& state) {
    for (auto _ : state) {
        ImageData d{0, 0, nullptr};
        if (!loadImageFile(fixture().png.c_str(), "PNG", &d))
            state.SkipWithError("load failed");
        delete[] d.pixels;
    }
}

// The candidates read the file themselves, as the editor does.
void withLibpng(benchmark::State& state) {
    std::vector<unsigned char> rgba;
    for (auto _ : state)
        if (!libpngDecode(fileBytes(fixture().png), rgba))
            state.SkipWithError("decode failed");
}

void withLibspng(benchmark::State& state) {
    std::vector<unsigned char> rgba;
    for (auto _ : state)
        if (!spngDecode(fileBytes(fixture().png), rgba))
            state.SkipWithError("decode failed");
}

void command(benchmark::State& state, const char* format) {
    char cmd[1024];
    snprintf(cmd, sizeof cmd, format, fixture().png.c_str());
    const std::string quiet = std::string(cmd) + " >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(quiet.c_str()) != 0)
            state.SkipWithError("anchor failed (ImageMagick, libvips-tools)");
}

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred)
                seconds[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    const auto add = [](const char* name, auto fn) {
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    };
    add("ours", ours);
    add("libpng", withLibpng);
    add("libspng", withLibspng);
    add("anchor_magick", [](benchmark::State& s) { command(s, "convert -limit thread 1 '%s' rgba:/dev/null"); });
    add("anchor_vips", [](benchmark::State& s) { command(s, "vips avg '%s'"); });
    benchmark::Initialize(&argc, argv);
    fixture(); // written before the clock starts
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* who : {"ours", "libpng", "libspng"})
        for (const char* anchor : {"anchor_magick", "anchor_vips"}) {
            const auto a = reporter.seconds.find(who), b = reporter.seconds.find(anchor);
            if (a != reporter.seconds.end() && b != reporter.seconds.end() && b->second > 0)
                printf("ratio %-12s / %-13s = %.2f\n", who, anchor, a->second / b->second);
        }
    benchmark::Shutdown();
    return 0;
}
