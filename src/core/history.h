// The history of the picture: every accepted change since it was opened,
// kept as what was done (the adjustment's record, its values and its
// region; the selection around it; a turn, crop or resize with its numbers)
// rather than as pixels, so that a long history stays small and any step
// can be changed or taken out later, the steps after it done again on top.
//
// Pictures are kept only as checkpoints: the picture as the history began,
// the picture before the latest step, and a few in between while they fit
// the byte budget. The picture after any number of steps is the nearest
// checkpoint at or before it with the steps in between done again.
//
// Undo and Redo walk a list of actions: adding a step, replacing one, or
// taking one out. The steps shown (the "effective" list) are what the
// actions up to the current position made.
//
// No exception leaves these functions except where stated: they return
// false when memory runs out and leave the history as it was.
#ifndef VELMORA_HISTORY_H
#define VELMORA_HISTORY_H

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "adjustments.h"
#include "geometry.h"
#include "imagedata.h"

// A mask (selection, or an adjustment's target with its weights) packed as
// runs of equal elements: the run's length less one (seven bits a byte,
// low bits first, the high bit set on every byte but the last), then the
// element's two bytes. A region made with the wand or a box packs to a few
// bytes per row it crosses; an empty mask to four bytes.
struct PackedMask {
    int width = 0, height = 0;
    std::vector<unsigned char> runs;
    size_t selected = 0; // elements whose alpha is not 0
};
// Packs the w x h mask. Throws std::bad_alloc.
PackedMask packMask(const PixelBW* mask, int w, int h);
// Unpacks into `out` (width x height elements). False, `out` partly
// written, when the runs do not fill it exactly.
bool unpackMask(const PackedMask& packed, PixelBW* out);

// A whole picture owned by the history (checkpoints, replays).
struct KeptPicture {
    int width = 0, height = 0;
    std::unique_ptr<unsigned char[]> pixels;
    size_t bytes() const { return pixels ? rgbaBytes(width, height) : 0; }
};
// A copy of `image` (false when memory runs out).
bool copyPicture(const ImageData& image, KeptPicture& out);

enum class StepType { Adjustment, Selection, Turn, Crop, Resize };

struct HistoryStep {
    StepType type = StepType::Selection;
    // An adjustment: its record and values, on the whole picture or on the
    // region (its target's weights).
    const AdjustmentKind* kind = nullptr;
    std::vector<double> values;
    bool whole = false;
    PackedMask region;
    // A turn; a crop's rectangle; a resize's new size (x, y unused).
    Turn turn = Turn::Clockwise;
    int x = 0, y = 0, width = 0, height = 0;
    // The selection before and after the step (every step may change it:
    // "Accept" empties it, a geometry step turns or crops it).
    PackedMask maskBefore, maskAfter;

    bool changesPixels() const { return type != StepType::Selection; }
    size_t bytes() const;
};

// A new identity for a picture state, never handed out before.
long newStateId();

// What the history window lists for a step, e.g.
// "Hue/Saturation: hue correction −50, saturation +10 — region".
std::string describeStep(const HistoryStep& step);

// Does `step` to `picture` (a geometry step replaces its pixels). False,
// the picture unchanged, when memory runs out or the step does not fit the
// picture's size (a region of another size, a crop outside it).
bool replayStep(const HistoryStep& step, KeptPicture& picture);

class History {
  public:
    // The effective list of steps.
    size_t size() const { return entries.size(); }
    const HistoryStep& step(size_t i) const { return *entries[i].step; }
    // The actions, those up to position() done, the rest ahead (Redo).
    size_t actions() const { return log.size(); }
    size_t position() const { return done; }
    bool canUndo() const { return done > 0; }
    bool canRedo() const { return done < log.size(); }

    // An identity for the picture after the effective steps: the same
    // number means the same pixels. frontId() is the identity before them
    // (set by clear; when the budget makes the history give up its steps,
    // the picture then shown becomes the front).
    long stateId() const { return stateIdAt(entries.size()); }
    // The identity of the picture after the first `k` steps.
    long stateIdAt(size_t k) const;
    long frontId() const { return front; }

    // Bytes held: the steps, the actions ahead and the checkpoints.
    size_t bytes() const;
    // Sets the budget and keeps to it.
    void setLimit(size_t bytes);
    size_t limitBytes() const { return limit; }
    size_t checkpointCount() const { return checkpoints.size(); }

