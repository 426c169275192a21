/*
 * Keeps the editing history: each step is held as a shared HistoryStep, selection masks are packed
 * as runs, and pictures are kept only at some step counts (checkpoints). Any other state is
 * rebuilt by copying the nearest earlier checkpoint and replaying the pixel-changing steps after
 * it. An action log with a done position drives Undo and Redo, and appending drops the actions
 * ahead of that position. Revising an earlier adjustment goes through prepare, which replays into
 * a Revision, then commit, which logs a Replace or a Remove and stashes the checkpoints and ids of
 * the side it leaves, so switching back needs no replay. Appending, undoing, redoing, committing
 * and keeping a picture end in trim, which frees stashes, then checkpoints, then everything, until
 * the byte count fits the limit.
 */
#include "history.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_set>

#include "imagecore.h"
#include "pixelbuffer.h"
#include "progress.h"

// ---------------------------------------------------------------------------
// Packed masks
// ---------------------------------------------------------------------------

PackedMask packMask(const PixelBW* mask, int w, int h) {
    PackedMask packed;
    packed.width = w;
    packed.height = h;
    // An empty mask (w or h 0) packs to no runs, which forEachRun accepts.
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    size_t i = 0;
    while (i < n) {
        const PixelBW e = mask[i];
        size_t run = 1;
        while (i + run < n && mask[i + run].alpha == e.alpha && mask[i + run].grey == e.grey)
            ++run;
        // The run's length less one, seven bits a byte, low bits first.
        for (size_t rest = run - 1;; rest >>= 7) {
            // For a run of 200 elements, rest is 199: the first byte is 0x47 with the high bit set
            // (0xC7), the second, 0x01, ends the count, and grey and alpha follow, four bytes in
            // all.
            const unsigned char low = static_cast<unsigned char>(rest & 0x7f);
            if (rest < 0x80) {
                packed.runs.push_back(low);
                break;
            }
            packed.runs.push_back(static_cast<unsigned char>(low | 0x80));
        }
        // Grey comes before alpha; forEachRun reads them back in this order.
        packed.runs.push_back(e.grey);
        packed.runs.push_back(e.alpha);
        // selected counts the elements whose alpha is not 0, the figure describeStep shows for a
        // region.
        if (e.alpha != 0)
            packed.selected += run;
        i += run;
    }
    // Gives back the spare capacity push_back left, so each kept mask takes only its own bytes.
    packed.runs.shrink_to_fit();
    return packed;
}

namespace {

// Walks the runs: calls `run(first, count, element)` for each, in order.
// False when the runs are damaged or do not fill the mask exactly.
template <class Fn> bool forEachRun(const PackedMask& packed, Fn run) {
    const size_t n = static_cast<size_t>(packed.width) * static_cast<size_t>(packed.height);
    const std::vector<unsigned char>& r = packed.runs;
    size_t at = 0, k = 0;
    while (k < r.size()) {
        size_t count = 0;
        int shift = 0;
        for (;;) {
            // A shift above 56 means a tenth count byte, and a count that cannot fit is treated as
            // damage, as is a count cut off at the end.
            if (k >= r.size() || shift > 56)
                return false;
            const unsigned char b = r[k++];
            count |= static_cast<size_t>(b & 0x7f) << shift;
            shift += 7;
            if (!(b & 0x80))
                break;
        }
        // Grey and alpha must follow, and count, still the length less one, must keep the run
        // inside the mask (count + 1 ≤ n − at); checking before ++count also keeps that addition
        // from wrapping.
        if (k + 2 > r.size() || count >= n - at)
            return false;
        ++count;
        run(at, count, PixelBW{r[k], r[k + 1]});
        k += 2;
        at += count;
    }
    // False when the runs cover fewer elements than the mask; by then a writing callback has
    // already filled the runs before.
    return at == n;
}

// The first and last rows holding a selected element (bottom < top: none).
bool regionRows(const PackedMask& packed, int* top, int* bottom) {
    // first starts at the largest size_t as the mark for no selected run; runs come in order, so
    // last is simply the end of the latest selected one.
    size_t first = static_cast<size_t>(-1), last = 0;
    const bool whole = forEachRun(packed, [&](size_t at, size_t count, PixelBW e) {
        if (e.alpha == 0)
            return;
        first = std::min(first, at);
        last = at + count - 1;
    });
    if (!whole)
        return false;
    // With width 10, a selected run at 23 of 15 elements gives first 23 and last 37, so rows 2 to
    // 3; with nothing selected, top 0 and bottom −1. A width of 0 means no runs, so no division
    // happens.
    const size_t w = static_cast<size_t>(packed.width);
    *top = first == static_cast<size_t>(-1) ? 0 : static_cast<int>(first / w);
    *bottom = first == static_cast<size_t>(-1) ? -1 : static_cast<int>(last / w);
    return true;
}

// Rows top .. top + rows - 1 of the mask into `out`.
bool unpackRows(const PackedMask& packed, int top, int rows, PixelBW* out) {
    const size_t w = static_cast<size_t>(packed.width);
    // from and to are element offsets; each run is clipped to them, so out receives rows × width
    // elements with row top at out[0].
    const size_t from = w * static_cast<size_t>(top), to = from + w * static_cast<size_t>(rows);
    return forEachRun(packed, [&](size_t at, size_t count, PixelBW e) {
        const size_t a = std::max(at, from), b = std::min(at + count, to);
        if (a < b)
            std::fill(out + (a - from), out + (b - from), e);
    });
}

} // namespace

