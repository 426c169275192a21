// Memory taken while opening a 24 MP PNG (6000 x 4000, 96 MB as RGBA), above
// what the process held just before. Each way of opening runs in a fresh
// process of this program, which reports its resident size before the open
// and its high-water mark (VmHWM) after it:
//   - "lireImage": the main window's open-by-path command (needs DISPLAY);
//   - "Document::open": the document alone;
//   - "open dialog": what "OK" in the "Read image" dialog does with the
//     picture its preview decoded (the decode, then Document::takeOpened);
//   - "two copies (anchor)": the earlier way, the decoded picture copied
//     into the canvas (with its mask) and again into the base image before
//     it is released.
// Run: build/bench/bench_document --benchmark_counters_tabular=true
// Counters: peak_MB above idle, and x_rgba = that peak / the RGBA size.
#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "document.h"
#include "fichier.h"
#include "imagecore.h"
#include "maininterface.h"

extern char** environ;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
const double kRgbaMB = kWidth * 4.0 * kHeight / (1024 * 1024);

std::string selfPath;
std::string picturePath;

// kB of a field of /proc/self/status ("VmRSS", "VmHWM").
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

// A photo-like picture written once as PNG.
void writePicture() {
    char tmpl[] = "/tmp/velmora-bench-doc-XXXXXX";
    picturePath = std::string(mkdtemp(tmpl)) + "/photo.png";
    std::vector<unsigned char> px(rgbaBytes(kWidth, kHeight));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            unsigned char* p = &px[(size_t(y) * kWidth + x) * 4];
            p[0] = static_cast<unsigned char>(128 + 100 * std::sin(x * 0.01) * std::cos(y * 0.013));
            p[1] = static_cast<unsigned char>((x ^ y) & 0xff);
            p[2] = static_cast<unsigned char>((x * 7 + y * 3) & 0xff);
            p[3] = 255;
        }
    ImageData image{kWidth, kHeight, px.data()};
    savingPNG(picturePath.c_str(), &image);
}

// In the child: opens the picture one way and prints "<idle kB> <peak kB>".
int measure(const std::string& mode, const char* path) {
    std::unique_ptr<MainInterface> ui;
    if (mode == "lireImage") {
        if (!std::getenv("DISPLAY"))
            return 2;
        fl_open_display();
        ui.reset(new MainInterface(0, nullptr));
    }
    Document doc;
    const long idle = statusKb("VmRSS");
    bool ok = false;
    if (mode == "lireImage") {
        std::string p = path;
        ui->lireImage(&p[0]);
        ok = ui->getMainImage()->pixels != nullptr;
    } else if (mode == "document") {
        ok = doc.open(path);
    } else if (mode == "dialog") {
        ImageData image{0, 0, nullptr};
        std::unique_ptr<char[]> type(typeFichier(path));
        if (loadImageFile(path, type.get(), &image)) {
            std::unique_ptr<unsigned char[]> owned(image.pixels);
            ok = doc.takeOpened(image, path, type.get());
            if (ok)
                owned.release();
        }
    } else if (mode == "anchor") {
        ImageData image{0, 0, nullptr};
        ok = loadAnyImageFile(path, &image);
        if (ok) {
            const size_t bytes = rgbaBytes(image.width, image.height);
            std::unique_ptr<unsigned char[]> decoded(image.pixels);
            std::unique_ptr<unsigned char[]> working(new unsigned char[bytes]);
            std::unique_ptr<PixelBW[]> mask(new PixelBW[size_t(image.width) * image.height]());
            std::memcpy(working.get(), decoded.get(), bytes);
            std::unique_ptr<unsigned char[]> base(new unsigned char[bytes]);
            std::memcpy(base.get(), decoded.get(), bytes);
            decoded.reset();
            benchmark::DoNotOptimize(working.get());
            benchmark::DoNotOptimize(base.get());
            benchmark::DoNotOptimize(mask.get());
            std::printf("%ld %ld\n", idle, statusKb("VmHWM"));
            return 0;
        }
    }
    if (!ok)
        return 1;
    std::printf("%ld %ld\n", idle, statusKb("VmHWM"));
    return 0;
}

// Runs this program in measuring mode; false when the child failed.
bool runChild(const std::string& mode, long* idle, long* peak) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args = {selfPath, "--measure-open", mode, picturePath};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid;
    const int err = posix_spawn(&pid, selfPath.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (err != 0) {
        close(fds[0]);
        return false;
    }
    char buf[128] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(buf, "%ld %ld", idle, peak) == 2;
}

void openPeak(benchmark::State& state, const std::string& mode) {
    long idle = 0, peak = 0;
    for (auto _ : state)
        if (!runChild(mode, &idle, &peak)) {
            state.SkipWithError("the measuring process failed (no DISPLAY for lireImage?)");
            return;
        }
    const double mb = (peak - idle) / 1024.0;
    state.counters["peak_MB"] = mb;
    state.counters["x_rgba"] = mb / kRgbaMB;
}

} // namespace

BENCHMARK_CAPTURE(openPeak, lireImage, std::string("lireImage"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openPeak, Document_open, std::string("document"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openPeak, open_dialog, std::string("dialog"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openPeak, two_copies_anchor, std::string("anchor"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--measure-open") == 0)
        return measure(argv[2], argv[3]);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    selfPath = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
    writePicture();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(picturePath.c_str());
    std::remove(picturePath.substr(0, picturePath.rfind('/')).c_str());
    return 0;
}
