// Clipboard speed with a 6000 x 4000 photo-like picture on a real X server
// (run under Xvfb): copy until xclip has read the PNG, paste of a PNG served
// by xclip, and the pieces (PNG encoding, decoding by the file reader). The
// "longest_turn" counters are the longest the event loop was held by one
// step: how long the window could not redraw or take input.
#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "clipboard.h"
#include "clipboardcodec.h"
#include "fichier.h"
#include "maininterface.h"

extern char** environ;

namespace {

// Seconds on the monotonic clock as a double; only differences between two calls are used, so
// where the clock's epoch lies does not matter.
double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Smooth shapes with a little sensor-like noise, as in a photograph.
std::vector<unsigned char> photo(int w, int h) {
    // Four bytes per pixel in RGBA order. The size_t cast makes the product be computed in size_t
    // rather than int.
    std::vector<unsigned char> px(size_t(w) * h * 4);
    // A fixed seed makes every run build the same picture, so PNG sizes and times can be compared
    // between runs.
    unsigned seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            // (seed >> 16) % 7 lies in 0..6, so the noise is -3..+3 on each channel.
            const int noise = static_cast<int>((seed >> 16) % 7) - 3;
            unsigned char* p = &px[(size_t(y) * w + x) * 4];
            // a and b are smooth waves in -1..1 with long periods (x / 310 repeats about every
            // 1950 pixels), so neighbouring pixels differ mostly by the noise.
            const double a = std::sin(x / 310.0) * std::cos(y / 190.0), b = std::sin((x + y) / 450.0);
            p[0] = static_cast<unsigned char>(std::clamp(128 + 100 * a + noise, 0.0, 255.0));
            p[1] = static_cast<unsigned char>(std::clamp(120 + 90 * b + noise, 0.0, 255.0));
            p[2] = static_cast<unsigned char>(std::clamp(100 + 60 * a * b + noise, 0.0, 255.0));
            p[3] = 255;
        }
    return px;
}

