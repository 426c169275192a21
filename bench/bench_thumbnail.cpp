// Thumbnails of the open dialog's browser: one 32 x 32 thumbnail of a
// 24-megapixel JPEG photo (6000 x 4000, written once into /tmp), and the
// preview the dialog makes when that photo is clicked. Needs no X server.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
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

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::remove(photoPath().c_str());
    return 0;
}
