// Bad files: the crafted files of tests/data/hostile, truncated files of each
// format, empty and text files, a directory and a named pipe. Every loader
// must return its failure code with the destination untouched, in little
// memory, and finish (each load runs in a child process under a watchdog, so
// a crash or a hang fails the test instead of ending the run).
#include "fichier.h"
#include "file_support.h"
#include "imagecheck.h"
#include "scratch_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr long kMaxGrowthKb = 100 * 1024; // memory a refused file may cost
constexpr int kWatchdogSeconds = 15;      // hang detection only; speed is benchmarked

using Loader = int (*)(const char*, ImageData&);
struct LoaderCase {
    const char* type;
    Loader load;
    int failure;
};
const LoaderCase kLoaders[] = {
    {"PNG", loadingPNG, 1},
    {"JPEG", loadingJPEG, 1},
    {"BMP", loadingBMP, 1},
    {"TIFF", loadingTIFF, -1},
};

struct Outcome {
    bool finished = false; // exited normally within the watchdog
    int code = 0;
    bool untouched = false;
    long growthKb = 0;
    double seconds = 0;      // the load alone
    bool loadedSane = false; // on success: size positive, every pixel readable
};

// Runs the loader in a child process and reports what it did.
Outcome runInChild(Loader load, const std::string& path) {
    Outcome out;
    int fds[2];
    if (pipe(fds) != 0)
        return out;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return out;
    if (pid == 0) {
        close(fds[0]);
        struct rusage before, after;
        getrusage(RUSAGE_SELF, &before);
        unsigned char sentinel = 42;
        ImageData d{-3, -5, &sentinel};
        Outcome r;
        const auto began = std::chrono::steady_clock::now();
        r.code = load(path.c_str(), d);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        getrusage(RUSAGE_SELF, &after);
        r.untouched = d.width == -3 && d.height == -5 && d.pixels == &sentinel && sentinel == 42;
        if (!r.untouched && d.pixels && d.pixels != &sentinel && d.width > 0 && d.height > 0) {
            // Read to the end, where a short buffer shows under the
            // sanitizers; alpha may be anything.
            unsigned seen = 0;
            for (size_t i = 0; i < size_t(d.width) * d.height; ++i)
                seen |= d.pixels[i * 4 + 3];
            r.loadedSane = seen <= 255;
            delete[] d.pixels;
        }
        r.growthKb = after.ru_maxrss - before.ru_maxrss;
        r.finished = true;
        if (write(fds[1], &r, sizeof r) != sizeof r)
            _exit(3);
        _exit(0);
    }
    close(fds[1]);
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(kWatchdogSeconds)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(fds[0]);
            return out; // not finished
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Outcome r;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && read(fds[0], &r, sizeof r) == sizeof r)
        out = r;
    close(fds[0]);
    return out;
}

// Every loader refuses `path` cleanly.
void expectAllRefuse(const std::string& path, const std::string& what) {
    for (const LoaderCase& l : kLoaders) {
        Outcome o = runInChild(l.load, path);
        ASSERT_TRUE(o.finished) << what << " via " << l.type << ": crashed or hung";
        EXPECT_EQ(o.code, l.failure) << what << " via " << l.type;
        EXPECT_TRUE(o.untouched) << what << " via " << l.type;
        EXPECT_LT(o.growthKb, kMaxGrowthKb) << what << " via " << l.type;
    }
}

std::vector<std::string> hostileFiles() {
    std::vector<std::string> names;
    const std::string dir = std::string(VELMORA_TEST_DATA) + "/hostile";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Hostile, TheFolderHoldsTheCraftedFiles) {
    EXPECT_GE(hostileFiles().size(), 18u);
}

TEST(Hostile, EveryCraftedFileIsRefusedByEveryLoader) {
    for (const std::string& path : hostileFiles()) {
        const bool mayLoad = path.find("rle8-truncated") != std::string::npos;
        for (const LoaderCase& l : kLoaders) {
            Outcome o = runInChild(l.load, path);
            ASSERT_TRUE(o.finished) << path << " via " << l.type << ": crashed or hung";
            EXPECT_LT(o.growthKb, kMaxGrowthKb) << path << " via " << l.type;
            if (mayLoad && o.code != l.failure) {
                EXPECT_TRUE(o.loadedSane) << path;
                continue;
            }
            EXPECT_EQ(o.code, l.failure) << path << " via " << l.type;
            EXPECT_TRUE(o.untouched) << path << " via " << l.type;
        }
    }
}

