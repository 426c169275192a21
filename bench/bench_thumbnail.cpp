// Thumbnails of the open dialog's browser: one 32 x 32 thumbnail of a
// 24-megapixel JPEG photo (6000 x 4000, written once into /tmp), and the
// preview the dialog makes when that photo is clicked; listing a folder of
// 20 000 files into the browser, beside `ls` listing the same folder as the
// anchor. Needs no X server.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fichier.h"
#include "filebrowseur.h"
#include "scaleimage.h"

namespace {

constexpr int kW = 6000, kH = 4000;

// A smooth photo-like picture with some fine detail, so that the JPEG has a
// realistic size.
const std::string& photoPath() {
    static const std::string path = [] {
        const std::string p = "/tmp/velmora-bench-24mp-" + std::to_string(getpid()) + ".jpg";
        std::vector<unsigned char> px(rgbaBytes(kW, kH));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                unsigned char* q = &px[rgbaBytes(kW, y) + 4u * x];
                q[0] = static_cast<unsigned char>(128 + 100 * std::sin(x * 0.003) + ((x * 7 + y * 13) % 17));
                q[1] = static_cast<unsigned char>(128 + 100 * std::cos(y * 0.002) + ((x * 3 + y * 5) % 11));
                q[2] = static_cast<unsigned char>((x + y) / 40);
                q[3] = 255;
            }
        ImageData img{kW, kH, px.data()};
        savingJPEG(p.c_str(), &img, 90);
        return p;
    }();
    return path;
}

void BM_Thumbnail24MpJpeg(benchmark::State& state) {
    const std::string& path = photoPath();
    for (auto _ : state) {
        FileBrowseurItem item(0, 0, 200, 40);
        std::string p = path;
        item.setFilename(&p[0]);
        item.putImage();
        if (!item.hasThumbnail)
            state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(item.thumbPixels);
    }
}
BENCHMARK(BM_Thumbnail24MpJpeg)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_Decode24MpJpeg(benchmark::State& state) {
    const std::string& path = photoPath();
    for (auto _ : state) {
        ImageData img{0, 0, nullptr};
        loadingJPEG(path.c_str(), &img);
        delete[] img.pixels;
    }
}
BENCHMARK(BM_Decode24MpJpeg)->Unit(benchmark::kMillisecond)->MinTime(3);

// A folder of 20 000 empty files, made once.
const std::string& bigFolder() {
    static const std::string path = [] {
        const std::string p = "/tmp/velmora-bench-folder-" + std::to_string(getpid()) + "/";
        mkdir(p.c_str(), 0755);
        for (int i = 0; i < 20000; ++i)
            std::ofstream(p + "IMG_" + std::to_string(100000 + i) + ".jpg");
        return p;
    }();
    return path;
}

void BM_ListTwentyThousandFiles(benchmark::State& state) {
    std::string folder = bigFolder();
    FileBrowseur browser(0, 0, 585, 330);
    for (auto _ : state) {
        browser.setDirectory(&folder[0]);
        if (browser.getItemCount() != 20000)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_ListTwentyThousandFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The anchor: coreutils' ls sorting the same folder (one process start
// included, a millisecond or so).
void BM_LsTwentyThousandFiles(benchmark::State& state) {
    const std::string command = "ls -1 '" + bigFolder() + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("ls failed");
}
BENCHMARK(BM_LsTwentyThousandFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

double secondsFor(int rounds, const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::string folder = bigFolder();
    FileBrowseur browser(0, 0, 585, 330);
    const double ours = secondsFor(20, [&] { browser.setDirectory(&folder[0]); });
    const std::string command = "ls -1 '" + folder + "' > /dev/null";
    const double ls = secondsFor(20, [&] { benchmark::DoNotOptimize(std::system(command.c_str())); });
    std::printf("listing 20000 files: browser %.1f ms, ls %.1f ms, ratio %.2f\n", ours * 1e3, ls * 1e3, ours / ls);
    std::remove(photoPath().c_str());
    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
