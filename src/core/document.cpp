/*
 * Holds one open picture as two RGBA images of the same size: the accepted base, and the working
 * image that shows the base with the pending adjustment applied. Alongside them sit a
 * two-byte-per-pixel selection mask and an undo history. An adjustment is tuned by recomputing the
 * working image from the base through the shown kind's rule, limited to a target mask grown from
 * the selection or spread over the whole picture; commit and accept copy the working image into
 * the base and record a history step. Selection tools run between beginSelectionEdit and
 * finishSelectionEdit, history steps can be undone, redone, edited or removed, and every change
 * ends in notify, which tells the registered listeners which parts changed.
 */
#include "document.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <unistd.h>

#include "feather.h"
#include "fichier.h"
#include "imagecore.h"
#include "maskops.h"
#include "pathutil.h"
#include "pixelbuffer.h"
#include "safefile.h"

namespace {

// Room for a type name with its terminator; every type name stored by the document is a bounded
// copy into this many bytes.
constexpr size_t kTypeNameSize = 8;

// A bounded copy of `text` in a new buffer of `size` bytes; null for a null
// text. Throws std::bad_alloc.
std::unique_ptr<char[]> textCopy(const char* text, size_t size) {
    // A null text gives a null slot, which is how storeText clears a text.
    if (!text)
        return nullptr;
    std::unique_ptr<char[]> out(new char[size]);
    copyBounded(out.get(), size, text);
    return out;
}

// An RGBA buffer for w x h pixels, null when memory runs out.
unsigned char* newPixels(int w, int h) {
    // Negative sizes count as zero, so a bad size asks for an empty buffer rather than a huge one.
    return newPixelBuffer(uint64_t(std::max(w, 0)), uint64_t(std::max(h, 0)));
}

// A mask for w x h pixels, its contents undefined, null when memory runs
// out: for a destination every element of which is written.
std::unique_ptr<PixelBW[]> newMaskToFill(int w, int h) {
    // The false argument skips clearing the new buffer; newMask below passes no such argument and
    // gets an empty mask.
    return std::unique_ptr<PixelBW[]>(newMaskBuffer(uint64_t(std::max(w, 0)), uint64_t(std::max(h, 0)), false));
}

// An empty mask for w x h pixels, null when memory runs out.
std::unique_ptr<PixelBW[]> newMask(int w, int h) {
    return std::unique_ptr<PixelBW[]>(newMaskBuffer(uint64_t(std::max(w, 0)), uint64_t(std::max(h, 0))));
}

bool sameSize(const ImageData& a, const ImageData& b) {
    return a.width == b.width && a.height == b.height;
}

// The name and folder of a path, or false when either does not fit.
bool splitPath(const char* path, char* name, char* folder) {
    // The name is what follows the last separator, or the whole path when there is none; the
    // folder comes from directoryOfPath. A path of kPathBufferSize - 1 bytes or more is refused,
    // the same bound open checks.
    const char* slash = std::strrchr(path, kPathSeparator);
    return std::strlen(path) < kPathBufferSize - 1 &&
           copyBounded(name, kPathBufferSize, slash ? slash + 1 : path) &&
           directoryOfPath(path, folder, kPathBufferSize);
}

// The type name of a saving type, read from the format registry.
const char* typeNameOfSavingType(int type) {
    // Null when no registered format has that saving type, which makes setFile refuse the type.
    const ImageFormat* format = findImageFormatBySavingType(type);
    return format ? format->name : nullptr;
}

} // namespace

// A saving type of -1 means none, and the history limit starts from the machine's memory through
// defaultHistoryLimit.
Document::Document()
    : base{0, 0, nullptr}, work{0, 0, nullptr}, saveType(-1), jpegQuality(100), isModified(false),
      isLoaded(false) {
    hist.setLimit(defaultHistoryLimit());
}

Document::~Document() {
    // Only the two pixel buffers are raw; the masks, texts and history free themselves.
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
    // The copy learns whether the picture has transparency on the way.
    const bool transparent = copyPixelsFindingTransparency(
        picture.pixels, copy, static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    // Past this point nothing can fail: the old buffers go and the new ones take their place.
    delete[] base.pixels;
    delete[] work.pixels;
    base = {picture.width, picture.height, copy};
    // The working image takes the decoded buffer itself; clearing picture.pixels below tells the
    // caller it no longer owns it, and open releases its guard only after this succeeds.
    work = picture;
    selection = std::move(mask);
    picture.pixels = nullptr;
    seeThrough = transparent;
    return true;
}

bool Document::takeOpened(ImageData& picture, const char* path, const char* type) {
    // The picture is refused before anything changes when it has no pixels, a side of zero or
    // less, or no path or type; the caller then keeps its buffer.
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0 || !path || !type)
        return false;
    const ImageFormat* format = findImageFormat(type);
    if (!format)
        return false;
    // Every allocation in this block happens before install, and the moves after it cannot throw,
    // so a bad_alloc leaves the old document whole.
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
    // A format that can read its quality back from the file supplies it; otherwise saving starts
    // at 100.
    jpegQuality = format->savedQuality ? format->savedQuality(path) : 100;
    isLoaded = true;
    // true: the opened picture counts as the saved file, so the document starts unmodified.
    startFresh(true);
    notify(ChangedPicture | ChangedSelection | ChangedPending | ChangedFile);
    return true;
}

bool Document::open(const char* path) {
    // An empty path, or one too long for the path buffers, is refused before the file is read.
    if (!path || !*path || std::strlen(path) >= kPathBufferSize - 1)
        return false;
    // typeFichier detects the type from the file; its result is owned here and copied, bounded,
    // into a buffer of type-name size, and a type the registry does not know stops the open.
    std::unique_ptr<char[]> detected(typeFichier(path));
    char type[kTypeNameSize] = "";
    copyBounded(type, sizeof type, detected.get());
    if (!findImageFormat(type))
        return false;
    // The decoded buffer is freed by the guard below if takeOpened refuses it; on success the
    // document owns it.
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
        // A picture not from a file gets the type name ANY, no path and no saving type, and starts
        // modified through startFresh(false); save fails until setFile or saveAs give it a file.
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
    isLoaded = true;
    startFresh(false);
    notify(ChangedPicture | ChangedSelection | ChangedPending | ChangedFile);
    return true;
}

bool Document::setBase(const ImageData* source) {
    // A missing source is not an error: nothing changes and true is returned.
    if (!source || !source->pixels)
        return true;
    // A step edit in progress is ended first, putting the accepted picture back before the base is
    // replaced.
    cancelStepEdit();
    unsigned char* px = newPixels(source->width, source->height);
    if (!px)
        return false;
    std::memcpy(px, source->pixels, rgbaBytes(source->width, source->height));
    delete[] base.pixels;
    base = {source->width, source->height, px};
    // dropPending restores the working image from the new base only when the two sizes match;
    // otherwise the working image stays as it is and a later commit copies it into the base.
    dropPending();
    // Old steps no longer lead to this base; an unmodified document stays unmodified, with the new
    // base as its saved state.
    clearHistory(!isModified);
    notify(ChangedPicture | ChangedPending | ChangedFile);
    return true;
}

