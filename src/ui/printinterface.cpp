/*
 * Provides the print window. PrintPreview shows a scaled copy of a picture inside a rectangle on a
 * white page area, with three handle pictures beside it that move or stretch the rectangle by
 * dragging. PrintInterface owns the window, its own copy of the picture, and the Close, Print and
 * page-turn buttons. Printing maps the preview rectangle onto the printer's printable area through
 * printPicture. The geometry helpers (startingPrintRect, grabAt, applyDrag, keepOnPage,
 * placeOnPrinter) do the arithmetic; this file ties them to events and drawing.
 */
#include "printinterface.h"

#include <FL/Fl.H>
#include <FL/Fl_Printer.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "callbackadapter.h"
#include "pixelbuffer.h"

namespace {

enum class Arrow { Diagonal, Horizontal, Vertical };

// Draws a handle picture: a two-pixel dark blue frame, white inside, and a
// two-pixel-thick dark blue double-headed arrow with solid heads.
constexpr HandlePicture makeHandle(Arrow arrow) {
    // A 20 x 20 RGB picture whose pixels are all zeroed first, so every byte is set in a constant
    // expression.
    HandlePicture p{20, 20, 3, {}};
    auto paint = [&p](int x, int y, bool blue) {
        // Rows are 60 bytes, so pixel (2, 1) starts at byte (1 * 20 + 2) * 3 = 66.
        unsigned char* px = p.pixels + (y * 20 + x) * 3;
        px[0] = blue ? 0x00 : 0xFF;
        px[1] = blue ? 0x00 : 0xFF;
        px[2] = blue ? 0xAB : 0xFF;
    };
    // The two outermost rows and columns on each side are blue; the rest starts white.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            paint(x, y, x < 2 || y < 2 || x >= 18 || y >= 18);
    // The shaft runs from 4 to 15 and is two pixels thick.
    for (int i = 4; i <= 15; ++i) {
        switch (arrow) {
        case Arrow::Horizontal:
            paint(i, 9, true);
            paint(i, 10, true);
            break;
        case Arrow::Vertical:
            paint(9, i, true);
            paint(10, i, true);
            break;
        case Arrow::Diagonal:
            paint(i, i, true);
            if (i < 15)
                paint(i + 1, i, true);
            break;
        }
    }
    // Layer k covers rows or columns 9 - k to 10 + k, so the heads widen from 2 pixels at 4 and 15
    // to 8 pixels at 7 and 12.
    for (int k = 0; k < 4; ++k) {
        for (int s = 9 - k; s <= 10 + k; ++s) {
            if (arrow == Arrow::Horizontal) {
                paint(4 + k, s, true);
                paint(15 - k, s, true);
            } else if (arrow == Arrow::Vertical) {
                paint(s, 4 + k, true);
                paint(s, 15 - k, true);
            }
        }
    }
    if (arrow == Arrow::Diagonal) {
        // Each head is two short strokes along the frame's directions.
        for (int k = 0; k < 5; ++k) {
            for (int t = 0; t < 2; ++t) {
                paint(4 + k, 4 + t, true);
                paint(4 + t, 4 + k, true);
                paint(15 - k, 15 - t, true);
                paint(15 - t, 15 - k, true);
            }
        }
    }
    return p;
}

} // namespace

// Built at compile time. draw() puts the diagonal handle at the rectangle's corner, the horizontal
// one at its right side and the vertical one below it.
constexpr HandlePicture rBouton1 = makeHandle(Arrow::Diagonal);
constexpr HandlePicture rBouton2 = makeHandle(Arrow::Horizontal);
constexpr HandlePicture rBouton3 = makeHandle(Arrow::Vertical);

// The picture on the page-turn button, in XPM form.
const char* const toggleBoutonImage_xpm[] = {
    "60 20 3 1",
    "  c None",
    "# c #000000",
    ". c #FFFFFF",
    "                                                            ",
    "                                                            ",
    " #############                                              ",
    " #############                                              ",
    " ##.........##                                              ",
    " ##.........##                                              ",
    " ##.........##                                              ",
    " ##.........##                                              ",
    " ##.........##       #        #                             ",
    " ##.........##      ##        ##                            ",
    " ##.........##     ###        ###   ########################",
    " ##.........##    ################  ########################",
    " ##.........##    ################  ##....................##",
    " ##.........##     ###        ###   ##....................##",
    " ##.........##      ##        ##    ##....................##",
    " ##.........##       #        #     ##....................##",
    " ##.........##                      ##....................##",
    " ##.........##                      ##....................##",
    " #############                      ########################",
    " #############                      ########################",
};

// The rectangle starts at (2, 2) with no size. Until setImage succeeds there is no source, so
// nothing is drawn and nothing can be grabbed.
PrintPreview::PrintPreview(int x, int y, int w, int h, const char* label)
    : Fl_Group(x, y, w, h, label), source(nullptr), rectangle{2, 2, 0, 0}, preview(nullptr), pressX(0),
      pressY(0), lastX(0), lastY(0), grab{false, false, false, false}, centreX(0), centreY(0) {}