    // No step; `frontId` names the picture now.
    void clear(long frontId);
    // Adds `step`, done on the picture `before` (a pixel step's "before" is
    // kept as a checkpoint), dropping the actions ahead. `id` names the
    // picture after it. False when memory runs out (the history is then
    // cleared: the earlier steps cannot be reached from the new picture).
    bool append(HistoryStep step, const ImageData& before, long id);

    // The picture after the first `k` effective steps into `out`, from the
    // nearest checkpoint (or `current`, the picture after all of them, when
    // no step after k changes pixels). Reports progress through the thread's
    // progress sink (progress.h). False when memory runs out, a step does
    // not fit, or the work was cancelled.
    bool pictureAt(size_t k, const ImageData& current, KeptPicture& out) const;

    // Undo and Redo of the action at the position: `out` receives the
    // picture after it (`changed` false when the pixels stay the same),
    // `mask` the selection after it (null: unchanged). `current` is the
    // picture now. False, nothing changed, when there is nothing to do or
    // memory runs out.
    // `keepAt`, when not npos: the caller hands the picture it had to
    // keepPicture(keepAt, ...) once it has put the new one in, so that the
    // way back is a copy (the history keeps its buffer, not a copy of it).
    struct Outcome {
        bool changed = false;
        KeptPicture picture;
        const PackedMask* mask = nullptr;
        size_t keepAt = static_cast<size_t>(-1);
    };
    bool undo(const ImageData& current, Outcome& out);
    bool redo(const ImageData& current, Outcome& out);

    // Keeps `picture` as the picture after the first `k` steps (see
    // Outcome), within the budget.
    void keepPicture(size_t k, KeptPicture picture);

    // A change to the effective list: step `index` replaced by
    // `replacement`, or taken out (null). prepare checks and computes the
    // new picture (long: run it on a worker; it reads the history but
    // changes nothing, so the history must not change meanwhile); commit
    // then records it as one action. False when `index` is out of range,
    // memory runs out, a step no longer fits, or the work was cancelled.
    struct Revision {
        size_t index = 0;
        std::shared_ptr<const HistoryStep> replacement;
        KeptPicture picture; // the picture after every step, once prepared
        bool prepared = false;
    };
    // `before`, when given, is the picture before step `index` (saves
    // computing it again).
    bool prepare(Revision& revision, const ImageData* before) const;
    bool commit(Revision& revision, const ImageData& current);

    // Drops the actions ahead of the position.
    void dropAhead();

  private:
    struct Entry {
        std::shared_ptr<const HistoryStep> step;
        long id = 0; // the picture after it (0: as before it)
    };
    enum class ActionType { Append, Replace, Remove };
    struct Action {
        ActionType type = ActionType::Append;
        size_t index = 0;
        std::shared_ptr<const HistoryStep> before, after;
        long id = 0; // an appended step's picture identity
        // A replacement or removal: the checkpoints after its step on the
        // side it is not on now (the picture after every step among them),
        // and those steps' identities, so that Undo and Redo of it are a
        // copy rather than doing the steps again. May be given up for the
        // budget.
        std::map<size_t, KeptPicture> stash;
        std::vector<long> stashIds;
    };
    std::vector<Entry> entries;
    std::vector<Action> log;
    size_t done = 0;
    long front = 0;
    // Key k: the picture after the first k effective steps.
    std::map<size_t, KeptPicture> checkpoints;
    size_t limit = size_t(1) << 30;

    // The picture after the first `k` steps for the document to take: the
    // checkpoint itself when there is one (it leaves the history), else
    // pictureAt's.
    bool pictureFor(size_t k, KeptPicture& out);
    // Replays entries [from, to) on `picture`.
    bool replayRange(size_t from, size_t to, KeptPicture& picture) const;
    bool pixelStepIn(size_t from, size_t to) const;
    void dropCheckpointsAfter(size_t k);
    void renumberFrom(size_t k);
    void keepCheckpoint(size_t k, const ImageData& picture);
    // Keeps to the budget: thins out checkpoints, then gives up the history.
    void trim();
    size_t stepBytes() const;
    // Applies the action at `log[i]` forward or back on the entries.
    void applyAction(const Action& action, bool forward);
    // Undo (forward false) or Redo of a replacement or removal.
    bool switchRevision(Action& action, bool forward, const ImageData& current, Outcome& out);
    // Moves the checkpoints after `index`, with a copy of `current` as the
    // picture after every step, and the steps' identities into `a`'s stash.
    void stashFrom(Action& a, const ImageData& current);
};

#endif