bool Document::setWorking(const ImageData* source) {
    if (!source || !source->pixels)
        return true;
    cancelStepEdit();
    unsigned char* px = newPixels(source->width, source->height);
    if (!px)
        return false;
    std::unique_ptr<PixelBW[]> mask = newMask(source->width, source->height);
    if (!mask) {
        delete[] px;
        return false;
    }
    // The copy also finds whether any pixel is transparent, which decides later whether saving to
    // a format without alpha composes the picture over white.
    const bool transparent = copyPixelsFindingTransparency(
        source->pixels, px, static_cast<size_t>(source->width) * static_cast<size_t>(source->height));
    delete[] work.pixels;
    work = {source->width, source->height, px};
    selection = std::move(mask);
    seeThrough = transparent;
    // The base is untouched, so the pending flags are only cleared, not restored; with a new size
    // the document is not editable until base and working image match again.
    pendingActive = wholeTarget = pendingDiffers = selectionDirty = false;
    target.reset();
    notify(ChangedPicture | ChangedSelection | ChangedPending);
    return true;
}

// Only the base and the file record go; the working image and selection stay, so the picture is
// still shown but no longer editable, since editable needs a base.
void Document::forget() {
    cancelStepEdit();
    delete[] base.pixels;
    base = {0, 0, nullptr};
    pathText.reset();
    nameText.reset();
    folderText.reset();
    typeText.reset();
    meta = ImageMetadata();
    saveType = -1;
    notify(ChangedFile);
}

// ---------------------------------------------------------------------------
// Change notifications
// ---------------------------------------------------------------------------

int Document::addListener(Listener listener) {
    // Ids count up from nextListener and are never handed out twice, so removing one listener
    // leaves every other id valid.
    listeners.emplace_back(nextListener, std::move(listener));
    return nextListener++;
}

void Document::removeListener(int id) {
    // An unknown id removes nothing.
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [id](const std::pair<int, Listener>& l) { return l.first == id; }),
                    listeners.end());
}

void Document::notify(unsigned changes) {
    // A zero change set calls no listener.
    if (changes == 0)
        return;
    // Any selection change makes the soft-edge weights be computed again on their next use.
    if (changes & ChangedSelection)
        weightsStale = true;
    // A listener may add or remove listeners: call a copy.
    const std::vector<std::pair<int, Listener>> now = listeners;
    for (const auto& entry : now)
        if (entry.second)
            entry.second(changes);
}

// ---------------------------------------------------------------------------
// The pending adjustment
// ---------------------------------------------------------------------------

size_t Document::kindIndex(const AdjustmentKind* kind) const {
    // Kinds are matched by address in the registry, so only a pointer into adjustmentKinds() is
    // found; any other pointer, null included, gives index 0.
    const std::vector<AdjustmentKind>& kinds = adjustmentKinds();
    for (size_t i = 0; i < kinds.size(); ++i)
        if (&kinds[i] == kind)
            return i;
    return 0;
}

// Values not yet stored for a kind are its rest values.
std::vector<double> Document::valuesOf(const AdjustmentKind* kind) const {
    if (!kind)
        return {};
    const size_t i = kindIndex(kind);
    if (i < valuesByKind.size())
        return valuesByKind[i];
    return kind->restValues();
}

const std::vector<double>& Document::adjustmentValues() const {
    // An empty list when no kind is shown or its slot has not been filled yet.
    static const std::vector<double> none;
    const size_t i = kindIndex(shownKind);
    return shownKind && i < valuesByKind.size() ? valuesByKind[i] : none;
}

bool Document::editable() const {
    // Adjustments need both images at the same size and a document not held by holdEdits or a
    // revision.
    return base.pixels && work.pixels && sameSize(base, work) && !held;
}

// Every kind goes back to its rest values, and the coloring kind is shown when none was.
void Document::startFresh(bool savedHere) {
    pendingActive = wholeTarget = pendingDiffers = selectionDirty = editing = false;
    target.reset();
    strokeBefore.reset();
    spareMask.reset();
    spareCount = 0;
    valuesByKind.clear();
    for (const AdjustmentKind& kind : adjustmentKinds())
        valuesByKind.push_back(kind.restValues());
    if (!shownKind)
        shownKind = findAdjustment(kColoring);
    // savedHere decides whether this picture counts as the saved file.
    clearHistory(savedHere);
}

void Document::toRest() {
    // Nothing to do before any kind has been shown.
    if (!shownKind)
        return;
    const size_t i = kindIndex(shownKind);
    // The list is grown to the registry's size so the index below always falls inside it.
    if (valuesByKind.size() <= i)
        valuesByKind.resize(adjustmentKinds().size());
    // The kind computes its new rest values from a copy of its current ones.
    const std::vector<double> current = valuesByKind[i];
    valuesByKind[i] = shownKind->restValues(&current);
}

void Document::dropPending() {
    // The working image goes back to the base only when a change was actually shown; a pending
    // change that equals the base leaves nothing to copy.
    pendingActive = wholeTarget = selectionDirty = false;
    target.reset();
    if (pendingDiffers && base.pixels && work.pixels && sameSize(base, work))
        std::memcpy(work.pixels, base.pixels, rgbaBytes(base.width, base.height));
    pendingDiffers = false;
}

bool Document::growTargetBySelection() {
    // Returns true when the target was the whole picture before, so the caller must restore the
    // working image from the base before applying the narrower target.
    const size_t n = pixelCount();
    const bool shrunk = wholeTarget;
    if (wholeTarget || !target) {
        // A whole-picture target, or none yet, starts from an empty mask; an existing partial
        // target is kept and only added to.
        target = newMask(work.width, work.height);
        if (!target) {
            // Without memory for the target the change stays on the whole picture.
            wholeTarget = true;
            return false;
        }
    }
    wholeTarget = false;
    // The target's weights rise to the selection's, keeping every pixel
    // already targeted.
    if (const PixelBW* w = selectionWeights()) {
        raiseWeights(target.get(), w, n);
        return shrunk;
    }
    // Without soft weights, each selected pixel's second byte, the one selectAll sets through
    // PixelBW{0, level}, becomes 255 in the target and the others keep theirs. Example: selection
    // 0, 40, 0 over a target of 0, 0, 90 gives 0, 255, 90.
    static_assert(sizeof(PixelBW) == 2, "a mask element is two bytes");
    const unsigned char* sel = reinterpret_cast<const unsigned char*>(selection.get());
    unsigned char* t = reinterpret_cast<unsigned char*>(target.get());
    for (size_t i = 0; i < n; ++i)
        t[2 * i + 1] = sel[2 * i + 1] ? 255 : t[2 * i + 1];
    return shrunk;
}

