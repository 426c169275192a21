// Why a picture file did not open, for the user. Every open on a thread
// starts by forgetting the last reason; the detection, the structure checks,
// the checked allocation and the decoders record the first thing that stops
// them, and the open paths read it back to say it (the way lastSaveError()
// in safefile.h says why a save failed).
#ifndef VELMORA_OPENERROR_H
#define VELMORA_OPENERROR_H

#include <cstdint>
#include <string>

// Why the last open on this thread failed.
enum class OpenError {
    NoError,     // the last open succeeded (or none was tried)
    Unreadable,  // missing, a folder, no permission, not a regular file
    NotAPicture, // no format the editor reads
    Damaged,     // damaged or cut short; the detail names the part
    TooLarge,    // above one of the editor's limits; the detail says which
    Unsupported, // a coding or sample layout the editor cannot read
    OutOfMemory, // too little memory for the picture
    Cancelled,   // the user stopped the load (progress.h)
};

// The reason of the last failed open on this thread (NoError after a success),
// the detail recorded with it ("" when none), and a sentence saying both to
// the user ("" after a success). The texts stay valid until the next
// setOpenError on this thread.
OpenError lastOpenErrorCode();
const char* lastOpenErrorDetail();
const char* lastOpenError();

// Records why an open failed. `detail` (null for none) completes the
// sentence: the damaged part ("in its colour table"), the limit passed
// ("20000 x 20000 pixels, above 250 million"), the coding or layout ("TIFF
// coding 134"), the file's problem ("it does not exist"). Cut to 200 bytes.
// NoError forgets the last reason. Never allocates, never throws.
void setOpenError(OpenError error, const char* detail = nullptr);

// Records `error` unless a reason is already recorded: the generic fallback
// of a loader after the part that failed has said nothing.
void setOpenErrorIfNone(OpenError error, const char* detail = nullptr);

// True when width x height is a picture the editor accepts
// (pixelCountAcceptable); otherwise records why not (TooLarge with the size
// and the limit, or Damaged for a side of 0) and returns false.
bool acceptPictureSize(uint64_t width, uint64_t height);

// Records Unreadable for `path`, which could not be read as a regular file,
// judging why by looking at it again: "it does not exist", "it is a folder",
// "you are not allowed to read it", "it is not a regular file" ...
void setOpenErrorForPath(const char* path);

// The alert for a file that did not open: `firstLine`, then on the next line
// the reason recorded on this thread, when there is one.
std::string openFailureAlert(const char* firstLine);

#endif
