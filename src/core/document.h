// The picture being edited and everything known about it: the base image
// (the last accepted state), the working image (what the user sees: the
// base with the pending adjustment applied to its target), the selection
// mask, the pending adjustment (which one, its values, its target), the
// history, the file it came from, its format, the JPEG quality and the
// modified flag. Its operations are the editor's commands. No display: the
// canvas, the panels, the status line and the title show what it holds,
// following its change notifications, and the callbacks call its verbs.
//
// The editing rules, which every command keeps:
//
//   command                      working picture                 selection   pending / controls
//   ---------------------------  ------------------------------  ----------  ------------------
//   move a control, something    base + values on target, the    -           the values shown
//     selected                   target growing by the selection
//   move a control, nothing      base + values on the whole      -           the values shown
//     selected                   picture
//   control back to rest         base (Coloring: see below)      -           nothing pending
//   select / add (a tool)        -                               grows       applied at leave
//   take away (a tool)           taken-out pixels back to base   shrinks     target shrinks
//                                (soft edge: by the part lost)
//   change the soft edge, a      values faded over the new       -           target weighed
//     change pending on the        width                                       again
//     selection
//   leave the canvas after the   base + values on target plus    -           -
//     selection changed, a       the selection (a whole-picture
//     change pending, something  target gives way to the
//     selected                   selection); never widens
//   leave, nothing selected      nothing                         -           -
//   "New selection", "Deselect"  kept (pixels stay adjusted)     emptied     target kept
//   "Select all"                 - (applied at leave)            everything  -
//   "Accept"                     becomes the base                emptied     at rest, none
//   "Reset"                      back to the base                kept        at rest, none
//   "Undo", "Redo"               pending dropped, one step       the step's  at rest, none
//   "Edit step" (history)        pending accepted; the picture   the step's  the step's panel
//                                before the step, the step       region      and values
//                                pending on its region
//   "Accept" while editing a     the step replaced (or taken     as before   at rest, none
//     step, "Remove step"        out), the later steps again     the edit
//   open another panel           pending accepted                kept        at rest, none
//   "Save", "Save as"            unchanged (written as shown)    unchanged   unchanged
//   open, paste, drop            the new picture                 empty       all panels at rest
//
// Every panel at rest changes nothing. Coloring's values at rest would
// grey its target, so it is pending from its first movement (with what
// both its controls then show) until one of the commands above ends it.
// "Modified" is true exactly when the shown picture differs from what was
// last opened or saved. Selection changes are history steps of their own.
// While a save reads the working image (holdEdits), every verb that would
// change the picture, the selection or the pending adjustment refuses; a
// leave is remembered and applied once the save has ended.
//
// Common contract: no exception leaves a Document. An operation that cannot
// get the memory it needs returns its failure value and leaves the document
// as it was. The working image and the mask always have the same size; the
// base image normally has it too (only setBase can make them differ, and the
// adjustments, commit and reset then do nothing).
#ifndef VELMORA_DOCUMENT_H
#define VELMORA_DOCUMENT_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <functional>

#include "adjustments.h"
#include "couleur.h"
#include "geometry.h"
#include "history.h"
#include "imagedata.h"
#include "metadata.h"

class Document {
  public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // ---- The picture ------------------------------------------------------

    // The base image; pixels are null while no picture is open. Owned by the
    // document: callers may change its pixels but never release them.
    ImageData* baseImage() { return &base; }
    const ImageData* baseImage() const { return &base; }
    // The working image, same ownership; null pixels while there is none.
    ImageData* workingImage() { return &work; }
    const ImageData* workingImage() const { return &work; }
    // The selection mask, one element per working-image pixel, rows from the
    // top; a pixel is selected when its alpha is not 0. Null while there is
    // no working image.
    PixelBW* mask() { return selection.get(); }
    const PixelBW* mask() const { return selection.get(); }
    // True while a base image is held (the commands act only then).
    bool hasPicture() const { return base.pixels != nullptr; }
    // True when some pixel of the working image is not fully opaque. Found
    // once when a picture comes in (open, paste, a new working image) and
    // after the commands that move or resample pixels; the adjustments
    // change colours only, never alpha.
    bool hasTransparency() const { return seeThrough; }
    // What the picture's file held beside its pixels (camera data, colour
    // profile, texts), carried into the files it is saved to as
    // metadataForSaving says. Empty for a pasted picture.
    const ImageMetadata& metadata() const { return meta; }
    void setMetadata(ImageMetadata value) { meta = std::move(value); }

