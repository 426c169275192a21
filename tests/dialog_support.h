// Helpers of the file dialog tests: a temporary folder with pictures made by
// code, events sent through the toolkit's own dispatch (Fl::handle), steps
// run from inside a dialog's nested loop, and watching alerts.
#ifndef VELMORA_TESTS_DIALOG_SUPPORT_H
#define VELMORA_TESTS_DIALOG_SUPPORT_H

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "callback.h"
#include "fichier.h"
#include "imagedata.h"
#include "maininterface.h"

namespace dlg {

// A folder under /tmp, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/velmora-dlg-XXXXXX";
        const char* made = mkdtemp(tmpl);
        path_ = made ? std::string(made) + "/" : std::string();
    }
    ~TempDir() {
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    // The folder, with its trailing '/'.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }
    void mkdir(const std::string& name) const { ::mkdir(file(name).c_str(), 0755); }
    void text(const std::string& name, const std::string& content) const {
        std::ofstream(file(name), std::ios::binary) << content;
    }

private:
    std::string path_;
};

// A picture whose pixel (x, y) is (x mod 256, y mod 256, (x + y) mod 256),
// so that a sampled copy tells where each of its pixels came from.
inline std::vector<unsigned char> coordinatePicture(int w, int h) {
    std::vector<unsigned char> px(rgbaBytes(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[rgbaBytes(w, y) + 4u * x];
            p[0] = static_cast<unsigned char>(x);
            p[1] = static_cast<unsigned char>(y);
            p[2] = static_cast<unsigned char>(x + y);
            p[3] = 255;
        }
    return px;
}

// Writes the coordinate picture in the format of `type` ("PNG", "JPEG",
// "TIFF", "BMP").
inline bool writePicture(const std::string& path, int w, int h, const std::string& type) {
    std::vector<unsigned char> px = coordinatePicture(w, h);
    ImageData img{w, h, px.data()};
    if (type == "PNG")
        return savingPNG(path.c_str(), &img) == 1;
    if (type == "JPEG")
        return savingJPEG(path.c_str(), &img, 95) == 1;
    if (type == "TIFF")
        return savingTIFF(path.c_str(), &img) == 1;
    if (type == "BMP")
        return savingBMP(path.c_str(), &img) == 1;
    return false;
}

// The smallest GIF: recognised by type, but no loader reads it.
inline void writeGif(const std::string& path) {
    static const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0,
                                        255, 255, 255, 0x21, 0xf9, 4, 1, 0, 0, 0, 0, 0x2c, 0, 0, 0, 0,
                                        1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(gif), sizeof gif);
}

// Pointer events through the toolkit's dispatch, in window coordinates.
inline void moveTo(Fl_Window* w, int x, int y) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = w->x() + x;
    Fl::e_y_root = w->y() + y;
    Fl::e_state = 0;
    Fl::handle(FL_MOVE, w);
}

inline void click(Fl_Window* w, int x, int y) {
    moveTo(w, x, y);
    Fl::e_keysym = FL_Button + 1;
    Fl::e_state = FL_BUTTON1;
    Fl::e_clicks = 0;
    Fl::e_is_click = 1;
    Fl::handle(FL_PUSH, w);
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, w);
}

// Clicks the middle of a widget.
inline void click(Fl_Widget* widget) {
    Fl_Window* w = widget->window();
    click(w, widget->x() + widget->w() / 2, widget->y() + widget->h() / 2);
}

// Keys to the widget that has the focus.
inline void key(Fl_Window* w, int keysym, const char* text = "") {
    static char buf[8];
    std::snprintf(buf, sizeof buf, "%s", text);
    Fl::e_keysym = keysym;
    Fl::e_text = buf;
    Fl::e_length = static_cast<int>(std::strlen(buf));
    Fl::e_state = 0;
    Fl::handle(FL_KEYBOARD, w);
}

// Clicks into an input and types `text` at its end.
inline void type(Fl_Widget* input, const std::string& text) {
    click(input);
    Fl_Window* w = input->window();
    key(w, FL_End);
    for (char c : text) {
        const char s[2] = {c, '\0'};
        key(w, static_cast<unsigned char>(c), s);
    }
}

