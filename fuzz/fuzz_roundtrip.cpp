// libFuzzer target over the whole open -> save -> reopen round trip, through
// the document as the program runs it: a file that opens is saved in every
// format the editor writes and opened again. Each save must succeed, each
// saved file must open at the same size, and the lossless formats (BMP,
// TIFF, PNG) must give back the same pixels: with their transparency where
// the format keeps it, laid over white where it does not (BMP). The
// metadata the file carried
// is written where the format keeps it, so crafted metadata is checked on
// the way out too.
#include "document.h"
#include "fichier.h"
#include "pixelbuffer.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A folder of this process's own for the files of one input.
const std::string& scratch() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/velmora-fuzz-XXXXXX";
        const char* made = mkdtemp(tmpl);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

bool writeAll(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = scratch() + "/in";
    if (!writeAll(in, data, size))
        return 0;
    Document doc;
    if (!doc.open(in.c_str()))
        return 0;
    const ImageData* shown = doc.workingImage();
    // Large pictures only slow the search down.
    if (static_cast<long long>(shown->width) * shown->height > 4LL * 1000 * 1000)
        return 0;
    const int w = shown->width, h = shown->height;
    static const char* const kExtension[] = {".bmp", ".tif", ".png", ".jpg"};
    for (int type = 0; type < 4; ++type) {
        const std::string out = scratch() + "/out" + kExtension[type];
        if (doc.saveAs(out.c_str(), type, 90) != 1)
            abort(); // a picture that opened must save
        Document back;
        if (!back.open(out.c_str()))
            abort(); // and what was saved must open
        const ImageData* again = back.workingImage();
        if (again->width != w || again->height != h)
            abort();
        if (type == 3)
            continue; // JPEG is lossy
        const size_t n = static_cast<size_t>(w) * h;
        const ImageData* now = doc.workingImage();
        const unsigned char* expected = now->pixels;
        std::vector<unsigned char> flat;
        const bool flattened = doc.losesTransparency(type);
        if (flattened) {
            flat.resize(4 * n);
            composeOverWhite(now->pixels, flat.data(), n);
            expected = flat.data();
        }
        const size_t compared = doc.hasTransparency() && !flattened ? 4 : 3;
        for (size_t i = 0; i < n; ++i)
            if (std::memcmp(expected + 4 * i, again->pixels + 4 * i, compared) != 0)
                abort();
        unlink(out.c_str());
    }
    unlink(in.c_str());
    return 0;
}