    // ---- Opening ----------------------------------------------------------

    // Reads the file at `path` (taken as it is; the caller makes it absolute)
    // through the format table. On success the document holds the picture as
    // its working image, a copy as its base image, an empty mask, the path,
    // its name and folder, the type name and saving type, the quality of the
    // JPEG it was (estimated from its tables; 100 for other formats), not
    // modified, loaded, every panel at rest and a new history, and the
    // file's metadata; returns true. On failure
    // (missing or unreadable file, format without a reader, damaged data, a
    // path that does not fit a path buffer, too little memory) returns false
    // and nothing changes.
    bool open(const char* path);

    // Takes a picture already decoded from the file `path` of type `typeName`
    // ("PNG", "JPEG", "TIFF", "BMP") and sets the document up as open() does,
    // reading the file's metadata from `path` (what cannot be read is left
    // out; it never makes the call fail).
    // On success the pixels move into the working image without a copy and
    // `picture` is left without pixels. On failure (no pixels, a type without
    // a reader, a path that does not fit, memory) returns false and neither
    // the document nor `picture` changes.
    bool takeOpened(ImageData& picture, const char* path, const char* typeName);

    // Takes a picture that has no file (a paste): it becomes the working and
    // base images, the file names and metadata are forgotten, the type name
    // is "ANY", the saving type -1, quality 100; the document is loaded and
    // modified (its content is in no file). Pixels move as in takeOpened; false as there.
    bool takePicture(ImageData& picture);

    // Replaces the base image by a copy of `source`; a null source or one
    // without pixels changes nothing. False when memory runs out.
    bool setBase(const ImageData* source);
    // Replaces the working image by a copy of `source` and gives it a new
    // empty mask; the base image is untouched. Null or no pixels: nothing.
    // False when memory runs out.
    bool setWorking(const ImageData* source);
    // Releases the base image and forgets the path, name, folder, type name,
    // saving type and metadata. The working image and mask stay (the canvas
    // keeps showing them).
    void forget();

    // ---- Change notifications --------------------------------------------

    // What changed, as bits of the value passed to a listener.
    enum Change : unsigned {
        ChangedPicture = 1u,   // pixels of the working image (or a new picture)
        ChangedSelection = 2u, // the mask
        ChangedPending = 4u,   // the shown adjustment or its values
        ChangedFile = 8u,      // the file, its name, or the modified flag
    };
    using Listener = std::function<void(unsigned changes)>;
    // Called after every verb that changed something, once per verb, with
    // the bits of what changed. Returns an id for removeListener.
    int addListener(Listener listener);
    void removeListener(int id);

    // ---- The pending adjustment ---------------------------------------------

    // The adjustment whose panel is shown, and the values its controls show.
    const AdjustmentKind* adjustment() const { return shownKind; }
    const std::vector<double>& adjustmentValues() const;
    // The values the panel of `kind` shows (kept per adjustment).
    std::vector<double> valuesOf(const AdjustmentKind* kind) const;
    // True while a change is pending: the working image may differ from
    // the base image only then.
    bool hasPending() const { return pendingActive; }
    // True while the pending change's target is the whole picture.
    bool targetIsWhole() const { return pendingActive && wholeTarget; }
    // Opening a panel: accepts what is pending (one history step), then
    // `kind`'s controls are at rest and nothing is pending. False while
    // edits are held or for a null kind.
    bool showAdjustment(const AdjustmentKind* kind);
    // Moving a control of the shown panel: its values become `values`
    // (clamped to the parameters' ranges) and the working image is
    // recomputed from the base image on the target (see the table above).
    // Returns true when the working image then differs from the base image.
    bool setAdjustmentValues(std::vector<double> values);
    bool setAdjustmentValue(size_t index, double value);
    // The pointer left the canvas: when the selection changed since the
    // pending change was last applied and something is selected, the
    // pending values are applied to the target and the selection.
    bool leaveCanvas();

