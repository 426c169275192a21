#include "x11clipboard.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <utility>

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// An INCR transfer we serve: the requestor deletes the property after reading
// each chunk, and we answer with the next one (a zero-length one ends it).
struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const std::vector<unsigned char>> data;
    size_t sent;
    double lastActivity;
};

// The one fetch that may be running.
struct Fetch {
    bool active = false;
    bool notified = false;
    bool incr = false;
    bool done = false;
    bool ok = false;
    Atom type = None;
    int format = 0;
    std::vector<unsigned char>* out = nullptr;
    size_t maxBytes = 0;
    double start = 0;
    size_t received = 0; // bytes the owner has sent, an INCR announcement included
    // (time, received) after each arrival, back to the first one the
    // owner's rate is judged from.
    std::deque<std::pair<double, size_t>> history;
};

struct Clipboard {
    Window window = 0; // hidden, never mapped; owns the selection and receives fetched data
    Atom clipboard = None, targets = None, incr = None, property = None;
    // The properties fetches take turns with: the fetch under way reads
    // `property`, so a chunk an abandoned transfer still sends lands in
    // another one and is never taken for this fetch's data.
    Atom fetchProperties[4] = {None, None, None, None};
    unsigned nextFetchProperty = 0;
    std::unique_ptr<ClipboardOffer> offer;
    std::vector<Atom> offerAtoms; // offer->types() as atoms
    std::vector<Transfer> transfers;
    std::vector<XSelectionRequestEvent> pending; // waiting for the offer's bytes
    bool ticking = false;
    Fetch fetch;
    // A hand-over to the clipboard manager in progress, and its answer.
    Atom manager = None, saveTargets = None;
    bool handingOver = false, handedOver = false, handOverAnswered = false;
};

Clipboard& cb() {
    static Clipboard c;
    return c;
}

// A requestor may vanish at any moment; the errors this causes on its window
// are expected and must not reach the toolkit's error reporting.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

class QuietXErrors {
  public:
    QuietXErrors() {
        XSync(fl_display, False);
        old = XSetErrorHandler(ignoreXError);
    }
    ~QuietXErrors() {
        XSync(fl_display, False);
        XSetErrorHandler(old);
    }

  private:
    XErrorHandler old;
};

constexpr double kTransferIdleLimit = 15.0; // seconds before a silent requestor is forgotten

// Largest piece sent in one property change.
size_t chunkSize() {
    long units = XExtendedMaxRequestSize(fl_display);
    if (units <= 0)
        units = XMaxRequestSize(fl_display);
    const size_t bytes = static_cast<size_t>(units) * 4;
    const size_t cap = 4u << 20;
    return bytes > cap + 4096 ? cap : bytes - 4096;
}

int handleXEvent(void* event, void*);

bool ensureWindow() {
    Clipboard& c = cb();
    if (c.window)
        return true;
    fl_open_display();
    if (!fl_display)
        return false;
    c.window = XCreateSimpleWindow(fl_display, RootWindow(fl_display, fl_screen), -10, -10, 1, 1, 0, 0, 0);
    if (!c.window)
        return false;
    XSelectInput(fl_display, c.window, PropertyChangeMask);
    c.clipboard = XInternAtom(fl_display, "CLIPBOARD", False);
    c.targets = XInternAtom(fl_display, "TARGETS", False);
    c.incr = XInternAtom(fl_display, "INCR", False);
    for (int i = 0; i < 4; ++i)
        c.fetchProperties[i] = XInternAtom(fl_display, ("VELMORA_CLIPBOARD_" + std::to_string(i)).c_str(), False);
    c.property = c.fetchProperties[0];
    c.manager = XInternAtom(fl_display, "CLIPBOARD_MANAGER", False);
    c.saveTargets = XInternAtom(fl_display, "SAVE_TARGETS", False);
    Fl::add_system_handler(handleXEvent, nullptr);
    return true;
}

