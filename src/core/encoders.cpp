#include "encoders.h"

#include "pixelbuffer.h"
#include "progress.h"
#include "rundeflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

bool encodable(const PixelRows& rows) {
    return rows.pixels && rows.width > 0 && rows.height > 0 && (rows.channels == 3 || rows.channels == 4);
}

namespace {

void putLe16(unsigned char* p, uint32_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}
void putLe32(unsigned char* p, uint32_t v) {
    putLe16(p, v & 0xFFFF);
    putLe16(p + 2, v >> 16);
}
void putBe32(unsigned char* p, uint32_t v) {
    p[0] = (v >> 24) & 0xFF;
    p[1] = (v >> 16) & 0xFF;
    p[2] = (v >> 8) & 0xFF;
    p[3] = v & 0xFF;
}

size_t bmpRowLength(int width) {
    return (size_t(width) * 3 + 3) / 4 * 4;
}

} // namespace

uint64_t bmpFileSize(int width, int height) {
    if (width <= 0 || height <= 0)
        return 0;
    const uint64_t size = 54 + uint64_t(height) * bmpRowLength(width);
    return size > 0xFFFFFFFFu ? 0 : size;
}

bool writeBmp(const PixelRows& rows, BmpFlavour flavour, const ByteSink& sink) {
    if (!encodable(rows))
        return false;
    const uint64_t fileSize = bmpFileSize(rows.width, rows.height);
    if (fileSize == 0)
        return false;
    const size_t width = size_t(rows.width), height = size_t(rows.height);
    const size_t rowLength = bmpRowLength(rows.width);
    const size_t channels = size_t(rows.channels);
    unsigned char header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    putLe32(header + 2, uint32_t(fileSize));
    putLe32(header + 10, 54); // the pixels follow the headers
    putLe32(header + 14, 40); // info header size
    putLe32(header + 18, uint32_t(width));
    putLe32(header + 22, uint32_t(height)); // positive: rows bottom-up
    putLe16(header + 26, 1);                // planes
    putLe16(header + 28, 24);               // bits per pixel; compression 0
    if (flavour == BmpFlavour::Clipboard)
        putLe32(header + 34, uint32_t(fileSize - 54)); // image size
    else
        putLe32(header + 46, 3); // colours used; 24-bit readers ignore it
    try {
        if (!sink(header, sizeof header))
            return false;
        // Rows go out in blocks of about a megabyte, bottom row first. The
        // padding bytes stay zero: only pixel bytes are ever overwritten.
        const size_t rowsPerBlock = std::max<size_t>(1, (1u << 20) / rowLength);
        std::unique_ptr<unsigned char[]> block(
            new unsigned char[std::min(rowsPerBlock, height) * rowLength]());
        for (size_t k = 0; k < height;) { // k: file row
            if (!progressStep(k, height))
                return false;
            const size_t count = std::min(rowsPerBlock, height - k);
            for (size_t i = 0; i < count; ++i) {
                const unsigned char* s = rows.pixels + (height - 1 - (k + i)) * width * channels;
                unsigned char* d = block.get() + i * rowLength;
                for (size_t x = 0; x < width; ++x, s += channels, d += 3) {
                    d[0] = s[2];
                    d[1] = s[1];
                    d[2] = s[0];
                }
            }
            if (!sink(block.get(), count * rowLength))
                return false;
            k += count;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// PNG

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// zlib stream header: deflate with a 32 KB window, "fastest" level, no
// dictionary (0x7801 is a multiple of 31, as the format requires).
constexpr unsigned char kZlibHeader[2] = {0x78, 0x01};

// Largest IDAT chunk written; a band's data is split into chunks this long.
constexpr size_t kMaxChunk = size_t(1) << 23;

// Raw bytes per band when the whole file is written at once.
constexpr size_t kBandBytes = size_t(4) << 20;

// The format's five row filters predict each byte from the one before it
// (a, the same channel of the pixel on the left), the one above (b) and the
// one above left (c): none, a, b, their mean, or Paeth's choice among them.
// Filters one row of `n` bytes `cur`, pixels of Bpp bytes (RGB or RGBA;
// `up` the row above, zeros for the first) into `out`: filter byte, then the
// differences. Of the five filters it takes the one whose differences, read
// as signed bytes, add up to the least, which is the usual cheap guess at
// what compresses best: smooth areas take "up" or "Paeth", noise and
// gradients whichever follows them.
// `scratch` holds 4 * n bytes. One plain loop per filter, which the compiler
// turns into vector code.
template <size_t Bpp>
void filterRow(const unsigned char* cur, const unsigned char* up, size_t n, unsigned char* out,
               unsigned char* scratch) {
    unsigned char* trial[5] = {nullptr, scratch, scratch + n, scratch + 2 * n, scratch + 3 * n};
    unsigned char *sub = trial[1], *upf = trial[2], *avg = trial[3], *pae = trial[4];
    // The first pixel has nothing on its left (a = c = 0).
    const size_t head = std::min<size_t>(Bpp, n);
    for (size_t i = 0; i < head; ++i) {
        sub[i] = cur[i];
        upf[i] = static_cast<unsigned char>(cur[i] - up[i]);
        avg[i] = static_cast<unsigned char>(cur[i] - (up[i] >> 1));
        pae[i] = upf[i]; // the predictor is b
    }
    for (size_t i = Bpp; i < n; ++i)
        sub[i] = static_cast<unsigned char>(cur[i] - cur[i - Bpp]);
    for (size_t i = Bpp; i < n; ++i)
        upf[i] = static_cast<unsigned char>(cur[i] - up[i]);
    for (size_t i = Bpp; i < n; ++i)
        avg[i] = static_cast<unsigned char>(cur[i] - ((cur[i - Bpp] + up[i]) >> 1));
    for (size_t i = Bpp; i < n; ++i) {
        const int a = cur[i - Bpp], b = up[i], c = up[i - Bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        // Written as selects, which vectorise.
        int predicted = pb <= pc ? b : c;
        predicted = pa <= pb && pa <= pc ? a : predicted;
        pae[i] = static_cast<unsigned char>(cur[i] - predicted);
    }
    const auto weight = [n](const unsigned char* d) {
        uint64_t sum = 0;
        for (size_t i = 0; i < n; ++i)
            sum += uint64_t(std::abs(int(static_cast<signed char>(d[i]))));
        return sum;
    };
    trial[0] = const_cast<unsigned char*>(cur);
    int best = 0;
    uint64_t least = weight(cur);
    for (int f = 1; f < 5; ++f) {
        const uint64_t w = weight(trial[f]);
        if (w < least) {
            least = w;
            best = f;
        }
    }
    out[0] = static_cast<unsigned char>(best);
    std::memcpy(out + 1, trial[best], n);
}

// Writes one chunk made of up to three pieces of data.
bool writeChunk(const ByteSink& sink, const char* type, const unsigned char* a, size_t an,
                const unsigned char* b = nullptr, size_t bn = 0, const unsigned char* c = nullptr,
                size_t cn = 0) {
    unsigned char head[8];
    putBe32(head, uint32_t(an + bn + cn));
    memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (an)
        crc = crc32_z(crc, a, an);
    if (bn)
        crc = crc32_z(crc, b, bn);
    if (cn)
        crc = crc32_z(crc, c, cn);
    unsigned char tail[4];
    putBe32(tail, uint32_t(crc));
    return sink(head, 8) && (an == 0 || sink(a, an)) && (bn == 0 || sink(b, bn)) &&
           (cn == 0 || sink(c, cn)) && sink(tail, 4);
}

} // namespace

PngEncoder::PngEncoder(const PixelRows& rows) : rows_(rows) {
    if (!encodable(rows))
        state_ = Failed;
}

bool PngEncoder::begin(const ByteSink& sink) {
    started_ = true;
    unsigned char ihdr[13];
    putBe32(ihdr, uint32_t(rows_.width));
    putBe32(ihdr + 4, uint32_t(rows_.height));
    ihdr[8] = 8;                          // bits per sample
    ihdr[9] = outChannels() == 4 ? 6 : 2; // colour type: RGBA or RGB
    ihdr[10] = 0;                         // compression: deflate
    ihdr[11] = 0;                         // filter method: the five row filters
    ihdr[12] = 0;                         // not interlaced
    if (!sink(kPngSignature, sizeof kPngSignature) || !writeChunk(sink, "IHDR", ihdr, sizeof ihdr))
        return false;
    for (const auto& chunk : chunks_)
        if (!writeChunk(sink, chunk.first.c_str(), chunk.second.data(), chunk.second.size()))
            return false;
    return true;
}

void PngEncoder::addChunk(const char* type, std::vector<unsigned char> data) {
    // A chunk's length is a 31-bit number.
    if (!type || std::strlen(type) != 4 || data.size() >= (size_t(1) << 31))
        return;
    try {
        chunks_.emplace_back(type, std::move(data));
    } catch (const std::bad_alloc&) {
        // Without memory the file is written without it.
    }
}

// Filters rows y0 .. y1 - 1 and compresses them on their own. The band ends
// on a byte boundary, with a non-final empty block (or, for the last band,
// with the final block), so bands can simply be joined. Touches nothing but
// `band`: two bands may be compressed at once.
void PngEncoder::compress(int y0, int y1, Band& band) const {
    band.ok = false;
    const bool last = y1 == rows_.height;
    const size_t width = size_t(rows_.width), channels = size_t(rows_.channels);
    const size_t out = size_t(outChannels());
    const PixelLayout layout = out == 4 ? kRGBA : kRGB;
    const size_t stride = width * channels, lineLength = 1 + width * out;
    try {
        band.length = lineLength * size_t(y1 - y0);
        std::unique_ptr<unsigned char[]> filtered(new unsigned char[band.length]);
        // The bytes written of the row above and of this row, and the
        // filters' trial outputs.
        const size_t n = width * out;
        std::unique_ptr<unsigned char[]> work(new unsigned char[6 * n]);
        unsigned char* up = work.get();
        unsigned char* cur = up + n;
        unsigned char* scratch = cur + n;
        if (y0 == 0)
            std::memset(up, 0, n);
        else
            convertPixels(rows_.pixels + size_t(y0 - 1) * stride, PixelLayout(channels), up, layout, width);
        unsigned char* line = filtered.get();
        for (int y = y0; y < y1; ++y, line += lineLength) {
            convertPixels(rows_.pixels + size_t(y) * stride, PixelLayout(channels), cur, layout, width);
            if (out == 4)
                filterRow<4>(cur, up, n, line, scratch);
            else
                filterRow<3>(cur, up, n, line, scratch);
            std::swap(up, cur);
        }
        band.adler = uint32_t(adler32_z(1, filtered.get(), band.length));
        band.data.reset(new unsigned char[deflateRunsBound(band.length)]);
        band.size = deflateRuns(filtered.get(), band.length, last, band.data.get());
        band.ok = true;
    } catch (const std::exception&) {
        band.data.reset();
    }
}

bool PngEncoder::emit(const Band& band, bool last, const ByteSink& sink) {
    if (!band.ok)
        return false;
    adler_ = uint32_t(adler32_combine(adler_, band.adler, z_off_t(band.length)));
    unsigned char trailer[4];
    putBe32(trailer, adler_);
    const unsigned char* data = band.data.get();
    size_t left = band.size;
    // Split long bands; the zlib header rides on the first chunk and the
    // checksum on the last.
    bool headerDue = !zlibStarted_;
    zlibStarted_ = true;
    do {
        const size_t n = std::min(left, kMaxChunk);
        const bool end = n == left;
        if (!writeChunk(sink, "IDAT", headerDue ? kZlibHeader : nullptr, headerDue ? 2 : 0, data, n,
                        last && end ? trailer : nullptr, last && end ? 4 : 0))
            return false;
        headerDue = false;
        data += n;
        left -= n;
    } while (left > 0);
    if (last && !writeChunk(sink, "IEND", nullptr, 0))
        return false;
    return true;
}

bool PngEncoder::step(int count, const ByteSink& sink) {
    if (state_ != Running)
        return false;
    try {
        if (!started_ && !begin(sink)) {
            state_ = Failed;
            return false;
        }
        const int end = rows_.height - nextRow_ <= count ? rows_.height : nextRow_ + std::max(1, count);
        Band band;
        compress(nextRow_, end, band);
        if (!emit(band, end == rows_.height, sink)) {
            state_ = Failed;
            return false;
        }
        nextRow_ = end;
    } catch (const std::exception&) {
        state_ = Failed;
        return false;
    }
    if (nextRow_ == rows_.height) {
        state_ = Finished;
        return false;
    }
    return true;
}

bool PngEncoder::writeAll(const ByteSink& sink) {
    if (state_ != Running)
        return false;
    // An even number of bands of at most kBandBytes of pixels, of equal
    // height, so that both threads get the same work.
    const size_t total = size_t(rows_.width) * size_t(outChannels()) * size_t(rows_.height - nextRow_);
    size_t bands = std::max<size_t>(2, (total + kBandBytes - 1) / kBandBytes);
    bands += bands % 2;
    const int bandRows = int(std::max<size_t>(1, (size_t(rows_.height - nextRow_) + bands - 1) / bands));
    try {
        if (!started_ && !begin(sink)) {
            state_ = Failed;
            return false;
        }
        Band a, b;
        while (nextRow_ < rows_.height) {
            if (!progressStep(uint64_t(nextRow_), uint64_t(rows_.height))) {
                state_ = Failed;
                return false;
            }
            const int aEnd = std::min(rows_.height, nextRow_ + bandRows);
            const int bEnd = std::min(rows_.height, aEnd + bandRows);
            std::thread helper;
            if (bEnd > aEnd) {
                try {
                    helper = std::thread([&] { compress(aEnd, bEnd, b); });
                } catch (const std::system_error&) {
                    compress(aEnd, bEnd, b); // no thread to be had: one after the other
                }
            }
            compress(nextRow_, aEnd, a);
            if (helper.joinable())
                helper.join();
            if (!emit(a, aEnd == rows_.height, sink)) {
                state_ = Failed;
                return false;
            }
            nextRow_ = aEnd;
            if (bEnd > aEnd) {
                if (!emit(b, bEnd == rows_.height, sink)) {
                    state_ = Failed;
                    return false;
                }
                nextRow_ = bEnd;
            }
        }
    } catch (const std::exception&) {
        state_ = Failed;
        return false;
    }
    state_ = Finished;
    return true;
}

bool encodePng(const PixelRows& rows, std::vector<unsigned char>& out) {
    out.clear();
    PngEncoder encoder(rows);
    const bool ok = encoder.writeAll([&out](const unsigned char* data, size_t size) {
        out.insert(out.end(), data, data + size);
        return true;
    });
    if (!ok)
        out.clear();
    return ok;
}
