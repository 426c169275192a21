#include "screenimage.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <new>

namespace {

bool hostLittleEndian() {
    const uint32_t one = 1;
    return *reinterpret_cast<const unsigned char*>(&one) == 1;
}

// The bits per pixel the server uses for images of `depth`, 0 if none.
int bitsPerPixel(int depth) {
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(fl_display, &count);
    int bits = 0;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == depth)
            bits = formats[i].bits_per_pixel;
    if (formats)
        XFree(formats);
    return bits;
}

// Set by the error handler that watches the attachment of a segment: a
// server on another machine refuses it.
bool attachRefused = false;
int noteRefusal(Display*, XErrorEvent*) {
    attachRefused = true;
    return 0;
}

// Whether to try shared memory at all: the server has the extension and
// reads words in our byte order. Turned off for good once the server has
// refused a segment.
int sharedMemoryWanted = -1;
bool sharedMemoryAllowed = true;

} // namespace

struct ScreenImage::Segment {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    bool attached = false;
    ~Segment() {
        if (attached && fl_display)
            XShmDetach(fl_display, &info);
        if (image) {
            image->data = nullptr; // the segment is not the image's to free
            XDestroyImage(image);
        }
        if (info.shmaddr)
            shmdt(info.shmaddr);
    }
};

ScreenImage::ScreenImage() = default;
ScreenImage::~ScreenImage() {
    release();
}

bool ScreenImage::displayFits() {
    if (!fl_display || !fl_visual)
        return false;
    static Display* checked = nullptr;
    static bool fits = false;
    if (checked != fl_display) {
        checked = fl_display;
        const XVisualInfo& v = *fl_visual;
        fits = v.c_class == TrueColor && (v.depth == 24 || v.depth == 32) && v.red_mask == 0xFF0000 &&
               v.green_mask == 0xFF00 && v.blue_mask == 0xFF && bitsPerPixel(v.depth) == 32;
    }
    return fits;
}

bool ScreenImage::prepare(int w, int h) {
    if (w <= 0 || h <= 0 || !displayFits())
        return false;
    if (w == width && h == height && (segment || ownWords))
        return true;
    release();
    width = w;
    height = h;
    if (attachShared())
        return true;
    ownWords.reset(new (std::nothrow) uint32_t[static_cast<size_t>(w) * static_cast<size_t>(h)]);
    if (!ownWords) {
        width = height = 0;
        return false;
    }
    return true;
}

void ScreenImage::release() {
    segment.reset();
    ownWords.reset();
    width = height = 0;
    serverReading = false;
}

bool ScreenImage::attachShared() {
    if (sharedMemoryWanted < 0)
        sharedMemoryWanted =
            XShmQueryExtension(fl_display) && (ImageByteOrder(fl_display) == LSBFirst) == hostLittleEndian();
    if (!sharedMemoryWanted || !sharedMemoryAllowed)
        return false;
    std::unique_ptr<Segment> seg(new (std::nothrow) Segment);
    if (!seg)
        return false;
    seg->image =
        XShmCreateImage(fl_display, fl_visual->visual, static_cast<unsigned>(fl_visual->depth), ZPixmap,
                        nullptr, &seg->info, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!seg->image || seg->image->bits_per_pixel != 32 || seg->image->bytes_per_line != width * 4)
        return false;
    seg->info.shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(seg->image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (seg->info.shmid < 0)
        return false;
    void* at = shmat(seg->info.shmid, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
        shmctl(seg->info.shmid, IPC_RMID, nullptr);
        return false;
    }
    seg->info.shmaddr = seg->image->data = static_cast<char*>(at);
    seg->info.readOnly = True;
    // Only the attachment's own error may reach the handler below.
    XSync(fl_display, False);
    attachRefused = false;
    XErrorHandler previous = XSetErrorHandler(noteRefusal);
    const Status sent = XShmAttach(fl_display, &seg->info);
    XSync(fl_display, False);
    XSetErrorHandler(previous);
    // Marked for removal once the server holds it too: it goes away when
    // both sides have let go of it, however this program ends.
    shmctl(seg->info.shmid, IPC_RMID, nullptr);
    if (!sent || attachRefused) {
        sharedMemoryWanted = 0;
        return false;
    }
    seg->attached = true;
    segment = std::move(seg);
    return true;
}

uint32_t* ScreenImage::pixels() {
    if (segment) {
        // The server reads a shared picture when it gets to the request:
        // wait for it before the words change.
        if (serverReading) {
            XSync(fl_display, False);
            serverReading = false;
        }
        return reinterpret_cast<uint32_t*>(segment->image->data);
    }
    return ownWords.get();
}

void ScreenImage::put(int sx, int sy, int dx, int dy, int w, int h) {
    if (w <= 0 || h <= 0 || !fl_display)
        return;
    if (segment) {
        XShmPutImage(fl_display, fl_window, fl_gc, segment->image, sx, sy, dx, dy, static_cast<unsigned>(w),
                     static_cast<unsigned>(h), False);
        serverReading = true;
        return;
    }
    if (!ownWords)
        return;
    XImage* image = XCreateImage(fl_display, fl_visual->visual, static_cast<unsigned>(fl_visual->depth),
                                 ZPixmap, 0, reinterpret_cast<char*>(ownWords.get()),
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
    if (!image)
        return;
    // The words are in this machine's order; the library swaps them for a
    // server that wants the other.
    image->byte_order = hostLittleEndian() ? LSBFirst : MSBFirst;
    XPutImage(fl_display, fl_window, fl_gc, image, sx, sy, dx, dy, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
    image->data = nullptr;
    XDestroyImage(image);
}

void ScreenImage::useSharedMemory(bool enabled) {
    sharedMemoryAllowed = enabled;
}