bool unpackMask(const PackedMask& packed, PixelBW* out) {
    // out must hold width × height elements.
    return forEachRun(packed, [out](size_t at, size_t count, PixelBW e) { std::fill(out + at, out + at + count, e); });
}

bool copyPicture(const ImageData& image, KeptPicture& out) {
    // out is assigned only after the copy, so it stays untouched on every failure.
    if (!image.pixels)
        return false;
    const size_t bytes = rgbaBytes(image.width, image.height);
    std::unique_ptr<unsigned char[]> px(newPixelBuffer(image.width, image.height));
    if (!px)
        return false;
    std::memcpy(px.get(), image.pixels, bytes);
    out.width = image.width;
    out.height = image.height;
    out.pixels = std::move(px);
    return true;
}

// Counting starts at 1 so that 0 is free to mark entries that do not change pixels; the atomic
// counter keeps ids distinct across threads.
long newStateId() {
    static std::atomic<long> next{1};
    return next.fetch_add(1);
}

// ---------------------------------------------------------------------------
// Steps
// ---------------------------------------------------------------------------

size_t HistoryStep::bytes() const {
    // An estimate for the history limit: the step itself, its values and the bytes of its three
    // packed masks.
    return sizeof(HistoryStep) + values.size() * sizeof(double) + region.runs.size() + maskBefore.runs.size() +
           maskAfter.runs.size();
}

