#include "rundeflate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Bytes per block: small enough that each block's codes follow the local
// statistics of the picture, large enough that the code tables cost nothing.
constexpr size_t kBlockBytes = size_t(1) << 18;

constexpr int kLitLenSymbols = 286; // 0-255 bytes, 256 end of block, 257-285 lengths
constexpr int kEndOfBlock = 256;
constexpr int kMinRun = 3, kMaxRun = 258;

// Length codes: first length of each code and its number of extra bits.
constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Order in which the code-length code lengths are stored.
constexpr int kClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct LengthCode {
    uint16_t symbol;
    uint8_t extraBits;
    uint16_t extra;
};

struct LengthTable {
    LengthCode of[kMaxRun + 1];
    LengthTable() {
        for (int c = 0; c < 29; ++c) {
            const int end = c == 28 ? 259 : kLengthBase[c + 1];
            for (int len = kLengthBase[c]; len < end && len <= kMaxRun; ++len)
                of[len] = {uint16_t(257 + c), uint8_t(kLengthExtra[c]), uint16_t(len - kLengthBase[c])};
        }
        // 258 has a code of its own; the run through code 284 would also
        // reach it, but the format gives 284 + 31 no meaning.
        of[258] = {285, 0, 0};
    }
};
const LengthTable kLengths;

// Walks the bytes as the compressor codes them: a byte equal to the one
// before it starts a run when at least kMinRun bytes repeat it.
template <class Literal, class Run> void tokens(const unsigned char* p, size_t n, Literal literal, Run run) {
    size_t i = 0;
    if (n > 0)
        literal(p[i++]);
    while (i < n) {
        const unsigned char prev = p[i - 1];
        if (p[i] == prev && i + kMinRun <= n && p[i + 1] == prev && p[i + 2] == prev) {
            size_t len = 3;
            const size_t limit = std::min<size_t>(kMaxRun, n - i);
            while (len < limit && p[i + len] == prev)
                ++len;
            run(int(len));
            i += len;
        } else {
            literal(p[i++]);
        }
    }
}

// Huffman code lengths for `n` symbols of the given frequencies, none longer
// than `maxLength`. Symbols of frequency 0 get length 0. When only one symbol
// is used it gets length 1 (a decoder needs a complete or one-code tree).
void codeLengths(const uint32_t* freq, int n, int maxLength, uint8_t* lengths) {
    std::memset(lengths, 0, size_t(n));
    int used[kLitLenSymbols];
    int count = 0;
    for (int s = 0; s < n; ++s)
        if (freq[s])
            used[count++] = s;
    if (count == 0)
        return;
    if (count == 1) {
        lengths[used[0]] = 1;
        return;
    }
    std::stable_sort(used, used + count, [&](int a, int b) { return freq[a] < freq[b]; });
    // Two-queue Huffman over the sorted leaves: node weights and parents.
    uint64_t weight[2 * kLitLenSymbols];
    int parent[2 * kLitLenSymbols];
    for (int i = 0; i < count; ++i)
        weight[i] = freq[used[i]];
    int leaf = 0, inner = count, next = count;
    auto takeSmallest = [&]() {
        if (leaf < count && (inner >= next || weight[leaf] <= weight[inner]))
            return leaf++;
        return inner++;
    };
    for (int k = 0; k < count - 1; ++k) {
        const int a = takeSmallest(), b = takeSmallest();
        weight[next] = weight[a] + weight[b];
        parent[a] = parent[b] = next;
        ++next;
    }
    // Depths: the root is the last node made.
    int depth[2 * kLitLenSymbols];
    depth[next - 1] = 0;
    for (int i = next - 2; i >= 0; --i)
        depth[i] = depth[parent[i]] + 1;
    // How many codes of each length, then the longest ones shortened while
    // keeping the tree complete (the least frequent symbols stay the longest).
    int perLength[64] = {};
    for (int i = 0; i < count; ++i)
        ++perLength[std::min(depth[i], 63)];
    for (int l = maxLength + 1; l < 64; ++l) {
        perLength[maxLength] += perLength[l];
        perLength[l] = 0;
    }
    uint64_t total = 0;
    for (int l = maxLength; l > 0; --l)
        total += uint64_t(perLength[l]) << (maxLength - l);
    while (total > (uint64_t(1) << maxLength)) {
        --perLength[maxLength];
        for (int l = maxLength - 1; l > 0; --l)
            if (perLength[l]) {
                --perLength[l];
                perLength[l + 1] += 2;
                break;
            }
        --total;
    }
    // Hand the lengths out: least frequent symbols first, longest codes first.
    int i = 0;
    for (int l = maxLength; l > 0; --l)
        for (int k = 0; k < perLength[l]; ++k)
            lengths[used[i++]] = uint8_t(l);
}

