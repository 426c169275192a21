// The picture being edited and everything known about it: the base image
// (the last accepted state), the working image (what the user sees, the
// base with the adjustment being tried), the selection mask, the file it
// came from, its format, the JPEG quality and the modified flag. Its
// operations are the editor's commands: open, take a picture, adjust,
// accept, reset and save. No display: the canvas shows what it holds and the
// main window's callbacks call it.
//
// Common contract: no exception leaves a Document. An operation that cannot
// get the memory it needs returns its failure value and leaves the document
// as it was. The working image and the mask always have the same size; the
// base image normally has it too (only setBase can make them differ, and the
// adjustments, commit and reset then do nothing).
#ifndef VELMORA_DOCUMENT_H
#define VELMORA_DOCUMENT_H

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "couleur.h"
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
    // What the picture's file held beside its pixels (camera data, colour
    // profile, texts), carried into the files it is saved to as
    // metadataForSaving says. Empty for a pasted picture.
    const ImageMetadata& metadata() const { return meta; }
    void setMetadata(ImageMetadata value) { meta = std::move(value); }

    // ---- Opening ----------------------------------------------------------

    // Reads the file at `path` (taken as it is; the caller makes it absolute)
    // through the format table. On success the document holds the picture as
    // its working image, a copy as its base image, an empty mask, the path,
    // its name and folder, the type name and saving type, quality 100, not
    // modified, loaded, and the file's metadata; returns true. On failure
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

    // ---- Editing ----------------------------------------------------------

    // Each recomputes the selected pixels of the working image from the base
    // image with one colour kernel (couleur.h); with nothing selected, every
    // pixel (adjustSelectionOrWhole). Returns true when the working
    // image then differs from the base image, and only then marks the
    // document modified: settings that change no pixel leave the flag alone.
    // Without a picture, or with base and working sizes apart, nothing
    // happens and the result is false.
    bool adjust(const LuminanceSettings& s);
    bool adjust(const BalanceSettings& s);
    bool adjust(const TeinteSettings& s);
    bool adjust(const ColorationSettings& s);

    // "Accept": the working image becomes the base image. The mask and the
    // modified flag are untouched. Nothing happens without a picture.
    void commit();
    // "Reset": the working image goes back to the base image. The mask is
    // untouched. Nothing happens without a picture or when the sizes differ.
    void reset();
    // ---- History ----------------------------------------------------------
    //
    // Every commit that changes base pixels records a step holding the
    // smallest rectangle that changed, before and after. Opening, pasting or
    // replacing the base image starts a new history. The steps together
    // keep at most historyLimit() bytes; the oldest go first.

    // "Undo": discards an adjustment shown and not accepted (as reset());
    // otherwise takes the base and working images one step back. False when
    // there was nothing to undo.
    bool undo();
    // "Redo": discards a shown adjustment, then takes one step forward.
    // False when there is no step ahead.
    bool redo();
    bool canUndo() const;
    bool canRedo() const { return position < steps.size(); }
    size_t historySteps() const { return steps.size(); }
    size_t historyBytes() const { return stepBytes; }
    size_t historyLimit() const { return limitBytes; }
    // Sets the byte budget, dropping the oldest steps that no longer fit.
    void setHistoryLimit(size_t bytes);
    // The default budget: 1 GB or a quarter of physical memory if less.
    static size_t defaultHistoryLimit();

    // True when some pixel of the mask is selected. While none is, the
    // adjustments change the whole picture.
    bool hasSelection() const;
    // Unselects every pixel / selects every pixel at `level` (not 0).
    void clearMask();
    void selectAll(unsigned char level);

    // ---- Saving -----------------------------------------------------------

    // Commits the working image (as "Accept", the mask stays) and writes the
    // base image to the document's file with the writer of its saving type
    // and the document's quality, with the metadata that format keeps
    // (metadataForSaving). Returns 1 on success, when the modified flag is
    // cleared, and -1 on failure (no picture, no file, unknown saving type,
    // write error), when the flag and the file on disk stay as they were.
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
    int writeWorking(const char* path, int savingType, int quality) const;
    // Records `path`, its name and folder, `savingType`'s type name and
    // `quality` as the document's file, as saveAs does before writing. False,
    // changing nothing, for a null path, an unknown type or a path that does
    // not fit a path buffer.
    bool setFile(const char* path, int savingType, int quality);
    // After a successful writeWorking to the document's file: accepts the
    // working image and clears the modified flag, as a successful save().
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
    // Changes not in any file (an adjustment, an accepted change, a paste).
    bool modified() const { return isModified; }
    // Setting false makes the current state the saved one.
    void setModified(bool value);
    // A picture was opened or pasted at some point.
    bool loaded() const { return isLoaded; }
    void setLoaded(bool value) { isLoaded = value; }
    // True when closing the document would lose work: there is a picture
    // and it holds changes that are in no file.
    bool hasUnsavedChanges() const { return (isLoaded || hasPicture()) && isModified; }

  private:
    bool runAdjustment(const AdjustmentRule& rule);
    bool install(ImageData& picture);
    int writeBase(const char* path, int type, int q);
    void clearHistory(bool savedHere);
    void trimHistory();
    void applyStep(bool forward);
    bool workDiffers() const;

    // One accepted change: the rectangle x, y, w, h of the base image and
    // its pixels before and after, row after row.
    struct Step {
        int x, y, w, h;
        std::vector<unsigned char> before, after;
    };
    std::deque<Step> steps;
    size_t position = 0; // steps applied; the rest are ahead (redo)
    long savedAt = 0;    // position of the saved state, -1 if out of reach
    size_t stepBytes = 0;
    size_t limitBytes = defaultHistoryLimit();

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
};

#endif
