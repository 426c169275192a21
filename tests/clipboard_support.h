// Other programs exchanging data with us through X selections, written with
// plain Xlib on display connections of their own: picture owners that answer
// slowly or never, a clipboard manager that keeps a copied picture after its
// owner has gone, and a file manager dragging files onto our window.
// They are driven by pump() (from the test's event loop) or run to the end
// in a child process.
#ifndef VELMORA_TESTS_CLIPBOARD_SUPPORT_H
#define VELMORA_TESTS_CLIPBOARD_SUPPORT_H

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace clipx {

using Bytes = std::vector<unsigned char>;

inline double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Whether `selection` has an owner on the display.
inline bool selectionOwned(const char* displayName, const char* selection) {
    Display* d = XOpenDisplay(displayName);
    if (!d)
        return false;
    const bool owned = XGetSelectionOwner(d, XInternAtom(d, selection, False)) != None;
    XCloseDisplay(d);
    return owned;
}

inline void replySelection(Display* d, const XSelectionRequestEvent& req, Atom property) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.property = property;
    reply.time = req.time;
    XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d);
}

// Owns CLIPBOARD with one picture type and answers as told:
// - Silent: never answers anything;
// - StallsInIncr: announces a large transfer (INCR) and never sends a chunk;
// - Trickles: announces a transfer and sends one byte every two seconds;
// - Floods: announces a transfer and sends 64 KB every 50 ms without end;
// - Streams: sends `data` in INCR chunks of 64 KB as fast as asked, then
//   ends the transfer, as a well-behaved owner of a large picture does.
class Owner {
  public:
    enum Mode { Silent, StallsInIncr, Trickles, Floods, Streams };

    Owner(const char* displayName, Mode m, Bytes bytes = {}, const char* typeName = "image/png")
        : mode(m), data(std::move(bytes)) {
        display = XOpenDisplay(displayName);
        if (!display)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        clipboard = XInternAtom(display, "CLIPBOARD", False);
        targets = XInternAtom(display, "TARGETS", False);
        incr = XInternAtom(display, "INCR", False);
        type = XInternAtom(display, typeName, False);
        XSetSelectionOwner(display, clipboard, window, CurrentTime);
        XSync(display, False);
    }
    ~Owner() {
        if (display) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }
    bool ready() const { return display && XGetSelectionOwner(display, clipboard) == window; }

    // Handles what has arrived and sends the chunks that are due.
    void pump() {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == SelectionRequest) {
                ++requests;
                if (mode != Silent)
                    answer(e.xselectionrequest);
            } else if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete) {
                for (Transfer& t : transfers)
                    if (t.requestor == e.xproperty.window && t.property == e.xproperty.atom && !t.waiting) {
                        t.waiting = true; // the requestor has read the last piece
                        t.due = seconds() + (mode == Trickles ? 2.0 : mode == Floods ? 0.05 : 0.0);
                    }
            }
        }
        for (Transfer& t : transfers)
            if (t.waiting && !t.ended && seconds() >= t.due)
                sendChunk(t);
    }

    // Pumps until `stop` is true (for a child process).
    void run(const volatile sig_atomic_t& stop) {
        while (!stop) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    int requests = 0;
    size_t sent = 0; // picture bytes sent, over all transfers

  private:
    struct Transfer {
        Window requestor;
        Atom property;
        size_t offset = 0;
        bool waiting = false; // the next chunk has been asked for
        bool ended = false;
        double due = 0;
    };

    void answer(const XSelectionRequestEvent& req) {
        if (req.target == targets) {
            long list[] = {static_cast<long>(targets), static_cast<long>(type)};
            XChangeProperty(display, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list), 2);
        } else if (req.target == type) {
            XSelectInput(display, req.requestor, PropertyChangeMask);
            long size = mode == Streams ? static_cast<long>(data.size()) : 1 << 20;
            XChangeProperty(display, req.requestor, req.property, incr, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&size), 1);
            transfers.push_back({req.requestor, req.property});
        } else {
            replySelection(display, req, None);
            return;
        }
        replySelection(display, req, req.property);
    }

    void sendChunk(Transfer& t) {
        Bytes chunk;
        if (mode == Trickles)
            chunk.assign(1, 'x');
        else if (mode == Floods)
            chunk.assign(64 << 10, 'x');
        else if (mode == Streams)
            chunk.assign(data.begin() + t.offset,
                         data.begin() + t.offset + std::min<size_t>(64 << 10, data.size() - t.offset));
        if (mode == StallsInIncr)
            return;
        t.offset += chunk.size();
        sent += chunk.size();
        t.waiting = false;
        t.ended = chunk.empty();
        XChangeProperty(display, t.requestor, t.property, type, 8, PropModeReplace, chunk.data(),
                        static_cast<int>(chunk.size()));
        XFlush(display);
    }

    Mode mode;
    Bytes data;
    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = None, targets = None, incr = None, type = None;
    std::vector<Transfer> transfers;
};

