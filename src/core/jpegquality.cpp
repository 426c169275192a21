#include "jpegquality.h"

#include "imagecheck.h"
#include "jpegsupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The example tables of the JPEG standard in natural (row by row) order, which
// libjpeg scales by the quality: luminance, then chrominance.
// clang-format off
const unsigned kStandardTables[2][64] = {
    {
      16,  11,  10,  16,  24,  40,  51,  61,
      12,  12,  14,  19,  26,  58,  60,  55,
      14,  13,  16,  24,  40,  57,  69,  56,
      14,  17,  22,  29,  51,  87,  80,  62,
      18,  22,  37,  56,  68, 109, 103,  77,
      24,  35,  55,  64,  81, 104, 113,  92,
      49,  64,  78,  87, 103, 121, 120, 101,
      72,  92,  95,  98, 112, 100, 103,  99,
    },
    {
      17,  18,  24,  47,  99,  99,  99,  99,
      18,  21,  26,  66,  99,  99,  99,  99,
      24,  26,  56,  99,  99,  99,  99,  99,
      47,  66,  99,  99,  99,  99,  99,  99,
      99,  99,  99,  99,  99,  99,  99,  99,
      99,  99,  99,  99,  99,  99,  99,  99,
      99,  99,  99,  99,  99,  99,  99,  99,
      99,  99,  99,  99,  99,  99,  99,  99,
    },
};
// clang-format on

// Entry i of standard table `t` at `quality`, as libjpeg computes it
// (limited to 255 when the file's tables are 8-bit, as baseline files are).
unsigned scaledEntry(int t, int i, int quality, unsigned ceiling) {
    const long scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    const long v = (long(kStandardTables[t][i]) * scale + 50) / 100;
    return unsigned(std::clamp<long>(v, 1, long(ceiling)));
}

// The file's tables: luminance (the first component's) and, for colour
// files, chrominance (the second component's), in natural order.
struct FileTables {
    unsigned table[2][64];
    int count = 0;
};

// The part libjpeg may jump out of: plain data only (see jpegsupport.h).
bool readTables(jpeg_decompress_struct* cinfo, JpegErrorTrap* trap, FILE* file, FileTables* out,
                bool* created) {
    if (setjmp(trap->back))
        return false;
    jpeg_create_decompress(cinfo);
    *created = true;
    jpeg_stdio_src(cinfo, file);
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    const int components = std::min(cinfo->num_components, 2);
    for (int c = 0; c < components; ++c) {
        const int slot = cinfo->comp_info[c].quant_tbl_no;
        const JQUANT_TBL* q = slot >= 0 && slot < NUM_QUANT_TBLS ? cinfo->quant_tbl_ptrs[slot] : nullptr;
        if (q == nullptr)
            return false;
        for (int i = 0; i < 64; ++i)
            out->table[c][i] = q->quantval[i];
        out->count = c + 1;
    }
    return out->count > 0;
}

} // namespace

int estimatedJpegQuality(const char* path) {
    // A regular file only: a named pipe is never waited on.
    if (!isRegularFile(path, nullptr))
        return 100;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return 100;
    JpegErrorTrap trap;
    jpeg_decompress_struct cinfo;
    cinfo.err = jpegErrorTrap(&trap);
    FileTables tables;
    bool created = false;
    const bool read = readTables(&cinfo, &trap, file, &tables, &created);
    if (created)
        jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    if (!read)
        return 100;
    unsigned ceiling = 255;
    for (int t = 0; t < tables.count; ++t)
        for (unsigned v : tables.table[t])
            ceiling = std::max(ceiling, v);
    // The quality whose tables differ least, entry by entry; of equal ones
    // the highest, which loses nothing more.
    int best = 100;
    uint64_t bestDistance = UINT64_MAX;
    for (int quality = 100; quality >= 1; --quality) {
        uint64_t distance = 0;
        for (int t = 0; t < tables.count; ++t)
            for (int i = 0; i < 64; ++i)
                distance +=
                    uint64_t(std::abs(int(tables.table[t][i]) - int(scaledEntry(t, i, quality, ceiling))));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = quality;
        }
    }
    return std::max(best, 10);
}
