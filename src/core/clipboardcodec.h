// In-memory PNG and BMP encoding of a picture offered on the clipboard. PNG
// is encoded a band of rows at a time so that the event loop keeps running
// while a large photo is being compressed. (Pasted data is decoded by the
// file readers of `fichier`, never here.)
#ifndef VELMORA_CLIPBOARDCODEC_H
#define VELMORA_CLIPBOARDCODEC_H

#include <memory>
#include <vector>

#include "imagedata.h"

// A picture of width x height pixels of `channels` bytes (3: red, green,
// blue; 4: and alpha, for a picture with transparency), rows from the top,
// no padding: the clipboard's copy of the working image.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    int channels = 3;
};

// The red, green and blue bytes of an RGBA picture, with its alpha when some
// pixel is not opaque (its PNG then holds the transparency; its BMP never
// does). Throws std::bad_alloc when memory runs out.
RgbPicture toRgb(const ImageData& image);

// Encodes a picture as an 8-bit RGB (or RGBA) PNG with the file writer's encoder, a
// band of rows per step; the picture must stay alive and unchanged until
// done().
class PngStreamEncoder {
  public:
    // `picture` must have width and height > 0.
    explicit PngStreamEncoder(const RgbPicture& picture);
    ~PngStreamEncoder();
    PngStreamEncoder(const PngStreamEncoder&) = delete;
    PngStreamEncoder& operator=(const PngStreamEncoder&) = delete;

    // Encodes up to `rows` more rows (the trailer after the last one).
    // Returns false once the encoding is finished or has failed.
    bool step(int rows);
    bool done() const { return state != Running; }
    bool failed() const { return state == Failed; }
    // The encoded file, once done() and not failed(); the encoder keeps no
    // reference to it afterwards.
    std::vector<unsigned char>& result() { return out; }

  private:
    struct Png;
    enum State { Running, Finished, Failed };
    const RgbPicture& picture;
    std::unique_ptr<Png> png;
    std::vector<unsigned char> out;
    State state;
};

// The whole PNG at once (on two threads). Returns false on failure (out of
// memory), leaving `out` unspecified.
bool encodePNG(const RgbPicture& picture, std::vector<unsigned char>& out);

// A 24-bit uncompressed BMP file (file header, 40-byte info header, rows
// bottom-up in blue, green, red, each padded to a multiple of 4 bytes).
// Returns false when the file would not fit a BMP's 32-bit sizes or memory
// runs out.
bool encodeBMP(const RgbPicture& picture, std::vector<unsigned char>& out);

#endif
