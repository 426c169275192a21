#include "clipboard.h"

#include <FL/Fl.H>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "callback.h"
#include "clipboardcodec.h"
#include "fichier.h"
#include "imagecore.h"
#include "maininterface.h"
#include "pixelbuffer.h"
#include "workprogress.h"
#include "x11clipboard.h"

namespace {

const char* const kPng = "image/png";
const char* const kBmp = "image/bmp";

// A paste gives up when the other program sends less than 64 KB in 5
// seconds (a stalled or trickling owner) or has not finished after a minute.
constexpr double kPasteWindowSeconds = 5.0;
constexpr size_t kPasteMinBytes = 64 << 10;
constexpr double kPasteMaxSeconds = 60.0;
// Encoded data larger than this cannot hold a picture we would accept.
constexpr size_t kMaxPasteBytes = static_cast<size_t>(kMaxImagePixels) * 4 + (1u << 20);

// The copied picture as other programs see it: a snapshot of the working
// image, compressed to PNG a band of rows at a time from the event loop's
// idle turns (so a large photo never freezes the window) and turned into a
// BMP only if someone asks for one.
class ImageOffer : public ClipboardOffer {
  public:
    // Throws std::bad_alloc when memory runs out.
    explicit ImageOffer(const ImageData& image) : snapshot(toRgb(image)) {
        encoder.reset(new PngStreamEncoder(snapshot));
        // About a megabyte of pixels per idle turn.
        rowsPerTurn = std::max(1, (1 << 20) / (snapshot.width * snapshot.channels));
        Fl::add_idle(encodeSome, this);
    }
    ~ImageOffer() override { Fl::remove_idle(encodeSome, this); }

    std::vector<std::string> types() const override { return {kPng, kBmp}; }

    std::shared_ptr<const std::vector<unsigned char>> bytes(const std::string& type, bool& pending) override {
        pending = false;
        if (type == kPng) {
            if (encoder && !encoder->done())
                pending = true;
            return png;
        }
        if (type == kBmp && !bmp && !bmpFailed) {
            auto out = std::make_shared<std::vector<unsigned char>>();
            if (encodeBMP(snapshot, *out))
                bmp = out;
            else
                bmpFailed = true;
        }
        return type == kBmp ? bmp : nullptr;
    }

    // A copy of the picture as it was copied, its transparency included
    // (pasting it back needs no round trip through the X server).
    bool copyTo(ImageData& out) const {
        const size_t n = static_cast<size_t>(snapshot.width) * snapshot.height;
        unsigned char* copy = new (std::nothrow) unsigned char[n * 4];
        if (!copy)
            return false;
        adviseHugePages(copy, n * 4);
        convertPixels(snapshot.rgb.data(), PixelLayout(snapshot.channels), copy, kRGBA, n);
        out = {snapshot.width, snapshot.height, copy};
        return true;
    }

  private:
    static void encodeSome(void* data) {
        ImageOffer* self = static_cast<ImageOffer*>(data);
        if (self->encoder->step(self->rowsPerTurn))
            return;
        Fl::remove_idle(encodeSome, self);
        if (!self->encoder->failed())
            self->png = std::make_shared<std::vector<unsigned char>>(std::move(self->encoder->result()));
        self->encoder.reset();
    }

