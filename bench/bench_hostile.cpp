// What opening a bad file costs: each file named on the command line is
// opened through Document::open, the way every open command reads a file,
// in a child process of its own, and one line is printed per file: what
// the open did, the wall time and the child's peak resident memory.
//   bench_hostile FILE...           one line per file
//   bench_hostile --craft DIR       writes into DIR small valid pictures
//                                   whose headers claim 4000 x 3000 pixels
// scripts/hostile-figures.sh runs it over tests/data/hostile and more.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "document.h"
#include "fichier.h"

namespace {

constexpr int kWatchdogSeconds = 120;

struct Result {
    int opened; // 1 opened, 0 refused
    int width, height;
};

// Opens `path` in a child and prints its line.
void measure(const char* path) {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return;
    if (pid == 0) {
        close(fds[0]);
        Document doc;
        Result r{doc.open(path) ? 1 : 0, doc.workingImage()->width, doc.workingImage()->height};
        _exit(write(fds[1], &r, sizeof r) == sizeof r ? 0 : 3);
    }
    close(fds[1]);
    int status = 0;
    rusage usage{};
    for (;;) {
        if (wait4(pid, &status, WNOHANG, &usage) == pid)
            break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(kWatchdogSeconds)) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Result r{};
    char what[64];
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && read(fds[0], &r, sizeof r) == sizeof r)
        std::snprintf(what, sizeof what, r.opened ? "opened %dx%d" : "refused", r.width, r.height);
    else if (WIFSIGNALED(status))
        std::snprintf(what, sizeof what, "killed by signal %d", WTERMSIG(status));
    else
        std::snprintf(what, sizeof what, "failed (exit %d)", WEXITSTATUS(status));
    close(fds[0]);
    const char* slash = std::strrchr(path, '/');
    std::printf("%-56s %-22s %8.3f s %9ld KB\n", slash ? slash + 1 : path, what, seconds, usage.ru_maxrss);
}

using Bytes = std::vector<unsigned char>;

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeAll(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(out);
}

void be16(Bytes& b, size_t at, unsigned v) {
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}
void le16(Bytes& b, size_t at, unsigned v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// A 64 x 48 picture saved as JPEG, PNG and TIFF, each header then made to
// claim 4000 x 3000 pixels that the data cannot hold.
int craft(const std::string& dir) {
    std::vector<unsigned char> px(64 * 48 * 4, 128);
    for (size_t i = 0; i < px.size(); i += 5)
        px[i] = static_cast<unsigned char>(i % 251);
    ImageData img{64, 48, px.data()};
    const std::string jpg = dir + "/claims-4000x3000.jpg", png = dir + "/claims-4000x3000.png",
                      tif = dir + "/claims-4000x3000.tif";
    if (savingJPEG(jpg.c_str(), &img, 90) != 1 || savingPNG(png.c_str(), &img) != 1 ||
        savingTIFF(tif.c_str(), &img) != 1)
        return 1;
    Bytes b = readAll(jpg);
    for (size_t i = 2; i + 8 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            be16(b, i + 5, 3000);
            be16(b, i + 7, 4000);
            break;
        }
    writeAll(jpg, b);
    b = readAll(png);
    b[16] = b[17] = b[20] = b[21] = 0;
    be16(b, 18, 4000);
    be16(b, 22, 3000);
    writeAll(png, b);
    b = readAll(tif);
    if (b.size() < 8 || b[0] != 'I')
        return 1;
    auto u16 = [&](size_t at) { return unsigned(b[at]) | unsigned(b[at + 1]) << 8; };
    const size_t ifd = u16(4) | size_t(u16(6)) << 16;
    for (unsigned e = 0; ifd + 2 < b.size() && e < u16(ifd); ++e) {
        const size_t at = ifd + 2 + e * 12;
        if (at + 10 > b.size())
            break;
        if (u16(at) == 256)
            le16(b, at + 8, 4000);
        if (u16(at) == 257)
            le16(b, at + 8, 3000);
    }
    writeAll(tif, b);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--craft") == 0)
        return craft(argv[2]);
    std::printf("%-56s %-22s %10s %12s\n", "file", "result", "wall", "peak RSS");
    for (int i = 1; i < argc; ++i)
        measure(argv[i]);
    return 0;
}