PrintPreview::~PrintPreview() {
    delete[] preview;
}

// Keeps only the pointer, so the picture must outlive the preview. The rectangle is refitted to
// the current page size.
void PrintPreview::setImage(ImageData* image) {
    if (!image || !image->pixels)
        return;
    source = image;
    rectangle = startingPrintRect(source->width, source->height, w(), h());
    resizeImage();
}

void PrintPreview::resize(int X, int Y, int W, int H) {
    Fl_Group::resize(X, Y, W, H);
    // A turned page may leave the picture beyond its new edges.
    keepOnPage(rectangle, W, H);
}

// Rebuilds the scaled preview at the rectangle's size. It runs whenever a drag changes that size.
void PrintPreview::resizeImage() {
    delete[] preview;
    preview = nullptr;
    if (!source || !source->pixels)
        return;
    // The rectangle can be stretched far beyond the page; a preview that
    // cannot be allocated leaves the page without a picture until the next
    // stretch instead of ending the program.
    if (static_cast<long long>(rectangle.w) * rectangle.h > kMaxImagePixels)
        return;
    preview = newPixelBuffer(uint64_t(std::max(rectangle.w, 0)), uint64_t(std::max(rectangle.h, 0)));
    if (preview)
        scaleRGBA(*source, rectangle.w, rectangle.h, preview);
}

// centreX and centreY are computed here and read by handle(), so a press uses the positions from
// the last draw.
void PrintPreview::draw() {
    fl_push_clip(x(), y(), w(), h());
    fl_color(FL_WHITE);
    fl_rectf(x(), y(), w(), h());
    // The handles stay usable even when a huge rectangle could not get its
    // preview, so that it can be shrunk back.
    if (source) {
        const PrintRect& r = rectangle;
        centreX = r.x + r.w / 2;
        centreY = r.y + r.h / 2;
        if (preview)
            fl_draw_image(preview, x() + r.x, y() + r.y, r.w, r.h, 4);
        auto handle = [this](const HandlePicture& p, int hx, int hy) {
            fl_draw_image(p.pixels, x() + hx, y() + hy, p.width, p.height, p.bytesPerPixel);
        };
        // Each handle sits one pixel past an edge. With r.x = 2 and r.w = 100, the corner handle
        // starts at x = 103. The side handles are offset by 10 to centre their 20 pixels.
        handle(rBouton1, r.x + r.w + 1, r.y + r.h + 1);
        handle(rBouton2, r.x + r.w + 1, centreY - 10);
        handle(rBouton3, centreX - 10, r.y + r.h + 1);
    }
    fl_pop_clip();
}

// Positions are taken relative to the group. Each drag applies only the step since the previous
// event: a move from (50, 60) to (55, 58) gives (5, -2).
int PrintPreview::handle(int event) {
    switch (event) {
    case FL_PUSH:
        pressX = lastX = Fl::event_x() - x();
        pressY = lastY = Fl::event_y() - y();
        grab = {false, false, false, false};
        if (source)
            grab = grabAt(rectangle, centreX, centreY, pressX, pressY);
        return 1;
    case FL_DRAG: {
        const int cx = Fl::event_x() - x();
        const int cy = Fl::event_y() - y();
        // A true result means the size changed, so the preview is rescaled before the rectangle is
        // kept on the page.
        if (applyDrag(rectangle, grab, cx - lastX, cy - lastY))
            resizeImage();
        keepOnPage(rectangle, w(), h());
        if (grab.moving || grab.resizingBoth || grab.resizingWidth || grab.resizingHeight)
            redraw();
        lastX = cx;
        lastY = cy;
        return 1;
    }
    default:
        return Fl_Group::handle(event);
    }
}

// The window's user data points back here. It is modal, so the main window waits while it is open.
PrintInterface::PrintInterface() : image{0, 0, nullptr} {
    printWindow = new Fl_Double_Window(622, 837);
    printWindow->user_data(this);
    preview = new PrintPreview(5, 35, 612, 792);
    preview->end();
    closeButton = new Fl_Button(5, 5, 95, 25, "Close");
    closeButton->callback(widgetCallback<printCloseBoutonCallback>, this);
    printButton = new Fl_Button(115, 5, 95, 25, "Print");
    printButton->callback(widgetCallback<printBoutonCallback>, this);
    toggleButton = new Fl_Button(215, 5, 95, 25);
    togglePicture = new Fl_Pixmap(toggleBoutonImage_xpm);
    toggleButton->image(togglePicture);
    toggleButton->callback(widgetCallback<printToggleBoutonCallback>, this);
    printWindow->end();
    // The window is sized only by the program (small screens, orientation);
    // the buttons keep their places and the page is placed explicitly.
    printWindow->resizable(nullptr);
    printWindow->set_modal();
}