namespace {

// A value as the panel's spinner shows it: the -1..1 parameters in
// hundredths, signed; the others as whole numbers.
std::string shownValue(const AdjustmentParam& p, double v) {
    char text[32];
    // Parameters reaching below zero with a top of at most 1 are shown in hundredths: −0.25
    // becomes −25, and 0.004 rounds to 0 and shows with no sign.
    if (p.minimum < 0 && p.maximum <= 1) {
        const long hundredths = std::lround(v * 100);
        if (hundredths < 0)
            std::snprintf(text, sizeof text, "\xe2\x88\x92%ld", -hundredths); // U+2212, as typeset
        else if (hundredths > 0)
            std::snprintf(text, sizeof text, "+%ld", hundredths);
        else
            std::snprintf(text, sizeof text, "0");
    } else {
        std::snprintf(text, sizeof text, "%ld", std::lround(v));
    }
    return text;
}

std::string lowered(const char* label) {
    // A null label gives an empty string; only ASCII capitals change.
    std::string s = label ? label : "";
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string hexColour(const std::vector<double>& v, size_t first) {
    char text[16];
    // Each of the three values from first on is rounded and kept to its low eight bits: 18.6 gives
    // 13 in hex.
    std::snprintf(text, sizeof text, "#%02X%02X%02X", static_cast<unsigned>(std::lround(v[first])) & 255u,
                  static_cast<unsigned>(std::lround(v[first + 1])) & 255u,
                  static_cast<unsigned>(std::lround(v[first + 2])) & 255u);
    return text;
}

} // namespace

std::string describeStep(const HistoryStep& step) {
    // text holds 96 bytes; snprintf cuts a longer crop or resize text short.
    const char* dash = " \xe2\x80\x94 "; // an em dash between spaces
    char text[96];
    switch (step.type) {
    case StepType::Selection:
        return step.maskAfter.selected ? "Selection" : "Selection emptied";
    case StepType::Turn: {
        // Indexed by the Turn value, whose order in geometry.h these names follow.
        static const char* names[] = {"Rotate 90\xc2\xb0 clockwise", "Rotate 90\xc2\xb0 counter-clockwise",
                                      "Rotate 180\xc2\xb0", "Flip horizontally", "Flip vertically"};
        return names[static_cast<int>(step.turn)];
    }
    case StepType::Crop:
        std::snprintf(text, sizeof text, "Crop to %d \xc3\x97 %d at %d, %d", step.width, step.height, step.x, step.y);
        return text;
    case StepType::Resize:
        std::snprintf(text, sizeof text, "Resize to %d \xc3\x97 %d", step.width, step.height);
        return text;
    case StepType::Adjustment:
        break;
    }
    if (!step.kind)
        return "Adjustment";
    std::string out = step.kind->name;
    out += ": ";
    // The values clamped as replay applies them, so the text matches what the step does.
    const std::vector<double> v = step.kind->clamped(step.values);
    // The colour replacement needs its range, source and target entries, seven values in all; with
    // fewer it falls back to listing the parameters.
    if (std::strcmp(step.kind->name, kReplaceColor) == 0 && v.size() >= 7) {
        out += "range " + shownValue(step.kind->params[kReplaceRange], v[kReplaceRange]) + ", " +
               hexColour(v, kReplaceSource) + " to " + hexColour(v, kReplaceTarget);
    } else {
        // Parameters and values are paired up to the shorter of the two lists.
        for (size_t i = 0; i < v.size() && i < step.kind->params.size(); ++i) {
            if (i)
                out += ", ";
            out += lowered(step.kind->params[i].label) + " " + shownValue(step.kind->params[i], v[i]);
        }
    }
    if (step.whole) {
        out += dash;
        out += "whole picture";
    } else {
        // region.selected is the count packMask made of the region's selected elements.
        std::snprintf(text, sizeof text, "region of %zu pixels", step.region.selected);
        out += dash;
        out += text;
    }
    return out;
}

bool replayStep(const HistoryStep& step, KeptPicture& picture) {
    // w and h are the size before the step; a Turn derives its new size from them, while Crop and
    // Resize take theirs from the step.
    const int w = picture.width, h = picture.height;
    switch (step.type) {
    case StepType::Selection:
        // A selection leaves the pixels as they are.
        return true;
    case StepType::Adjustment: {
        if (!step.kind)
            return false;
        const AdjustmentRule rule = step.kind->rule(step.kind->clamped(step.values));
        ImageData image{w, h, picture.pixels.get()};
        if (step.whole) {
            // The whole picture is changed in place, reading and writing the same buffer.
            rule.applyWhole(image, image);
            return true;
        }
        // A region packed for another picture size cannot be laid on this one.
        if (step.region.width != w || step.region.height != h)
            return false;
        // Only the rows the region crosses: the rule is per pixel.
        int top = 0, bottom = -1;
        if (!regionRows(step.region, &top, &bottom))
            return false;
        // An empty region changes nothing.
        if (bottom < top)
            return true;
        const int rows = bottom - top + 1;
        std::unique_ptr<PixelBW[]> region(newMaskBuffer(w, rows, false));
        if (!region || !unpackRows(step.region, top, rows, region.get()))
            return false;
        // The region's weights as the pending change uses them, from a copy
        // of the rows as they were.
        ImageData part{w, rows, picture.pixels.get() + rgbaBytes(w, top)};
        // applyWeighted reads the unchanged copy while it writes the picture's rows, so no pixel
        // is read after it has been changed.
        std::unique_ptr<unsigned char[]> before(newPixelBuffer(w, rows));
        if (!before)
            return false;
        std::memcpy(before.get(), part.pixels, rgbaBytes(w, rows));
        rule.applyWeighted(ImageData{w, rows, before.get()}, region.get(), part);
        return true;
    }
    case StepType::Turn:
    case StepType::Crop:
    case StepType::Resize:
        break;
    }
    int nw = step.width, nh = step.height;
    if (step.type == StepType::Turn)
        turnedSize(step.turn, w, h, &nw, &nh);
    // Keeps the result within kMaxImagePixels; the product is taken in long long so that two large
    // ints do not overflow.
    if (nw < 1 || nh < 1 || static_cast<long long>(nw) * nh > kMaxImagePixels)
        return false;
    // The crop must lie inside the picture: with w 100 and a crop 40 wide, x may run from 0 to 60.
    if (step.type == StepType::Crop &&
        (step.x < 0 || step.y < 0 || step.x > w - nw || step.y > h - nh))
        return false;
    // The new buffer replaces the picture only once filled, so on any failure here the picture
    // keeps its old pixels and size.
    std::unique_ptr<unsigned char[]> out(newPixelBuffer(nw, nh));
    if (!out)
        return false;
    if (step.type == StepType::Turn)
        turnPixels(picture.pixels.get(), w, h, step.turn, out.get());
    else if (step.type == StepType::Crop)
        cropPixels(picture.pixels.get(), w, step.x, step.y, nw, nh, out.get());
    else if (!resizePixels(picture.pixels.get(), w, h, out.get(), nw, nh))
        return false;
    picture.pixels = std::move(out);
    picture.width = nw;
    picture.height = nh;
    return true;
}

// ---------------------------------------------------------------------------
// The history
// ---------------------------------------------------------------------------

long History::stateIdAt(size_t k) const {
    // The state after k steps is named by the latest pixel-changing step among them, since steps
    // with id 0 leave the picture as it was: ids 5, 0, 0 give 5 for k 3, and front is returned
    // when k is 0 or no step so far changed pixels.
    for (size_t i = std::min(k, entries.size()); i > 0; --i)
        if (entries[i - 1].id != 0)
            return entries[i - 1].id;
    return front;
}

size_t History::stepBytes() const {
    // Steps shared between the list and the actions count once.
    std::unordered_set<const HistoryStep*> seen;
    size_t total = 0;
    // A step held both by an entry and by the actions is counted only once, by its address.
    auto count = [&](const std::shared_ptr<const HistoryStep>& s) {
        if (s && seen.insert(s.get()).second)
            total += s->bytes();
    };
    for (const Entry& e : entries)
        count(e.step);
    for (const Action& a : log) {
        count(a.before);
        count(a.after);
    }
    return total;
}

size_t History::bytes() const {
    size_t total = stepBytes();
    // Checkpoints and the actions' stashed pictures are separate objects, so each one counts.
    for (const auto& c : checkpoints)
        total += c.second.bytes();
    for (const Action& a : log)
        for (const auto& c : a.stash)
            total += c.second.bytes();
    return total;
}

void History::clear(long frontId) {
    // frontId names the picture with no step behind it; the log and every checkpoint go, so
    // nothing can be undone afterwards.
    front = frontId;
    entries.clear();
    log.clear();
    done = 0;
    checkpoints.clear();
}

void History::dropAhead() {
    // Actions from done on are the undone ones, which a new action makes unreachable.
    while (log.size() > done)
        log.pop_back();
}

void History::dropCheckpointsAfter(size_t k) {
    // Keeps the checkpoints at k and before.
    checkpoints.erase(checkpoints.upper_bound(k), checkpoints.end());
}

void History::keepCheckpoint(size_t k, const ImageData& picture) {
    // An existing checkpoint is not replaced; a failed copy just leaves none, since the state can
    // still be rebuilt by replay.
    if (checkpoints.count(k))
        return;
    KeptPicture copy;
    if (copyPicture(picture, copy))
        checkpoints[k] = std::move(copy);
}

void History::keepPicture(size_t k, KeptPicture picture) {
    // Takes over a picture the caller no longer needs, such as the one undo asks to keep at
    // keepAt; trim may drop it at once when the limit is exceeded.
    if (!picture.pixels || checkpoints.count(k))
        return;
    checkpoints[k] = std::move(picture);
    trim();
}

bool History::pixelStepIn(size_t from, size_t to) const {
    // Entries from from to to − 1, clipped to the list.
    for (size_t i = from; i < to && i < entries.size(); ++i)
        if (entries[i].step->changesPixels())
            return true;
    return false;
}

void History::renumberFrom(size_t k) {
    // The states after a revised step are new pictures, so each pixel-changing entry from k on
    // gets a fresh id and every other entry 0.
    for (size_t i = k; i < entries.size(); ++i)
        entries[i].id = entries[i].step->changesPixels() ? newStateId() : 0;
}

void History::applyAction(const Action& a, bool forward) {
    // Changes only the entry list; ids and checkpoints are left to the caller, so a Remove undone
    // inserts its step with id 0 until switchRevision restores or renews the ids.
    switch (a.type) {
    case ActionType::Append:
        if (forward)
            entries.push_back(Entry{a.after, a.id});
        else
            entries.pop_back();
        break;
    case ActionType::Replace:
        entries[a.index].step = forward ? a.after : a.before;
        break;
    case ActionType::Remove:
        if (forward)
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(a.index));
        else
            entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(a.index), Entry{a.before, 0});
        break;
    }
}

