// What a picture file holds beside its pixels and what the editor carries
// into the file it saves: the camera's EXIF data, the colour profile, XMP,
// PNG text chunks and TIFF description tags, plus the camera orientation
// the readers use to show a photo upright.
//
// Everything read from a file is bounded (kMaxIccBytes, kMaxTextBytes, a
// JPEG segment's 64 KB for EXIF and XMP) and a damaged block is dropped, not
// trusted: the readers of this unit never fail a picture, they only return
// less metadata. EXIF is read and rewritten by libexif. No exception leaves
// this unit.
#ifndef VELMORA_METADATA_H
#define VELMORA_METADATA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Largest colour profile kept (a JPEG can split one over 255 segments).
constexpr size_t kMaxIccBytes = size_t(16) << 20;
// Largest total of PNG text chunks, and of TIFF description tags, kept.
constexpr size_t kMaxTextBytes = size_t(1) << 20;
// Most PNG text chunks kept.
constexpr size_t kMaxPngTextChunks = 2000;
// The print resolution written when a picture states none (TIFF must state one).
constexpr double kDefaultResolution = 72;
// Largest EXIF block: what one JPEG APP1 segment holds.
constexpr size_t kMaxExifBytes = 65533;

// One PNG chunk's type and data (text chunks: tEXt, zTXt or iTXt).
struct PngChunk {
    char type[5];
    std::vector<unsigned char> data;
};

// One TIFF description tag (TIFFTAG_IMAGEDESCRIPTION, ARTIST, ...) and its text.
struct TiffTextTag {
    uint32_t tag;
    std::string text;
};

// True for the TIFF description tags kept: ImageDescription, Make, Model,
// Software, DateTime, Artist and Copyright.
bool isTiffTextTag(uint32_t tag);

struct ImageMetadata {
    // Saving type of the file it came from (0 BMP, 1 TIFF, 2 PNG, 3 JPEG),
    // -1 for a picture without a file.
    int sourceSavingType = -1;
    // EXIF as a JPEG APP1 segment holds it: "Exif\0\0", then the TIFF
    // structure. From a JPEG or a PNG eXIf chunk.
    std::vector<unsigned char> exif;
    // The ICC colour profile, uncompressed.
    std::vector<unsigned char> icc;
    // The XMP packet of a JPEG (what follows the APP1 namespace name).
    std::vector<unsigned char> xmp;
    std::vector<PngChunk> pngTexts;
    std::vector<TiffTextTag> tiffTexts;
    // The print resolution in pixels per inch, across and down: a JPEG's
    // density (or its EXIF resolution when it states no density), a PNG's
    // pHYs, a TIFF's X/YResolution, a BMP's pixels per metre. 0 when the
    // file states none.
    double xResolution = 0, yResolution = 0;

    bool empty() const {
        return exif.empty() && icc.empty() && xmp.empty() && pngTexts.empty() && tiffTexts.empty() &&
               xResolution == 0 && yResolution == 0;
    }
};

// Whether a PNG text chunk (tEXt, zTXt or iTXt, as PngChunk holds it) is one
// the PNG rules allow: a keyword of 1 to 79 printable Latin-1 characters
// without leading, trailing or double spaces; Latin-1 text (UTF-8 in iTXt)
// with no control character but the line feed; compressed text that inflates
// (to at most kMaxTextBytes); an iTXt language tag of letters, digits and
// hyphens.
bool pngTextChunkValid(const PngChunk& chunk);

// The orientation recorded in an EXIF block (`exif` as ImageMetadata holds
// it), read with libexif from the first directory: 1 to 8, or 1 when the
// block has none, says something else or cannot be read.
int exifOrientation(const unsigned char* exif, size_t size);

// The EXIF orientation of a JPEG held in memory (its first APP1 EXIF
// segment before the image data), 1 when there is none.
int jpegOrientation(const unsigned char* data, size_t size);
// The same for the JPEG file at `path`, reading only its first segments.
int jpegFileOrientation(const char* path);

