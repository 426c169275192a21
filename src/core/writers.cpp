// The four writers of `fichier`: BMP (our own encoder), TIFF, PNG and JPEG
// through libtiff, libpng and libjpeg. Each writes beside the target and
// renames over it only once the whole file is written.
#include "fichier.h"

#include "encoders.h"

#include "imagecheck.h"
#include "imagecore.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <tiffio.h>

namespace {

// A new[] buffer of `bytes`, or null when memory runs out.
unsigned char* newPixels(size_t bytes) {
    return new (std::nothrow) unsigned char[bytes];
}

// ---------------------------------------------------------------------------
// Writing beside the target and renaming over it, so that a failed save never
// destroys the file that was there.
class ReplacingFile {
  public:
    explicit ReplacingFile(const char* target) : target_(target) {}
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile() {
        if (stream_)
            fclose(stream_);
        else if (fd_ >= 0)
            close(fd_);
        if (!committed_ && !tempPath_.empty())
            unlink(tempPath_.c_str());
    }

    // Creates the temporary file in the target's folder with the target's
    // permissions (or the usual ones for a new file). False on failure.
    bool create() {
        std::string t = target_;
        size_t slash = t.rfind('/');
        std::string dir = slash == std::string::npos ? std::string(".") : t.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? t : t.substr(slash + 1);
        if (base.empty())
            return false;
        tempPath_ = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
        fd_ = mkstemp(&tempPath_[0]);
        if (fd_ < 0) {
            tempPath_.clear();
            return false;
        }
        struct stat st;
        mode_t mode;
        if (stat(target_, &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        fchmod(fd_, mode);
        return true;
    }

    // A stdio stream on the temporary file; the stream owns the descriptor.
    FILE* stream() {
        if (!stream_ && fd_ >= 0) {
            stream_ = fdopen(fd_, "wb");
            if (stream_)
                fd_ = -1;
        }
        return stream_;
    }
    // Hands the descriptor over to a library that closes it itself.
    int releaseFd() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    const char* tempPath() const { return tempPath_.c_str(); }

    // Closes the stream, if any, and renames the temporary file over the
    // target. False when anything failed (the temporary file is then removed).
    bool commit() {
        if (stream_) {
            bool ok = fflush(stream_) == 0 && !ferror(stream_);
            ok = fclose(stream_) == 0 && ok;
            stream_ = nullptr;
            if (!ok)
                return false;
        }
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
        if (rename(tempPath_.c_str(), target_) != 0)
            return false;
        committed_ = true;
        return true;
    }

  private:
    const char* target_;
    std::string tempPath_;
    int fd_ = -1;
    FILE* stream_ = nullptr;
    bool committed_ = false;
};

// An image a writer can store: pixels present, positive size, byte count
// representable.
bool writable(const ImageData* image) {
    return image && image->pixels && image->width > 0 && image->height > 0 &&
           pixelCountAcceptable(uint64_t(image->width), uint64_t(image->height));
}

// Copies the red, green and blue bytes of `count` RGBA pixels.
void rgbaToRgb(const unsigned char* src, unsigned char* dst, size_t count) {
    for (size_t i = 0; i < count; ++i, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

// libjpeg's error exit comes back here instead of ending the program.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf back;
};
void jpegErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->back, 1);
}

// The part of the JPEG writer that libjpeg may jump out of: only plain data
// lives here, so the jump skips no destructor. True when all was written.
bool compressJpeg(jpeg_compress_struct* cinfo, FILE* out, const ImageData* image, int quality,
                  unsigned char* row) {
    JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (setjmp(err->back))
        return false;
    jpeg_stdio_dest(cinfo, out);
    cinfo->image_width = JDIMENSION(image->width);
    cinfo->image_height = JDIMENSION(image->height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    const size_t width = size_t(image->width);
    while (cinfo->next_scanline < cinfo->image_height) {
        rgbaToRgb(image->pixels + size_t(cinfo->next_scanline) * width * 4, row, width);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(cinfo, rows, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// Rows of an ImageData for the shared encoders.
PixelRows rowsOf(const ImageData* image) {
    PixelRows rows;
    rows.pixels = image->pixels;
    rows.width = image->width;
    rows.height = image->height;
    rows.channels = 4;
    return rows;
}

// A sink writing to a stdio stream.
ByteSink streamSink(FILE* out) {
    return [out](const unsigned char* data, size_t size) { return fwrite(data, 1, size, out) == size; };
}

} // namespace

int savingBMP(const char* path, ImageData* image) {
    if (path == nullptr || !writable(image))
        return -1;
    if (bmpFileSize(image->width, image->height) == 0)
        return -1;
    ReplacingFile file(path);
    if (!file.create())
        return -1;
    FILE* out = file.stream();
    if (out == nullptr || !writeBmp(rowsOf(image), BmpFlavour::File, streamSink(out)))
        return -1;
    return file.commit() ? 1 : -1;
}

int savingTIFF(const char* path, ImageData* image) {
    if (path == nullptr || !writable(image))
        return -1;
    const uint32_t width = uint32_t(image->width), height = uint32_t(image->height);
    ReplacingFile file(path);
    if (!file.create())
        return -1;
    const int fd = file.releaseFd(); // from here on closed by TIFFClose
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFFdOpen(fd, file.tempPath(), "w"), TIFFClose);
    if (!tif) {
        close(fd);
        return -1;
    }
    TIFF* t = tif.get();
    if (TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width) != 1 ||
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, height) != 1 ||
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3) != 1 || TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) != 1 ||
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) != 1 ||
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) != 1 ||
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) != 1)
        return -1;
    std::unique_ptr<unsigned char, void (*)(void*)> row(
        static_cast<unsigned char*>(_TIFFmalloc(tmsize_t(width) * 3)), _TIFFfree);
    if (!row)
        return -1;
    if (TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, width * 3)) != 1)
        return -1;
    // A strip holds the whole picture; libtiff would otherwise buffer all of
    // it (zeroed, then copied) before writing. A 1 MB buffer is flushed into
    // the same strip as it fills: same file, a fraction of the time.
    if (TIFFWriteBufferSetup(t, nullptr, tmsize_t(1) << 20) != 1)
        return -1;
    for (uint32_t i = 0; i < height; ++i) {
        rgbaToRgb(image->pixels + size_t(i) * width * 4, row.get(), width);
        if (TIFFWriteScanline(t, row.get(), i, 0) != 1)
            return -1;
    }
    // The directory is written by the flush; its failure is a failed save.
    if (TIFFFlush(t) != 1)
        return -1;
    tif.reset(); // closes the descriptor
    return file.commit() ? 1 : -1;
}