bool History::append(HistoryStep step, const ImageData& before, long id) {
    // previous and changes are read before the step is moved from, for the clear that follows a
    // failure.
    const long previous = stateId();
    const bool changes = step.changesPixels();
    dropAhead();
    const size_t k = entries.size();
    // Checkpoints past the end belonged to steps undone and now dropped.
    dropCheckpointsAfter(k);
    try {
        auto shared = std::make_shared<const HistoryStep>(std::move(step));
        const bool pixels = shared->changesPixels();
        // A checkpoint before every pixel step makes its Undo a copy, and one before the very
        // first step, even a selection, gives replay a starting point.
        if (pixels || checkpoints.empty()) {
            // The picture before the latest step, so that its undo is a copy.
            KeptPicture copy;
            if (!checkpoints.count(k)) {
                // A failed copy joins the allocation failures handled below.
                if (!copyPicture(before, copy))
                    throw std::bad_alloc();
                checkpoints[k] = std::move(copy);
            }
        }
        Action a;
        a.type = ActionType::Append;
        a.index = k;
        a.after = shared;
        a.id = pixels ? id : 0;
        entries.push_back(Entry{shared, a.id});
        log.push_back(std::move(a));
        ++done;
    } catch (const std::bad_alloc&) {
        // Out of memory: the history starts afresh from the state the document now holds, the
        // step's id when it changed the pixels and otherwise the one before.
        clear(changes ? id : previous);
        return false;
    }
    trim();
    return true;
}

