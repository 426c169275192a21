// The BMP and PNG encoders shared by the file writers and the clipboard:
// each turns rows of pixels into the bytes of a file and hands them, in
// order, to a sink (a file being written, or a buffer in memory).
#ifndef VELMORA_ENCODERS_H
#define VELMORA_ENCODERS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Takes the next `size` bytes of the file; returns false to stop the encoder
// (a failed write), which then fails too.
using ByteSink = std::function<bool(const unsigned char* data, size_t size)>;

// A picture to encode: width x height pixels of `channels` bytes (3: red,
// green, blue; 4: red, green, blue and alpha), rows from the top, no padding.
// The alpha byte is written only when `alpha` is set (PNG only); otherwise
// the picture is written opaque. Only read.
struct PixelRows {
    const unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    int channels = 4;
    bool alpha = false;
};

// True when the rows can be encoded: pixels present, width and height > 0,
// 3 or 4 channels.
bool encodable(const PixelRows& rows);

// ---------------------------------------------------------------------------
// BMP: 24 bits, uncompressed, 54 bytes of headers, rows bottom-up in blue,
// green, red, each padded with zero bytes to a multiple of 4.

// The two header flavours the editor writes. Files record 3 colours used and
// no image size (readers take the pixels from offset 54 and ignore both);
// the clipboard records the image size and no colours, which is what other
// programs put there.
enum class BmpFlavour { File, Clipboard };

// Size in bytes of the BMP of a width x height picture; 0 when it would not
// fit the format's 32-bit sizes or width or height is not positive.
uint64_t bmpFileSize(int width, int height);

// Writes the whole BMP to `sink`, about a megabyte per call. False when the
// rows are not encodable, the file would not fit (bmpFileSize 0), memory
// runs out or the sink refuses. No exception leaves it.
bool writeBmp(const PixelRows& rows, BmpFlavour flavour, const ByteSink& sink);

// ---------------------------------------------------------------------------
// PNG: 8-bit RGB (RGBA when the rows' alpha is to be written), not
// interlaced, no chunk but IHDR, IDAT, IEND and those added with addChunk.
// Each row is stored with the filter whose
// differences add up to the least (of the format's five), and the
// differences are packed by deflateRuns, in bands of rows compressed
// independently and joined into the one zlib stream the format asks for, so
// bands can be compressed at the same time. On photographs this is about the
// size of full deflate at a small fraction of its time.
class PngEncoder {
  public:
    // `rows` must be encodable and stay alive and unchanged until done().
    explicit PngEncoder(const PixelRows& rows);

    // A chunk written right after IHDR (metadata: iCCP, eXIf, text), `type`
    // its four letters. Chunks added once encoding has begun are not written.
    void addChunk(const char* type, std::vector<unsigned char> data);

    // Encodes up to `rows` more rows into `sink` (the headers before the
    // first, the end of the file after the last). Returns false once the
    // encoding is finished or has failed.
    bool step(int rows, const ByteSink& sink);

    // The whole file, compressing two bands at a time on two threads.
    // False on failure (memory, or the sink refusing).
    bool writeAll(const ByteSink& sink);

    bool done() const { return state_ != Running; }
    bool failed() const { return state_ == Failed; }

  private:
    struct Band {
        std::unique_ptr<unsigned char[]> data; // raw deflate, ending on a byte boundary
        size_t size = 0;                       // bytes of it
        uint32_t adler = 1;                    // Adler-32 of the filtered rows
        size_t length = 0;                     // number of filtered bytes
        bool ok = false;
    };
    void compress(int y0, int y1, Band& band) const;
    int outChannels() const { return rows_.alpha && rows_.channels == 4 ? 4 : 3; }
    bool emit(const Band& band, bool last, const ByteSink& sink);
    bool begin(const ByteSink& sink);

    enum State { Running, Finished, Failed };
    PixelRows rows_;
    std::vector<std::pair<std::string, std::vector<unsigned char>>> chunks_;
    int nextRow_ = 0;
    bool started_ = false;     // signature and IHDR written
    bool zlibStarted_ = false; // zlib header written
    uint32_t adler_ = 1;
    State state_ = Running;
};

// The whole PNG into `out` in one go (on two threads). False when the rows
// are not encodable or memory runs out.
bool encodePng(const PixelRows& rows, std::vector<unsigned char>& out);

#endif