// The hostile files through the format table, as the open command uses it.
TEST(Hostile, FormatTableRefusesThem) {
    for (const std::string& path : hostileFiles()) {
        if (path.find("rle8-truncated") != std::string::npos)
            continue;
        Outcome o =
            runInChild([](const char* p, ImageData& d) { return loadAnyImageFile(p, &d) ? 0 : 1; }, path);
        ASSERT_TRUE(o.finished) << path;
        EXPECT_EQ(o.code, 1) << path;
        EXPECT_TRUE(o.untouched) << path;
    }
}

TEST(Hostile, TruncatedFilesOfEachFormat) {
    TempDir dir;
    std::vector<unsigned char> px(64 * 48 * 4);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = (unsigned char)(i * 7 + i / 256 * 13);
    ImageData img{64, 48, px.data()};
    const struct {
        const char* name;
        int (*save)(const char*, ImageData*);
    } writers[] = {
        {"t.png", savingPNG},
        {"t.bmp", savingBMP},
        {"t.tif", savingTIFF},
        {"t.jpg", [](const char* p, ImageData* d) { return savingJPEG(p, d, 90); }},
    };
    for (const auto& w : writers) {
        const std::string full = dir.file(w.name);
        ASSERT_EQ(w.save(full.c_str(), &img), 1);
        const Bytes bytes = readFile(full);
        for (size_t keep : {size_t(0), size_t(10), size_t(64), size_t(200), bytes.size() / 2,
                            bytes.size() - 10, bytes.size() - 1}) {
            if (keep >= bytes.size())
                continue; // the whole file
            const std::string cut = dir.file(std::string("cut-") + w.name);
            writeFile(cut, bytes.data(), keep);
            expectAllRefuse(cut, std::string(w.name) + " cut to " + std::to_string(keep));
        }
    }
}

// A valid small file whose header is changed to claim a picture of 4000 x
// 3000 pixels (within the pixel limit) that its data cannot hold: readers
// would fill the rest with grey or zeros at the full size.
TEST(Hostile, HeadersClaimingMorePixelsThanTheFileHolds) {
    TempDir dir;
    std::vector<unsigned char> px(64 * 48 * 4, 128);
    for (size_t i = 0; i < px.size(); i += 5)
        px[i] = (unsigned char)(i % 251);
    ImageData img{64, 48, px.data()};
    auto be16 = [](Bytes& b, size_t at, unsigned v) {
        b[at] = (unsigned char)(v >> 8);
        b[at + 1] = (unsigned char)(v & 0xFF);
    };
    auto le16 = [](Bytes& b, size_t at, unsigned v) {
        b[at] = (unsigned char)(v & 0xFF);
        b[at + 1] = (unsigned char)(v >> 8);
    };
    {
        ASSERT_EQ(savingJPEG(dir.file("a.jpg").c_str(), &img, 90), 1);
        Bytes b = readFile(dir.file("a.jpg"));
        for (size_t i = 2; i + 8 < b.size(); ++i)
            if ((unsigned char)b[i] == 0xFF && (unsigned char)b[i + 1] == 0xC0) {
                be16(b, i + 5, 3000); // height
                be16(b, i + 7, 4000); // width
                break;
            }
        writeFile(dir.file("big.jpg"), b.data(), b.size());
        expectAllRefuse(dir.file("big.jpg"), "JPEG claiming 4000 x 3000");
    }
    {
        ASSERT_EQ(savingPNG(dir.file("a.png").c_str(), &img), 1);
        Bytes b = readFile(dir.file("a.png"));
        b[16] = b[17] = b[20] = b[21] = 0; // IHDR width and height, big-endian
        be16(b, 18, 4000);
        be16(b, 22, 3000);
        writeFile(dir.file("big.png"), b.data(), b.size());
        expectAllRefuse(dir.file("big.png"), "PNG claiming 4000 x 3000");
    }
    {
        ASSERT_EQ(savingTIFF(dir.file("a.tif").c_str(), &img), 1);
        Bytes b = readFile(dir.file("a.tif"));
        ASSERT_EQ(b[0], 'I'); // libtiff writes the machine's byte order
        auto u16 = [&](size_t at) {
            return unsigned((unsigned char)b[at]) | unsigned((unsigned char)b[at + 1]) << 8;
        };
        const size_t ifd = u16(4) | size_t(u16(6)) << 16;
        const unsigned entries = u16(ifd);
        for (unsigned e = 0; e < entries; ++e) {
            const size_t at = ifd + 2 + e * 12;
            if (u16(at) == 256)
                le16(b, at + 8, 4000);
            if (u16(at) == 257)
                le16(b, at + 8, 3000);
        }
        writeFile(dir.file("big.tif"), b.data(), b.size());
        expectAllRefuse(dir.file("big.tif"), "TIFF claiming 4000 x 3000");
    }
}

