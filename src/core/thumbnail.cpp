#include "thumbnail.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include <fcntl.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bytes.h"
#include "fichier.h"
#include "imagecheck.h"
#include "imagecore.h"
#include "jpegsupport.h"
#include "metadata.h"
#include "pathutil.h"
#include "pixelbuffer.h"

namespace {

// ---------------------------------------------------------------------------
// Reduced JPEG decoding

// Decodes a JPEG at the smallest of 1/8, 1/4, 1/2 and full size that keeps
// at least `minSize` pixels along both sides. Everything lives in plain
// buffers outside the setjmp frame so that an error leaks nothing.
bool decodeReduced(std::FILE* file, int minSize, std::vector<unsigned char>& rgb, int& w, int& h,
                   bool& grey) {
    jpeg_decompress_struct info;
    JpegErrorTrap err;
    info.err = jpegErrorTrap(&err);
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB &&
        info.jpeg_color_space != JCS_GRAYSCALE) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    grey = info.jpeg_color_space == JCS_GRAYSCALE;
    info.out_color_space = JCS_RGB;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.scale_num = 1;
    info.scale_denom = 1;
    for (unsigned denom : {8u, 4u, 2u}) {
        if ((info.image_width + denom - 1) / denom >= static_cast<unsigned>(minSize) &&
            (info.image_height + denom - 1) / denom >= static_cast<unsigned>(minSize)) {
            info.scale_denom = denom;
            break;
        }
    }
    jpeg_start_decompress(&info);
    if (info.output_components != 3 || !pixelCountAcceptable(info.output_width, info.output_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    w = static_cast<int>(info.output_width);
    h = static_cast<int>(info.output_height);
    try {
        rgb.resize(static_cast<size_t>(w) * h * 3);
    } catch (const std::bad_alloc&) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &rgb[static_cast<size_t>(info.output_scanline) * w * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

bool readPictureSize(const char* path, const char* typeName, uint64_t* width, uint64_t* height) {
    const ImageFormat* format = findImageFormat(typeName);
    if (!path || !format || !format->readHeader || !width || !height)
        return false;
    // Opened without blocking, so that a pipe cannot hold us, and read only
    // as a regular file.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    PictureHeader header;
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    format->readHeader(ByteSource(fd, uint64_t(st.st_size)), &header);
    close(fd);
    if (!ok)
        return false;
    *width = header.width;
    *height = header.height;
    return true;
}

bool loadJpegThumbnailSource(const char* path, int minSize, ImageData* out) {
    // The same structural checks as the JPEG loader: a regular file, a frame
    // within the size limit, a bounded number of scans and an end marker.
    if (!out || !checkJpegFile(path))
        return false;
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    bool grey = false;
    const bool ok = decodeReduced(file, minSize, rgb, w, h, grey);
    std::fclose(file);
    if (!ok)
        return false;
    unsigned char* px = newPixelBuffer(w, h);
    if (!px)
        return false;
    convertPixels(rgb.data(), kRGB, px, kRGBA, static_cast<size_t>(w) * h);
    // Grey levels go through their profile, as the loader takes them.
    if (grey) {
        try {
            const ProfileConverter converter(readImageMetadata(path, 3).icc, ProfileConverter::Stored::Grey);
            if (converter.usable())
                converter.convertGreyPicture(px, static_cast<size_t>(w) * h);
        } catch (const std::bad_alloc&) {
        }
    }
    ImageData picture{w, h, px};
    if (!orientPicture(picture, jpegFileOrientation(path))) {
        delete[] px;
        return false;
    }
    *out = picture;
    return true;
}

ThumbnailKind makeThumbnail(const char* path, char* type, unsigned char* pixels) {
    std::unique_ptr<char[]> name(typeFichier(path));
    copyBounded(type, 8, name.get());
    const ImageFormat* format = findImageFormat(type);
    if (!format)
        return kThumbnailNone;
    uint64_t w = 0, h = 0;
    if (!readPictureSize(path, type, &w, &h) || w == 0 || h == 0 || w * h > kMaxThumbnailPixels)
        return kThumbnailPage;
    ImageData image{0, 0, nullptr};
    // A format with a reduced decoding (a JPEG photo) uses it, which is many
    // times faster than decoding all of it; whatever that decoder refuses
    // goes through the ordinary loader.
    const bool reduced = format->loadReduced && format->loadReduced(path, kThumbnailSize, &image);
    if (!reduced && !loadImageFile(path, type, &image))
        return kThumbnailPage;
    std::unique_ptr<unsigned char[]> decoded(image.pixels);
    scaleRGBA(image, kThumbnailSize, kThumbnailSize, pixels);
    return kThumbnailPicture;
}

// ---------------------------------------------------------------------------
// The background maker

// Shared by the maker and its thread; whichever lets go last frees it.
struct ThumbnailMaker::Work {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<ThumbnailJob> jobs;
    std::vector<bool> taken; // handed to the thread already
    size_t remaining = 0;    // jobs not yet handed to the thread
    size_t cursor = 0;       // where the thread looks next
    bool inProgress = false; // the thread is making one
    std::vector<std::unique_ptr<ThumbnailDone>> done;
    unsigned generation = 0; // counts start() calls
    bool quit = false;

    void run();
    // Position of the first job whose index is `index` or more.
    size_t firstFrom(int index) const {
        const auto at = std::lower_bound(jobs.begin(), jobs.end(), index,
                                         [](const ThumbnailJob& j, int i) { return j.index < i; });
        return static_cast<size_t>(at - jobs.begin());
    }
    // Next job, from the cursor on, then from the start. Lock held.
    bool next(ThumbnailJob& job) {
        if (remaining == 0)
            return false;
        for (size_t k = 0; k < jobs.size(); ++k) {
            const size_t i = (cursor + k) % jobs.size();
            if (!taken[i]) {
                taken[i] = true;
                --remaining;
                cursor = i + 1;
                job = jobs[i];
                return true;
            }
        }
        return false;
    }
};

void ThumbnailMaker::Work::run() {
    std::unique_lock<std::mutex> l(lock);
    for (;;) {
        wake.wait(l, [this] { return quit || remaining > 0; });
        if (quit)
            return;
        ThumbnailJob job;
        if (!next(job))
            continue;
        const unsigned started = generation;
        inProgress = true;
        l.unlock();
        std::unique_ptr<ThumbnailDone> made(new (std::nothrow) ThumbnailDone);
        if (made) {
            made->index = job.index;
            made->kind = makeThumbnail(job.path.c_str(), made->type, made->pixels);
        }
        l.lock();
        inProgress = false;
        // Work started before a cancel or a new folder is thrown away.
        if (made && started == generation && !quit)
            done.push_back(std::move(made));
    }
}

ThumbnailMaker::ThumbnailMaker() : work_(std::make_shared<Work>()) {
    // The thread holds its own share of the work, so it may outlive the
    // maker by the one file it is making.
    std::shared_ptr<Work> w = work_;
    std::thread([w] { w->run(); }).detach();
}

ThumbnailMaker::~ThumbnailMaker() {
    std::lock_guard<std::mutex> g(work_->lock);
    work_->quit = true;
    work_->jobs.clear();
    work_->remaining = 0;
    work_->wake.notify_all();
}

void ThumbnailMaker::start(std::vector<ThumbnailJob> jobs, int preferred) {
    std::lock_guard<std::mutex> g(work_->lock);
    work_->jobs = std::move(jobs);
    work_->taken.assign(work_->jobs.size(), false);
    work_->remaining = work_->jobs.size();
    work_->cursor = work_->firstFrom(preferred);
    work_->done.clear();
    // A file the thread is making now belongs to the old jobs: it is thrown
    // away when it arrives (see the generation check in runMaker).
    ++work_->generation;
    work_->wake.notify_all();
}

void ThumbnailMaker::cancel() {
    start({});
}

void ThumbnailMaker::prefer(int index) {
    std::lock_guard<std::mutex> g(work_->lock);
    work_->cursor = work_->firstFrom(index);
}

size_t ThumbnailMaker::take(std::vector<std::unique_ptr<ThumbnailDone>>& out) {
    std::lock_guard<std::mutex> g(work_->lock);
    const size_t n = work_->done.size();
    for (auto& d : work_->done)
        out.push_back(std::move(d));
    work_->done.clear();
    return n;
}

bool ThumbnailMaker::busy() const {
    std::lock_guard<std::mutex> g(work_->lock);
    return work_->remaining > 0 || work_->inProgress || !work_->done.empty();
}