void Document::applyPending(bool shrunk) {
    // With nothing pending, or no kind shown, this only drops the change.
    if (!pendingActive || !shownKind) {
        dropPending();
        return;
    }
    // The rule always reads the base and writes the working image, so moving a control again never
    // stacks one result on another.
    const AdjustmentRule rule = shownKind->rule(adjustmentValues());
    if (wholeTarget) {
        rule.applyWhole(base, work);
    } else {
        // After a whole-picture change, pixels outside the new target would still carry it;
        // copying the base back first removes it.
        if (shrunk)
            std::memcpy(work.pixels, base.pixels, rgbaBytes(base.width, base.height));
        if (target)
            rule.applyWeighted(base, target.get(), work);
    }
    // Recorded so commit, undo and the modified flag know whether the screen differs from the
    // base.
    pendingDiffers = workDiffers();
}

bool Document::showAdjustment(const AdjustmentKind* kind) {
    // Refused while the document is held.
    if (!kind || held)
        return false;
    if (stepEdit.active) {
        if (kind == shownKind)
            return true; // the edited step's own panel
        cancelStepEdit();
    }
    // The previous kind's pending change is committed, becoming a history step, before its panel
    // is replaced.
    if (editable() && pendingActive)
        commit();
    shownKind = kind;
    // Kinds the registry has beyond the stored list get their rest values.
    if (valuesByKind.size() < adjustmentKinds().size())
        for (size_t i = valuesByKind.size(); i < adjustmentKinds().size(); ++i)
            valuesByKind.push_back(adjustmentKinds()[i].restValues());
    // The newly shown kind starts at rest, whatever it held before.
    toRest();
    notify(ChangedPending);
    return true;
}

bool Document::setAdjustmentValues(std::vector<double> values) {
    if (!editable() || !shownKind)
        return false;
    // Values are clamped by the kind before they are stored.
    valuesByKind[kindIndex(shownKind)] = shownKind->clamped(std::move(values));
    // A kind whose rest values change nothing drops the pending change when its controls return to
    // rest, instead of keeping a change that shows nothing pending.
    if (shownKind->restIsIdentity && shownKind->atRest(adjustmentValues())) {
        dropPending();
    } else {
        const bool wasActive = pendingActive;
        pendingActive = true;
        bool shrunk = false;
        const bool selected = hasSelection();
        if (selected && wasActive && !wholeTarget && target && !selectionDirty) {
            // The selection has not changed since the target took it in (a
            // control moved again): the target is the same.
        } else if (selected) {
            // A new change starts its target from nothing, so an earlier change's target does not
            // carry over into it.
            if (!wasActive) {
                target.reset();
                wholeTarget = false;
            }
            shrunk = growTargetBySelection();
        } else {
            // Nothing selected: the whole picture, even pixels an earlier
            // target left adjusted.
            wholeTarget = true;
            target.reset();
        }
        // The target now reflects the current selection.
        selectionDirty = false;
        applyPending(shrunk);
    }
    refreshModified();
    notify(ChangedPicture | ChangedPending | ChangedFile);
    // True only when the working image now differs from the base.
    return pendingDiffers;
}

bool Document::setAdjustmentValue(size_t index, double value) {
    // An index past the shown kind's values changes nothing and returns false.
    std::vector<double> values = adjustmentValues();
    if (index >= values.size())
        return false;
    values[index] = value;
    return setAdjustmentValues(std::move(values));
}

bool Document::leaveCanvas() {
    // The leave is remembered while held; holdEdits reports it when the hold ends so the caller
    // can call again.
    if (held) {
        leaveWhileHeld = true;
        return false;
    }
    // Nothing to do unless a change is pending and the selection changed since its target last
    // took it in.
    if (!editable() || !pendingActive || !selectionDirty)
        return false;
    selectionDirty = false;
    // An emptied selection leaves the target as it is.
    if (!hasSelection())
        return false;
    const bool shrunk = growTargetBySelection();
    applyPending(shrunk);
    refreshModified();
    notify(ChangedPicture | ChangedFile);
    return true;
}

namespace {

// The switch is skipped when the kind is already shown, because showAdjustment would commit its
// pending change first.
bool showKind(Document& doc, const char* name) {
    const AdjustmentKind* kind = findAdjustment(name);
    return kind && (doc.adjustment() == kind || doc.showAdjustment(kind));
}

} // namespace

// Each overload shows its kind and sets all its values at once in the listed order; false when the
// kind is unknown or cannot be shown, the values are refused, or they leave the picture unchanged.
bool Document::adjust(const LuminanceSettings& s) {
    return showKind(*this, kBrightnessContrast) && setAdjustmentValues({s.brightness, s.intensity, s.contrast});
}
bool Document::adjust(const BalanceSettings& s) {
    return showKind(*this, kColorBalance) &&
           setAdjustmentValues({s.brightness[0], s.brightness[1], s.brightness[2], s.intensity[0],
                                s.intensity[1], s.intensity[2]});
}
bool Document::adjust(const TeinteSettings& s) {
    return showKind(*this, kHueSaturation) && setAdjustmentValues({s.hue, s.saturation});
}
bool Document::adjust(const ColorationSettings& s) {
    return showKind(*this, kColoring) && setAdjustmentValues({s.saturation, s.hue});
}

bool Document::hasSelection() const {
    return anySelected(selection.get(), pixelCount());
}

// ---------------------------------------------------------------------------
// Accept and reset
// ---------------------------------------------------------------------------

void Document::commit() {
    // A held document, a missing image or a step edit keeps the pending change; a step edit ends
    // through accept instead.
    if (held || !base.pixels || !work.pixels || stepEdit.active)
        return;
    // Images of different sizes, as left by setWorking, cannot be compared: the working image
    // becomes the new base and the history starts over.
    if (!sameSize(base, work)) {
        setBase(&work);
        return;
    }
    // Whether the shown picture was the saved one must be read before the base changes.
    const bool wasSaved = !isModified;
    if (pendingDiffers) {
        // recordStep hands the history the base as it stands before the change, so it runs before
        // the copy; nullptr records no mask change.
        recordStep(nullptr, true);
        std::memcpy(base.pixels, work.pixels, rgbaBytes(base.width, base.height));
    }
    pendingDiffers = false;
    dropPending();
    toRest();
    if (wasSaved) // the picture is still the saved one, now as the base
        markSaved();
    refreshModified();
    notify(ChangedPicture | ChangedPending | ChangedFile);
}