// A second frame header: libjpeg refuses it only on reaching it, after
// decoding every scan of the first frame; the size check must judge the first.
TEST(Hostile, JpegWithASecondFrameIsRefusedBeforeDecoding) {
    TempDir dir;
    std::vector<unsigned char> px(64 * 48 * 4, 90);
    ImageData img{64, 48, px.data()};
    ASSERT_EQ(savingJPEG(dir.file("a.jpg").c_str(), &img, 90), 1);
    const Bytes small = readFile(dir.file("a.jpg"));
    ASSERT_TRUE(checkJpegData(small.data(), small.size()));
    size_t sof = 2;
    while (sof + 1 < small.size() && !(small[sof] == 0xFF && small[sof + 1] == 0xC0))
        ++sof;
    ASSERT_LT(sof + 1, small.size());
    // A progressive frame of 1037 x 15625 pixels, three components, before the real one.
    const unsigned char big[] = {0xFF, 0xC2, 0, 17, 8,    0x3D, 0x09, 0x04, 0x0D, 3,
                                 1,    0x11, 0, 2,  0x11, 1,    3,    0x11, 1};
    Bytes b(small.begin(), small.begin() + sof);
    b.insert(b.end(), big, big + sizeof big);
    b.insert(b.end(), small.begin() + sof, small.end());
    EXPECT_FALSE(checkJpegData(b.data(), b.size()));
    writeFile(dir.file("two-frames.jpg"), b.data(), b.size());
    expectAllRefuse(dir.file("two-frames.jpg"), "JPEG with two frames");
}

TEST(Hostile, EmptyAndTextFilesWithImageExtensions) {
    TempDir dir;
    const char text[] = "This is not a picture, only text that happens to be longer than sixty-four bytes, "
                        "with an image name.\n";
    for (const char* ext : {"png", "jpg", "bmp", "tif"}) {
        const std::string empty = dir.file(std::string("empty.") + ext);
        writeFile(empty, "", 0);
        expectAllRefuse(empty, empty);
        const std::string t = dir.file(std::string("text.") + ext);
        writeFile(t, text, sizeof text - 1);
        expectAllRefuse(t, t);
        std::unique_ptr<char[]> type(typeFichier(t.c_str()));
        EXPECT_STREQ(type.get(), "ANY");
    }
    // Text behind each signature: recognised, then refused by its loader.
    const char* signatures[] = {"\x89PNG\r\n\x1a\n", "\xFF\xD8\xFF\xE0", "BM", "II*\0", "MM\0*"};
    const size_t lengths[] = {8, 4, 2, 4, 4};
    for (size_t i = 0; i < 5; ++i) {
        std::string bytes(signatures[i], lengths[i]);
        bytes += text;
        const std::string p = dir.file("sig" + std::to_string(i));
        writeFile(p, bytes.data(), bytes.size());
        expectAllRefuse(p, "text after signature " + std::to_string(i));
    }
}

