// libFuzzer target over one format's load path: the bytes become a file (the
// loaders take a path), then typeFichier, the format's loader and the format
// table run on it. Built once per format with FUZZ_PNG, FUZZ_JPEG, FUZZ_BMP or
// FUZZ_TIFF defined.
#include "fichier.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#if defined(FUZZ_PNG)
static const char* const kType = "PNG";
#elif defined(FUZZ_JPEG)
static const char* const kType = "JPEG";
#elif defined(FUZZ_BMP)
static const char* const kType = "BMP";
#else
static const char* const kType = "TIFF";
#endif

// FLTK's PNG reader leaks its row array when libpng fails in the middle of
// the pixel data (the pre-check refuses truncated files, not damaged
// deflate streams); that leak is FLTK's, small, and not a fault we can mend
// in front of the reader.
extern "C" const char* __lsan_default_suppressions() { return "leak:Fl_PNG_Image::load_png_\n"; }

static std::string tempPath() {
    const char* dir = getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/velmora-fuzz-" + std::to_string(getpid()) + "." + kType;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = tempPath();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);

    delete[] typeFichier(path.c_str());
    // The format's loader on every input, whatever its header says.
    const ImageFormat* format = findImageFormat(kType);
    unsigned char sentinel = 0;
    ImageData img{-7, -9, &sentinel};
    const int r = format->load(path.c_str(), img);
    if (r == format->success) {
        if (img.width <= 0 || img.height <= 0 || img.pixels == nullptr || img.pixels == &sentinel) abort();
        const size_t n = size_t(img.width) * size_t(img.height);
        for (size_t i = 0; i < n; ++i)
            if (img.pixels[i * 4 + 3] != 255) abort();
        delete[] img.pixels;
    } else if (img.width != -7 || img.height != -9 || img.pixels != &sentinel) {
        abort(); // a failed load touched the destination
    }
    // And through the format table, as the open command does.
    ImageData any{0, 0, nullptr};
    if (loadAnyImageFile(path.c_str(), &any)) delete[] any.pixels;
    unlink(path.c_str());
    return 0;
}
