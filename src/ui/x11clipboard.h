// The X11 CLIPBOARD selection, both ways, run inside the toolkit's event
// loop: offering data as owner (TARGETS and the offered types, large data in
// INCR chunks) and fetching data from another owner (INCR too), with a
// time-out when the owner stops answering. Only the toolkit's display
// connection is used; events are taken through a system handler.
#ifndef VELMORA_X11CLIPBOARD_H
#define VELMORA_X11CLIPBOARD_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// What the program offers while it owns the clipboard.
class ClipboardOffer {
  public:
    virtual ~ClipboardOffer() = default;
    // MIME types offered (for example "image/png"), in order of preference.
    virtual std::vector<std::string> types() const = 0;
    // The bytes for one of types(). Returns null and sets `pending` while
    // they are still being prepared (the request is answered later); null
    // without `pending` when they cannot be made (the request is refused).
    virtual std::shared_ptr<const std::vector<unsigned char>> bytes(const std::string& type,
                                                                    bool& pending) = 0;
};

// Takes ownership of CLIPBOARD with `offer`, replacing any earlier offer of
// ours. Opens the display if needed. Returns false when the X server did not
// give us the selection (the offer is dropped).
bool clipboardOffer(std::unique_ptr<ClipboardOffer> offer);

// The offer we hold while we own CLIPBOARD, or null (another program or
// another of our windows owns it, or we never did).
ClipboardOffer* clipboardCurrentOffer();

// Hands what we offer on CLIPBOARD to the desktop's clipboard manager (the
// owner of CLIPBOARD_MANAGER, asked to SAVE_TARGETS), so that it stays on the
// clipboard after the program ends. Serves the manager's requests from the
// event loop for at most `timeoutSeconds`. Returns true when the manager
// took it; false at once when we own nothing or no manager runs.
bool clipboardHandOver(double timeoutSeconds);

// How long a fetch may last. The owner must keep sending: the fetch gives up
// when fewer than `minBytes` arrived during the last `windowSeconds` (judged
// once the fetch has run that long), when clipboardClock() passes `deadline`,
// or when the data would exceed `maxBytes`. It also gives up as soon as every
// window of the program has been closed (the user quit while it ran), so
// that the program can end.
struct FetchLimits {
    double windowSeconds;
    size_t minBytes;
    double deadline;
    size_t maxBytes;
};

// Seconds on a steady clock, the clock of FetchLimits::deadline.
double clipboardClock();

// Those of `wanted` that the current owner offers (its TARGETS), in the
// order of `wanted`; empty when there is no owner, it refuses, or it does
// not answer within `limits`. Runs the event loop while waiting.
std::vector<std::string> clipboardOfferedTypes(const std::vector<std::string>& wanted,
                                               const FetchLimits& limits);

// Fetches CLIPBOARD as `type` into `out`, within `limits`. Runs the event
// loop while waiting. Returns false on any failure (`out` then unspecified),
// and at once when another fetch is already running.
bool clipboardFetch(const char* type, std::vector<unsigned char>& out, const FetchLimits& limits);

#endif