    // The design's adjustments, each as moving the controls of its panel
    // to `s` (the panel is shown first when another one is). True when
    // the working image then differs from the base image.
    bool adjust(const LuminanceSettings& s);
    bool adjust(const BalanceSettings& s);
    bool adjust(const TeinteSettings& s);
    bool adjust(const ColorationSettings& s);

    // "Accept": the working image becomes the base image (one history
    // step, which also holds the selection it clears), the selection is
    // emptied and the shown panel is at rest.
    bool accept();
    // The working image becomes the base image, as "Accept" without
    // touching the selection; the panel goes to rest.
    void commit();
    // "Reset": the working image goes back to the base image and the
    // panel to rest; the selection stays.
    void reset();

    // ---- History ------------------------------------------------------------
    //
    // Every accepted change, every selection change and every geometry
    // change records a step (history.h): what was done, not its pixels; the
    // history keeps the picture before the latest step and a few others as
    // checkpoints and does the steps again from the nearest one. Opening,
    // pasting or replacing the base image starts a new history. The steps
    // and checkpoints together keep within historyLimit() bytes: checkpoints
    // are thinned out first; when not even the first picture fits, the
    // history starts again from the picture shown.

    // "Undo": drops a pending change when there is one; otherwise takes the
    // picture and the selection one step back (an edit or removal of a step
    // is one step). While a step is being edited, ends the edit as
    // cancelStepEdit. False when nothing changed.
    bool undo();
    // "Redo": drops a pending change, then takes one step forward.
    bool redo();
    bool canUndo() const;
    bool canRedo() const { return !stepEdit.active && hist.canRedo(); }
    size_t historySteps() const { return hist.actions(); }
    size_t historyBytes() const { return hist.bytes(); }
    size_t historyLimit() const { return hist.limitBytes(); }
    // Sets the byte budget (see above).
    void setHistoryLimit(size_t bytes);
    // The default budget: 1 GB or a quarter of physical memory if less.
    static size_t defaultHistoryLimit();

    // ---- Changing an accepted step -------------------------------------------
    //
    // The steps as the history window lists them: history().size() steps,
    // history().step(i) the i-th from the oldest.
    const History& history() const { return hist; }
    // The accepted picture after the first `k` steps into `out` (k equal to
    // history().size(): the base image). The document does not change.
    // False when memory runs out or k is out of range.
    bool pictureAfter(size_t k, KeptPicture& out) const;
    // "Edit step": accepts what is pending (as opening a panel does), then
    // shows the picture before adjustment step `index` as the base, with
    // the step's adjustment pending on its region (also shown as the
    // selection) at the step's values. The controls, the tools, "Reset" and
    // leaving the canvas work as usual; "Accept" replaces the step by what
    // is then pending (taking it out when nothing is) and does every later
    // step again on top, as one history step. Saving, opening another panel,
    // a geometry command or Undo first end the edit as cancelStepEdit; the
    // document is modified while the edit lasts. False (nothing changed)
    // while edits are held, for a step that is no adjustment, or when memory
    // runs out.
    bool beginStepEdit(size_t index);
    bool editingStep() const { return stepEdit.active; }
    size_t editedStep() const { return stepEdit.index; }
    // Ends a step edit without changing the step: the picture, the
    // selection and the panel are as before it began.
    void cancelStepEdit();
    // "Remove step": takes adjustment step `index` out and does the later
    // steps again, as one history step. False, nothing changed, as for
    // beginStepEdit.
    bool removeStep(size_t index);
    // Either change in three parts, so that the replay runs on a worker:
    // beginRevision (main thread; holds edits; `removing` or finishing the
    // step edit), runRevision (any thread; reads the document), endRevision
    // (main thread; applies it unless it failed or was cancelled, and lets
    // edits go). accept() and removeStep() run the three in a row.
    bool beginRevision(size_t index, bool removing);
    void runRevision();
    bool endRevision();