    RgbPicture snapshot;
    std::unique_ptr<PngStreamEncoder> encoder;
    int rowsPerTurn;
    std::shared_ptr<const std::vector<unsigned char>> png;
    std::shared_ptr<const std::vector<unsigned char>> bmp;
    bool bmpFailed = false;
};

// Decodes a payload in memory with the file loaders' checks, keeping it
// only when it is the format it was offered as.
bool decodePayload(const std::vector<unsigned char>& bytes, const char* typeName, ImageData& out) {
    ImageData decoded{0, 0, nullptr};
    const ImageFormat* format = nullptr;
    if (!loadImageMemory(bytes.data(), bytes.size(), &decoded, &format))
        return false;
    if (std::strcmp(format->name, typeName) != 0) {
        delete[] decoded.pixels;
        return false;
    }
    out = decoded;
    return true;
}

// The kinds of picture a paste takes, in the order it prefers them when
// the other program offers several (the lossless ones first), with the
// format each must decode as.
struct PasteType {
    const char* mime;
    const char* typeName;
};
const PasteType kPasteTypes[] = {
    {kPng, "PNG"}, {"image/tiff", "TIFF"}, {kBmp, "BMP"}, {"image/jpeg", "JPEG"}};

// What a paste found on the clipboard.
enum class PasteResult { Pasted, NoPicture, Unreadable, Cancelled };

// The clipboard's picture: ours directly, otherwise the first offered kind
// of kPasteTypes that decodes. The decoding runs on the worker thread, as
// a load does: past half a second the bar and "Cancel" show.
PasteResult readClipboardImage(MainInterface* ui, ImageData& out) {
    if (auto* own = dynamic_cast<ImageOffer*>(clipboardCurrentOffer()))
        return own->copyTo(out) ? PasteResult::Pasted : PasteResult::Unreadable;
    const FetchLimits limits{kPasteWindowSeconds, kPasteMinBytes, clipboardClock() + kPasteMaxSeconds,
                             kMaxPasteBytes};
    std::vector<std::string> wanted;
    for (const PasteType& t : kPasteTypes)
        wanted.push_back(t.mime);
    bool unreadable = false;
    for (const std::string& type : clipboardOfferedTypes(wanted, limits)) {
        std::vector<unsigned char> bytes;
        if (!clipboardFetch(type.c_str(), bytes, limits)) {
            unreadable = true;
            continue;
        }
        for (const PasteType& t : kPasteTypes) {
            if (type != t.mime)
                continue;
            bool decoded = false;
            const WorkEnd end = runWithProgress(
                ui, "Pasting", [&] { decoded = decodePayload(bytes, t.typeName, out); }, false);
            if (decoded) // a picture decoded before the cancel arrived is pasted all the same
                return PasteResult::Pasted;
            if (end == WorkEnd::Cancelled)
                return PasteResult::Cancelled;
            unreadable = true;
        }
    }
    return unreadable ? PasteResult::Unreadable : PasteResult::NoPicture;
}

} // namespace

void copierImageCB(Fl_Widget*, void* data) {
    MainInterface* ui = static_cast<MainInterface*>(data);
    const ImageData* image = ui->scrollImage->getData();
    if (!image->pixels || image->width <= 0 || image->height <= 0)
        return;
    std::unique_ptr<ImageOffer> offer;
    try {
        offer.reset(new ImageOffer(*image));
    } catch (const std::bad_alloc&) {
        return;
    }
    clipboardOffer(std::move(offer));
}

void collerImageCB(Fl_Widget*, void* data) {
    // The paste runs the event loop while the other program answers; a second
    // "Paste image" meanwhile is ignored.
    static bool pasting = false;
    if (pasting || workInProgress())
        return;
    pasting = true;
    MainInterface* ui = static_cast<MainInterface*>(data);
    ImageData pasted{0, 0, nullptr};
    const PasteResult result = readClipboardImage(ui, pasted);
    pasting = false;
    switch (result) {
    case PasteResult::Pasted:
        break;
    case PasteResult::NoPicture:
        ui->statusLine->value("Paste: the clipboard holds no picture");
        return;
    case PasteResult::Unreadable:
        ui->statusLine->value("Paste: the picture on the clipboard is damaged or too large to read");
        return;
    case PasteResult::Cancelled:
        return; // as it was
    }
    std::unique_ptr<unsigned char[]> release(pasted.pixels);
    if (!confirmDiscard(ui, "pasting another picture"))
        return;
    std::printf("largeur = %i  hauteur = %i \n", pasted.width, pasted.height);
    std::fflush(stdout);
    if (!ui->document().takePicture(pasted))
        return;
    release.release(); // the document's working image now
    ui->showNewPicture(true); // fitted, as an opened picture is
}
