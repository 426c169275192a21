// A widget-sized picture kept in the X server's own pixel layout, so that
// drawing it is a copy and not a conversion: each pixel is one 32-bit word
// 0x00RRGGBB, the layout of TrueColor visuals with 8-bit channels (what
// every current X server offers). When the server has the MIT-SHM
// extension and shares memory with us (a local display), the words live in
// a shared segment and the server copies them straight from there; over a
// remote display they go through the connection as an ordinary image.
//
// The canvas redraws a full-screen view at every movement of a slider; the
// toolkit's own image drawing converts each pixel and sends it through the
// socket, which costs several times what computing the view does.
#ifndef VELMORA_SCREENIMAGE_H
#define VELMORA_SCREENIMAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>

class ScreenImage {
  public:
    ScreenImage();
    ~ScreenImage();
    ScreenImage(const ScreenImage&) = delete;
    ScreenImage& operator=(const ScreenImage&) = delete;

    // True when the display is open and its visual takes 0x00RRGGBB words
    // (depth 24 or 32, 32 bits per pixel); otherwise the caller draws its
    // picture another way.
    static bool displayFits();

    // Makes the picture w x h (keeping the buffer when the size is the same;
    // the contents are then undefined). False when the display does not fit
    // or no memory could be had: nothing can be drawn with it then.
    bool prepare(int w, int h);
    // Forgets the buffer; the next prepare() makes a new one.
    void release();

    // The words, rows of stride() words, valid after a successful prepare().
    // Waits until the server has read the last picture put from shared
    // memory, so the caller may write at once.
    uint32_t* pixels();
    size_t stride() const { return static_cast<size_t>(width); }

    // Puts the rectangle (sx, sy, w, h) of the picture at (dx, dy) of the
    // toolkit's current drawable (fl_window, with fl_gc and its clip).
    void put(int sx, int sy, int dx, int dy, int w, int h);

    // Whether the words are in memory shared with the server (for tests).
    bool shared() const { return segment != nullptr; }
    // Tests turn shared memory off to check the way a remote display takes;
    // pictures prepared afterwards follow the setting.
    static void useSharedMemory(bool enabled);

  private:
    struct Segment;
    bool attachShared();

    int width = 0, height = 0;
    std::unique_ptr<Segment> segment;     // the shared buffer, when there is one
    std::unique_ptr<uint32_t[]> ownWords; // otherwise the words are ours alone
    bool serverReading = false;           // a shared put may not be finished
};

#endif