// A clipboard manager as desktops run one: it owns CLIPBOARD_MANAGER; asked
// to SAVE_TARGETS, it reads the clipboard's pictures (PNG and BMP, whole
// transfers only) from their owner, takes CLIPBOARD itself and answers, then
// serves the saved pictures to whoever asks; a `silent` one never answers.
// Runs in a child process.
class Manager {
  public:
    explicit Manager(const char* displayName, bool silentManager = false) : silent(silentManager) {
        display = XOpenDisplay(displayName);
        if (!display)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
        clipboard = XInternAtom(display, "CLIPBOARD", False);
        targets = XInternAtom(display, "TARGETS", False);
        saveTargets = XInternAtom(display, "SAVE_TARGETS", False);
        property = XInternAtom(display, "TEST_MANAGER_DATA", False);
        XSetSelectionOwner(display, manager, window, CurrentTime);
        XSync(display, False);
    }
    ~Manager() {
        if (display)
            XCloseDisplay(display);
    }
    bool ready() const { return display && XGetSelectionOwner(display, manager) == window; }

    void run(const volatile sig_atomic_t& stop) {
        while (!stop) {
            while (XPending(display)) {
                XEvent e;
                XNextEvent(display, &e);
                if (e.type == SelectionRequest && !silent)
                    answer(e.xselectionrequest);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

  private:
    // Fetches CLIPBOARD as `target` from its owner (whole transfers only).
    bool fetch(Atom target, Bytes& out, Atom& outType) {
        XDeleteProperty(display, window, property);
        XConvertSelection(display, clipboard, target, property, window, CurrentTime);
        XFlush(display);
        const double end = seconds() + 2;
        while (seconds() < end) {
            XEvent e;
            if (!XCheckTypedWindowEvent(display, window, SelectionNotify, &e)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (e.xselection.property == None)
                return false;
            Atom t;
            int format;
            unsigned long n, after;
            unsigned char* d = nullptr;
            if (XGetWindowProperty(display, window, property, 0, 64 << 20, True, AnyPropertyType, &t, &format,
                                   &n, &after, &d) != Success)
                return false;
            const size_t unit = format == 32 ? sizeof(long) : format / 8;
            out.assign(d, d + n * unit);
            outType = t;
            XFree(d);
            return after == 0 && t != XInternAtom(display, "INCR", False);
        }
        return false;
    }

    void save(const XSelectionRequestEvent& req) {
        Bytes list;
        Atom listType;
        saved.clear();
        if (fetch(targets, list, listType)) {
            const long* atoms = reinterpret_cast<const long*>(list.data());
            for (size_t k = 0; k < list.size() / sizeof(long); ++k) {
                const Atom a = static_cast<Atom>(atoms[k]);
                char* name = XGetAtomName(display, a);
                const bool picture = name && std::strncmp(name, "image/", 6) == 0;
                XFree(name);
                Bytes bytes;
                Atom t;
                if (picture && fetch(a, bytes, t))
                    saved.push_back({a, bytes});
            }
        }
        if (saved.empty()) {
            replySelection(display, req, None);
            return;
        }
        XSetSelectionOwner(display, clipboard, window, CurrentTime);
        replySelection(display, req, req.property);
    }

    void answer(const XSelectionRequestEvent& req) {
        if (req.selection == manager) {
            if (req.target == saveTargets)
                save(req);
            else
                replySelection(display, req, None);
            return;
        }
        if (req.target == targets) {
            std::vector<long> list{static_cast<long>(targets)};
            for (const auto& s : saved)
                list.push_back(static_cast<long>(s.first));
            XChangeProperty(display, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
            replySelection(display, req, req.property);
            return;
        }
        for (const auto& s : saved)
            if (s.first == req.target) {
                XChangeProperty(display, req.requestor, req.property, req.target, 8, PropModeReplace,
                                s.second.data(), static_cast<int>(s.second.size()));
                replySelection(display, req, req.property);
                return;
            }
        replySelection(display, req, None);
    }

    bool silent;
    Display* display = nullptr;
    Window window = 0;
    Atom manager = None, clipboard = None, targets = None, saveTargets = None, property = None;
    std::vector<std::pair<Atom, Bytes>> saved;
};

// A file manager's side of drag and drop (XDND version 5): drags `text`,
// offered as `type`, from a window of our own over the window `target` at
// (x, y) of the root window, drops it if the target accepts, and hands the
// data over when asked. Returns whether the target accepted the drop, took
// the data and said it had finished.
inline bool dragAndDrop(const char* displayName, Window target, int x, int y, const std::string& type,
                        const std::string& text) {
    Display* d = XOpenDisplay(displayName);
    if (!d)
        return false;
    const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    auto atom = [&](const char* name) { return XInternAtom(d, name, False); };
    const Atom selection = atom("XdndSelection"), typeAtom = atom(type.c_str());
    XSetSelectionOwner(d, selection, source, CurrentTime);
    auto send = [&](const char* message, long l1, long l2, long l3, long l4) {
        XClientMessageEvent m{};
        m.type = ClientMessage;
        m.window = target;
        m.message_type = atom(message);
        m.format = 32;
        m.data.l[0] = static_cast<long>(source);
        m.data.l[1] = l1;
        m.data.l[2] = l2;
        m.data.l[3] = l3;
        m.data.l[4] = l4;
        XSendEvent(d, target, False, NoEventMask, reinterpret_cast<XEvent*>(&m));
        XFlush(d);
    };
    // Waits for a client message `message` to our window, serving the
    // target's request for the data meanwhile.
    bool served = false;
    auto waitFor = [&](const char* message, XEvent& e) {
        const double end = seconds() + 5;
        while (seconds() < end) {
            if (XCheckTypedEvent(d, SelectionRequest, &e)) {
                const XSelectionRequestEvent& req = e.xselectionrequest;
                Atom property = None;
                if (req.selection == selection && req.target == typeAtom) {
                    XChangeProperty(d, req.requestor, req.property, typeAtom, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(text.data()),
                                    static_cast<int>(text.size()));
                    property = req.property;
                    served = true;
                }
                replySelection(d, req, property);
                continue;
            }
            if (XCheckTypedWindowEvent(d, source, ClientMessage, &e) &&
                e.xclient.message_type == atom(message))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    bool finished = false;
    send("XdndEnter", 5L << 24, static_cast<long>(typeAtom), 0, 0);
    send("XdndPosition", 0, (static_cast<long>(x) << 16) | y, CurrentTime,
         static_cast<long>(atom("XdndActionCopy")));
    XEvent e;
    if (waitFor("XdndStatus", e) && (e.xclient.data.l[1] & 1)) {
        send("XdndDrop", 0, CurrentTime, 0, 0);
        finished = waitFor("XdndFinished", e);
    } else {
        send("XdndLeave", 0, 0, 0, 0);
    }
    XDestroyWindow(d, source);
    XCloseDisplay(d);
    return served && finished;
}

// Runs `body` (given a flag that turns true on SIGTERM) in a child process;
// the child ends when the returned object goes.
class Child {
  public:
    template <typename Body> explicit Child(Body body) {
        pid = fork();
        if (pid == 0) {
            signal(SIGTERM, [](int) { stopFlag() = 1; });
            body(stopFlag());
            _exit(0);
        }
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    bool started() const { return pid > 0; }

  private:
    static volatile sig_atomic_t& stopFlag() {
        static volatile sig_atomic_t stop = 0;
        return stop;
    }
    pid_t pid = -1;
};

} // namespace clipx

#endif
