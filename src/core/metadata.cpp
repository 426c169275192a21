/*
 * Reads picture metadata (EXIF, XMP, ICC profiles, print resolution, PNG text chunks and TIFF
 * description tags) from BMP, TIFF, PNG and JPEG files, and prepares it to be written again. A
 * Source feeds bytes from memory or an open FILE to walkJpeg, walkPng or readBmpResolution, which
 * fill an ImageMetadata while keeping each kind of data under its size cap; TIFF goes through
 * libtiff and EXIF parsing through libexif. readImageMetadata picks the reader from savingType,
 * metadataForSaving filters what may pass into the target type, and pngMetadataChunks turns the
 * result into PNG chunks. ProfileConverter uses LittleCMS to turn grey or CMYK pixels into sRGB
 * RGBA. Most entry points catch std::bad_alloc and return empty or partial results.
 */
#include "metadata.h"

#include "imagecheck.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include <lcms2.h>
#include <libexif/exif-data.h>
#include <tiffio.h>
#include <zlib.h>

namespace {

// The prefix of a JPEG APP1 EXIF segment; PNG's eXIf holds the block without it, so it is added
// when reading PNG and stripped again when writing.
constexpr unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr char kXmpName[] = "http://ns.adobe.com/xap/1.0/"; // followed by a NUL
// sizeof counts the terminating NUL, so both the prefix match and the bytes skipped before the XMP
// packet include it.
constexpr size_t kXmpNameBytes = sizeof kXmpName;
constexpr char kIccName[] = "ICC_PROFILE"; // followed by a NUL, sequence number, count
// Name, its NUL, then the sequence and count bytes: each APP2 piece's payload starts here, and
// segment[sizeof kIccName] is its sequence number.
constexpr size_t kIccHeadBytes = sizeof kIccName + 2;
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Big-endian read of two bytes; the caller must have two bytes. For example {0x01, 0x2C} gives
// 300.
uint32_t be16(const unsigned char* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
// Little-endian read, as BMP headers store their fields.
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// False when data is shorter than n, so memcmp never reads past the end.
bool startsWith(const std::vector<unsigned char>& data, const void* prefix, size_t n) {
    return data.size() >= n && std::memcmp(data.data(), prefix, n) == 0;
}

// Bytes read in order from memory or from a file.
class Source {
  public:
    // Memory mode: pos_ moves through data_ and never passes size_.
    Source(const unsigned char* data, size_t size) : data_(data), size_(size) {}
    explicit Source(std::FILE* file) : file_(file) {}
    // Either delivers all n bytes or returns false. In memory mode a failed read leaves pos_
    // unchanged; the test is written as n > size_ - pos_ because pos_ <= size_ always, so it
    // cannot wrap the way pos_ + n could.
    bool read(unsigned char* out, size_t n) {
        if (file_)
            return std::fread(out, 1, n, file_) == n;
        if (n > size_ - pos_)
            return false;
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    // out is resized first, so after a failure it has n bytes of unspecified content; n == 0
    // succeeds without touching out.data(), which may be null.
    bool read(std::vector<unsigned char>& out, size_t n) {
        out.resize(n);
        return n == 0 || read(out.data(), n);
    }
    // fseek takes a long, so larger counts fail. fseek may succeed past the end of the file; such
    // a skip shows up only when the next read fails.
    bool skip(uint64_t n) {
        if (file_)
            return n <= uint64_t(LONG_MAX) && std::fseek(file_, long(n), SEEK_CUR) == 0;
        if (n > size_ - pos_)
            return false;
        pos_ += size_t(n);
        return true;
    }

  private:
    // Non-null selects file mode, in which data_, size_ and pos_ are unused.
    std::FILE* file_ = nullptr;
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// libexif

struct ExifHandle {
    // The allocator is made when the handle is made and may be null, which loadExif checks; the
    // destructor releases the data before the allocator it came from.
    ExifMem* mem = exif_mem_new_default();
    ExifData* data = nullptr;
    ~ExifHandle() {
        if (data)
            exif_data_unref(data);
        if (mem)
            exif_mem_unref(mem);
    }
};

// Loads an EXIF block as it is: the library is told not to add the entries
// the standard asks for, so that nothing is invented. False when the block
// is not one libexif can read.
bool loadExif(ExifHandle& h, const unsigned char* exif, size_t size) {
    // Besides the six-byte header, at least eight bytes (a TIFF header) must follow.
    if (!h.mem || size < sizeof kExifHeader + 8 || size > kMaxExifBytes ||
        std::memcmp(exif, kExifHeader, sizeof kExifHeader) != 0)
        return false;
    h.data = exif_data_new_mem(h.mem);
    if (!h.data)
        return false;
    exif_data_unset_option(h.data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(h.data, exif, unsigned(size));
    // The result of exif_data_load_data is not reported, so success is judged by whether the first
    // directory came out with at least one entry.
    return h.data->ifd[EXIF_IFD_0] != nullptr && h.data->ifd[EXIF_IFD_0]->count > 0;
}

// A SHORT or LONG entry's first value, or -1.
long entryNumber(ExifData* data, ExifEntry* e) {
    // Returns -1 for a missing entry, no data, no components, a format other than SHORT or LONG,
    // or too few bytes. A SHORT stored big-endian as 00 06 gives 6.
    if (!e || !e->data || e->components < 1)
        return -1;
    const ExifByteOrder order = exif_data_get_byte_order(data);
    if (e->format == EXIF_FORMAT_SHORT && e->size >= 2)
        return exif_get_short(e->data, order);
    if (e->format == EXIF_FORMAT_LONG && e->size >= 4)
        return long(exif_get_long(e->data, order));
    return -1;
}

// Writes only where entryNumber could read, so it never creates an entry or changes its format. A
// SHORT clamps: a width of 70000 is stored as 65535.
void setEntryNumber(ExifData* data, ExifEntry* e, uint32_t value) {
    if (entryNumber(data, e) < 0)
        return;
    const ExifByteOrder order = exif_data_get_byte_order(data);
    if (e->format == EXIF_FORMAT_SHORT)
        exif_set_short(e->data, order, ExifShort(std::min<uint32_t>(value, 0xFFFF)));
    else
        exif_set_long(e->data, order, ExifLong(value));
}

// ---------------------------------------------------------------------------
// Print resolution

constexpr double kInchesPerMetre = 1 / 0.0254;

// A resolution worth keeping: positive and not absurd (pixels per inch).
bool plausibleResolution(double ppi) {
    // For example 0.5 or 2e6 pixels per inch are rejected and leave the stored values alone.
    return ppi >= 1 && ppi <= 1e6;
}

// Sets the resolution from values in `unitsPerInch` units ("per centimetre"
// is 2.54 per inch), when both are plausible.
void setResolution(ImageMetadata* out, double x, double y, double unitsPerInch) {
    // Both values must pass or neither is stored, so x and y stay a pair. For example 118 per
    // centimetre times 2.54 gives 299.72 pixels per inch.
    const double xi = x * unitsPerInch, yi = y * unitsPerInch;
    if (plausibleResolution(xi) && plausibleResolution(yi)) {
        out->xResolution = xi;
        out->yResolution = yi;
    }
}

// The resolution an EXIF block's first directory states (X/YResolution in
// ResolutionUnit, inches when it says nothing), when it states one.
void readExifResolution(const std::vector<unsigned char>& exif, ImageMetadata* out) {
    ExifHandle h;
    if (!loadExif(h, exif.data(), exif.size()))
        return;
    ExifContent* ifd0 = h.data->ifd[EXIF_IFD_0];
    ExifEntry* x = exif_content_get_entry(ifd0, EXIF_TAG_X_RESOLUTION);
    ExifEntry* y = exif_content_get_entry(ifd0, EXIF_TAG_Y_RESOLUTION);
    // Each RATIONAL needs eight bytes: a four-byte numerator and a four-byte denominator.
    if (!x || !y || x->format != EXIF_FORMAT_RATIONAL || y->format != EXIF_FORMAT_RATIONAL || x->size < 8 ||
        y->size < 8)
        return;
    const ExifByteOrder order = exif_data_get_byte_order(h.data);
    const ExifRational rx = exif_get_rational(x->data, order), ry = exif_get_rational(y->data, order);
    if (rx.denominator == 0 || ry.denominator == 0)
        return;
    // A missing unit entry gives -1 and so falls through to inches below; 3 is centimetres and 2
    // inches, as in TIFF.
    const long unit = entryNumber(h.data, exif_content_get_entry(ifd0, EXIF_TAG_RESOLUTION_UNIT));
    if (unit == 1)
        return; // no unit: an aspect ratio only
    // For example 72/1 with unit 2 gives 72 pixels per inch across.
    setResolution(out, double(rx.numerator) / rx.denominator, double(ry.numerator) / ry.denominator,
                  unit == 3 ? 2.54 : 1);
}

// ---------------------------------------------------------------------------
// JPEG

// One piece of a profile split over APP2 segments.
struct IccPiece {
    // seq and count are the two bytes after the ICC_PROFILE name, so each lies in 0 to 255.
    unsigned seq, count;
    std::vector<unsigned char> data;
};

// The profile from its pieces: numbered 1 to count, each once, all with the
// same count. Anything else is a damaged profile, dropped.
std::vector<unsigned char> joinIcc(std::vector<IccPiece>& pieces) {
    std::vector<unsigned char> icc;
    if (pieces.empty())
        return icc;
    const unsigned count = pieces[0].count;
    // Comparing the number of pieces with count first makes the indexing below stay within the
    // vector.
    if (count == 0 || pieces.size() != count)
        return icc;
    std::sort(pieces.begin(), pieces.end(),
              [](const IccPiece& a, const IccPiece& b) { return a.seq < b.seq; });
    for (unsigned i = 0; i < count; ++i)
        if (pieces[i].seq != i + 1 || pieces[i].count != count)
            return icc;
    for (const IccPiece& p : pieces)
        icc.insert(icc.end(), p.data.begin(), p.data.end());
    return icc;
}

// Walks the segments before the image data. With `exifOnly` it stops at the
// first EXIF block.
void walkJpeg(Source& in, ImageMetadata* out, bool exifOnly) {
    unsigned char b[4];
    // A JPEG must start with the FF D8 start-of-image marker; anything else yields no metadata.
    if (!in.read(b, 2) || b[0] != 0xFF || b[1] != 0xD8)
        return;
    std::vector<IccPiece> pieces;
    size_t iccBytes = 0;
    bool iccDamaged = false;
    bool jfifSeen = false;
    std::vector<unsigned char> segment;
    for (;;) {
        // Each segment must begin with FF; any other byte ends the walk and keeps what was
        // gathered so far.
        if (!in.read(b, 1) || b[0] != 0xFF)
            break;
        // Repeated FF bytes are fill; the marker is the first byte that is not FF. Running out of
        // data here returns at once, skipping the ICC join and the EXIF resolution step below.
        do {
            if (!in.read(b, 1))
                return;
        } while (b[0] == 0xFF);
        const unsigned marker = b[0];
        // Start of scan or end of image: metadata segments come before the scan, so the walk ends.
        if (marker == 0xDA || marker == 0xD9)
            break;
        // TEM and RST0 to RST7 carry no length field.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        // The length counts its own two bytes, so anything below 2 is malformed.
        if (!in.read(b, 2) || be16(b) < 2)
            break;
        const size_t n = be16(b) - 2;
        // Only APP0, APP1 and APP2 are read into memory; APP0 is skipped too in exifOnly mode,
        // since its resolution is not wanted there.
        if (marker != 0xE1 && marker != 0xE2 && !(marker == 0xE0 && !exifOnly)) {
            if (!in.skip(n))
                break;
            continue;
        }
        if (!in.read(segment, n))
            break;
        static const char kJfif[] = "JFIF"; // and its NUL
        if (marker == 0xE0) {
            // JFIF: version, units (1 per inch, 2 per centimetre, 0 an
            // aspect ratio only), then the densities across and down.
            if (n >= 12 && startsWith(segment, kJfif, sizeof kJfif) && !jfifSeen &&
                (segment[7] == 1 || segment[7] == 2))
                setResolution(out, be16(&segment[8]), be16(&segment[10]), segment[7] == 2 ? 2.54 : 1);
            // Set after any APP0, JFIF or not, so only the first APP0 can give a resolution.
            jfifSeen = true;
        } else if (marker == 0xE1 && out->exif.empty() &&
                   startsWith(segment, kExifHeader, sizeof kExifHeader)) {
            // Only the first EXIF block is kept; in exifOnly mode the walk ends here and reads
            // nothing more.
            out->exif = segment;
            if (exifOnly)
                return;
        } else if (exifOnly) {
            // In exifOnly mode XMP and ICC segments are read but ignored.
            continue;
        } else if (marker == 0xE1 && out->xmp.empty() && startsWith(segment, kXmpName, kXmpNameBytes)) {
            // Keeps the XMP packet without the namespace prefix and its NUL.
            out->xmp.assign(segment.begin() + kXmpNameBytes, segment.end());
        } else if (marker == 0xE2 && startsWith(segment, kIccName, sizeof kIccName) && n >= kIccHeadBytes) {
            // Payload bytes keep counting over all pieces. Once the total passes kMaxIccBytes or
            // 255 pieces are held, iccDamaged stays set and no profile is produced.
            iccBytes += n - kIccHeadBytes;
            if (iccBytes > kMaxIccBytes || pieces.size() >= 255)
                iccDamaged = true;
            if (!iccDamaged)
                pieces.push_back(
                    {segment[sizeof kIccName], segment[sizeof kIccName + 1],
                     std::vector<unsigned char>(segment.begin() + kIccHeadBytes, segment.end())});
        }
    }
    // The pieces are joined only after every segment has been seen, since they may arrive in any
    // order.
    if (!exifOnly && !iccDamaged)
        out->icc = joinIcc(pieces);
    // Cameras state their resolution in EXIF, often beside a JFIF header
    // that gives an aspect ratio only.
    if (!exifOnly && out->xResolution == 0 && !out->exif.empty())
        readExifResolution(out->exif, out);
}

// ---------------------------------------------------------------------------
// PNG

// Inflates a zlib stream into `out`. False when it is damaged, does not end
// or inflates to more than `limit` bytes.
bool inflateBounded(const unsigned char* data, size_t size, size_t limit, std::vector<unsigned char>& out) {
    // out is cleared first, so a failure always leaves it empty.
    out.clear();
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = uInt(size);
    unsigned char buffer[16384];
    int status = Z_OK;
    // Each pass inflates into a fresh 16 KiB buffer and appends what came out, until the stream
    // ends or fails.
    while (status == Z_OK) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        const size_t got = sizeof buffer - z.avail_out;
        // An error status (including running out of input), output that would pass limit, or a
        // Z_OK pass that produced nothing all count as failure. For example with limit 100 and 80
        // bytes held, a pass giving 30 more fails before they are added.
        if ((status != Z_OK && status != Z_STREAM_END) || out.size() + got > limit ||
            (status == Z_OK && got == 0)) {
            status = Z_DATA_ERROR;
            break;
        }
        out.insert(out.end(), buffer, buffer + got);
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END)
        out.clear();
    return status == Z_STREAM_END;
}

// The profile of an iCCP chunk: a name of 1 to 79 bytes, its NUL, method 0,
// then the zlib stream. Empty when damaged or above kMaxIccBytes.
std::vector<unsigned char> inflateIcc(const std::vector<unsigned char>& chunk) {
    // For a chunk holding "ICC Profile", its NUL, method 0 and a stream, nameBytes is 11, the
    // method byte is at index 12 and the stream starts at 13.
    std::vector<unsigned char> icc;
    const auto nul = std::find(chunk.begin(), chunk.end(), 0);
    const size_t nameBytes = size_t(nul - chunk.begin());
    if (nul == chunk.end() || nameBytes == 0 || nameBytes > 79 || nameBytes + 2 > chunk.size() ||
        chunk[nameBytes + 1] != 0)
        return icc;
    // The result is not needed: inflateBounded leaves icc empty on any failure.
    inflateBounded(chunk.data() + nameBytes + 2, chunk.size() - nameBytes - 2, kMaxIccBytes, icc);
    return icc;
}

// A PNG keyword: 1 to 79 printable Latin-1 characters, no space at either
// end and no two in a row.
bool pngKeywordValid(const unsigned char* k, size_t n) {
    // Rejects empty or overlong keywords and those with a space at either end.
    if (n == 0 || n > 79 || k[0] == ' ' || k[n - 1] == ' ')
        return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned c = k[i];
        // Allows 32 to 126 and 161 to 255, so controls, DEL, 128 to 160 and doubled spaces fail.
        if (!((c >= 32 && c <= 126) || c >= 161) || (c == ' ' && i + 1 < n && k[i + 1] == ' '))
            return false;
    }
    return true;
}

// Latin-1 text as tEXt and zTXt hold it: printable characters and line feeds.
bool latin1TextValid(const unsigned char* t, size_t n) {
    // Tab and carriage return fail; only the line feed passes among control characters, and 160
    // and above pass.
    for (size_t i = 0; i < n; ++i) {
        const unsigned c = t[i];
        if (!(c == '\n' || (c >= 32 && c <= 126) || c >= 160))
            return false;
    }
    return true;
}

// UTF-8 as iTXt holds it: well-formed, no control character but the line
// feed (and no NUL).
bool utf8TextValid(const unsigned char* t, size_t n) {
    // For example E2 82 AC decodes to U+20AC and passes; ED A0 80 decodes to U+D800, a surrogate,
    // and fails.
    for (size_t i = 0; i < n;) {
        const unsigned c = t[i];
        if (c < 0x80) {
            if (c < 32 && c != '\n')
                return false;
            if (c == 127)
                return false;
            ++i;
            continue;
        }
        size_t extra;
        uint32_t code;
        // Lead bytes C0, C1 and F5 to FF, and continuation bytes 80 to BF standing first, reach
        // the else branch and fail.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // i < n here, so n - i does not wrap; the lead byte needs extra more bytes after it, so
        // two bytes left for a three-byte form fail.
        if (n - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((t[i + k] & 0xC0) != 0x80)
                return false;
            code = code << 6 | (t[i + k] & 0x3F);
        }
        // Overlong forms, surrogates, beyond U+10FFFF, C1 controls.
        if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF) || (code >= 0x80 && code <= 0x9F))
            return false;
        i += extra + 1;
    }
    return true;
}

// A text field that may be compressed: checked as it reads once inflated.
bool textFieldValid(const unsigned char* t, size_t n, bool compressed, bool utf8) {
    // Inflated text is capped at kMaxTextBytes and then checked with the same rules as plain text.
    std::vector<unsigned char> inflated;
    if (compressed) {
        if (!inflateBounded(t, n, kMaxTextBytes, inflated))
            return false;
        t = inflated.data();
        n = inflated.size();
    }
    return utf8 ? utf8TextValid(t, n) : latin1TextValid(t, n);
}

// Reads chunk headers until IEND or the data runs out; only chunks to keep are read into memory,
// the rest are skipped with their four CRC bytes unread.
void walkPng(Source& in, ImageMetadata* out) {
    unsigned char b[8];
    if (!in.read(b, 8) || std::memcmp(b, kPngSignature, 8) != 0)
        return;
    size_t textBytes = 0;
    bool haveIcc = false;
    std::vector<unsigned char> data;
    while (in.read(b, 8)) {
        const uint32_t length = be32(b);
        char type[5] = {char(b[4]), char(b[5]), char(b[6]), char(b[7]), 0};
        // PNG chunk lengths may not exceed 2^31 - 1; a larger one, or IEND, ends the walk.
        if (length > 0x7FFFFFFFu || std::strcmp(type, "IEND") == 0)
            return;
        const bool text =
            !std::strcmp(type, "tEXt") || !std::strcmp(type, "zTXt") || !std::strcmp(type, "iTXt");
        // Only the first iCCP is tried; haveIcc is set even when inflating fails, so a later iCCP
        // is skipped.
        const bool icc = !haveIcc && !std::strcmp(type, "iCCP") && length <= kMaxIccBytes;
        // Only the first eXIf is taken, and only when it still fits kMaxExifBytes once the
        // six-byte header is put in front.
        const bool exif =
            out->exif.empty() && !std::strcmp(type, "eXIf") && length + sizeof kExifHeader <= kMaxExifBytes;
        const bool phys = !std::strcmp(type, "pHYs") && length == 9;
        if (!(icc || exif || phys ||
              (text && textBytes + length <= kMaxTextBytes && out->pngTexts.size() < kMaxPngTextChunks))) {
            // The 4 skips the CRC after the data.
            if (!in.skip(uint64_t(length) + 4))
                return;
            continue;
        }
        if (!in.read(data, length) || !in.skip(4))
            return;
        if (icc) {
            haveIcc = true;
            out->icc = inflateIcc(data);
        } else if (exif) {
            // Puts the JPEG-style header in front, so out->exif has the same form whichever file
            // it came from.
            out->exif.assign(kExifHeader, kExifHeader + sizeof kExifHeader);
            out->exif.insert(out->exif.end(), data.begin(), data.end());
        } else if (phys) {
            // Pixels per unit across and down; unit 1 is the metre, 0 an
            // aspect ratio only.
            if (data[8] == 1)
                setResolution(out, be32(&data[0]), be32(&data[4]), 1 / kInchesPerMetre);
        } else {
            PngChunk chunk;
            std::memcpy(chunk.type, type, 5);
            chunk.data = std::move(data);
            // A moved-from vector is valid but unspecified, so it is cleared before the next read
            // reuses it.
            data.clear();
            // Invalid text chunks are dropped and the walk goes on; only accepted chunks count
            // toward textBytes.
            if (pngTextChunkValid(chunk)) {
                textBytes += length;
                out->pngTexts.push_back(std::move(chunk));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// BMP

// The pixels per metre of a header of 40 bytes or more.
void readBmpResolution(Source& in, ImageMetadata* out) {
    // The 14-byte file header and the first 32 bytes of the info header: its size is at offset 14,
    // the pixels per metre across at 38 and down at 42. For example 2835 per metre gives about
    // 72.01 pixels per inch.
    unsigned char h[46];
    if (!in.read(h, sizeof h) || h[0] != 'B' || h[1] != 'M' || le32(h + 14) < 40)
        return;
    const int32_t x = int32_t(le32(h + 38)), y = int32_t(le32(h + 42));
    // The fields are signed; zero or negative values are ignored.
    if (x > 0 && y > 0)
        setResolution(out, x, y, 1 / kInchesPerMetre);
}

// ---------------------------------------------------------------------------
// TIFF

// The description tags kept, in the order they are written.
constexpr uint32_t kTiffTextTags[] = {TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,     TIFFTAG_MODEL,
                                      TIFFTAG_SOFTWARE,         TIFFTAG_DATETIME, TIFFTAG_ARTIST,
                                      TIFFTAG_COPYRIGHT};

// Reports every libtiff error and warning as handled, so nothing is printed.
int tiffQuiet(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// ---------------------------------------------------------------------------
// Saving

std::vector<unsigned char> deflateBytes(const std::vector<unsigned char>& in) {
    // compressBound gives the worst-case output size; an empty result tells the caller to leave
    // the chunk out.
    std::vector<unsigned char> out(compressBound(uLong(in.size())));
    uLongf size = uLongf(out.size());
    if (compress2(out.data(), &size, in.data(), uLong(in.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

} // namespace

// Checks the keyword and its NUL, then the fields for the chunk type. An iTXt holds a compression
// flag, a method byte, a language tag, a translated keyword, each tag and keyword ending in a NUL,
// then the text.
bool pngTextChunkValid(const PngChunk& chunk) {
    const std::vector<unsigned char>& d = chunk.data;
    const unsigned char* p = d.data();
    const auto nul = std::find(d.begin(), d.end(), 0);
    if (nul == d.end() || !pngKeywordValid(p, size_t(nul - d.begin())))
        return false;
    // at may equal d.size(), in which case tEXt has an empty text, which passes.
    size_t at = size_t(nul - d.begin()) + 1; // after the keyword's NUL
    try {
        if (!std::strcmp(chunk.type, "tEXt"))
            return textFieldValid(p + at, d.size() - at, false, false);
        if (!std::strcmp(chunk.type, "zTXt"))
            return at < d.size() && d[at] == 0 && textFieldValid(p + at + 1, d.size() - at - 1, true, false);
        // at never passes d.size(), so d.size() - at does not wrap; an iTXt needs at least its
        // flag and method bytes.
        if (std::strcmp(chunk.type, "iTXt") != 0 || d.size() - at < 2)
            return false;
        // Compression flag and method, language tag, translated keyword.
        const unsigned flag = d[at], method = d[at + 1];
        if (flag > 1 || method != 0)
            return false;
        at += 2;
        const auto langEnd = std::find(d.begin() + at, d.end(), 0);
        if (langEnd == d.end())
            return false;
        // The language tag may be empty; it may hold only ASCII letters, digits and hyphens.
        for (auto c = d.begin() + at; c != langEnd; ++c)
            if (!(std::isalnum(*c) && *c < 0x80) && *c != '-')
                return false;
        at = size_t(langEnd - d.begin()) + 1;
        const auto keyEnd = std::find(d.begin() + at, d.end(), 0);
        if (keyEnd == d.end() || !utf8TextValid(p + at, size_t(keyEnd - d.begin()) - at))
            return false;
        at = size_t(keyEnd - d.begin()) + 1;
        // Flag 1 means the text is a zlib stream to inflate before checking it as UTF-8.
        return textFieldValid(p + at, d.size() - at, flag == 1, true);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool isTiffTextTag(uint32_t tag) {
    return std::find(std::begin(kTiffTextTags), std::end(kTiffTextTags), tag) != std::end(kTiffTextTags);
}

// 1 (upright) when the block is missing or unreadable, or the orientation is absent or outside 1
// to 8.
int exifOrientation(const unsigned char* exif, size_t size) {
    if (!exif)
        return 1;
    ExifHandle h;
    if (!loadExif(h, exif, size))
        return 1;
    const long v = entryNumber(h.data, exif_content_get_entry(h.data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION));
    return v >= 1 && v <= 8 ? int(v) : 1;
}

int jpegOrientation(const unsigned char* data, size_t size) {
    if (!data)
        return 1;
    try {
        ImageMetadata m;
        Source in(data, size);
        // The exifOnly walk stops at the first EXIF segment, so only the start of the file is
        // read.
        walkJpeg(in, &m, true);
        return exifOrientation(m.exif.data(), m.exif.size());
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

int jpegFileOrientation(const char* path) {
    if (!path || !isRegularFile(path, nullptr))
        return 1;
    // The unique_ptr closes the file on every return and on exceptions.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
    if (!file)
        return 1;
    try {
        ImageMetadata m;
        Source in(file.get());
        walkJpeg(in, &m, true);
        return exifOrientation(m.exif.data(), m.exif.size());
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

// On running out of memory, whatever was already filled into out stays.
void readJpegMetadata(const unsigned char* data, size_t size, ImageMetadata* out) {
    if (!data || !out)
        return;
    Source in(data, size);
    try {
        walkJpeg(in, out, false);
    } catch (const std::bad_alloc&) {
    }
}

void readPngMetadata(const unsigned char* data, size_t size, ImageMetadata* out) {
    if (!data || !out)
        return;
    Source in(data, size);
    try {
        walkPng(in, out);
    } catch (const std::bad_alloc&) {
    }
}

void readTiffMetadata(const char* path, ImageMetadata* out) {
    if (!path || !out || !isRegularFile(path, nullptr))
        return;
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                         TIFFOpenOptionsFree);
    if (!options)
        return;
    // Caps any single libtiff allocation at twice the ICC limit.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(kMaxIccBytes) * 2);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiffQuiet, nullptr);
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpenExt(path, "r", options.get()), TIFFClose);
    if (!tif)
        return;
    try {
        uint32_t count = 0;
        void* profile = nullptr;
        // The profile pointer belongs to libtiff, so its bytes are copied before the TIFF is
        // closed.
        if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &count, &profile) == 1 && profile && count > 0 &&
            count <= kMaxIccBytes) {
            const unsigned char* p = static_cast<const unsigned char*>(profile);
            out->icc.assign(p, p + count);
        }
        float x = 0, y = 0;
        uint16_t unit = RESUNIT_INCH;
        // When no unit tag is present, the default comes from libtiff.
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
        // Both resolutions are needed; RESUNIT_NONE gives an aspect ratio only, so it is not
        // stored.
        if (TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &x) == 1 &&
            TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &y) == 1 && unit != RESUNIT_NONE)
            setResolution(out, x, y, unit == RESUNIT_CENTIMETER ? 2.54 : 1);
        size_t textBytes = 0;
        for (uint32_t tag : kTiffTextTags) {
            char* text = nullptr;
            if (TIFFGetField(tif.get(), tag, &text) != 1 || !text)
                continue;
            // strnlen stops at kMaxTextBytes + 1, so a longer string is measured no further. Empty
            // and overflowing texts are skipped, but a later shorter tag may still fit.
            const size_t n = strnlen(text, kMaxTextBytes + 1);
            if (n == 0 || textBytes + n > kMaxTextBytes)
                continue;
            textBytes += n;
            out->tiffTexts.push_back({tag, std::string(text, n)});
        }
    } catch (const std::bad_alloc&) {
    }
}

// savingType 1 reads TIFF by path through libtiff; 0 reads BMP, 2 PNG and 3 JPEG through a file
// Source. Every other value returns metadata with only sourceSavingType set.
ImageMetadata readImageMetadata(const char* path, int savingType) {
    ImageMetadata m;
    m.sourceSavingType = savingType;
    if (!path)
        return m;
    if (savingType == 1) {
        readTiffMetadata(path, &m);
        return m;
    }
    if (savingType < 0 || savingType > 3)
        return m;
    if (!isRegularFile(path, nullptr))
        return m;
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return m;
    Source in(file);
    try {
        if (savingType == 0)
            readBmpResolution(in, &m);
        else if (savingType == 3)
            walkJpeg(in, &m, false);
        else
            walkPng(in, &m);
    } catch (const std::bad_alloc&) {
        // Unlike the memory readers, a failure here discards everything read so far.
        m = ImageMetadata();
        m.sourceSavingType = savingType;
    }
    // The file is closed after the try on both the normal and the bad_alloc paths.
    std::fclose(file);
    return m;
}

namespace {

// `exif` rewritten by libexif for a saved width x height picture, as
// exifForSaving says; the orientation set to upright only with `upright`.
std::vector<unsigned char> rewriteExif(const std::vector<unsigned char>& exif, int width, int height,
                                       bool upright) {
    // Empty when the block does not load, so callers drop the EXIF.
    ExifHandle h;
    if (!loadExif(h, exif.data(), exif.size()))
        return {};
    ExifData* d = h.data;
    if (upright)
        setEntryNumber(d, exif_content_get_entry(d->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION), 1);
    // The pixel dimensions are set only where those entries already exist in the EXIF directory.
    setEntryNumber(d, exif_content_get_entry(d->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_X_DIMENSION),
                   uint32_t(width));
    setEntryNumber(d, exif_content_get_entry(d->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_Y_DIMENSION),
                   uint32_t(height));
    // The thumbnail and the directory that describes it.
    if (d->data) {
        exif_mem_free(h.mem, d->data);
        d->data = nullptr;
        d->size = 0;
    }
    if (ExifContent* thumb = d->ifd[EXIF_IFD_1])
        while (thumb->count > 0)
            exif_content_remove_entry(thumb, thumb->entries[thumb->count - 1]);
    unsigned char* saved = nullptr;
    unsigned int size = 0;
    exif_data_save_data(d, &saved, &size);
    std::vector<unsigned char> out;
    // The saved block must hold at least the header and stay within kMaxExifBytes, or no EXIF is
    // kept.
    if (saved && size >= sizeof kExifHeader && size <= kMaxExifBytes) {
        try {
            out.assign(saved, saved + size);
        } catch (const std::bad_alloc&) {
        }
    }
    if (saved)
        exif_mem_free(h.mem, saved);
    return out;
}

} // namespace

// The orientation is always reset, as in the JPEG case of metadataForSaving.
std::vector<unsigned char> exifForSaving(const std::vector<unsigned char>& exif, int width, int height) {
    return rewriteExif(exif, width, height, true);
}

uint32_t iccColourSpace(const std::vector<unsigned char>& icc) {
    // 0 stands for no usable profile: too short for a profile header and tag count, too long, or
    // unreadable by LittleCMS.
    if (icc.size() < 132 || icc.size() > kMaxIccBytes)
        return 0;
    cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    if (!profile)
        return 0;
    const uint32_t space = cmsGetColorSpace(profile);
    cmsCloseProfile(profile);
    return space;
}

bool iccFitsRgbFile(const std::vector<unsigned char>& icc) {
    return iccColourSpace(icc) == cmsSigRgbData;
}

// inBytes_ is 1 for grey and 4 for the CMYK layouts. transform_ is made only when the profile's
// colour space matches the stored layout; Stored::Cmyk reads TYPE_CMYK_8 and any other non-grey
// value TYPE_CMYK_8_REV.
ProfileConverter::ProfileConverter(const std::vector<unsigned char>& icc, Stored stored)
    : inBytes_(stored == Stored::Grey ? 1 : 4) {
    if (icc.size() < 132 || icc.size() > kMaxIccBytes)
        return;
    cmsHPROFILE from = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    if (!from)
        return;
    const cmsColorSpaceSignature wanted = stored == Stored::Grey ? cmsSigGrayData : cmsSigCmykData;
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    if (to && cmsGetColorSpace(from) == wanted) {
        const cmsUInt32Number input = stored == Stored::Grey   ? TYPE_GRAY_8
                                      : stored == Stored::Cmyk ? TYPE_CMYK_8
                                                               : TYPE_CMYK_8_REV;
        transform_ = cmsCreateTransform(from, input, to, TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);
    }
    // The transform needs the profiles no longer once it is built, so both are closed whether or
    // not it was made.
    if (to)
        cmsCloseProfile(to);
    cmsCloseProfile(from);
}

ProfileConverter::~ProfileConverter() {
    if (transform_)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void ProfileConverter::convert(const unsigned char* in, unsigned char* out, size_t count) const {
    constexpr size_t kBatch = size_t(1) << 20; // LittleCMS counts pixels in 32 bits
    // For example 3,000,000 pixels go in batches of 1,048,576, 1,048,576 and 902,848, each cast to
    // 32 bits without loss.
    for (size_t done = 0; done < count; done += kBatch) {
        const size_t n = std::min(kBatch, count - done);
        // Input moves by inBytes_ per pixel and output by 4.
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in + done * inBytes_, out + done * 4,
                       cmsUInt32Number(n));
        for (size_t i = 0; i < n; ++i)
            out[(done + i) * 4 + 3] = 255; // the transform leaves the fourth byte as it was
    }
}

// Works in place: the first channel is taken as the grey level, and grey and alpha are copied to
// stack buffers because convert writes over the same pixels.
void ProfileConverter::convertGreyPicture(unsigned char* rgba, size_t count) const {
    constexpr size_t kBatch = 4096;
    unsigned char grey[kBatch], alpha[kBatch];
    for (size_t done = 0; done < count; done += kBatch) {
        const size_t n = std::min(kBatch, count - done);
        for (size_t i = 0; i < n; ++i) {
            grey[i] = rgba[(done + i) * 4];
            alpha[i] = rgba[(done + i) * 4 + 3];
        }
        convert(grey, rgba + done * 4, n);
        // The profile changes the grey levels only; transparency stays.
        for (size_t i = 0; i < n; ++i)
            rgba[(done + i) * 4 + 3] = alpha[i];
    }
}

// BMP keeps only the resolution; other types also keep an RGB ICC profile; texts, XMP and EXIF
// pass only when the target type matches the source. For example JPEG to PNG keeps the profile and
// resolution, while JPEG to JPEG also rewrites the EXIF with the orientation reset to upright.
ImageMetadata metadataForSaving(const ImageMetadata& source, int savingType, int width, int height) {
    ImageMetadata m;
    m.sourceSavingType = savingType;
    if (savingType < 0 || savingType > 3)
        return m;
    m.xResolution = source.xResolution;
    m.yResolution = source.yResolution;
    if (savingType == 0)
        return m;
    try {
        // Grey or CMYK profiles are dropped, since the saved pixels are RGB.
        if (iccFitsRgbFile(source.icc))
            m.icc = source.icc;
        if (savingType != source.sourceSavingType)
            return m;
        m.pngTexts = source.pngTexts;
        m.tiffTexts = source.tiffTexts;
        m.xmp = source.xmp;
        // A PNG's eXIf keeps its orientation: that is not applied when
        // reading, so it still describes the saved pixels.
        if (!source.exif.empty())
            m.exif = rewriteExif(source.exif, width, height, savingType == 3);
    } catch (const std::bad_alloc&) {
        // Running out of memory leaves nothing but sourceSavingType.
        m = ImageMetadata();
        m.sourceSavingType = savingType;
    }
    return m;
}

// Builds iCCP, pHYs, eXIf and then the text chunks, each only when its data is usable; running out
// of memory returns no chunks at all.
std::vector<PngChunk> pngMetadataChunks(const ImageMetadata& metadata) {
    std::vector<PngChunk> chunks;
    try {
        if (iccFitsRgbFile(metadata.icc)) {
            std::vector<unsigned char> packed = deflateBytes(metadata.icc);
            if (!packed.empty()) {
                // The name is 11 characters and its NUL, followed by method byte 0.
                PngChunk c{"iCCP", {}};
                static const char kName[] = "ICC Profile";
                c.data.assign(kName, kName + sizeof kName); // name and its NUL
                c.data.push_back(0);                        // method: deflate
                c.data.insert(c.data.end(), packed.begin(), packed.end());
                chunks.push_back(std::move(c));
            }
        }
        if (plausibleResolution(metadata.xResolution) && plausibleResolution(metadata.yResolution)) {
            PngChunk c{"pHYs", {}};
            for (double ppi : {metadata.xResolution, metadata.yResolution}) {
                // For example 300 pixels per inch times 39.37 is 11811.02; adding 0.5 and
                // truncating rounds it to 11811, and large values clamp at 2^31 - 1.
                const uint32_t perMetre = uint32_t(std::min(ppi * kInchesPerMetre + 0.5, 2147483647.0));
                for (int shift : {24, 16, 8, 0})
                    c.data.push_back((unsigned char)(perMetre >> shift));
            }
            c.data.push_back(1); // per metre
            chunks.push_back(std::move(c));
        }
        // Only EXIF with the JPEG-style header is written, with that header removed.
        if (startsWith(metadata.exif, kExifHeader, sizeof kExifHeader)) {
            PngChunk c{"eXIf", {}};
            c.data.assign(metadata.exif.begin() + sizeof kExifHeader, metadata.exif.end());
            chunks.push_back(std::move(c));
        }
        size_t texts = 0;
        for (const PngChunk& c : metadata.pngTexts)
            if (texts < kMaxPngTextChunks && pngTextChunkValid(c)) {
                chunks.push_back(c);
                ++texts;
            }
    } catch (const std::bad_alloc&) {
        chunks.clear();
    }
    return chunks;
}
