// Shared plain types of the editor: the RGBA picture buffer handed between
// the file readers, the canvas and the document, the brush colour and one
// element of the selection mask.
#ifndef VELMORA_IMAGEDATA_H
#define VELMORA_IMAGEDATA_H

#include <cstddef>
#include <cstdint>

// width x height pixels of 4 bytes (red, green, blue, alpha), rows from the
// top, no padding. `pixels` is allocated with new[] by whoever fills it and
// released with delete[]; null means "no image".
struct ImageData {
    int width;
    int height;
    unsigned char* pixels;
};

struct PixelRGBA {
    unsigned char r, g, b, a;
};

// One element of the selection mask; a pixel is selected when alpha != 0.
struct PixelBW {
    unsigned char grey;
    unsigned char alpha;
};

// The largest picture the editor accepts, in pixels. Every reader checks it
// before allocating, so a hostile header cannot make us allocate gigabytes
// (250 Mpx x 4 bytes stays below FLTK's 2^31 byte int limit).
constexpr long long kMaxImagePixels = 250LL * 1000 * 1000;

// Bytes of an RGBA buffer of w x h pixels, computed in 64 bits.
inline size_t rgbaBytes(int w, int h) {
    return static_cast<size_t>(w) * static_cast<size_t>(h) * 4u;
}

#endif