// A file whose header is wrong is refused on its header, before the file is
// read whole: an 800 MB file costs what a small one does, in memory and in
// time. (Each is the small file's bytes followed by a hole up to 800 MB.)
TEST(Hostile, LargeFilesAreRefusedOnTheirHeader) {
    TempDir dir;
    auto le32 = [](Bytes& b, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back((unsigned char)(v >> (8 * i)));
    };
    auto be32 = [](Bytes& b, uint32_t v) {
        for (int i = 3; i >= 0; --i)
            b.push_back((unsigned char)(v >> (8 * i)));
    };
    // A 40-byte-header BMP with the given size and depth.
    auto bmp = [&](int32_t w, int32_t h, uint16_t depth) {
        Bytes b = {'B', 'M'};
        le32(b, 800u << 20);
        le32(b, 0);
        le32(b, 54);
        le32(b, 40);
        le32(b, uint32_t(w));
        le32(b, uint32_t(h));
        b.insert(b.end(), {1, 0, (unsigned char)depth, 0});
        for (int i = 0; i < 6; ++i)
            le32(b, 0);
        return b;
    };
    // A PNG signature and IHDR (its checksum left at zero: never reached).
    auto png = [&](uint32_t w, uint32_t h, unsigned char colourType) {
        Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        be32(b, 13);
        b.insert(b.end(), {'I', 'H', 'D', 'R'});
        be32(b, w);
        be32(b, h);
        b.insert(b.end(), {8, colourType, 0, 0, 0, 0, 0, 0, 0});
        return b;
    };
    // A JPEG with a 60 KB APP1 segment, then a frame header of w x h.
    auto jpeg = [&](unsigned w, unsigned h) {
        Bytes b = {0xFF, 0xD8, 0xFF, 0xE1, 0xEA, 0x60};
        b.resize(b.size() + 0xEA60 - 2, 0);
        b.insert(b.end(), {0xFF, 0xC0, 0, 17, 8, (unsigned char)(h >> 8), (unsigned char)h,
                           (unsigned char)(w >> 8), (unsigned char)w, 3});
        return b;
    };
    const struct {
        const char* what;
        Bytes head;
        Loader load;
    } cases[] = {
        {"BMP of depth 7", bmp(1000, 1000, 7), loadingBMP},
        {"BMP of 20000 x 20000", bmp(20000, 20000, 24), loadingBMP},
        {"PNG of colour type 5", png(1000, 1000, 5), loadingPNG},
        {"PNG of 20000 x 20000", png(20000, 20000, 2), loadingPNG},
        {"JPEG of 60000 x 60000", jpeg(60000, 60000), loadingJPEG},
    };
    for (const auto& c : cases) {
        const std::string small = dir.file("small"), large = dir.file("large");
        Bytes bytes = c.head;
        bytes.resize(bytes.size() + 4096, 0);
        writeFile(small, bytes);
        writeFile(large, bytes);
        ASSERT_EQ(truncate(large.c_str(), off_t(800) << 20), 0);
        const Outcome a = runInChild(c.load, small), b = runInChild(c.load, large);
        ASSERT_TRUE(a.finished && b.finished) << c.what;
        EXPECT_TRUE(a.untouched && b.untouched) << c.what;
        EXPECT_LT(b.growthKb, 4 * 1024) << c.what << ": the large file was read";
        EXPECT_LT(b.seconds, a.seconds + 0.05) << c.what;
        std::printf("%s: %.2f ms for 4 KB, %.2f ms and %ld KB more for 800 MB\n", c.what, a.seconds * 1e3,
                    b.seconds * 1e3, b.growthKb);
    }
}

TEST(Hostile, MissingFileDirectoryAndNamedPipe) {
    TempDir dir;
    expectAllRefuse(dir.file("missing.png"), "missing file");
    expectAllRefuse(dir.path(), "directory");
    const std::string fifo = dir.file("pipe.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    expectAllRefuse(fifo, "named pipe");
    std::unique_ptr<char[]> type(typeFichier(fifo.c_str()));
    EXPECT_STREQ(type.get(), "ANY");
}

} // namespace