bool Document::accept() {
    if (!editable())
        return false;
    if (stepEdit.active) {
        // The edited step takes what is now pending; the later steps are
        // done again on top.
        if (!beginRevision(stepEdit.index, false))
            return false;
        runRevision();
        return endRevision();
    }
    const bool wasSaved = !isModified;
    const size_t n = pixelCount();
    // The selection is copied, then cleared: accepting ends the selection too, and the step
    // records the pixel change together with the mask change.
    std::unique_ptr<PixelBW[]> before = newMask(work.width, work.height);
    if (before)
        std::memcpy(before.get(), selection.get(), n * sizeof(PixelBW));
    std::memset(selection.get(), 0, n * sizeof(PixelBW));
    if (before)
        recordStep(before.get(), pendingDiffers);
    if (pendingDiffers)
        std::memcpy(base.pixels, work.pixels, rgbaBytes(base.width, base.height));
    pendingDiffers = false;
    dropPending();
    toRest();
    if (wasSaved)
        markSaved();
    refreshModified();
    notify(ChangedPicture | ChangedSelection | ChangedPending | ChangedFile);
    return true;
}

void Document::reset() {
    // Throws away the pending change and puts its controls back to rest; the selection stays.
    if (!editable())
        return;
    dropPending();
    toRest();
    refreshModified();
    notify(ChangedPicture | ChangedPending | ChangedFile);
}

// ---------------------------------------------------------------------------
// The selection
// ---------------------------------------------------------------------------

bool Document::beginSelectionEdit() {
    // The mask belongs to the working image: a canvas given only a working
    // image (no base) still selects.
    if (!work.pixels || !selection || held || editing)
        return false;
    const size_t n = pixelCount();
    // The snapshot reuses the spare mask of the last stroke when its size matches; a strokeCount
    // of 0 marks a stroke without a snapshot.
    strokeBefore = maskToFill(work.width, work.height);
    strokeCount = strokeBefore ? n : 0;
    if (strokeBefore)
        std::memcpy(strokeBefore.get(), selection.get(), n * sizeof(PixelBW));
    // Only one selection edit runs at a time; another begin is refused until it ends.
    editing = true;
    weightsStale = true; // the tool writes the mask from here on
    return true;
}

// Ending a tool's stroke gives back pixels the stroke took out of a pending target.
void Document::endSelectionEdit() { finishSelectionEdit(true); }

void Document::finishSelectionEdit(bool giveBack) {
    if (!editing)
        return;
    editing = false;
    std::unique_ptr<PixelBW[]> before = std::move(strokeBefore);
    unsigned changes = ChangedSelection;
    weightsStale = true;
    // Pixels are given back only when some weight fell during the stroke and the pending change is
    // limited to a partial target.
    const bool fell = giveBack && before && pendingActive && !wholeTarget && target && editable() &&
                      weightsFell(before.get(), selection.get(), pixelCount());
    // Soft weights exist with a feathered edge or partly selected pixels; otherwise the branch
    // below restores pixels directly.
    const PixelBW* now = fell ? selectionWeights() : nullptr;
    if (fell && now) {
        // With a soft edge (or pixels taken partly) a pixel may lose part of
        // its weight: it gets back that part of its accepted colours.
        std::unique_ptr<PixelBW[]> was = newMask(work.width, work.height);
        if (was && featherWeights(before.get(), work.width, work.height, soft, was.get()) &&
            giveBackWeights(was.get(), now, target.get(), shownKind->rule(adjustmentValues()), base, work)) {
            pendingDiffers = workDiffers();
            refreshModified();
            changes |= ChangedPicture | ChangedFile;
        }
    } else if (fell) {
        // Pixels taken out of the selection go back to their accepted colours.
        const size_t n = pixelCount();
        const PixelBW* now = selection.get();
        PixelBW* t = target.get();
        bool restored = false;
        for (size_t i = 0; i < n; ++i) {
            // A pixel leaves the target only when it was selected, now is not, and was in the
            // target; its colours come back from the base. Example: before 255, now 0, target 200
            // gives target 0 and the base pixel.
            if (before[i].alpha != 0 && now[i].alpha == 0 && t[i].alpha != 0) {
                t[i].alpha = 0;
                std::memcpy(work.pixels + 4 * i, base.pixels + 4 * i, 4);
                restored = true;
            }
        }
        if (restored) {
            pendingDiffers = workDiffers();
            refreshModified();
            changes |= ChangedPicture | ChangedFile;
        }
    }
    // A recorded mask change marks the selection dirty so leaveCanvas or the next control move
    // takes it into the target; a stroke without a snapshot is marked dirty as well.
    if (before && recordStep(before.get(), false))
        selectionDirty = true;
    else if (!before)
        selectionDirty = true;
    // The snapshot becomes the spare mask for the next stroke.
    if (before)
        keepSpareMask(std::move(before), strokeCount);
    notify(changes);
}

void Document::clearMask() {
    // Runs through the stroke steps so emptying the selection is recorded as a history step.
    if (!beginSelectionEdit())
        return;
    std::memset(selection.get(), 0, pixelCount() * sizeof(PixelBW));
    // Unlike a take-away, emptying the selection keeps the adjusted pixels.
    finishSelectionEdit(false);
}

void Document::selectAll(unsigned char level) {
    if (!beginSelectionEdit())
        return;
    const size_t count = pixelCount();
    // Every pixel gets the same level, so a level below 255 selects the whole picture partly.
    for (size_t i = 0; i < count; ++i)
        selection[i] = PixelBW{0, level};
    endSelectionEdit();
}

// ---------------------------------------------------------------------------
// Soft edges
// ---------------------------------------------------------------------------

const PixelBW* Document::selectionWeights() {
    // Null means the selection itself serves as a hard mask.
    if (!selection || !work.pixels)
        return nullptr;
    const size_t n = pixelCount();
    // The cache is rebuilt when marked stale or when the pixel count no longer matches it.
    if (weightsStale || weightsCount != n) {
        weightsStale = weightsUsed = false;
        // Weights are computed only with a soft edge or partly selected pixels; a plain selection
        // needs none.
        if (soft > 0 || anyPartlySelected(selection.get(), n)) {
            if (!weights || weightsCount != n)
                weights = newMask(work.width, work.height);
            // A failed allocation or feather leaves weightsUsed false, so callers fall back to the
            // hard selection.
            weightsCount = weights ? n : 0;
            weightsUsed = weights && featherWeights(selection.get(), work.width, work.height, soft, weights.get());
        } else {
            weights.reset();
            weightsCount = 0;
        }
    }
    return weightsUsed ? weights.get() : nullptr;
}