// Fill `out` from a file held in memory or at `path`; what cannot be read
// is left out, and so are PNG text chunks that are not valid and those past
// kMaxPngTextChunks. sourceSavingType is set by readImageMetadata only.
void readJpegMetadata(const unsigned char* data, size_t size, ImageMetadata* out);
void readPngMetadata(const unsigned char* data, size_t size, ImageMetadata* out);
void readTiffMetadata(const char* path, ImageMetadata* out);

// The metadata of the file at `path`, read as a file of saving type
// `savingType` (the format its pixels were read as). Reads only the parts
// before and around the image data that hold metadata. A BMP has only its
// print resolution.
ImageMetadata readImageMetadata(const char* path, int savingType);

// What a save of a width x height picture as `savingType` carries from
// `source`: the print resolution always; the colour profile only when it
// fits an RGB file (iccFitsRgbFile); everything when it is the format
// the metadata came from, with EXIF rewritten (exifForSaving for a JPEG's;
// a PNG's eXIf the same way but with its orientation kept, since it is not
// applied when reading) or dropped when libexif cannot read it; only the
// colour profile for another format that holds one (JPEG, PNG, TIFF);
// nothing else for BMP.
ImageMetadata metadataForSaving(const ImageMetadata& source, int savingType, int width, int height);

// `exif` rewritten for a saved picture that is upright and width x height:
// the orientation set to 1, the pixel dimensions set to the new size where
// the block records them, the embedded thumbnail and its directory dropped
// (it would show the picture as it was). Empty when libexif cannot read the
// block or the result would not fit a JPEG segment.
std::vector<unsigned char> exifForSaving(const std::vector<unsigned char>& exif, int width, int height);

// ---------------------------------------------------------------------------
// Colour profiles

// The largest profile a JPEG holds: 255 APP2 segments of 65519 bytes each.
constexpr size_t kMaxJpegIccBytes = size_t(255) * 65519;

// The colour space an ICC profile's header names ('RGB ', 'GRAY', 'CMYK' ...
// read as a big-endian number, e.g. 0x52474220 for RGB), 0 when `icc` is not
// a profile LittleCMS can open.
uint32_t iccColourSpace(const std::vector<unsigned char>& icc);

// Whether a profile may go into a file the editor writes: one LittleCMS can
// open, for RGB pixels (the writers store RGB only). A grey or CMYK picture
// is converted to sRGB when it is opened (ProfileConverter) and is saved
// without a profile, which means sRGB.
bool iccFitsRgbFile(const std::vector<unsigned char>& icc);

// Turns pixels stored as grey or CMYK into sRGB through the profile embedded
// with them, with LittleCMS (perceptual intent). Not copyable.
class ProfileConverter {
  public:
    enum class Stored {
        Grey,         // one byte a pixel
        Cmyk,         // four bytes a pixel, 0 no ink (TIFF)
        InvertedCmyk, // four bytes a pixel, 255 no ink (Adobe's JPEGs)
    };
    // Usable only when `icc` is a profile LittleCMS can use for such pixels.
    ProfileConverter(const std::vector<unsigned char>& icc, Stored stored);
    ~ProfileConverter();
    ProfileConverter(const ProfileConverter&) = delete;
    ProfileConverter& operator=(const ProfileConverter&) = delete;

    bool usable() const { return transform_ != nullptr; }
    // `count` pixels from `in` to RGBA in `out` (alpha 255). Usable only.
    void convert(const unsigned char* in, unsigned char* out, size_t count) const;
    // A picture of `count` RGBA pixels decoded from grey (red, green and
    // blue equal), turned into sRGB in place, its alpha kept. Usable only,
    // for Stored::Grey.
    void convertGreyPicture(unsigned char* rgba, size_t count) const;

  private:
    void* transform_ = nullptr; // LittleCMS's transform
    size_t inBytes_;            // bytes of a stored pixel
};

// The metadata chunks a PNG writer puts after IHDR: iCCP (the profile
// compressed, when it fits an RGB file), pHYs (the print resolution, when there is one), eXIf and the
// valid text chunks (at most kMaxPngTextChunks), each as type and data.
std::vector<PngChunk> pngMetadataChunks(const ImageMetadata& metadata);

#endif
