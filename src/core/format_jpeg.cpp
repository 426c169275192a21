// JPEG: read by libjpeg (decoders.h), turned upright by its EXIF
// orientation; written by libjpeg at the document's quality with optimised
// Huffman tables, with EXIF, colour profile and XMP.
#include "decoders.h"
#include "fichier.h"
#include "formatheaders.h"
#include "formatsupport.h"
#include "imagecheck.h"
#include "imageformat.h"
#include "jpegquality.h"
#include "jpegsupport.h"
#include "metadata.h"
#include "openerror.h"
#include "pixelbuffer.h"
#include "progress.h"
#include "safefile.h"
#include "thumbnail.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr size_t kHeadBytes = 64;

bool isJpeg(const unsigned char* h, size_t n) {
    if (n < 3 || h[0] != 0xFF || h[1] != 0xD8 || h[2] != 0xFF)
        return false;
    if (n >= kHeadBytes)
        return true;
    // The first marker segment after the start of the picture, complete.
    return n >= 6 && h[3] != 0x00 && h[3] != 0xFF && 4 + be16(h + 4) <= n;
}

bool isFrameMarker(unsigned marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Skips stray bytes from `at` to the next 0xFF. False when the file ends
// first; `skipped` counts what was passed over.
bool skipToMarker(const ByteSource& in, uint64_t& at, uint64_t& skipped) {
    unsigned char piece[4096];
    while (at < in.size()) {
        const size_t n = size_t(std::min<uint64_t>(sizeof piece, in.size() - at));
        if (!in.read(at, piece, n))
            return false;
        const void* hit = std::memchr(piece, 0xFF, n);
        if (hit) {
            const size_t k = size_t(static_cast<const unsigned char*>(hit) - piece);
            at += k;
            skipped += k;
            return true;
        }
        at += n;
        skipped += n;
    }
    return false;
}

bool readJpegSize(const ByteSource& in, PictureHeader* out) {
    JpegFrame frame;
    if (findJpegFrame(in, &frame) != HeaderParse::Ok)
        return false;
    int orientation = 1;
    if (frame.exifSize > 0) {
        std::vector<unsigned char> exif;
        try {
            exif.resize(size_t(frame.exifSize));
            if (in.read(frame.exifAt, exif.data(), exif.size()))
                orientation = exifOrientation(exif.data(), exif.size());
        } catch (const std::bad_alloc&) {
        }
    }
    out->width = frame.width;
    out->height = frame.height;
    out->orientation = orientation;
    return true;
}

int writeJpeg(const char* path, ImageData* image, int quality, const ImageMetadata* metadata) {
    return savingJPEG(path, image, quality, metadata);
}

// ---------------------------------------------------------------------------
// Reading

// The colour profile of a JPEG held in memory (empty when none).
std::vector<unsigned char> jpegProfile(const unsigned char* data, size_t size) {
    ImageMetadata m;
    readJpegMetadata(data, size, &m);
    return m.icc;
}

struct JpegResult {
    jpeg_progress_mgr progress{};
    int orientation = 1;                             // the camera's, from the EXIF block
    const std::vector<unsigned char>* icc = nullptr; // the embedded profile
    ProfileConverter* inkProfile = nullptr;          // CMYK to sRGB, once the inks are known
    bool grey = false;                               // stored as grey
    bool created = false;
    unsigned char* pixels = nullptr; // owned by the caller once set
    unsigned char* inks = nullptr;   // CMYK rows, owned by the caller once set
    unsigned char* strip = nullptr;  // rows of a turned picture, owned by the caller once set
    uint32_t width = 0, height = 0;  // of the upright picture
};

// libjpeg's progress monitor, called every few rows of every pass (a
// progressive file is read whole before its first row comes out). A
// cancelled decode leaves through the error trap, as damaged data does.
void jpegProgress(j_common_ptr cinfo) {
    const jpeg_progress_mgr* p = cinfo->progress;
    constexpr uint64_t kUnits = 1 << 16;
    const uint64_t inPass =
        p->pass_limit > 0 ? uint64_t(p->pass_counter) * kUnits / uint64_t(p->pass_limit) : 0;
    if (!progressStep(uint64_t(p->completed_passes) * kUnits + inPass,
                      uint64_t(std::max(p->total_passes, 1)) * kUnits))
        (*cinfo->err->error_exit)(cinfo);
}

// The part libjpeg may jump out of: plain data only (see jpegsupport.h).
bool jpegRead(jpeg_decompress_struct* cinfo, JpegErrorTrap* trap, const unsigned char* data, size_t size,
              JpegResult* r) {
    if (setjmp(trap->back))
        return false;
    jpeg_create_decompress(cinfo);
    r->created = true;
    r->progress.progress_monitor = jpegProgress;
    cinfo->progress = &r->progress;
    jpeg_mem_src(cinfo, data, (unsigned long)size);
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    const bool inks = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    r->grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
    if (inks)
        cinfo->out_color_space = JCS_CMYK;
    else if (cinfo->num_components == 1 || cinfo->num_components == 3)
        cinfo->out_color_space = JCS_EXT_RGBA;
    else
        return refuseLayout("a JPEG of", cinfo->num_components, "colour components");
    jpeg_start_decompress(cinfo);
    const uint32_t width = cinfo->output_width, height = cinfo->output_height;
    uprightSize(r->orientation, width, height, &r->width, &r->height);
    if (cinfo->output_components != 4)
        return false;
    r->pixels = newPixelBuffer(width, height);
    if (r->pixels == nullptr)
        return false;
    const size_t stride = size_t(width) * 4;
    constexpr int kRows = 16;
    if (inks) {
        r->inks = newPixelBuffer(width, kRows);
        if (r->inks == nullptr)
            return false;
        // Adobe's marker says the inks are stored inverted, as Photoshop
        // and libjpeg store them.
        if (r->icc && !r->icc->empty())
            r->inkProfile = new (std::nothrow)
                ProfileConverter(*r->icc, cinfo->saw_Adobe_marker ? ProfileConverter::Stored::InvertedCmyk
                                                                  : ProfileConverter::Stored::Cmyk);
    }
    // A turned photo is decoded a strip at a time and each strip put where
    // it belongs upright: one picture buffer, never two.
    const bool turned = r->orientation != 1;
    if (turned) {
        r->strip = newPixelBuffer(width, kRows);
        if (r->strip == nullptr)
            return false;
    }
    JSAMPROW rows[kRows];
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION first = cinfo->output_scanline;
        const int count = int(std::min<JDIMENSION>(kRows, cinfo->output_height - first));
        unsigned char* rgba = turned ? r->strip : r->pixels + size_t(first) * stride;
        for (int i = 0; i < count; ++i)
            rows[i] = (inks ? r->inks : rgba) + size_t(i) * stride;
        const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, JDIMENSION(count));
        if (got == 0)
            return false;
        if (inks && r->inkProfile && r->inkProfile->usable())
            r->inkProfile->convert(r->inks, rgba, size_t(got) * width);
        else if (inks)
            convertPixels(r->inks, kInvertedCMYK, rgba, kRGBA, size_t(got) * width);
        if (turned)
            placeStoredRows(r->strip, first, got, width, height, r->orientation, r->pixels);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// ---------------------------------------------------------------------------
// Writing

// The metadata segments, right after the JFIF header: EXIF, the ICC profile
// (split by libjpeg over as many segments as it needs), XMP. Written byte by
// byte where a buffer would be needed: libjpeg may jump out of here.
void writeJpegMetadata(jpeg_compress_struct* cinfo, const ImageMetadata* m) {
    if (m == nullptr)
        return;
    if (!m->exif.empty() && m->exif.size() <= kMaxExifBytes)
        jpeg_write_marker(cinfo, JPEG_APP0 + 1, m->exif.data(), unsigned(m->exif.size()));
    // A larger profile would need a 256th segment, which the count byte
    // cannot number: it is left out.
    if (m->icc.size() <= kMaxJpegIccBytes && iccFitsRgbFile(m->icc))
        jpeg_write_icc_profile(cinfo, m->icc.data(), unsigned(m->icc.size()));
    static const char kXmpName[] = "http://ns.adobe.com/xap/1.0/"; // and its NUL
    if (!m->xmp.empty() && m->xmp.size() + sizeof kXmpName <= kMaxExifBytes) {
        jpeg_write_m_header(cinfo, JPEG_APP0 + 1, unsigned(m->xmp.size() + sizeof kXmpName));
        for (char c : kXmpName)
            jpeg_write_m_byte(cinfo, c);
        for (unsigned char c : m->xmp)
            jpeg_write_m_byte(cinfo, c);
    }
}

// The part of the JPEG writer that libjpeg may jump out of: only plain data
// lives here, so the jump skips no destructor. True when all was written.
bool compressJpeg(jpeg_compress_struct* cinfo, FILE* out, const ImageData* image, int quality,
                  const ImageMetadata* metadata) {
    JpegErrorTrap* err = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
    if (setjmp(err->back))
        return false;
    jpeg_stdio_dest(cinfo, out);
    cinfo->image_width = JDIMENSION(image->width);
    cinfo->image_height = JDIMENSION(image->height);
    // libjpeg reads the RGBA rows as they are and leaves the fourth byte out.
    cinfo->input_components = 4;
    cinfo->in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    // Huffman tables made for the picture rather than the standard's: about
    // 8 % smaller files, as other programs write them.
    cinfo->optimize_coding = TRUE;
    double x, y; // the print resolution, in the JFIF header
    printResolution(metadata, 0, &x, &y);
    if (x > 0) {
        cinfo->density_unit = 1; // per inch
        cinfo->X_density = UINT16(std::min(std::max(x + 0.5, 1.0), 65535.0));
        cinfo->Y_density = UINT16(std::min(std::max(y + 0.5, 1.0), 65535.0));
    }
    jpeg_start_compress(cinfo, TRUE);
    writeJpegMetadata(cinfo, metadata);
    const size_t stride = size_t(image->width) * 4;
    constexpr JDIMENSION kRows = 16;
    JSAMPROW rows[kRows];
    while (cinfo->next_scanline < cinfo->image_height) {
        if (!progressStep(cinfo->next_scanline, cinfo->image_height))
            return false;
        const JDIMENSION first = cinfo->next_scanline;
        const JDIMENSION count = std::min(kRows, cinfo->image_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = image->pixels + size_t(first + i) * stride;
        jpeg_write_scanlines(cinfo, rows, count);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace

HeaderParse findJpegFrame(const ByteSource& in, JpegFrame* out) {
    unsigned char m[9];
    if (!in.read(0, m, 2) || m[0] != 0xFF || m[1] != 0xD8)
        return HeaderParse::NotThisFormat;
    constexpr uint64_t kMaxStray = uint64_t(1) << 20;
    uint64_t at = 2, stray = 0, exifAt = 0, exifSize = 0;
    for (int segments = 0; segments < 4096; ++segments) {
        if (!in.read(at, m, 2))
            return HeaderParse::Short;
        if (m[0] != 0xFF || m[1] == 0x00) {
            // Stray bytes, or a stuffed zero outside any scan: skipped.
            at += m[0] == 0xFF ? 2 : 0;
            stray += m[0] == 0xFF ? 2 : 0;
            if (!skipToMarker(in, at, stray))
                return HeaderParse::Short;
            if (stray > kMaxStray)
                return HeaderParse::Unknown;
            continue;
        }
        const unsigned marker = m[1];
        if (marker == 0xFF) { // a fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no segment
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9 || marker == 0xD8)
            return HeaderParse::Damaged;
        if (!in.read(at + 2, m, 2))
            return HeaderParse::Short;
        const uint32_t length = be16(m);
        if (length < 2)
            return HeaderParse::Damaged;
        if (isFrameMarker(marker)) {
            if (!in.read(at + 4, m, 5))
                return HeaderParse::Short;
            out->height = be16(m + 1);
            out->width = be16(m + 3);
            out->arithmetic = marker >= 0xC9;
            out->exifAt = exifAt;
            out->exifSize = exifSize;
            out->strayBytes = stray > 0;
            return HeaderParse::Ok;
        }
        if (marker == 0xE1 && exifSize == 0 && length >= 2 + 6 && in.read(at + 4, m, 6) &&
            std::memcmp(m, "Exif\0\0", 6) == 0 && at + 2 + length <= in.size()) {
            exifAt = at + 4;
            exifSize = length - 2;
        }
        at += 2 + length;
    }
    return HeaderParse::Unknown;
}

// ---------------------------------------------------------------------------
// Reading and writing

bool decodeJpeg(const unsigned char* data, size_t size, ImageData& out) {
    setOpenError(OpenError::NoError);
    if (!checkJpegData(data, size))
        return false;
    JpegErrorTrap trap;
    jpeg_decompress_struct cinfo;
    cinfo.err = jpegErrorTrap(&trap);
    JpegResult r;
    r.orientation = jpegOrientation(data, size);
    std::vector<unsigned char> icc;
    try {
        icc = jpegProfile(data, size);
    } catch (const std::bad_alloc&) {
        // decoded as stored, without its profile
    }
    r.icc = &icc;
    const bool ok = jpegRead(&cinfo, &trap, data, size, &r);
    if (r.created)
        jpeg_destroy_decompress(&cinfo);
    Pixels pixels(r.pixels);
    delete[] r.inks;
    delete[] r.strip;
    delete r.inkProfile;
    if (!ok || !pixels) {
        setOpenErrorIfNone(OpenError::Damaged, "in its picture data");
        return false;
    }
    if (r.grey)
        applyGreyProfile(icc, pixels.get(), size_t(r.width) * r.height);
    handOver(pixels, r.width, r.height, out);
    return true;
}

int loadingJPEG(const char* path, ImageData& data) {
    return loadFile(path, data, checkJpegHeader, decodeJpeg) ? 0 : 1;
}
int loadingJPEG(const char* path, ImageData* data) {
    return data ? loadingJPEG(path, *data) : 1;
}
int savingJPEG(const char* path, ImageData* image, int quality) {
    return savingJPEG(path, image, quality, nullptr);
}

int savingJPEG(const char* path, ImageData* image, int quality, const ImageMetadata* metadata) {
    if (!writable(path, image))
        return -1;
    SafeFile file(path);
    if (!file.create() || file.stream() == nullptr) {
        fprintf(stderr, "can't open %s\n", path);
        return -1;
    }
    JpegErrorTrap err;
    jpeg_compress_struct cinfo;
    cinfo.err = jpegErrorTrap(&err, true);
    if (setjmp(err.back)) { // an error while creating the compressor
        jpeg_destroy_compress(&cinfo);
        return -1;
    }
    jpeg_create_compress(&cinfo);
    const bool ok = compressJpeg(&cinfo, file.stream(), image, quality, metadata);
    jpeg_destroy_compress(&cinfo);
    if (!ok)
        return -1;
    return file.commit() ? 1 : -1;
}
extern const ImageFormat kJpegFormat = {
    "JPEG",
    loadingJPEG,
    0,
    3,
    isJpeg,
    decodeJpeg,
    writeJpeg,
    true,
    {".jpg", ".jpeg", nullptr},
    readJpegSize,
    checkJpegData,
    checkJpegHeader,
    loadJpegThumbnailSource,
    readJpegMetadataFile,
    readJpegMetadata,
    MetadataKept::Profile,
    true,
    "image/jpeg",
    false,
    estimatedJpegQuality,
};