bool Document::setSoftEdge(int pixels) {
    // The width is clamped before anything else, so a value equal to the current one after
    // clamping returns true at once.
    pixels = std::clamp(pixels, 0, kMaxSoftEdge);
    if (held)
        return false;
    if (pixels == soft)
        return true;
    // A change pending on the selection: the weights it gave the target
    // follow the new edge.
    const size_t n = pixelCount();
    std::unique_ptr<PixelBW[]> was;
    // The old weights, feathered with the old width, are needed before soft changes; only a
    // pending partial target that already took in the current selection is re-softened.
    if (editable() && pendingActive && !wholeTarget && target && !selectionDirty && hasSelection()) {
        was = newMask(work.width, work.height);
        if (was && !featherWeights(selection.get(), work.width, work.height, soft, was.get()))
            was.reset();
    }
    soft = pixels;
    weightsStale = true;
    unsigned changes = ChangedSelection;
    if (was) {
        // Without weights of its own the selection gives 255 to its pixels.
        std::unique_ptr<PixelBW[]> whole;
        const PixelBW* now = selectionWeights();
        if (!now) {
            whole = newMask(work.width, work.height);
            if (whole && featherWeights(selection.get(), work.width, work.height, 0, whole.get()))
                now = whole.get();
        }
        // resoftenTarget moves the target from the old weights to the new ones; applyPending(true)
        // then restores the working image from the base and applies the change again.
        resoftenTarget(was.get(), now, target.get(), n);
        applyPending(true);
        refreshModified();
        changes |= ChangedPicture | ChangedFile;
    }
    notify(changes);
    return true;
}

bool Document::holdEdits(bool hold) {
    // A save writes the accepted picture, not an old one being edited.
    if (hold)
        cancelStepEdit();
    // Returns true only when a hold ends and a leaveCanvas arrived meanwhile, so the caller
    // repeats it; starting a hold also clears that flag.
    held = hold;
    const bool left = leaveWhileHeld;
    leaveWhileHeld = false;
    return !hold && left;
}

// ---------------------------------------------------------------------------
// History
// ---------------------------------------------------------------------------

size_t Document::defaultHistoryLimit() {
    // A quarter of physical memory, capped at one gigabyte, and one gigabyte when sysconf cannot
    // tell. Example: 1,000,000 pages of 4096 bytes give 250,000 x 4096 = 1,024,000,000 bytes, just
    // under the cap of 1,073,741,824.
    const size_t gigabyte = size_t(1) << 30;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return gigabyte;
    // The page count is divided first, keeping the product small.
    return std::min(gigabyte, static_cast<size_t>(pages) / 4 * static_cast<size_t>(pageSize));
}

void Document::clearHistory(bool savedHere) {
    // Any step edit is forgotten without restoring; the history restarts at a new state id.
    stepEdit = StepEdit();
    hist.clear(newStateId());
    savedId = savedHere ? hist.frontId() : -1;
    savedPending = false;
    // The hash only matters for a saved state; otherwise a savedId of -1 keeps the document
    // modified.
    savedHash = savedHere && work.pixels ? workHash() : 0;
    savedWidth = work.width;
    savedHeight = work.height;
    isModified = !savedHere;
}

void Document::setHistoryLimit(size_t bytes) {
    hist.setLimit(bytes);
}

long Document::stateId() const {
    return hist.stateId();
}

bool Document::recordStep(const PixelBW* maskBefore, bool pixels) {
    const int w = work.width, h = work.height;
    const size_t n = pixelCount();
    // Returns false when neither pixels nor mask changed, so callers know nothing was recorded.
    const bool maskChanged = maskBefore && std::memcmp(maskBefore, selection.get(), n * sizeof(PixelBW)) != 0;
    if (!pixels && !maskChanged)
        return false;
    if (stepEdit.active)
        return true; // part of the step being edited, recorded when it is accepted
    try {
        HistoryStep step;
        if (pixels) {
            step.type = StepType::Adjustment;
            step.kind = shownKind;
            step.values = adjustmentValues();
            step.whole = wholeTarget || !target;
            // The region is stored only for a partial target; a whole-picture change needs none.
            if (!step.whole)
                step.region = packMask(target.get(), w, h);
        }
        step.maskAfter = packMask(selection.get(), w, h);
        // An unchanged mask is stored once for both sides.
        step.maskBefore = maskChanged ? packMask(maskBefore, w, h) : step.maskAfter;
        // hist.append receives the base as it stands before the change. Pixel steps get a new
        // state id; mask-only steps pass 0 instead.
        hist.append(std::move(step), base, pixels ? newStateId() : 0);
    } catch (const std::bad_alloc&) {
        // Without room for the step the earlier ones cannot be reached from
        // the new state either.
        hist.clear(pixels ? newStateId() : stateId());
    }
    return true;
}

bool Document::installAccepted(KeptPicture& picture, std::unique_ptr<PixelBW[]>& mask) {
    // Swaps in picture as the base and a copy of it as the working image, with mask as the
    // selection or an empty one when mask is null. It returns false before releasing anything when
    // memory runs out; on success picture.pixels and mask are taken over.
    const int w = picture.width, h = picture.height;
    // The working image's buffer is used again when the size allows: no
    // new memory to fault in, and no failure.
    const bool reuse = work.pixels && rgbaBytes(work.width, work.height) == rgbaBytes(w, h);
    std::unique_ptr<unsigned char[]> shown(reuse ? nullptr : newPixels(w, h));
    std::unique_ptr<PixelBW[]> empty = mask ? nullptr : newMask(w, h);
    if ((!reuse && !shown) || (!mask && !empty))
        return false;
    if (reuse) {
        shown.reset(work.pixels);
        work.pixels = nullptr;
    }
    std::memcpy(shown.get(), picture.pixels.get(), rgbaBytes(w, h));
    delete[] base.pixels;
    delete[] work.pixels;
    base = {w, h, picture.pixels.release()};
    work = {w, h, shown.release()};
    selection = mask ? std::move(mask) : std::move(empty);
    // Transparency is found again because the new picture may differ from the old one in it.
    seeThrough = ::hasTransparency(work.pixels, pixelCount());
    target.reset();
    return true;
}

bool Document::applyStep(bool forward) {
    History::Outcome out;
    // The history moves first; out tells whether the picture changed, which mask to show and where
    // the replaced picture is kept.
    if (!(forward ? hist.redo(base, out) : hist.undo(base, out)))
        return false;
    const int w = out.changed ? out.picture.width : base.width;
    const int h = out.changed ? out.picture.height : base.height;
    std::unique_ptr<PixelBW[]> mask;
    // A stored mask is used only when it matches the new size and unpacks; otherwise the current
    // selection is copied when the size allows, or installAccepted makes an empty one.
    if (out.mask && out.mask->width == w && out.mask->height == h) {
        mask.reset(newMaskBuffer(w, h, false));
        if (mask && !unpackMask(*out.mask, mask.get()))
            mask.reset();
    }
    if (out.changed) {
        if (!mask && w == work.width && h == work.height) {
            mask = newMask(w, h);
            if (mask)
                std::memcpy(mask.get(), selection.get(), pixelCount() * sizeof(PixelBW));
        }
        // The picture now goes to the history as it is, when it keeps it.
        KeptPicture now;
        now.width = base.width;
        now.height = base.height;
        now.pixels.reset(base.pixels);
        base.pixels = nullptr;
        if (!installAccepted(out.picture, mask)) {
            // The history has moved: a picture that cannot be put in now is
            // still reached by the next Undo or Redo.
            base.pixels = now.pixels.release();
            return true;
        }
        // A keepAt of size_t(-1) means the history keeps no copy, and the replaced picture is
        // freed with now.
        if (out.keepAt != static_cast<size_t>(-1))
            hist.keepPicture(out.keepAt, std::move(now));
    } else if (mask) {
        selection = std::move(mask);
    }
    // Any pending target ends with the move.
    target.reset();
    return true;
}