bool History::replayRange(size_t from, size_t to, KeptPicture& picture) const {
    // Counting the pixel steps first gives progressStep its total; a false from progressStep stops
    // the replay and fails it.
    size_t pixelSteps = 0, finished = 0;
    for (size_t i = from; i < to; ++i)
        pixelSteps += entries[i].step->changesPixels() ? 1 : 0;
    for (size_t i = from; i < to; ++i) {
        if (!entries[i].step->changesPixels())
            continue;
        if (!replayStep(*entries[i].step, picture))
            return false;
        if (!progressStep(++finished, pixelSteps))
            return false;
    }
    return true;
}

bool History::pictureFor(size_t k, KeptPicture& out) {
    // A checkpoint at k is moved out rather than copied and leaves the map, becoming the caller's
    // picture; otherwise the state is rebuilt with no current picture to shortcut from.
    auto it = checkpoints.find(k);
    if (it == checkpoints.end()) {
        ImageData none{0, 0, nullptr};
        return pictureAt(k, none, out);
    }
    out = std::move(it->second);
    checkpoints.erase(it);
    return true;
}

bool History::pictureAt(size_t k, const ImageData& current, KeptPicture& out) const {
    if (k > entries.size())
        return false;
    // With no pixel step from k to the end, state k has the current pixels, so a plain copy does.
    if (current.pixels && !pixelStepIn(k, entries.size()))
        return copyPicture(current, out);
    // The nearest checkpoint at or below k: with checkpoints at 0 and 5, k 7 starts from 5 and
    // replays steps 5 and 6. It is copied so that it stays for later.
    auto it = checkpoints.upper_bound(k);
    if (it == checkpoints.begin())
        return false;
    --it;
    ImageData start{it->second.width, it->second.height, it->second.pixels.get()};
    KeptPicture picture;
    if (!copyPicture(start, picture) || !replayRange(it->first, k, picture))
        return false;
    out = std::move(picture);
    return true;
}

