// A fast deflate compressor for filtered picture rows: Huffman coding of the
// bytes with runs of a repeated byte coded as matches at distance 1. After a
// PNG row filter a photograph is mostly small, noisy differences, which
// only entropy coding shrinks; flat areas become runs. This packs them about
// as well as zlib does and several times faster.
#ifndef VELMORA_RUNDEFLATE_H
#define VELMORA_RUNDEFLATE_H

#include <cstddef>

// The most bytes deflateRuns can write for `size` bytes of input.
size_t deflateRunsBound(size_t size);

// Writes to `out` (room for deflateRunsBound(size) bytes) the raw deflate
// data (no zlib header or checksum) of the `size` bytes at `data`, as
// dynamic Huffman blocks, and returns its length. With `final` the last
// block is marked final and the data ends there; without, it ends with an
// empty stored block, on a byte boundary, so that the compressed data of the
// following bytes, made the same way, can be appended to form one stream.
// No match reaches back before `data`.
size_t deflateRuns(const unsigned char* data, size_t size, bool final, unsigned char* out);

#endif