bool Document::pictureAfter(size_t k, KeptPicture& out) const {
    // While a step is edited the accepted picture waits in the edit.
    const ImageData accepted = stepEdit.active ? ImageData{stepEdit.picture.width, stepEdit.picture.height,
                                                           stepEdit.picture.pixels.get()}
                                               : base;
    if (!accepted.pixels)
        return false;
    return hist.pictureAt(k, accepted, out);
}

bool Document::beginStepEdit(size_t index) {
    if (stepEdit.active)
        cancelStepEdit();
    // Only adjustment steps can be edited, and only on an editable document.
    if (!editable() || index >= hist.size() || hist.step(index).type != StepType::Adjustment)
        return false;
    // A pending change is committed first, which adds a step after the one edited.
    if (pendingActive)
        commit();
    const HistoryStep& step = hist.step(index);
    KeptPicture before;
    if (!pictureAfter(index, before))
        return false;
    const int w = before.width, h = before.height;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    // region becomes the selection shown during the edit and regionTarget, an equal copy, the
    // pending target; a whole-picture step shows an empty selection and has no target.
    std::unique_ptr<PixelBW[]> region = newMask(w, h);
    std::unique_ptr<PixelBW[]> regionTarget;
    if (!region)
        return false;
    if (!step.whole) {
        regionTarget.reset(newMaskBuffer(w, h, false));
        // A stored region whose size differs from the picture before the step refuses the edit.
        if (!regionTarget || step.region.width != w || step.region.height != h ||
            !unpackMask(step.region, region.get()))
            return false;
        std::memcpy(regionTarget.get(), region.get(), n * sizeof(PixelBW));
    }
    // The accepted picture and selection wait in the edit.
    StepEdit edit;
    edit.active = true;
    edit.index = index;
    edit.wasModified = isModified;
    edit.picture.width = base.width;
    edit.picture.height = base.height;
    edit.picture.pixels.reset(base.pixels);
    base.pixels = nullptr;
    std::unique_ptr<PixelBW[]> accepted = std::move(selection);
    // On failure the accepted picture and selection go back to the document.
    if (!installAccepted(before, region)) {
        base.pixels = edit.picture.pixels.release();
        selection = std::move(accepted);
        return false;
    }
    edit.mask = std::move(accepted);
    stepEdit = std::move(edit);
    shownKind = step.kind;
    // The step's own values, clamped, are shown in its panel.
    valuesByKind[kindIndex(shownKind)] = step.kind->clamped(step.values);
    pendingActive = true;
    wholeTarget = step.whole;
    target = std::move(regionTarget);
    selectionDirty = false;
    // The step's change is shown again on the older picture, ready to be tuned.
    applyPending(false);
    // A step edit always counts as modified, as refreshModified also holds.
    isModified = true;
    notify(ChangedPicture | ChangedSelection | ChangedPending | ChangedFile);
    return true;
}

void Document::cancelStepEdit() {
    if (!stepEdit.active)
        return;
    if (!installAccepted(stepEdit.picture, stepEdit.mask))
        return; // without memory the edit goes on; a later try may succeed
    const bool wasModified = stepEdit.wasModified;
    stepEdit = StepEdit();
    pendingActive = wholeTarget = pendingDiffers = selectionDirty = false;
    toRest();
    // The modified flag returns to its value from before the edit, then is recomputed.
    isModified = wasModified;
    refreshModified();
    notify(ChangedPicture | ChangedSelection | ChangedPending | ChangedFile);
}

bool Document::beginRevision(size_t index, bool removing) {
    // One revision at a time, never while held, and only with a base image.
    if (revision || held || !base.pixels)
        return false;
    // A revision that does not remove a step revises only the step being edited.
    if (!removing && (!stepEdit.active || stepEdit.index != index))
        return false;
    if (removing) {
        if (stepEdit.active)
            cancelStepEdit();
        if (!editable() || index >= hist.size() || hist.step(index).type != StepType::Adjustment)
            return false;
        if (pendingActive)
            commit();
    }
    try {
        std::unique_ptr<History::Revision> r(new History::Revision);
        r->index = index;
        // The edited step takes the shown kind, values and target; with nothing shown as
        // different, no replacement is made.
        if (!removing && pendingActive && pendingDiffers) {
            HistoryStep step = hist.step(index); // keeps the selection around it
            step.kind = shownKind;
            step.values = adjustmentValues();
            step.whole = wholeTarget || !target;
            step.region = step.whole ? PackedMask() : packMask(target.get(), work.width, work.height);
            r->replacement = std::make_shared<const HistoryStep>(std::move(step));
        }
        revision = std::move(r);
    } catch (const std::bad_alloc&) {
        return false;
    }
    revisionOk = false;
    // The document is held until endRevision, so no edit changes base or history between the
    // calls.
    held = true;
    return true;
}

void Document::runRevision() {
    if (!revision)
        return;
    // While editing, the base image is the picture before the step.
    revisionOk = hist.prepare(*revision, stepEdit.active ? &base : nullptr);
}

bool Document::endRevision() {
    if (!revision)
        return false;
    held = false;
    std::unique_ptr<History::Revision> r = std::move(revision);
    if (!revisionOk || !r->prepared)
        return false; // a step edit goes on
    // The selection is the one the accepted picture had.
    std::unique_ptr<PixelBW[]> mask;
    if (stepEdit.active) {
        mask = std::move(stepEdit.mask);
    } else {
        mask = newMask(base.width, base.height);
        if (!mask)
            return false;
        std::memcpy(mask.get(), selection.get(), pixelCount() * sizeof(PixelBW));
    }
    // Outside a step edit the current selection survives only if the revised picture keeps the
    // base's size.
    if (mask && (r->picture.width != base.width || r->picture.height != base.height) && !stepEdit.active)
        mask.reset();
    KeptPicture picture = std::move(r->picture);
    const ImageData accepted = stepEdit.active ? ImageData{stepEdit.picture.width, stepEdit.picture.height,
                                                           stepEdit.picture.pixels.get()}
                                               : base;
    // The history commits first; if it refuses, a step edit gets its mask back and goes on.
    if (!hist.commit(*r, accepted)) {
        if (stepEdit.active)
            stepEdit.mask = std::move(mask);
        return false;
    }
    if (!installAccepted(picture, mask)) {
        // The history holds the change: the next Undo or Redo reaches a
        // picture of its own. Show the last accepted one meanwhile.
        if (stepEdit.active)
            stepEdit.mask = std::move(mask);
        cancelStepEdit();
        return false;
    }
    // Success ends any step edit; the revised picture is accepted and nothing is pending.
    stepEdit = StepEdit();
    pendingActive = wholeTarget = pendingDiffers = selectionDirty = false;
    toRest();
    refreshModified();
    notify(ChangedPicture | ChangedSelection | ChangedPending | ChangedFile);
    return true;
}

