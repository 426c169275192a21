#include "document.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <unistd.h>

#include "fichier.h"
#include "imagecore.h"
#include "jpegquality.h"
#include "pathutil.h"

namespace {

constexpr size_t kTypeNameSize = 8;

// A bounded copy of `text` in a new buffer of `size` bytes; null for a null
// text. Throws std::bad_alloc.
std::unique_ptr<char[]> textCopy(const char* text, size_t size) {
    if (!text)
        return nullptr;
    std::unique_ptr<char[]> out(new char[size]);
    copyBounded(out.get(), size, text);
    return out;
}

// An RGBA buffer for w x h pixels, null when memory runs out.
unsigned char* newPixels(int w, int h) {
    const size_t bytes = rgbaBytes(w, h);
    unsigned char* px = new (std::nothrow) unsigned char[bytes];
    if (px)
        adviseHugePages(px, bytes);
    return px;
}

// An empty mask for w x h pixels, null when memory runs out.
std::unique_ptr<PixelBW[]> newMask(int w, int h) {
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::unique_ptr<PixelBW[]> mask(new (std::nothrow) PixelBW[count]);
    if (mask) {
        adviseHugePages(mask.get(), count * sizeof(PixelBW));
        std::memset(mask.get(), 0, count * sizeof(PixelBW));
    }
    return mask;
}

bool sameSize(const ImageData& a, const ImageData& b) {
    return a.width == b.width && a.height == b.height;
}

// The name and folder of a path, or false when either does not fit.
bool splitPath(const char* path, char* name, char* folder) {
    const char* slash = std::strrchr(path, kPathSeparator);
    return std::strlen(path) < kPathBufferSize - 1 &&
           copyBounded(name, kPathBufferSize, slash ? slash + 1 : path) &&
           directoryOfPath(path, folder, kPathBufferSize);
}

// The type name of a saving type, read from the format table.
const char* typeNameOfSavingType(int type) {
    for (const char* name : {"BMP", "TIFF", "PNG", "JPEG"}) {
        const ImageFormat* format = findImageFormat(name);
        if (format && format->savingType == type)
            return format->name;
    }
    return nullptr;
}

} // namespace

Document::Document()
    : base{0, 0, nullptr}, work{0, 0, nullptr}, saveType(-1), jpegQuality(100), isModified(false),
      isLoaded(false) {}

Document::~Document() {
    delete[] base.pixels;
    delete[] work.pixels;
}

// ---------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------

bool Document::install(ImageData& picture) {
    // The one copy: the decoded pixels become the working image and the base
    // image is made from them. Both allocations happen before anything is
    // released, so a failure leaves the old picture in place.
    unsigned char* copy = newPixels(picture.width, picture.height);
    if (!copy)
        return false;
    std::unique_ptr<PixelBW[]> mask = newMask(picture.width, picture.height);
    if (!mask) {
        delete[] copy;
        return false;
    }
    std::memcpy(copy, picture.pixels, rgbaBytes(picture.width, picture.height));
    delete[] base.pixels;
    delete[] work.pixels;
    base = {picture.width, picture.height, copy};
    work = picture;
    selection = std::move(mask);
    picture.pixels = nullptr;
    return true;
}

bool Document::takeOpened(ImageData& picture, const char* path, const char* type) {
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0 || !path || !type)
        return false;
    const ImageFormat* format = findImageFormat(type);
    if (!format)
        return false;
    try {
        std::unique_ptr<char[]> name(new char[kPathBufferSize]);
        std::unique_ptr<char[]> folder(new char[kPathBufferSize]);
        if (!splitPath(path, name.get(), folder.get()))
            return false;
        std::unique_ptr<char[]> full = textCopy(path, kPathBufferSize);
        std::unique_ptr<char[]> typeCopy = textCopy(format->name, kTypeNameSize);
        ImageMetadata read;
        try {
            read = readImageMetadata(path, format->savingType);
        } catch (const std::bad_alloc&) {
            // Opened without its metadata rather than not at all.
        }
        if (!install(picture))
            return false;
        meta = std::move(read);
        pathText = std::move(full);
        nameText = std::move(name);
        folderText = std::move(folder);
        typeText = std::move(typeCopy);
    } catch (const std::bad_alloc&) {
        return false;
    }
    saveType = format->savingType;
    jpegQuality = estimatedJpegQuality(path); // 100 for other formats
    isModified = false;
    isLoaded = true;
    clearHistory(true);
    return true;
}