void History::stashFrom(Action& a, const ImageData& current) {
    // Records the side before a is applied: the checkpoints after a.index, the current picture
    // under the key entries.size() and the ids of the entries from a.index on; the checkpoints up
    // to a.index hold on both sides and stay.
    a.stash.clear();
    a.stashIds.clear();
    for (auto it = checkpoints.upper_bound(a.index); it != checkpoints.end(); ++it)
        a.stash[it->first] = std::move(it->second);
    checkpoints.erase(checkpoints.upper_bound(a.index), checkpoints.end());
    KeptPicture now;
    if (!a.stash.count(entries.size()) && copyPicture(current, now))
        a.stash[entries.size()] = std::move(now);
    for (size_t i = a.index; i < entries.size(); ++i)
        a.stashIds.push_back(entries[i].id);
}

bool History::switchRevision(Action& a, bool forward, const ImageData& current, Outcome& out) {
    // What this side holds goes into the stash, what the other side held
    // comes back from it.
    std::map<size_t, KeptPicture> otherSide = std::move(a.stash);
    std::vector<long> otherIds = std::move(a.stashIds);
    std::vector<Entry> saved = entries;
    stashFrom(a, current);
    applyAction(a, forward);
    // The stashed ids come back only when they were taken with as many entries past the index as
    // there are now, which holds for a Replace and for an undone Remove; otherwise fresh ids are
    // given.
    if (otherIds.size() == entries.size() - a.index)
        for (size_t i = a.index; i < entries.size(); ++i)
            entries[i].id = otherIds[i - a.index];
    else
        renumberFrom(a.index);
    for (auto& c : otherSide)
        checkpoints[c.first] = std::move(c.second);
    // The new side's current picture comes from the restored stash under entries.size(), or else
    // from replay.
    if (!pictureFor(entries.size(), out.picture)) {
        // Back as it was.
        entries = std::move(saved);
        // Dropping the checkpoints above the index gives up the other side's stashed pictures;
        // this side's come back from the stash, and the emptied stash leaves a later switch to
        // renumber and replay.
        checkpoints.erase(checkpoints.upper_bound(a.index), checkpoints.end());
        for (auto& c : a.stash)
            checkpoints[c.first] = std::move(c.second);
        a.stash.clear();
        a.stashIds.clear();
        return false;
    }
    out.changed = true;
    return true;
}

bool History::undo(const ImageData& current, Outcome& out) {
    if (done == 0)
        return false;
    const Action& a = log[done - 1];
    Outcome result;
    if (a.type == ActionType::Append) {
        const size_t n = entries.size();
        // Only a pixel step changes the document's picture; a selection step just restores
        // maskBefore.
        if (a.after->changesPixels()) {
            // The picture now, for a Redo that follows.
            if (!checkpoints.count(n))
                result.keepAt = n;
            // append kept a checkpoint at n − 1 before every pixel step, so this is normally a
            // move; when trim has removed it, the state is replayed.
            if (!pictureFor(n - 1, result.picture))
                return false;
            result.changed = true;
        }
        // mask points into the step, which the log keeps alive.
        result.mask = &a.after->maskBefore;
        applyAction(a, false);
    } else if (!switchRevision(log[done - 1], false, current, result)) {
        return false;
    }
    --done;
    out = std::move(result);
    trim();
    return true;
}

bool History::redo(const ImageData& current, Outcome& out) {
    if (done >= log.size())
        return false;
    const Action& a = log[done];
    Outcome result;
    if (a.type == ActionType::Append) {
        const size_t n = entries.size();
        if (a.after->changesPixels()) {
            // The checkpoint at n + 1 is the picture after the step, as kept at undo's request.
            auto it = checkpoints.find(n + 1);
            if (it != checkpoints.end()) {
                // It becomes the document's picture: no copy.
                result.picture = std::move(it->second);
                checkpoints.erase(it);
            } else {
                // Otherwise the step is replayed on a copy of the current picture, which is state
                // n.
                if (!copyPicture(current, result.picture) || !replayStep(*a.after, result.picture))
                    return false;
            }
            // The picture before the step becomes checkpoint n again for the next Undo.
            if (!checkpoints.count(n))
                result.keepAt = n;
            result.changed = true;
        }
        result.mask = &a.after->maskAfter;
        applyAction(a, true);
    } else if (!switchRevision(log[done], true, current, result)) {
        return false;
    }
    ++done;
    out = std::move(result);
    trim();
    return true;
}