// Removes an adjustment step and has the history redo the later ones, in one call.
bool Document::removeStep(size_t index) {
    if (!beginRevision(index, true))
        return false;
    runRevision();
    return endRevision();
}

bool Document::canUndo() const {
    // A pending change or a step edit also counts as something to undo.
    return editable() && (hist.canUndo() || pendingActive || stepEdit.active);
}

// Undo peels back one level at a time: a step edit is cancelled, else a pending change dropped,
// else the last history step undone.
bool Document::undo() {
    if (!editable())
        return false;
    if (stepEdit.active) {
        cancelStepEdit();
        return true;
    }
    if (pendingActive) {
        dropPending();
        toRest();
        refreshModified();
        notify(ChangedPicture | ChangedPending | ChangedFile);
        return true;
    }
    if (!hist.canUndo() || !applyStep(false))
        return false;
    toRest();
    refreshModified();
    notify(ChangedPicture | ChangedSelection | ChangedPending | ChangedFile);
    return true;
}

bool Document::redo() {
    // No redo during a step edit; a pending change is dropped first, not committed.
    if (!editable() || stepEdit.active || !hist.canRedo())
        return false;
    dropPending();
    if (!applyStep(true))
        return false;
    toRest();
    refreshModified();
    notify(ChangedPicture | ChangedSelection | ChangedPending | ChangedFile);
    return true;
}

// ---------------------------------------------------------------------------
// The modified flag
// ---------------------------------------------------------------------------

bool Document::workDiffers() const {
    // Images of unequal sizes count as not differing.
    return base.pixels && work.pixels && sameSize(base, work) &&
           std::memcmp(base.pixels, work.pixels, rgbaBytes(base.width, base.height)) != 0;
}

// Example: a 10 x 10 picture has 400 bytes; twelve 32-byte rounds take 384 and the last 16 bytes
// go into the first lane one at a time. The byte count is mixed into the result as well.
uint64_t Document::workHash() const {
    // Four interleaved FNV-1a lanes over 8-byte words, so that the
    // multiplications overlap: about as fast as reading the picture.
    uint64_t lane[4] = {1469598103934665603ull, 0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full,
                        0x165667b19e3779f9ull};
    const uint64_t prime = 1099511628211ull;
    const size_t bytes = rgbaBytes(work.width, work.height);
    const unsigned char* p = work.pixels;
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32)
        for (int k = 0; k < 4; ++k) {
            uint64_t word;
            std::memcpy(&word, p + i + 8 * k, 8);
            // memcpy reads the word without assuming the buffer is aligned.
            lane[k] = (lane[k] ^ word) * prime;
        }
    for (; i < bytes; ++i)
        lane[0] = (lane[0] ^ p[i]) * prime;
    return lane[0] ^ (lane[1] * 3) ^ (lane[2] * 5) ^ (lane[3] * 7) ^ bytes;
}

void Document::refreshModified() {
    if (stepEdit.active) {
        // An old picture is shown; the accepted one is still unsaved work.
        isModified = true;
        return;
    }
    // Example: saved while a change was shown sets savedPending; dropping that change at the same
    // state shows the base, which the file lacks, so the document stays modified.
    const bool shownDiffers = pendingActive && pendingDiffers;
    // No saved state, no working image or a size other than the saved one: modified.
    if (savedId < 0 || !work.pixels || work.width != savedWidth || work.height != savedHeight)
        isModified = true;
    else if (savedId == stateId() && !shownDiffers)
        // The picture is the base of the saved state: it differs from the
        // file exactly when a change was shown (and saved) then.
        isModified = savedPending;
    else
        // Another state may still hold the same pixels (an undo and the same
        // change made again): compare with the saved picture's hash.
        isModified = workHash() != savedHash;
}