bool Document::open(const char* path) {
    if (!path || !*path || std::strlen(path) >= kPathBufferSize - 1)
        return false;
    std::unique_ptr<char[]> detected(typeFichier(path));
    char type[kTypeNameSize] = "";
    copyBounded(type, sizeof type, detected.get());
    if (!findImageFormat(type))
        return false;
    ImageData picture{0, 0, nullptr};
    if (!loadImageFile(path, type, &picture))
        return false;
    std::unique_ptr<unsigned char[]> owned(picture.pixels);
    if (!takeOpened(picture, path, type))
        return false;
    owned.release(); // now the working image
    return true;
}

bool Document::takePicture(ImageData& picture) {
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0)
        return false;
    try {
        std::unique_ptr<char[]> any = textCopy("ANY", kTypeNameSize);
        if (!install(picture))
            return false;
        typeText = std::move(any);
    } catch (const std::bad_alloc&) {
        return false;
    }
    meta = ImageMetadata();
    pathText.reset();
    nameText.reset();
    folderText.reset();
    saveType = -1;
    jpegQuality = 100;
    isModified = true;
    isLoaded = true;
    clearHistory(false);
    return true;
}

bool Document::setBase(const ImageData* source) {
    if (!source || !source->pixels)
        return true;
    unsigned char* px = newPixels(source->width, source->height);
    if (!px)
        return false;
    std::memcpy(px, source->pixels, rgbaBytes(source->width, source->height));
    delete[] base.pixels;
    base = {source->width, source->height, px};
    clearHistory(!isModified);
    return true;
}

bool Document::setWorking(const ImageData* source) {
    if (!source || !source->pixels)
        return true;
    unsigned char* px = newPixels(source->width, source->height);
    if (!px)
        return false;
    std::unique_ptr<PixelBW[]> mask = newMask(source->width, source->height);
    if (!mask) {
        delete[] px;
        return false;
    }
    std::memcpy(px, source->pixels, rgbaBytes(source->width, source->height));
    delete[] work.pixels;
    work = {source->width, source->height, px};
    selection = std::move(mask);
    return true;
}

void Document::forget() {
    delete[] base.pixels;
    base = {0, 0, nullptr};
    pathText.reset();
    nameText.reset();
    folderText.reset();
    typeText.reset();
    meta = ImageMetadata();
    saveType = -1;
}

// ---------------------------------------------------------------------------
// Editing
// ---------------------------------------------------------------------------

bool Document::runAdjustment(const AdjustmentRule& rule) {
    if (!base.pixels || !work.pixels || !sameSize(base, work))
        return false;
    adjustSelectionOrWhole(rule, base, selection.get(), work);
    const bool changed = std::memcmp(base.pixels, work.pixels, rgbaBytes(base.width, base.height)) != 0;
    if (changed)
        isModified = true;
    return changed;
}

bool Document::adjust(const LuminanceSettings& s) {
    return runAdjustment(AdjustmentRule::luminance(s));
}
bool Document::adjust(const BalanceSettings& s) {
    return runAdjustment(AdjustmentRule::balance(s));
}
bool Document::adjust(const TeinteSettings& s) {
    return runAdjustment(AdjustmentRule::teinte(s));
}
bool Document::adjust(const ColorationSettings& s) {
    return runAdjustment(AdjustmentRule::coloration(s));
}

bool Document::hasSelection() const {
    return anySelected(selection.get(), static_cast<size_t>(work.width) * static_cast<size_t>(work.height));
}