int savingPNG(const char* path, ImageData* image) {
    if (path == nullptr || !writable(image))
        return -1;
    ReplacingFile file(path);
    if (!file.create())
        return -1;
    FILE* out = file.stream();
    if (out == nullptr)
        return -1;
    PngEncoder encoder(rowsOf(image));
    if (!encoder.writeAll(streamSink(out))) {
        printf("Erreur\n");
        fflush(stdout);
        return -1;
    }
    return file.commit() ? 1 : -1;
}

int savingJPEG(const char* path, ImageData* image, int quality) {
    if (path == nullptr || !writable(image))
        return -1;
    std::unique_ptr<unsigned char[]> row(newPixels(size_t(image->width) * 3));
    if (!row)
        return -1;
    ReplacingFile file(path);
    if (!file.create() || file.stream() == nullptr) {
        fprintf(stderr, "can't open %s\n", path);
        return -1;
    }
    JpegError err;
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    if (setjmp(err.back)) { // an error while creating the compressor
        jpeg_destroy_compress(&cinfo);
        return -1;
    }
    jpeg_create_compress(&cinfo);
    const bool ok = compressJpeg(&cinfo, file.stream(), image, quality, row.get());
    jpeg_destroy_compress(&cinfo);
    if (!ok)
        return -1;
    return file.commit() ? 1 : -1;
}