// Clicks the button labelled `label` in the shown question box.
inline bool answer(const char* label) {
    Fl_Window* box = Fl::modal();
    if (!box)
        return false;
    for (int i = 0; i < box->children(); ++i) {
        Fl_Widget* w = box->child(i);
        if (w->label() && std::string(w->label()) == label) {
            dlg::click(w);
            return true;
        }
    }
    return false;
}

// The question box's text.
inline std::string question() {
    Fl_Window* box = Fl::modal();
    for (int i = 0; box && i < box->children(); ++i) {
        Fl_Widget* w = box->child(i);
        if (w->label() && std::string(w->label()).find('?') != std::string::npos)
            return w->label();
    }
    return "";
}

// Waits (from the toolkit's timers, so inside any nested loop) for a
// question box, records its text and clicks `label` in it.
class AnswerWhenAsked {
  public:
    explicit AnswerWhenAsked(const char* label) : label_(label) { Fl::add_timeout(0.05, tick, this); }
    ~AnswerWhenAsked() { Fl::remove_timeout(tick, this); }
    bool answered() const { return answered_; }
    const std::string& asked() const { return asked_; }

  private:
    static void tick(void* data) {
        AnswerWhenAsked* self = static_cast<AnswerWhenAsked*>(data);
        const std::string text = question();
        if (!text.empty() && answer(self->label_)) {
            self->asked_ = text;
            self->answered_ = true;
            return;
        }
        Fl::repeat_timeout(0.05, tick, data);
    }
    const char* label_;
    std::string asked_;
    bool answered_ = false;
};

// Answers the next question before work is lost (confirmDiscard), through
// the program's question observer: records the text, then, once the box is
// up, lets `act` answer it as the user would (a click on a button, a key).
class AnswerQuestion {
  public:
    explicit AnswerQuestion(std::function<void(Fl_Window* box)> act) {
        self() = this;
        act_ = std::move(act);
        setQuestionObserver(observe);
    }
    ~AnswerQuestion() {
        setQuestionObserver(nullptr);
        Fl::remove_timeout(reply, this);
        self() = nullptr;
    }
    // Every question asked while the object lived, in order.
    const std::vector<std::string>& asked() const { return asked_; }

  private:
    static AnswerQuestion*& self() {
        static AnswerQuestion* current = nullptr;
        return current;
    }
    static void observe(const char* question) {
        self()->asked_.push_back(question);
        Fl::add_timeout(0.02, reply, self());
    }
    static void reply(void* data) {
        Fl_Window* box = Fl::modal();
        if (box && box->shown() && !question().empty())
            static_cast<AnswerQuestion*>(data)->act_(box);
        else
            Fl::repeat_timeout(0.02, reply, data);
    }
    std::function<void(Fl_Window*)> act_;
    std::vector<std::string> asked_;
};

// What the window manager's close button does.
inline void closeWindow(Fl_Window* w) { Fl::handle(FL_CLOSE, w); }

// Runs `steps` one after the other, 50 ms apart, from the toolkit's timers,
// so that they happen inside whatever nested loop a command runs. A step
// that finds nothing to act on ends the script.
class Script {
public:
    explicit Script(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {
        Fl::add_timeout(0.05, tick, this);
    }
    ~Script() { Fl::remove_timeout(tick, this); }
    bool finished() const { return next_ >= steps_.size(); }

private:
    static void tick(void* data) {
        Script* s = static_cast<Script*>(data);
        if (s->next_ < s->steps_.size()) {
            s->steps_[s->next_++]();
            Fl::repeat_timeout(0.05, tick, data);
        }
    }
    std::vector<std::function<void()>> steps_;
    size_t next_ = 0;
};

// The shown modal window, cast to its dialog object through its user data.
template <class Dialog> Dialog* modalDialog() {
    Fl_Window* w = Fl::modal();
    return w ? static_cast<Dialog*>(w->user_data()) : nullptr;
}

// Records every alert and closes its box as the user would.
struct AlertWatch {
    static std::vector<std::string>& seen() {
        static std::vector<std::string> s;
        return s;
    }
    AlertWatch() {
        seen().clear();
        setAlertObserver(observe);
    }
    ~AlertWatch() { setAlertObserver(nullptr); }

private:
    static void observe(const char* message) {
        seen().push_back(message);
        Fl::add_timeout(0.1, [](void*) {
            if (Fl_Window* box = Fl::modal())
                closeWindow(box);
        });
    }
};

} // namespace dlg

#endif