// Canonical codes for the lengths, bit-reversed since deflate sends codes
// starting from their most significant bit into a stream filled from the
// least significant bit.
void canonicalCodes(const uint8_t* lengths, int n, uint16_t* codes) {
    int perLength[16] = {};
    for (int s = 0; s < n; ++s)
        ++perLength[lengths[s]];
    perLength[0] = 0;
    int nextCode[16] = {};
    int code = 0;
    for (int l = 1; l < 16; ++l) {
        code = (code + perLength[l - 1]) << 1;
        nextCode[l] = code;
    }
    for (int s = 0; s < n; ++s) {
        const int l = lengths[s];
        if (l == 0) {
            codes[s] = 0;
            continue;
        }
        int c = nextCode[l]++, r = 0;
        for (int k = 0; k < l; ++k, c >>= 1)
            r = (r << 1) | (c & 1);
        codes[s] = uint16_t(r);
    }
}

// Bits into a buffer known to be large enough, least significant first.
class BitWriter {
  public:
    explicit BitWriter(unsigned char* out) : start_(out), out_(out) {}
    void put(uint32_t bits, int count) {
        buffer_ |= uint64_t(bits) << filled_;
        filled_ += count;
        if (filled_ >= 32) {
            out_[0] = uint8_t(buffer_);
            out_[1] = uint8_t(buffer_ >> 8);
            out_[2] = uint8_t(buffer_ >> 16);
            out_[3] = uint8_t(buffer_ >> 24);
            out_ += 4;
            buffer_ >>= 32;
            filled_ -= 32;
        }
    }
    // Pads with zero bits to a byte boundary and writes out what is left.
    void align() {
        while (filled_ > 0) {
            *out_++ = uint8_t(buffer_);
            buffer_ >>= 8;
            filled_ = filled_ > 8 ? filled_ - 8 : 0;
        }
        buffer_ = 0;
    }
    void bytes(const unsigned char* p, size_t n) {
        std::memcpy(out_, p, n);
        out_ += n;
    }
    size_t written() const { return size_t(out_ - start_); }

  private:
    unsigned char* start_;
    unsigned char* out_;
    uint64_t buffer_ = 0;
    int filled_ = 0;
};