void Document::commit() {
    if (!base.pixels || !work.pixels)
        return;
    if (!sameSize(base, work)) {
        setBase(&work);
        return;
    }
    const int w = base.width;
    const int h = base.height;
    const size_t row = static_cast<size_t>(w) * 4;
    auto baseRow = [&](int y) { return base.pixels + row * static_cast<size_t>(y); };
    auto workRow = [&](int y) { return work.pixels + row * static_cast<size_t>(y); };
    int top = 0;
    while (top < h && std::memcmp(baseRow(top), workRow(top), row) == 0)
        ++top;
    if (top == h)
        return; // nothing accepted, nothing to remember
    int bottom = h - 1;
    while (std::memcmp(baseRow(bottom), workRow(bottom), row) == 0)
        --bottom;
    int left = w;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const unsigned char* b = baseRow(y);
        const unsigned char* k = workRow(y);
        for (int x = 0; x < left; ++x)
            if (std::memcmp(b + 4 * x, k + 4 * x, 4) != 0) {
                left = x;
                break;
            }
        for (int x = w - 1; x > right; --x)
            if (std::memcmp(b + 4 * x, k + 4 * x, 4) != 0) {
                right = x;
                break;
            }
    }
    // A new change drops the steps ahead of it.
    while (steps.size() > position) {
        stepBytes -= steps.back().before.size() * 2;
        steps.pop_back();
    }
    if (savedAt > static_cast<long>(position))
        savedAt = -1;
    try {
        Step step{left, top, right - left + 1, bottom - top + 1, {}, {}};
        const size_t span = static_cast<size_t>(step.w) * 4;
        step.before.resize(span * step.h);
        step.after.resize(span * step.h);
        for (int y = 0; y < step.h; ++y) {
            std::memcpy(&step.before[span * y], baseRow(top + y) + 4 * left, span);
            std::memcpy(&step.after[span * y], workRow(top + y) + 4 * left, span);
        }
        stepBytes += span * step.h * 2;
        steps.push_back(std::move(step));
        ++position;
        trimHistory();
    } catch (const std::bad_alloc&) {
        // Without room for the step the earlier ones cannot be reached from
        // the new state either.
        clearHistory(false);
    }
    std::memcpy(base.pixels, work.pixels, rgbaBytes(w, h));
    isModified = static_cast<long>(position) != savedAt;
}

void Document::reset() {
    if (base.pixels && work.pixels && sameSize(base, work)) {
        std::memcpy(work.pixels, base.pixels, rgbaBytes(base.width, base.height));
        isModified = static_cast<long>(position) != savedAt;
    }
}

// ---------------------------------------------------------------------------
// History
// ---------------------------------------------------------------------------

size_t Document::defaultHistoryLimit() {
    const size_t gigabyte = size_t(1) << 30;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return gigabyte;
    return std::min(gigabyte, static_cast<size_t>(pages) / 4 * static_cast<size_t>(pageSize));
}

void Document::clearHistory(bool savedHere) {
    steps.clear();
    position = 0;
    stepBytes = 0;
    savedAt = savedHere ? 0 : -1;
}

void Document::setHistoryLimit(size_t bytes) {
    limitBytes = bytes;
    trimHistory();
}

void Document::trimHistory() {
    while (stepBytes > limitBytes && !steps.empty()) {
        if (position == 0) {
            // Only steps ahead are left: the farthest goes first.
            stepBytes -= steps.back().before.size() * 2;
            steps.pop_back();
            if (savedAt > static_cast<long>(steps.size()))
                savedAt = -1;
            continue;
        }
        stepBytes -= steps.front().before.size() * 2;
        steps.pop_front();
        --position;
        savedAt = savedAt > 0 ? savedAt - 1 : -1;
    }
}

bool Document::workDiffers() const {
    return std::memcmp(base.pixels, work.pixels, rgbaBytes(base.width, base.height)) != 0;
}

void Document::applyStep(bool forward) {
    const Step& step = steps[forward ? position : position - 1];
    const std::vector<unsigned char>& px = forward ? step.after : step.before;
    const size_t row = static_cast<size_t>(base.width) * 4;
    const size_t span = static_cast<size_t>(step.w) * 4;
    for (int y = 0; y < step.h; ++y) {
        const size_t at = row * static_cast<size_t>(step.y + y) + 4 * static_cast<size_t>(step.x);
        std::memcpy(base.pixels + at, &px[span * y], span);
        std::memcpy(work.pixels + at, &px[span * y], span);
    }
    position = forward ? position + 1 : position - 1;
    isModified = static_cast<long>(position) != savedAt;
}