// The pixmap is not a widget of the window, so it is released on its own.
PrintInterface::~PrintInterface() {
    delete printWindow;
    delete[] image.pixels;
    delete togglePicture;
}

// Copies the picture so that printing does not depend on the caller's buffer. If the allocation
// fails, the previous copy and preview stay.
void PrintInterface::setImage(ImageData* source) {
    if (!source || !source->pixels)
        return;
    std::unique_ptr<unsigned char[]> copy(
        newPixelBuffer(uint64_t(std::max(source->width, 0)), uint64_t(std::max(source->height, 0))));
    if (!copy)
        return;
    std::memcpy(copy.get(), source->pixels, rgbaBytes(source->width, source->height));
    // The old buffer is released only after the new copy is complete.
    delete[] image.pixels;
    image.width = source->width;
    image.height = source->height;
    image.pixels = copy.release();
    preview->setImage(&image);
    preview->redraw();
}

// Keeps the window's position and takes the window and page sizes from the screen height.
void fitPrintWindowToScreen(PrintInterface* ui, int screenH) {
    const PrintWindowLayout layout = printWindowLayout(screenH);
    Fl_Window* win = ui->printWindow;
    win->resize(win->x(), win->y(), layout.windowW, layout.windowH);
    ui->preview->resize(layout.page.x, layout.page.y, layout.page.w, layout.page.h);
}

// Prints one page. The preview rectangle, measured on a pageW x pageH page, is placed on the
// printable area and may be turned. If the buffer is too large or cannot be allocated, the page
// comes out blank, but the placed rectangle is still returned.
PrintRect printPicture(Fl_Paged_Device* device, const ImageData& picture, const PrintRect& r, int pageW,
                       int pageH) {
    device->start_page();
    int printableW = 0, printableH = 0;
    device->printable_rect(&printableW, &printableH);
    const PrintPlacement place = placeOnPrinter(r, pageW, pageH, printableW, printableH);
    const PrintRect& p = place.rect;
    // The picture's sides in points, before the turn, and the pixels sent
    // along them: its own resolution up to 300 dots per inch.
    const int bw = printedPixels(place.turned ? p.h : p.w, picture.width);
    const int bh = printedPixels(place.turned ? p.w : p.h, picture.height);
    if (picture.pixels && static_cast<long long>(bw) * bh <= kMaxImagePixels) {
        std::unique_ptr<unsigned char[]> buffer(newPixelBuffer(uint64_t(std::max(bw, 0)), uint64_t(std::max(bh, 0))));
        if (buffer) {
            printBuffer(picture, bw, bh, place.turned, buffer.get());
            // The buffer as it lies on the paper, drawn one pixel per scaled
            // unit so that it covers the printed box exactly.
            const int dw = place.turned ? bh : bw, dh = place.turned ? bw : bh;
            // After scale(), coordinates are in scaled units, so the origin is divided by the
            // scale. With p.w = 400 and dw = 800, sx = 0.5 and x = 100 becomes 200.
            const double sx = static_cast<double>(p.w) / dw, sy = static_cast<double>(p.h) / dh;
            device->scale(static_cast<float>(sx), static_cast<float>(sy));
            fl_draw_image(buffer.get(), static_cast<int>(std::lround(p.x / sx)),
                          static_cast<int>(std::lround(p.y / sy)), dw, dh, 4);
            // The scale is reset before the page ends.
            device->scale(1.0f, 1.0f);
        }
    }
    device->end_page();
    return p;
}

// Uses the window's copy, with the preview's current size as the page. A nonzero start_job result
// means no job started, so nothing is printed.
void printBoutonCallback(Fl_Button*, void* data) {
    PrintInterface* ui = static_cast<PrintInterface*>(data);
    if (!ui->image.pixels)
        return;
    Fl_Printer printer;
    if (printer.start_job(1) != 0)
        return;
    printPicture(&printer, ui->image, ui->preview->rect(), ui->preview->w(), ui->preview->h());
    printer.end_job();
}

// Swaps the window's width and height. Resizing the preview moves the picture back onto the turned
// page.
void printToggleBoutonCallback(Fl_Button*, void* data) {
    PrintInterface* ui = static_cast<PrintInterface*>(data);
    Fl_Window* win = ui->printWindow;
    const int w = win->w(), h = win->h();
    win->resize(win->x(), win->y(), h, w);
    const PrintRect page = turnedPageArea(w, h);
    ui->preview->resize(page.x, page.y, page.w, page.h);
    win->redraw();
}

// Only hides the window; the copy and the rectangle stay for the next opening.
void printCloseBoutonCallback(Fl_Button*, void* data) {
    static_cast<PrintInterface*>(data)->printWindow->hide();
}