    // ---- The selection ------------------------------------------------------

    // True when some pixel of the mask is selected. While none is, moving
    // a control adjusts the whole picture.
    bool hasSelection() const;
    // A tool's stroke: beginSelectionEdit before the tool writes the mask
    // (false, and the tool must not write, while edits are held or there
    // is no picture), endSelectionEdit after its release. The end records
    // the change as a history step, gives taken-out pixels back their
    // accepted colours while a change is pending, and notifies.
    bool beginSelectionEdit();
    void endSelectionEdit();
    bool inSelectionEdit() const { return editing; }
    // "Deselect" and "New selection": unselects every pixel (the pixels
    // already adjusted stay so). "Select all": every pixel at `level`.
    // Each is one history step when it changed the mask.
    void clearMask();
    void selectAll(unsigned char level);
    // "Invert selection": selected pixels become unselected, the others
    // selected at `level`. "Grow selection" selects, at `level`, every pixel
    // within `pixels` (Euclidean distance) of a selected one; "Shrink
    // selection" unselects every pixel within `pixels` of an unselected one
    // (the picture's edges do not shrink it). Each is one selection edit:
    // one history step when it changed the mask, taken-out pixels back to
    // their accepted colours while a change is pending. False when nothing
    // could be done: no picture, edits held, a distance below 1 (grow,
    // shrink), or too little memory (the mask is then as it was).
    bool invertSelection(unsigned char level);
    bool growSelection(int pixels, unsigned char level);
    bool shrinkSelection(int pixels);

    // ---- Soft edges ---------------------------------------------------------

    // The soft edge, 0..kMaxSoftEdge pixels (see feather.h): the pending
    // change fades from full strength inside the selection to nothing
    // outside over that width, centred on its border. At 0, the default,
    // every selected pixel takes the change fully. Changing it while a
    // change is pending on the selection weighs the target again and
    // recomputes the working image. False while edits are held.
    int softEdge() const { return soft; }
    bool setSoftEdge(int pixels);
    // The weight the selection gives each pixel at the soft edge (alpha,
    // 0..255), kept until the selection or the soft edge changes. Null when
    // the weights are the selected pixels at full strength (soft edge 0, no
    // pixel partly selected), or when memory runs out (the selection then
    // acts at full strength).
    const PixelBW* selectionWeights();

    // ---- The picture's geometry ---------------------------------------------

    // "Rotate", "Flip", "Crop to selection" and "Resize": what is pending
    // is accepted first (as "Accept" without emptying the selection), then
    // the picture and the selection are turned, cropped or resized together
    // as one history step, which keeps the whole picture and mask from
    // before and after so that undo brings back a picture of another size.
    // The metadata stays (a save writes the new pixel size). Crop keeps the
    // selection's bounding box; resize resamples the picture (averaging when
    // it shrinks) and the mask by nearest pixel. False, changing nothing,
    // without a picture, while edits are held, when memory runs out, for a
    // crop with nothing selected, and for a resize to the same size or to a
    // size the editor does not accept (a side below 1, too many pixels).
    bool turn(Turn how);
    bool cropToSelection();
    bool resize(int width, int height);

    // ---- Holding edits while a save reads -------------------------------------

    // While held, the working image, the mask and the pending adjustment
    // do not change: every verb above refuses. Held by the save for the
    // time it writes. Releasing returns true when a leave was refused
    // meanwhile: the caller applies it (leaveCanvas) once it has recorded
    // the written picture as the saved one.
    bool holdEdits(bool held);
    bool editsHeld() const { return held; }

    // ---- Saving -----------------------------------------------------------