bool Document::canUndo() const {
    return base.pixels && work.pixels && sameSize(base, work) && (position > 0 || workDiffers());
}

bool Document::undo() {
    if (!base.pixels || !work.pixels || !sameSize(base, work))
        return false;
    if (workDiffers()) {
        reset();
        return true;
    }
    if (position == 0)
        return false;
    applyStep(false);
    return true;
}

bool Document::redo() {
    if (!base.pixels || !work.pixels || !sameSize(base, work) || position >= steps.size())
        return false;
    if (workDiffers())
        reset();
    applyStep(true);
    return true;
}

void Document::setModified(bool value) {
    isModified = value;
    if (!value)
        savedAt = static_cast<long>(position);
    else if (savedAt == static_cast<long>(position))
        savedAt = -1;
}

void Document::clearMask() {
    if (selection)
        std::memset(selection.get(), 0, static_cast<size_t>(work.width) * work.height * sizeof(PixelBW));
}

void Document::selectAll(unsigned char level) {
    const size_t count = static_cast<size_t>(work.width) * work.height;
    for (size_t i = 0; selection && i < count; ++i)
        selection[i].alpha = level;
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

namespace {

// Writes `image` with the writer of saving type `type` and the metadata
// `kept` that format keeps.
int writePicture(const char* path, ImageData* image, int type, int q, const ImageMetadata* kept) {
    switch (type) {
    case 0:
        return savingBMP(path, image);
    case 1:
        return savingTIFF(path, image, kept);
    case 2:
        return savingPNG(path, image, kept);
    case 3:
        return savingJPEG(path, image, q, kept);
    default:
        return -1;
    }
}

} // namespace

int Document::writeBase(const char* path, int type, int q) {
    if (!base.pixels || !path)
        return -1;
    commit();
    return writeWorking(path, type, q); // the working image is the base image now
}

int Document::writeWorking(const char* path, int type, int q) const {
    if (!base.pixels || !work.pixels || !path)
        return -1;
    ImageMetadata kept;
    try {
        kept = metadataForSaving(meta, type, work.width, work.height);
    } catch (const std::bad_alloc&) {
        // Without memory the picture is still saved, without its metadata.
    }
    // The writers only read the pixels: a shallow copy of the description.
    ImageData view = work;
    return writePicture(path, &view, type, q, &kept);
}

void Document::markSaved() {
    commit();
    isModified = false;
    savedAt = static_cast<long>(position);
}

int Document::save() {
    if (writeBase(pathText.get(), saveType, jpegQuality) != 1)
        return -1;
    isModified = false;
    savedAt = static_cast<long>(position);
    return 1;
}

int Document::saveAs(const char* path, int type, int q) {
    if (!setFile(path, type, q))
        return -1;
    return save();
}

bool Document::setFile(const char* path, int type, int q) {
    const char* name = typeNameOfSavingType(type);
    if (!path || !name)
        return false;
    try {
        std::unique_ptr<char[]> file(new char[kPathBufferSize]);
        std::unique_ptr<char[]> folder(new char[kPathBufferSize]);
        if (!splitPath(path, file.get(), folder.get()))
            return false;
        std::unique_ptr<char[]> full = textCopy(path, kPathBufferSize);
        std::unique_ptr<char[]> typeCopy = textCopy(name, kTypeNameSize);
        pathText = std::move(full);
        nameText = std::move(file);
        folderText = std::move(folder);
        typeText = std::move(typeCopy);
    } catch (const std::bad_alloc&) {
        return false;
    }
    saveType = type;
    jpegQuality = q;
    return true;
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

namespace {

// Stores a bounded copy, keeping the old value when memory runs out.
void storeText(std::unique_ptr<char[]>& slot, const char* text, size_t size) {
    try {
        slot = textCopy(text, size);
    } catch (const std::bad_alloc&) {
    }
}

} // namespace

void Document::setCompleteFilename(const char* text) {
    storeText(pathText, text, kPathBufferSize);
}
void Document::setFilename(const char* text) {
    storeText(nameText, text, kPathBufferSize);
}
void Document::setDirectory(const char* text) {
    storeText(folderText, text, kPathBufferSize);
}
void Document::setTypeName(const char* text) {
    storeText(typeText, text, kTypeNameSize);
}
