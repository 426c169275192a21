// The run-and-Huffman deflate compressor, with zlib's inflate as the
// independent decoder: every kind of input, pieces joined into one stream,
// and code lengths that must be cut down to the format's 15 bits.
#include "rundeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The compressed bytes of `data`, appended to `out`.
void pack(const std::vector<unsigned char>& data, bool final, std::vector<unsigned char>& out) {
    const size_t at = out.size();
    out.resize(at + deflateRunsBound(data.size()));
    out.resize(at + deflateRuns(data.data(), data.size(), final, out.data() + at));
}

using Bytes = std::vector<unsigned char>;

// zlib's raw inflate of `data` (at most `capacity` bytes); false unless it
// is one complete, valid stream with nothing after it.
bool inflateRaw(const Bytes& data, Bytes& out, size_t capacity) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    out.assign(capacity + 1, 0);
    z.next_in = const_cast<unsigned char*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int r = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    const bool ok = r == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return ok;
}

Bytes noise(size_t n, uint32_t seed, int spread) {
    Bytes b(n);
    for (auto& v : b) {
        seed = seed * 1664525u + 1013904223u;
        v = (unsigned char)((seed >> 24) % unsigned(spread));
    }
    return b;
}

// Symbol k appears fib(k) times, shuffled: the plain Huffman code of such a
// distribution is far deeper than 15 bits.
Bytes fibonacci() {
    Bytes b;
    uint64_t a = 1, c = 1;
    for (int k = 0; k < 27; ++k) {
        b.insert(b.end(), size_t(a), (unsigned char)(k * 9));
        const uint64_t t = a + c;
        a = c;
        c = t;
    }
    uint32_t seed = 5;
    for (size_t i = b.size() - 1; i > 0; --i) {
        seed = seed * 1664525u + 1013904223u;
        std::swap(b[i], b[seed % (i + 1)]);
    }
    return b;
}

} // namespace

TEST(DeflateRuns, InflatesBackToTheInput) {
    Bytes mixed = noise(300000, 1, 9);
    for (size_t i = 1000; i < mixed.size(); i += 7919) // runs of every length
        std::fill(mixed.begin() + long(i), mixed.begin() + long(std::min(mixed.size(), i + (i % 600))),
                  mixed[i - 1]);
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"one byte", {42}},
        {"two equal bytes", {7, 7}},
        {"run of three after a byte", {7, 7, 7, 7}},
        {"one value, across blocks", Bytes(700000, 0)},
        {"every byte value", noise(100000, 2, 256)},
        {"small differences with runs", mixed},
        {"deep code", fibonacci()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes packed, back;
        pack(c.data, true, packed);
        ASSERT_TRUE(inflateRaw(packed, back, c.data.size()));
        EXPECT_TRUE(back == c.data);
    }
    // Runs pack: a megabyte of one value is a few kilobytes.
    Bytes packed;
    pack(cases[4].data, true, packed);
    EXPECT_LT(packed.size(), 4096u);
}

// Non-final pieces end byte-aligned, so pieces made separately (as two
// threads do) join into one stream.
TEST(DeflateRuns, PiecesJoinIntoOneStream) {
    const Bytes a = noise(5000, 3, 5), b(1000, 9), c = noise(270000, 4, 40);
    Bytes joined;
    pack(a, false, joined);
    pack(b, false, joined);
    pack(c, true, joined);
    Bytes back, expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), c.begin(), c.end());
    ASSERT_TRUE(inflateRaw(joined, back, expected.size()));
    EXPECT_TRUE(back == expected);
    // A non-final piece alone is not a complete stream.
    Bytes alone;
    pack(a, false, alone);
    EXPECT_FALSE(inflateRaw(alone, back, a.size()));
}