// Appends the whole of a property to `out` (items of format 16 and 32 as 2
// and 4 bytes in host order). Returns false when it cannot be read or `out`
// would exceed maxBytes.
bool readProperty(Window w, Atom property, Atom& type, int& format, std::vector<unsigned char>& out,
                  size_t maxBytes) {
    type = None;
    format = 0;
    long offset = 0;
    for (;;) {
        Atom t = None;
        int f = 0;
        unsigned long n = 0, after = 0;
        unsigned char* d = nullptr;
        if (XGetWindowProperty(fl_display, w, property, offset, 1 << 20, False, AnyPropertyType, &t, &f, &n,
                               &after, &d) != Success)
            return false;
        std::unique_ptr<unsigned char, int (*)(void*)> hold(d, XFree);
        type = t;
        format = f;
        if (t == None)
            return true;
        const size_t itemBytes = f == 8 ? 1 : f == 16 ? 2 : 4;
        if (n > (maxBytes - std::min(maxBytes, out.size())) / itemBytes)
            return false;
        try {
            if (f == 8) {
                out.insert(out.end(), d, d + n);
            } else {
                // Xlib hands 16- and 32-bit items over as short and long.
                for (unsigned long k = 0; k < n; ++k) {
                    unsigned char item[4];
                    if (f == 16) {
                        const uint16_t v = static_cast<uint16_t>(reinterpret_cast<short*>(d)[k]);
                        std::memcpy(item, &v, 2);
                    } else {
                        const uint32_t v = static_cast<uint32_t>(reinterpret_cast<long*>(d)[k]);
                        std::memcpy(item, &v, 4);
                    }
                    out.insert(out.end(), item, item + itemBytes);
                }
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        offset += static_cast<long>(n * f / 32);
        if (after == 0)
            return true;
    }
}

void noteArrival(Fetch& f, size_t bytes) {
    f.received += bytes;
    f.history.emplace_back(now(), f.received);
}

// True when the fetch must end without its data: the deadline has passed,
// or the owner sent too little during the last window.
bool fetchTooSlow(Fetch& f, const FetchLimits& limits, double t) {
    if (t >= limits.deadline)
        return true;
    const double from = t - limits.windowSeconds;
    if (from < f.start)
        return false;
    while (f.history.size() > 1 && f.history[1].first <= from)
        f.history.pop_front();
    const size_t before =
        !f.history.empty() && f.history.front().first <= from ? f.history.front().second : 0;
    return f.received - before < limits.minBytes;
}

void finishFetch(bool ok) {
    Fetch& f = cb().fetch;
    f.done = true;
    f.ok = ok;
}

void fetchNotified(const XSelectionEvent& e) {
    Clipboard& c = cb();
    Fetch& f = c.fetch;
    if (!f.active || f.notified || e.selection != c.clipboard)
        return;
    f.notified = true;
    if (e.property == None) {
        finishFetch(false);
        return;
    }
    Atom type;
    int format;
    const bool read = readProperty(c.window, e.property, type, format, *f.out, f.maxBytes);
    XDeleteProperty(fl_display, c.window, e.property);
    XFlush(fl_display);
    noteArrival(f, f.out->size());
    if (read && type == c.incr) {
        // Deleting the announcement asked the owner for the first chunk. The
        // announced size is only a lower bound, and not trusted beyond our limit.
        f.incr = true;
        uint32_t announced = 0;
        if (format == 32 && f.out->size() >= 4)
            std::memcpy(&announced, f.out->data(), 4);
        f.out->clear();
        try {
            f.out->reserve(std::min<size_t>({announced, f.maxBytes, size_t(256) << 20}));
        } catch (const std::bad_alloc&) {
            finishFetch(false);
        }
        return;
    }
    f.type = type;
    f.format = format;
    finishFetch(read && type != None);
}

void fetchChunk() {
    Clipboard& c = cb();
    Fetch& f = c.fetch;
    if (!f.active || !f.incr || f.done)
        return;
    const size_t before = f.out->size();
    Atom type;
    int format;
    if (!readProperty(c.window, c.property, type, format, *f.out, f.maxBytes)) {
        finishFetch(false);
        return;
    }
    if (type == None)
        return; // already read; this was our own deletion racing a new value
    XDeleteProperty(fl_display, c.window, c.property);
    XFlush(fl_display);
    noteArrival(f, f.out->size() - before);
    f.type = type;
    f.format = format;
    if (f.out->size() == before)
        finishFetch(true); // the zero-length chunk ends the transfer
}

void tick(void*);

void startTicking() {
    Clipboard& c = cb();
    if (!c.ticking) {
        c.ticking = true;
        Fl::add_timeout(0.01, tick);
    }
}

void stopWatching(Window requestor) {
    Clipboard& c = cb();
    if (requestor == c.window)
        return;
    for (const Transfer& t : c.transfers)
        if (t.requestor == requestor)
            return;
    XSelectInput(fl_display, requestor, NoEventMask);
}

// Puts the data on the requestor's property, whole or announced as INCR.
bool sendData(const XSelectionRequestEvent& req, Atom property,
              const std::shared_ptr<const std::vector<unsigned char>>& data) {
    Clipboard& c = cb();
    const size_t size = data->size();
    if (size <= chunkSize()) {
        XChangeProperty(fl_display, req.requestor, property, req.target, 8, PropModeReplace, data->data(),
                        static_cast<int>(size));
        return true;
    }
    if (req.requestor != c.window)
        XSelectInput(fl_display, req.requestor, PropertyChangeMask);
    const long announced = static_cast<long>(std::min<size_t>(size, 0x7FFFFFFF));
    XChangeProperty(fl_display, req.requestor, property, c.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&announced), 1);
    c.transfers.push_back({req.requestor, property, req.target, data, 0, now()});
    startTicking();
    return true;
}

// Answers a request (with a refusal when `refused`); returns false when it
// must wait for the offer's bytes.
bool answer(const XSelectionRequestEvent& req, bool refused = false) {
    Clipboard& c = cb();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = req.display;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = None;
    // Obsolete requestors name no property: the target's name serves.
    const Atom property = req.property != None ? req.property : req.target;
    QuietXErrors quiet;
    if (!refused && req.selection == c.clipboard && c.offer) {
        const auto offered = std::find(c.offerAtoms.begin(), c.offerAtoms.end(), req.target);
        if (req.target == c.targets) {
            std::vector<long> atoms{static_cast<long>(c.targets)};
            for (Atom a : c.offerAtoms)
                atoms.push_back(static_cast<long>(a));
            XChangeProperty(fl_display, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(atoms.data()),
                            static_cast<int>(atoms.size()));
            reply.property = property;
        } else if (offered != c.offerAtoms.end()) {
            const std::vector<std::string> types = c.offer->types();
            bool pending = false;
            auto data = c.offer->bytes(types[offered - c.offerAtoms.begin()], pending);
            if (pending)
                return false;
            if (data && sendData(req, property, data))
                reply.property = property;
        }
    }
    XSendEvent(fl_display, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    return true;
}

void sendChunk(Transfer& t) {
    const size_t n = std::min(chunkSize(), t.data->size() - t.sent);
    QuietXErrors quiet;
    XChangeProperty(fl_display, t.requestor, t.property, t.type, 8, PropModeReplace, t.data->data() + t.sent,
                    static_cast<int>(n));
    t.sent += n;
    t.lastActivity = now();
    if (n == 0)
        t.data.reset(); // the end marker went out
}

void removeFinishedTransfers(double limit) {
    Clipboard& c = cb();
    const double t = now();
    std::vector<Window> ended;
    auto gone = [&](const Transfer& x) {
        const bool end = !x.data || t - x.lastActivity > limit;
        if (end)
            ended.push_back(x.requestor);
        return end;
    };
    c.transfers.erase(std::remove_if(c.transfers.begin(), c.transfers.end(), gone), c.transfers.end());
    if (!ended.empty()) {
        QuietXErrors quiet;
        for (Window w : ended)
            stopWatching(w);
    }
}

void tick(void*) {
    Clipboard& c = cb();
    std::vector<XSelectionRequestEvent> waiting;
    waiting.swap(c.pending);
    for (const XSelectionRequestEvent& req : waiting)
        if (!answer(req))
            c.pending.push_back(req);
    XFlush(fl_display);
    removeFinishedTransfers(kTransferIdleLimit);
    if (c.pending.empty() && c.transfers.empty()) {
        c.ticking = false;
        return;
    }
    Fl::repeat_timeout(0.01, tick);
}

void dropOffer() {
    Clipboard& c = cb();
    c.offer.reset();
    c.offerAtoms.clear();
    std::vector<XSelectionRequestEvent> waiting;
    waiting.swap(c.pending);
    for (const XSelectionRequestEvent& req : waiting)
        answer(req, true);
}

int handleXEvent(void* event, void*) {
    Clipboard& c = cb();
    XEvent* e = static_cast<XEvent*>(event);
    switch (e->type) {
    case SelectionRequest:
        if (e->xselectionrequest.owner != c.window)
            return 0;
        if (!answer(e->xselectionrequest)) {
            c.pending.push_back(e->xselectionrequest);
            startTicking();
        }
        XFlush(fl_display);
        return 1;
    case SelectionClear:
        if (e->xselectionclear.window != c.window)
            return 0;
        if (e->xselectionclear.selection == c.clipboard)
            dropOffer();
        return 1;
    case SelectionNotify:
        if (e->xselection.requestor != c.window)
            return 0;
        if (c.handingOver && e->xselection.selection == c.manager && e->xselection.target == c.saveTargets) {
            c.handOverAnswered = true;
            c.handedOver = e->xselection.property != None;
            return 1;
        }
        fetchNotified(e->xselection);
        return 1;
    case PropertyNotify: {
        const XPropertyEvent& p = e->xproperty;
        bool ours = p.window == c.window;
        if (ours && p.atom == c.property && p.state == PropertyNewValue)
            fetchChunk();
        for (Transfer& t : c.transfers) {
            if (t.requestor != p.window)
                continue;
            ours = true;
            if (t.data && p.atom == t.property && p.state == PropertyDelete) {
                sendChunk(t);
                break;
            }
        }
        if (ours)
            removeFinishedTransfers(kTransferIdleLimit);
        XFlush(fl_display);
        return ours ? 1 : 0;
    }
    default:
        return 0;
    }
}

// Runs one fetch of `target` to the end or until `limits` stop it.
bool fetchTarget(Atom target, std::vector<unsigned char>& out, const FetchLimits& limits,
                 Atom* type = nullptr, int* format = nullptr) {
    Clipboard& c = cb();
    if (!ensureWindow() || c.fetch.active)
        return false;
    if (XGetSelectionOwner(fl_display, c.clipboard) == None)
        return false;
    out.clear();
    c.property = c.fetchProperties[c.nextFetchProperty++ % 4];
    c.fetch = Fetch();
    c.fetch.active = true;
    c.fetch.out = &out;
    c.fetch.maxBytes = limits.maxBytes;
    XDeleteProperty(fl_display, c.window, c.property);
    XConvertSelection(fl_display, c.clipboard, target, c.property, c.window, CurrentTime);
    XFlush(fl_display);
    c.fetch.start = now();
    // Closing the last window ends the program's event loop once this
    // returns: give up then, whatever the owner is doing.
    const bool shown = Fl::first_window() != nullptr;
    while (!c.fetch.done && !fetchTooSlow(c.fetch, limits, now()) && !(shown && !Fl::first_window()))
        Fl::wait(0.05);
    const bool ok = c.fetch.done && c.fetch.ok;
    if (type)
        *type = c.fetch.type;
    if (format)
        *format = c.fetch.format;
    // An abandoned transfer's property is left as it is: deleting it would
    // ask the owner for its next chunk. The next fetch reads another one.
    if (c.fetch.done) {
        XDeleteProperty(fl_display, c.window, c.property);
        XFlush(fl_display);
    }
    c.fetch = Fetch();
    return ok;
}

} // namespace

bool clipboardOffer(std::unique_ptr<ClipboardOffer> offer) {
    Clipboard& c = cb();
    if (!offer || !ensureWindow())
        return false;
    dropOffer();
    c.offer = std::move(offer);
    for (const std::string& type : c.offer->types())
        c.offerAtoms.push_back(XInternAtom(fl_display, type.c_str(), False));
    XSetSelectionOwner(fl_display, c.clipboard, c.window, CurrentTime);
    if (XGetSelectionOwner(fl_display, c.clipboard) != c.window) {
        dropOffer();
        return false;
    }
    return true;
}

ClipboardOffer* clipboardCurrentOffer() {
    Clipboard& c = cb();
    // The server tells a client nothing when another of its own windows takes
    // the selection (the toolkit's text copy does), so ask who owns it.
    if (c.offer && XGetSelectionOwner(fl_display, c.clipboard) != c.window)
        dropOffer();
    return c.offer.get();
}

double clipboardClock() {
    return now();
}

std::vector<std::string> clipboardOfferedTypes(const std::vector<std::string>& wanted,
                                               const FetchLimits& limits) {
    std::vector<std::string> found;
    if (!ensureWindow())
        return found;
    std::vector<unsigned char> bytes;
    Atom type = None;
    int format = 0;
    // A list of atoms; more than a few thousand targets is not a real owner.
    FetchLimits small = limits;
    small.maxBytes = std::min<size_t>(limits.maxBytes, 4 * 4096);
    if (!fetchTarget(cb().targets, bytes, small, &type, &format) || format != 32)
        return found;
    if (type != XA_ATOM && type != cb().targets)
        return found;
    std::vector<uint32_t> atoms(bytes.size() / 4);
    if (!atoms.empty())
        std::memcpy(atoms.data(), bytes.data(), atoms.size() * 4);
    for (const std::string& name : wanted) {
        const Atom a = XInternAtom(fl_display, name.c_str(), False);
        if (std::find(atoms.begin(), atoms.end(), static_cast<uint32_t>(a)) != atoms.end())
            found.push_back(name);
    }
    return found;
}

bool clipboardFetch(const char* type, std::vector<unsigned char>& out, const FetchLimits& limits) {
    if (!ensureWindow())
        return false;
    return fetchTarget(XInternAtom(fl_display, type, False), out, limits);
}

bool clipboardHandOver(double timeoutSeconds) {
    Clipboard& c = cb();
    if (!c.window || !clipboardCurrentOffer())
        return false;
    if (XGetSelectionOwner(fl_display, c.manager) == None)
        return false;
    // The manager reads each of our types from us (the PNG may still be
    // compressing: it is served once ready), takes CLIPBOARD and answers.
    Atom property = XInternAtom(fl_display, "VELMORA_SAVE_TARGETS", False);
    std::vector<long> atoms;
    for (Atom a : c.offerAtoms)
        atoms.push_back(static_cast<long>(a));
    XChangeProperty(fl_display, c.window, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    c.handingOver = true;
    c.handedOver = c.handOverAnswered = false;
    XConvertSelection(fl_display, c.manager, c.saveTargets, property, c.window, CurrentTime);
    XFlush(fl_display);
    const double end = now() + timeoutSeconds;
    while (!c.handOverAnswered && now() < end)
        Fl::wait(std::min(0.05, std::max(0.0, end - now())));
    c.handingOver = false;
    XDeleteProperty(fl_display, c.window, property);
    XFlush(fl_display);
    return c.handedOver;
}