// Clearing the flag marks the present as saved; setting it forgets the saved state, so only
// another save clears it.
void Document::setModified(bool value) {
    if (!value) {
        markSaved();
        return;
    }
    savedId = -1;
    if (!isModified) {
        isModified = true;
        notify(ChangedFile);
    }
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

namespace {

// Writes `image` with the writer of saving type `type` and the metadata
// `kept` that format keeps.
int writePicture(const char* path, ImageData* image, int type, int q, const ImageMetadata* kept) {
    // The result is the writer's; save treats 1 as success.
    return saveWithFormat(findImageFormatBySavingType(type), path, image, q, kept);
}

} // namespace

int Document::writeWorking(const char* path, int type, int q) const {
    // -1 without both images or a path.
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
    std::unique_ptr<unsigned char[]> flat;
    // A picture with transparency saved to a format without alpha is flattened over white in a
    // separate buffer; the working image is not touched.
    if (losesTransparency(type)) {
        flat.reset(newPixelBuffer(uint64_t(work.width), uint64_t(work.height)));
        if (!flat) {
            setSaveError(SaveError::WriteFailed);
            return -1;
        }
        composeOverWhite(work.pixels, flat.get(), pixelCount());
        view.pixels = flat.get();
    }
    return writePicture(path, &view, type, q, &kept);
}

// seeThrough is the transparency found when the working image was last installed.
bool Document::losesTransparency(int type) const {
    const ImageFormat* format = findImageFormatBySavingType(type);
    return seeThrough && format && !format->keepsAlpha;
}

// Records the present as the saved state: its id, whether a pending change was shown, the pixel
// hash and the size.
void Document::markSaved() {
    savedId = stateId();
    savedPending = pendingActive && pendingDiffers;
    savedHash = workHash();
    savedWidth = work.width;
    savedHeight = work.height;
    const bool was = isModified;
    isModified = false;
    if (was)
        notify(ChangedFile);
}

int Document::save() {
    cancelStepEdit(); // the accepted picture is what is saved
    // Any result but 1 leaves the modified flag as it was.
    if (!hasPicture() || writeWorking(pathText.get(), saveType, jpegQuality) != 1)
        return -1;
    markSaved();
    return 1;
}

int Document::saveAs(const char* path, int type, int q) {
    // The new path and type are kept even when the write then fails.
    if (!setFile(path, type, q))
        return -1;
    return save();
}

bool Document::setFile(const char* path, int type, int q) {
    // A saving type with no registered format is refused.
    const char* name = typeNameOfSavingType(type);
    if (!path || !name)
        return false;
    // All buffers are made before any is stored, so running out of memory keeps the old file
    // record.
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
    notify(ChangedFile);
    return true;
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

namespace {

// Stores a bounded copy, keeping the old value when memory runs out.
void storeText(std::unique_ptr<char[]>& slot, const char* text, size_t size) {
    // A null text clears the slot.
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

// ---------------------------------------------------------------------------
// Whole-selection commands
// ---------------------------------------------------------------------------

bool Document::invertSelection(unsigned char level) {
    if (!beginSelectionEdit())
        return false;
    // The inversion runs inside a selection edit, so it is recorded and gives back pixels that
    // leave a pending target.
    invertMask(MaskRef{selection.get(), work.width, work.height}, level);
    endSelectionEdit();
    return true;
}

bool Document::growSelection(int pixels, unsigned char level) {
    // Growing by less than one pixel is refused; false also when growMask reports failure, after
    // the edit is still closed.
    if (pixels < 1 || !beginSelectionEdit())
        return false;
    const bool done = growMask(MaskRef{selection.get(), work.width, work.height}, pixels, level);
    endSelectionEdit();
    return done;
}

bool Document::shrinkSelection(int pixels) {
    if (pixels < 1 || !beginSelectionEdit())
        return false;
    const bool done = shrinkMask(MaskRef{selection.get(), work.width, work.height}, pixels);
    endSelectionEdit();
    return done;
}

// ---------------------------------------------------------------------------
// The picture's geometry
// ---------------------------------------------------------------------------

std::unique_ptr<PixelBW[]> Document::maskToFill(int w, int h) {
    // The spare from the last stroke is taken only when its element count matches; the spare is
    // given up either way.
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::unique_ptr<PixelBW[]> mask = spareMask && spareCount == n ? std::move(spareMask) : newMaskToFill(w, h);
    spareMask.reset();
    spareCount = 0;
    return mask;
}

void Document::keepSpareMask(std::unique_ptr<PixelBW[]> mask, size_t count) {
    spareMask = std::move(mask);
    spareCount = spareMask ? count : 0;
}

// Takes ownership of pixels, the new base, and of mask, the new selection; step describes the
// geometry change and receives both packed masks.
bool Document::replacePicture(unsigned char* pixels, int w, int h, std::unique_ptr<PixelBW[]> mask,
                              HistoryStep step) {
    std::unique_ptr<unsigned char[]> owned(pixels);
    // The working image's buffer is reused when the picture keeps its
    // number of pixels (turns and flips): its pages are already there,
    // where a new buffer's would all be cleared first.
    const bool reuse = work.pixels && rgbaBytes(w, h) == rgbaBytes(work.width, work.height);
    std::unique_ptr<unsigned char[]> shown(reuse ? nullptr : newPixels(w, h));
    if (!reuse && !shown)
        return false;
    // Any pending change is committed as its own step before the working buffer is taken over,
    // because commit reads and copies the working image.
    if (pendingActive)
        commit();
    if (reuse) {
        shown.reset(work.pixels);
        work.pixels = nullptr;
    }
    const bool transparent = copyPixelsFindingTransparency(pixels, shown.get(), static_cast<size_t>(w) * h);
    try {
        // The old selection is packed with the old size before the images are replaced.
        step.maskBefore = packMask(selection.get(), work.width, work.height);
        step.maskAfter = packMask(mask.get(), w, h);
        hist.append(std::move(step), base, newStateId());
    } catch (const std::bad_alloc&) {
        // Without room for the step, the earlier ones cannot be reached
        // from the new picture either.
        hist.clear(newStateId());
    }
    delete[] base.pixels;
    delete[] work.pixels;
    // The old selection becomes the spare mask, counted while the old images are still in place.
    keepSpareMask(std::move(selection), pixelCount());
    base = {w, h, owned.release()};
    work = {w, h, shown.release()};
    selection = std::move(mask);
    seeThrough = transparent;
    // After the commit above nothing differs from the base, so this only clears the pending flags
    // and target.
    dropPending();
    toRest();
    refreshModified();
    notify(ChangedPicture | ChangedSelection | ChangedPending | ChangedFile);
    return true;
}

bool Document::turn(Turn how) {
    // A step edit is cancelled so the accepted picture is the one turned.
    cancelStepEdit();
    if (!editable())
        return false;
    int w = 0, h = 0;
    // turnedSize gives the new width and height for this turn.
    turnedSize(how, base.width, base.height, &w, &h);
    // The pending change is accepted first: turn what is shown.
    std::unique_ptr<unsigned char[]> px(newPixels(w, h));
    std::unique_ptr<PixelBW[]> mask = maskToFill(w, h);
    if (!px || !mask)
        return false;
    // replacePicture records the pending change shown here as its own step before the turn step.
    turnPixels(work.pixels, work.width, work.height, how, px.get());
    turnMask(selection.get(), work.width, work.height, how, mask.get());
    HistoryStep step;
    step.type = StepType::Turn;
    step.turn = how;
    return replacePicture(px.release(), w, h, std::move(mask), std::move(step));
}

bool Document::cropToSelection() {
    cancelStepEdit();
    if (!editable())
        return false;
    int x = 0, y = 0, w = 0, h = 0;
    // False when selectionBounds finds nothing selected; otherwise x, y, w, h is the rectangle it
    // gives.
    if (!selectionBounds(selection.get(), work.width, work.height, &x, &y, &w, &h))
        return false;
    std::unique_ptr<unsigned char[]> px(newPixels(w, h));
    std::unique_ptr<PixelBW[]> mask = maskToFill(w, h);
    if (!px || !mask)
        return false;
    cropPixels(work.pixels, work.width, x, y, w, h, px.get());
    cropMask(selection.get(), work.width, x, y, w, h, mask.get());
    HistoryStep step;
    step.type = StepType::Crop;
    step.x = x;
    step.y = y;
    step.width = w;
    step.height = h;
    return replacePicture(px.release(), w, h, std::move(mask), std::move(step));
}

bool Document::resize(int width, int height) {
    cancelStepEdit();
    // Resizing to the same size is refused.
    if (!editable() || (width == work.width && height == work.height))
        return false;
    std::unique_ptr<unsigned char[]> px(newPixelBuffer(static_cast<uint64_t>(std::max(width, 0)),
                                                       static_cast<uint64_t>(std::max(height, 0))));
    // Sizes under one pixel are refused.
    if (!px || width < 1 || height < 1)
        return false;
    std::unique_ptr<PixelBW[]> mask = maskToFill(width, height);
    // resizePixels can fail, which leaves the document as it was.
    if (!mask || !resizePixels(work.pixels, work.width, work.height, px.get(), width, height))
        return false;
    resizeMask(selection.get(), work.width, work.height, mask.get(), width, height);
    HistoryStep step;
    step.type = StepType::Resize;
    step.width = width;
    step.height = height;
    return replacePicture(px.release(), width, height, std::move(mask), std::move(step));
}