    // Writes the working image, as shown, to the document's file with the
    // writer of its saving type and the document's quality, with the
    // metadata that format keeps (metadataForSaving). Nothing else changes:
    // no commit, the selection and the pending adjustment stay. Returns 1 on
    // success, when the shown picture becomes the saved one, and -1 on
    // failure (no picture, no file, unknown saving type, write error), when
    // the flag and the file on disk stay as they were.
    int save();
    // The document's file becomes `path` (its name, folder, type name),
    // saved as `savingType` (0 BMP, 1 TIFF, 2 PNG, 3 JPEG) at `quality` (JPEG
    // only), then save() runs: 1 on success, -1 when the write fails (the
    // new file stays recorded, so "Save" tries it again). A null path, an
    // unknown saving type or a path that does not fit a path buffer return
    // -1 and change nothing.
    int saveAs(const char* path, int savingType, int quality);

    // save() and saveAs() in parts, for a save that runs on another thread
    // and may be cancelled. writeWorking writes the working image (what
    // save() would accept and write) to `path` as `savingType` at `quality`
    // and changes nothing in the document: while it runs on one thread the
    // document may be read but not changed on another. 1 on success, -1 on
    // failure (as save(), also without a picture or for an unknown type).
    // A picture with transparency saved as a type that cannot hold it (BMP,
    // JPEG) is written laid over white; the document keeps its alpha.
    int writeWorking(const char* path, int savingType, int quality) const;
    // True when the picture has transparency and a file of `savingType`
    // cannot keep it (the save then asks first).
    bool losesTransparency(int savingType) const;
    // Records `path`, its name and folder, `savingType`'s type name and
    // `quality` as the document's file, as saveAs does before writing. False,
    // changing nothing, for a null path, an unknown type or a path that does
    // not fit a path buffer.
    bool setFile(const char* path, int savingType, int quality);
    // After a successful writeWorking to the document's file: the shown
    // picture is the saved one (modified turns false), as a successful
    // save(). Nothing is committed.
    void markSaved();

    // ---- The file and the flags -------------------------------------------

    // The stored texts, or null when unset: full path, name without folder,
    // folder with its trailing separator, type name. Owned by the document.
    char* completeFilename() { return pathText.get(); }
    char* filename() { return nameText.get(); }
    char* directory() { return folderText.get(); }
    char* typeName() { return typeText.get(); }
    // Each stores a bounded copy (paths: kPathBufferSize - 1 characters, type
    // name: 7); a null text forgets the value.
    void setCompleteFilename(const char* text);
    void setFilename(const char* text);
    void setDirectory(const char* text);
    void setTypeName(const char* text);
    // True when the picture came from, or was last saved to, a file.
    bool hasFile() const { return pathText != nullptr; }

    // Saving type: 0 BMP, 1 TIFF, 2 PNG, 3 JPEG, -1 none.
    int savingType() const { return saveType; }
    void setSavingType(int type) { saveType = type; }
    // JPEG quality handed to the writer as it is.
    int quality() const { return jpegQuality; }
    void setQuality(int q) { jpegQuality = q; }
    // True exactly when the shown picture differs from what was last opened
    // or saved (a paste is in no file, so it is modified).
    bool modified() const { return isModified; }
    // Setting false makes the shown picture the saved one; true forgets it.
    void setModified(bool value);
    // A picture was opened or pasted at some point.
    bool loaded() const { return isLoaded; }
    void setLoaded(bool value) { isLoaded = value; }
    // True when closing the document would lose work: there is a picture
    // and it holds changes that are in no file.
    bool hasUnsavedChanges() const { return (isLoaded || hasPicture()) && isModified; }