// One dynamic Huffman block of the bytes [p, p + n).
void writeBlock(BitWriter& bits, const unsigned char* p, size_t n, bool final) {
    uint32_t freq[kLitLenSymbols] = {};
    tokens(
        p, n, [&](unsigned char b) { ++freq[b]; }, [&](int len) { ++freq[kLengths.of[len].symbol]; });
    freq[kEndOfBlock] = 1;
    uint8_t litLen[kLitLenSymbols];
    codeLengths(freq, kLitLenSymbols, 15, litLen);
    uint16_t litCode[kLitLenSymbols];
    canonicalCodes(litLen, kLitLenSymbols, litCode);
    // Runs use distance 1 only (distance code 0, no extra bits). A block
    // without runs still describes one distance code.
    const uint8_t distLen[1] = {1};

    // The two code-length tables, one after the other, run-length coded.
    int hlit = kLitLenSymbols;
    while (hlit > 257 && litLen[hlit - 1] == 0)
        --hlit;
    const int hdist = 1;
    uint8_t all[kLitLenSymbols + 1];
    std::memcpy(all, litLen, size_t(hlit));
    all[hlit] = distLen[0];
    const int total = hlit + hdist;
    struct ClToken {
        uint8_t symbol, extra;
    };
    ClToken cl[kLitLenSymbols + 1];
    int clCount = 0;
    uint32_t clFreq[19] = {};
    for (int i = 0; i < total;) {
        const uint8_t len = all[i];
        int run = 1;
        while (i + run < total && all[i + run] == len)
            ++run;
        if (len == 0 && run >= 3) {
            const int r = std::min(run, 138);
            cl[clCount++] = r >= 11 ? ClToken{18, uint8_t(r - 11)} : ClToken{17, uint8_t(r - 3)};
            ++clFreq[r >= 11 ? 18 : 17];
            i += r;
        } else if (len != 0 && run >= 4) {
            cl[clCount++] = {len, 0};
            ++clFreq[len];
            const int r = std::min(run - 1, 6);
            cl[clCount++] = {16, uint8_t(r - 3)};
            ++clFreq[16];
            i += 1 + r;
        } else {
            cl[clCount++] = {len, 0};
            ++clFreq[len];
            ++i;
        }
    }
    // A decoder wants a complete code-length code: give it a second symbol
    // should the tables use only one.
    if (std::count_if(clFreq, clFreq + 19, [](uint32_t f) { return f != 0; }) < 2)
        ++clFreq[clFreq[0] ? 1 : 0];
    uint8_t clLen[19];
    codeLengths(clFreq, 19, 7, clLen);
    uint16_t clCode[19];
    canonicalCodes(clLen, 19, clCode);
    int hclen = 19;
    while (hclen > 4 && clLen[kClOrder[hclen - 1]] == 0)
        --hclen;

    bits.put(final ? 1 : 0, 1);
    bits.put(2, 2); // dynamic Huffman codes
    bits.put(uint32_t(hlit - 257), 5);
    bits.put(uint32_t(hdist - 1), 5);
    bits.put(uint32_t(hclen - 4), 4);
    for (int k = 0; k < hclen; ++k)
        bits.put(clLen[kClOrder[k]], 3);
    for (int k = 0; k < clCount; ++k) {
        const ClToken t = cl[k];
        bits.put(clCode[t.symbol], clLen[t.symbol]);
        if (t.symbol == 16)
            bits.put(t.extra, 2);
        else if (t.symbol == 17)
            bits.put(t.extra, 3);
        else if (t.symbol == 18)
            bits.put(t.extra, 7);
    }
    tokens(
        p, n, [&](unsigned char b) { bits.put(litCode[b], litLen[b]); },
        [&](int len) {
            const LengthCode& c = kLengths.of[len];
            bits.put(litCode[c.symbol], litLen[c.symbol]);
            if (c.extraBits)
                bits.put(c.extra, c.extraBits);
            bits.put(0, 1); // distance code 0: one byte back
        });
    bits.put(litCode[kEndOfBlock], litLen[kEndOfBlock]);
}

} // namespace

size_t deflateRunsBound(size_t size) {
    // Every byte a 15-bit code, a header of under 300 bytes per block, the
    // closing bytes.
    return size / 8 * 15 + 2 + (size / kBlockBytes + 1) * 300 + 16;
}

size_t deflateRuns(const unsigned char* data, size_t size, bool final, unsigned char* out) {
    BitWriter bits(out);
    size_t at = 0;
    do {
        const size_t n = std::min(kBlockBytes, size - at);
        // Blocks are coded separately, but a run never starts at a block's
        // first byte, so the blocks also never reach into each other.
        writeBlock(bits, data + at, n, final && at + n == size);
        at += n;
    } while (at < size);
    if (!final) {
        // An empty stored block: the stream continues, byte-aligned.
        bits.put(0, 3);
        bits.align();
        const unsigned char marker[4] = {0, 0, 0xFF, 0xFF};
        bits.bytes(marker, 4);
    } else {
        bits.align();
    }
    return bits.written();
}
