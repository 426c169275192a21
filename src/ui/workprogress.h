// Long loads and saves. The work runs on a worker thread while the main
// window keeps handling events (it redraws, can be resized, and "Quit" asks
// as usual). Once the work has run for half a second the window shows a
// progress bar with a "Cancel" button in place of the status line. Until
// the work ends, every command that would touch the document is
// unavailable; only quitting stays.
#ifndef VELMORA_WORKPROGRESS_H
#define VELMORA_WORKPROGRESS_H

#include <FL/Fl_Widget.H>

#include <functional>

#include "imagedata.h"

class MainInterface;

// How long work runs before the bar shows, in seconds.
constexpr double kProgressDelay = 0.5;

// What ended the work.
enum class WorkEnd { Finished, Cancelled };

// Runs `work` on a worker thread under a ProgressSink (progress.h) and
// handles events until it returns. "Cancel", or the main window going
// (quitting), cancels the work at its next progress step. Returns Cancelled
// once the work was cancelled, Finished otherwise: work may still have
// failed on its own, or finished just before the cancel reached it; the
// caller judges from what the work recorded. `label` is shown in the bar.
//
// When `mayAbandon`, the work owns everything it touches, and if it has not
// stopped shortly after the main window went, this returns Cancelled and
// leaves the work to end in the background (see workStillRunning). Otherwise
// it always waits for the work. Called while other work runs, it runs
// nothing and returns Cancelled.
WorkEnd runWithProgress(MainInterface* ui, const char* label, std::function<void()> work, bool mayAbandon);

// True while runWithProgress runs.
bool workInProgress();
// True while a worker thread has not ended, one left to end in the
// background included: the program then ends without waiting for it.
bool workStillRunning();

// The bar's "Cancel" button: cancels the work running now.
void cancelWorkCb(Fl_Widget* widget, void* data);

// Reads the picture file at `path` of type `typeName` (as typeFichier
// names it) with progress. True with `out` holding the new picture (the
// caller owns out->pixels); false when it could not be read or the user
// cancelled, and then *cancelled (when not null) says which.
bool loadWithProgress(MainInterface* ui, const char* path, const char* typeName, ImageData* out,
                      bool* cancelled);

// Writes the document's working image to `path` as `savingType` at
// `quality` with progress (Document::writeWorking): 1 on success, -1 on
// failure or cancellation, when lastSaveErrorCode() on the calling thread
// says why (SaveError::Cancelled for a cancel: the old file is untouched
// and no temporary file is left). The document itself does not change.
int writeWithProgress(MainInterface* ui, const char* path, int savingType, int quality);

// A timeout the save sets when the pointer left the canvas while the file
// was written (`data` is the MainInterface): the document then takes the
// leave it refused. The main window removes it when it goes.
void applyHeldLeave(void* data);

#endif