// Runs args with stdin opened from `in` and stdout written to `out` (created or truncated, mode
// 0600), searching PATH for the program. It returns the child's pid, or -1 when it could not be
// started. args is taken by value so that adding the terminating nullptr leaves the caller's list
// alone.
pid_t spawn(std::vector<const char*> args, const char* in, const char* out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp takes argv as char* const*; the literals are only read.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, const_cast<char* const*>(args.data()), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The display is opened before MainInterface is built. image points into pixels, so pixels must
// not be reallocated while the window holds that picture.
struct Fixture {
    Fixture() {
        fl_open_display();
        ui = new MainInterface(0, nullptr);
        pixels = photo(6000, 4000);
        image = {6000, 4000, pixels.data()};
        ui->setMainImage(image);
        ui->scrollImage->setData(image);
    }
    MainInterface* ui;
    std::vector<unsigned char> pixels;
    ImageData image;
};

Fixture& fixture() {
    // Built on first use and shared by every benchmark in the process, so the 96 MB picture and
    // the window are made once.
    static Fixture f;
    return f;
}

std::string tempFile(const char* tag) {
    // The pid in the name keeps runs in parallel from writing the same file.
    return std::string("/tmp/velmora-bench-") + std::to_string(getpid()) + tag;
}

// Each round copies, then has xclip ask for image/png. This process owns the clipboard, so it must
// keep running the FLTK event loop to answer that request until xclip exits with the file written.
void BM_CopyUntilXclipReadsPng(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string out = tempFile(".png");
    double longest = 0, bytes = 0, command = 0;
    for (auto _ : state) {
        const double t0 = seconds();
        copierImageCB(nullptr, f.ui);
        // Counters keep the worst of the three rounds, not the last.
        command = std::max(command, seconds() - t0);
        const pid_t pid =
            spawn({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, "/dev/null", out.c_str());
        int status = 0;
        // WNOHANG lets the loop keep serving X events; a blocking wait would leave xclip's request
        // unanswered.
        while (waitpid(pid, &status, WNOHANG) != pid) {
            const double t = seconds();
            // Any event handling done inside this call, such as sending PNG data, counts toward
            // the turn's length.
            Fl::wait(0.01);
            longest = std::max(longest, seconds() - t);
        }
        FILE* file = std::fopen(out.c_str(), "rb");
        std::fseek(file, 0, SEEK_END);
        // The file's length after seeking to its end is the number of PNG bytes xclip received.
        bytes = static_cast<double>(std::ftell(file));
        std::fclose(file);
    }
    std::remove(out.c_str());
    state.counters["copy_command_s"] = command;
    state.counters["longest_turn_s"] = longest;
    state.counters["png_MB"] = bytes / 1e6;
}

// Ticks on the event loop: the longest gap between two ticks while a paste
// runs is the longest the window was held.
double lastTick = 0, longestGap = 0;

// Reschedules itself every 2 ms. A tick arrives late whenever the loop was busy, so the gap from
// the previous tick measures that stall; for example, a 40 ms step shows as a gap near 40 ms.
void ticker(void*) {
    const double t = seconds();
    longestGap = std::max(longestGap, t - lastTick);
    lastTick = t;
    Fl::repeat_timeout(0.002, ticker);
}

// The picture is encoded once and written to a file, and the spawned xclip serves it from the
// clipboard until it is killed after the loop.
void BM_PastePngFromXclip(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string png = tempFile("-in.png");
    std::vector<unsigned char> encoded;
    encodePNG(toRgb(f.image), encoded);
    FILE* file = std::fopen(png.c_str(), "wb");
    std::fwrite(encoded.data(), 1, encoded.size(), file);
    std::fclose(file);
    const pid_t owner = spawn({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i"},
                              png.c_str(), "/dev/null");
    const Atom clipboard = XInternAtom(fl_display, "CLIPBOARD", False);
    // Wait until xclip owns the clipboard (our own offer, if any, is dropped then).
    const Window before = XGetSelectionOwner(fl_display, clipboard);
    // Ownership changing away from the owner seen before the spawn means xclip has taken the
    // clipboard.
    while (XGetSelectionOwner(fl_display, clipboard) == before)
        Fl::wait(0.01);
    double transferGap = 0, finalStep = 0;
    for (auto _ : state) {
        // Restarting from now keeps the time between rounds out of the first gap.
        lastTick = seconds();
        longestGap = 0;
        Fl::add_timeout(0.002, ticker);
        collerImageCB(nullptr, f.ui);
        const double end = seconds();
        Fl::remove_timeout(ticker);
        transferGap = std::max(transferGap, longestGap);
        // Time from the last tick until collerImageCB returned: work done without going back to
        // the loop. For example, a last tick at 10.00 s and a return at 10.35 s give 0.35 s.
        finalStep = std::max(finalStep, end - lastTick);
    }
    // The owner is stopped and reaped, so no xclip is left holding the clipboard once this
    // benchmark ends.
    kill(owner, SIGTERM);
    waitpid(owner, nullptr, 0);
    std::remove(png.c_str());
    state.counters["longest_turn_during_transfer_s"] = transferGap;
    state.counters["decode_and_install_s"] = finalStep;
    state.counters["png_MB"] = encoded.size() / 1e6;
}

void BM_EncodePng(benchmark::State& state) {
    const RgbPicture picture = toRgb(fixture().image);
    std::vector<unsigned char> out;
    // out is reused; png_MB is the size from the last round.
    for (auto _ : state)
        encodePNG(picture, out);
    state.counters["png_MB"] = out.size() / 1e6;
}

void BM_DecodePngWithFileReader(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<unsigned char> encoded;
    encodePNG(toRgb(f.image), encoded);
    const std::string png = tempFile("-decode.png");
    FILE* file = std::fopen(png.c_str(), "wb");
    std::fwrite(encoded.data(), 1, encoded.size(), file);
    std::fclose(file);
    // The file is written once before the loop. loadingPNG hands the caller a new[] buffer, which
    // each round releases.
    for (auto _ : state) {
        ImageData out{0, 0, nullptr};
        loadingPNG(png.c_str(), out);
        delete[] out.pixels;
    }
    std::remove(png.c_str());
}

} // namespace

// Three rounds each: every round handles a 96 MB picture. Real time is used because part of the
// work happens in xclip and the X server.
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DecodePngWithFileReader)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CopyUntilXclipReadsPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PastePngFromXclip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