  private:
    bool install(ImageData& picture);
    void startFresh(bool savedHere);
    void clearHistory(bool savedHere);
    bool applyStep(bool forward); // false when memory runs out (nothing changed)
    bool workDiffers() const;
    size_t pixelCount() const { return static_cast<size_t>(work.width) * static_cast<size_t>(work.height); }
    bool editable() const;
    // endSelectionEdit; `giveBack`: pixels taken out of the selection get
    // their accepted colours back (a tool's take-away, not "Deselect").
    void finishSelectionEdit(bool giveBack);
    // Recomputes the working image: the base outside the target, the
    // pending rule on it. `shrunk` when pixels may have left the target.
    void applyPending(bool shrunk);
    bool growTargetBySelection(); // true when the target shrank (was whole)
    // Back to no pending change; the working image is the base image.
    void dropPending();
    void toRest();
    size_t kindIndex(const AdjustmentKind* kind) const;
    // Records a step: the pending adjustment when `pixels`, and the
    // selection from `maskBefore` (null: unchanged) to the mask. False when
    // nothing changed.
    bool recordStep(const PixelBW* maskBefore, bool pixels);
    long stateId() const;
    void refreshModified();
    uint64_t workHash() const;
    void notify(unsigned changes);
    // Accepts what is pending, then makes `pixels` (new[], w x h, taken) the
    // base and a copy of it the working image, `mask` the selection, and
    // records `step` (its type and numbers). False, nothing changed and
    // `pixels` released, when memory runs out.
    bool replacePicture(unsigned char* pixels, int w, int h, std::unique_ptr<PixelBW[]> mask, HistoryStep step);

    History hist;
    // A step being edited: its index, and the accepted picture, selection
    // and modified flag to go back to.
    struct StepEdit {
        bool active = false;
        size_t index = 0;
        KeptPicture picture;
        std::unique_ptr<PixelBW[]> mask;
        bool wasModified = false;
    };
    StepEdit stepEdit;
    std::unique_ptr<History::Revision> revision;
    bool revisionOk = false;
    // Puts `picture` in as the base image and a copy as the working image,
    // `mask` (null: an empty one) as the selection, both taken. False,
    // nothing changed or taken, when memory runs out.
    bool installAccepted(KeptPicture& picture, std::unique_ptr<PixelBW[]>& mask);
    // The saved picture: the state id it was taken at (-1: none), whether a
    // pending change was shown then, its size and its pixels' hash (another
    // state can hold the same pixels).
    long savedId = 0;
    bool savedPending = false;
    uint64_t savedHash = 0;
    int savedWidth = 0, savedHeight = 0;

    // The pending adjustment.
    const AdjustmentKind* shownKind = nullptr;
    std::vector<std::vector<double>> valuesByKind; // per kind, in registry order
    bool pendingActive = false;
    bool pendingDiffers = false; // the working image differs from the base
    bool wholeTarget = false;
    std::unique_ptr<PixelBW[]> target; // weights (alpha 0..255); null: no pixel targeted
    int soft = 0;
    std::unique_ptr<PixelBW[]> weights; // selectionWeights, for weightsCount pixels
    size_t weightsCount = 0;
    bool weightsStale = true, weightsUsed = false;
    bool selectionDirty = false;       // changed since last applied
    bool editing = false;
    std::unique_ptr<PixelBW[]> strokeBefore;
    size_t strokeCount = 0; // elements of strokeBefore
    // A mask-sized buffer no longer used (the copy the last selection edit
    // took, the mask a turn replaced), kept as the next one's destination:
    // reusing it spares clearing fresh pages. `spareCount` elements.
    std::unique_ptr<PixelBW[]> spareMask;
    size_t spareCount = 0;
    // The spare when it has w x h elements, else a new buffer (null when
    // memory runs out); contents undefined.
    std::unique_ptr<PixelBW[]> maskToFill(int w, int h);
    void keepSpareMask(std::unique_ptr<PixelBW[]> mask, size_t count);
    bool held = false;
    bool leaveWhileHeld = false;

    std::vector<std::pair<int, Listener>> listeners;
    int nextListener = 1;

    ImageData base;
    ImageData work;
    std::unique_ptr<PixelBW[]> selection;
    std::unique_ptr<char[]> pathText;
    std::unique_ptr<char[]> nameText;
    std::unique_ptr<char[]> folderText;
    std::unique_ptr<char[]> typeText;
    ImageMetadata meta;
    int saveType;
    int jpegQuality;
    bool isModified;
    bool isLoaded;
    bool seeThrough = false; // hasTransparency()
};

#endif