bool History::prepare(Revision& r, const ImageData* before) const {
    r.prepared = false;
    // Only adjustment steps can be revised, and only into another adjustment or into nothing, a
    // null replacement removing the step.
    if (r.index >= entries.size() || entries[r.index].step->type != StepType::Adjustment)
        return false;
    if (r.replacement && r.replacement->type != StepType::Adjustment)
        return false;
    // The picture before the step, then the new step (or none), then the
    // steps after it, each with its own region and values.
    KeptPicture picture;
    ImageData none{0, 0, nullptr};
    // before, when given, must be the picture before step r.index; otherwise that picture is
    // rebuilt.
    if (before ? !copyPicture(*before, picture) : !pictureAt(r.index, none, picture))
        return false;
    // The replacement counts as one progress step even when there is none: a removal with two
    // pixel steps after it reports 1 of 3, then 2 and 3.
    size_t pixelSteps = 1, finished = 0;
    for (size_t i = r.index + 1; i < entries.size(); ++i)
        pixelSteps += entries[i].step->changesPixels() ? 1 : 0;
    if (r.replacement && !replayStep(*r.replacement, picture))
        return false;
    if (!progressStep(++finished, pixelSteps))
        return false;
    for (size_t i = r.index + 1; i < entries.size(); ++i) {
        if (!entries[i].step->changesPixels())
            continue;
        if (!replayStep(*entries[i].step, picture) || !progressStep(++finished, pixelSteps))
            return false;
    }
    // The history itself is not touched; commit only checks prepared before taking the revision as
    // ready.
    r.picture = std::move(picture);
    r.prepared = true;
    return true;
}

bool History::commit(Revision& r, const ImageData& current) {
    if (!r.prepared || r.index >= entries.size())
        return false;
    try {
        Action a;
        // A null replacement means removal.
        a.type = r.replacement ? ActionType::Replace : ActionType::Remove;
        a.index = r.index;
        a.before = entries[r.index].step;
        a.after = r.replacement;
        // Like an append, a commit discards what was undone.
        dropAhead();
        log.push_back(std::move(a));
    } catch (const std::bad_alloc&) {
        return false;
    }
    ++done;
    // The checkpoints after the step, and the picture now, wait for an Undo.
    stashFrom(log.back(), current);
    applyAction(log.back(), true);
    // Every state from the revised step on is a new picture.
    renumberFrom(r.index);
    trim();
    return true;
}

void History::setLimit(size_t bytes) {
    limit = bytes;
    trim();
}

void History::trim() {
    // The stashes of actions away from the position go first, the farthest
    // first; then the checkpoints are thinned out; then the last stashes.
    for (size_t away = log.size(); away > 1 && bytes() > limit; --away) {
        if (done >= away)
            log[done - away].stash.clear();
        if (done + away - 1 < log.size())
            log[done + away - 1].stash.clear();
    }
    while (bytes() > limit && checkpoints.size() > 1) {
        // Keep the first checkpoint (everything is replayed from it) and the
        // one before the latest step (Undo is then a copy) while possible;
        // of the others, drop the one whose going leaves the shortest gap.
        const size_t latest = entries.empty() ? 0 : entries.size() - 1;
        // protectedKey is the latest checkpoint at or below the last entry's index, the picture an
        // Undo of the latest step starts from.
        size_t protectedKey = 0;
        auto before = checkpoints.upper_bound(latest);
        if (before != checkpoints.begin())
            protectedKey = std::prev(before)->first;
        size_t victim = 0, bestGap = static_cast<size_t>(-1);
        bool found = false;
        for (auto it = std::next(checkpoints.begin()); it != checkpoints.end(); ++it) {
            // With only two checkpoints left, the protected one may go; the first never does, as
            // the loop starts after it.
            if (it->first == protectedKey && checkpoints.size() > 2)
                continue;
            const size_t prev = std::prev(it)->first;
            const auto next = std::next(it);
            // gap is the span replay must cover from the previous checkpoint once this one is
            // gone, up to the next checkpoint or the end of the list: with checkpoints 0, 3, 4 and
            // 10 over 12 entries and 10 protected, dropping 3 leaves 4 and dropping 4 leaves 7, so
            // 3 goes.
            const size_t gap = (next == checkpoints.end() ? std::max(entries.size(), it->first) : next->first) - prev;
            if (gap < bestGap) {
                bestGap = gap;
                victim = it->first;
                found = true;
            }
        }
        if (!found)
            break;
        checkpoints.erase(victim);
    }
    for (Action& a : log)
        if (bytes() > limit)
            a.stash.clear();
    if (bytes() > limit)
        clear(stateId()); // not even the first picture fits: no step can be reached
}
