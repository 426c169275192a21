// The question before work is lost and the keys of the main window, on a
// real main window: each way of losing work (closing, "Quit", "Load image",
// a dropped file) with each answer, "Save" on a picture without a file and a
// save that fails; Escape, Ctrl+Q and the title's mark of unsaved changes.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "callback.h"
#include "dialog_support.h"
#include "fileselecteur.h"
#include "folder.h"
#include "gui_support.h"
#include "maininterface.h"
#include "traitement.h"

namespace {

std::vector<char> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Acts on the modal window labelled `label` whenever one shows (the dialog
// a command opens once the question let it go on), and counts them; `act`
// must close it. By default the window is closed as its close button would.
class WhenShown {
  public:
    explicit WhenShown(const char* label, std::function<void(Fl_Window*)> act = dlg::closeWindow)
        : label_(label), act_(std::move(act)) {
        Fl::add_timeout(0.02, tick, this);
    }
    ~WhenShown() { Fl::remove_timeout(tick, this); }
    int seen() const { return seen_; }

  private:
    static void tick(void* data) {
        WhenShown* self = static_cast<WhenShown*>(data);
        Fl_Window* w = Fl::modal();
        if (w && w->shown() && w->label() && std::string(w->label()) == self->label_) {
            ++self->seen_;
            self->act_(w);
        }
        Fl::repeat_timeout(0.02, tick, data);
    }
    std::string label_;
    std::function<void(Fl_Window*)> act_;
    int seen_ = 0;
};

// The pumped event loop until `done` or two seconds.
void pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i)
        Fl::wait(0.01);
}

class UnsavedWork : public ::testing::Test {
  protected:
    void SetUp() override {
        requireDisplay();
        setenv("HOME", other.path().c_str(), 1);
        ASSERT_TRUE(dlg::writePicture(other.file("q.png"), 30, 20, "PNG"));
        fresh();
    }
    void TearDown() override { ui.reset(); }

    // A new main window showing p.png, freshly written in a folder of its own.
    void fresh() {
        ui.reset();
        forgetDialogFolder();
        home.reset(new dlg::TempDir);
        ASSERT_TRUE(dlg::writePicture(file("p.png"), 42, 32, "PNG"));
        original = bytesOf(file("p.png"));
        ui.reset(new MainInterface(0, nullptr));
        ui->mainWindow->show();
        ASSERT_TRUE(openImagePath(ui.get(), file("p.png").c_str()));
    }
    std::string file(const char* name) const { return home->file(name); }

    // An adjustment of the whole picture, as the Brightness panel makes it.
    void adjust() {
        ui->scrollImage->toutSelectionner();
        ui->brillanceSlider1->value(0.5);
        luminanceChange(ui.get());
        ASSERT_TRUE(ui->getModified());
    }

    std::unique_ptr<dlg::TempDir> home;
    dlg::TempDir other;
    std::vector<char> original;
    std::unique_ptr<MainInterface> ui;
};

using Act = std::function<void(Fl_Window*)>;
Act click(const char* label) {
    return [label](Fl_Window*) { EXPECT_TRUE(dlg::answer(label)) << label; };
}
Act press(int key) {
    return [key](Fl_Window* box) { dlg::key(box, key); };
}

} // namespace

// Every way of losing work asks the same question; "Save" (a click or
// Enter) saves and goes on, "Don't save" goes on, "Cancel" (a click, Escape)
// changes nothing; a save that fails stops the command with the work kept.
TEST_F(UnsavedWork, EachCommandWithEachAnswer) {
    struct Trigger {
        const char* name;
        const char* question;
        std::function<void(MainInterface*, const std::string& dropped)> run;
        std::function<bool(MainInterface*, int dialogs)> wentOn;
    } triggers[] = {
        {"close button", "Save changes to p.png before closing?",
         [](MainInterface* m, const std::string&) { dlg::closeWindow(m->mainWindow); },
         [](MainInterface* m, int) { return !m->mainWindow->shown(); }},
        {"Quit", "Save changes to p.png before closing?",
         [](MainInterface* m, const std::string&) { quitterCb(nullptr, m); },
         [](MainInterface* m, int) { return !m->mainWindow->shown(); }},
        {"Load image", "Save changes to p.png before loading another picture?",
         [](MainInterface* m, const std::string&) { loadCb(nullptr, m); },
         [](MainInterface*, int dialogs) { return dialogs == 1; }},
        {"drop", "Save changes to p.png before opening the dropped picture?",
         [](MainInterface* m, const std::string& dropped) {
             const std::string uri = "file://" + dropped + "\r\n";
             dropFilesCb(uri.c_str(), static_cast<int>(uri.size()), m);
             pumpUntil([m] { return std::string(m->getFilename()) == "q.png" || !Fl::modal(); });
             pumpUntil([m] { return std::string(m->getFilename()) == "q.png"; });
         },
         [](MainInterface* m, int) { return std::string(m->getFilename()) == "q.png"; }},
    };
    enum Outcome { Kept, Discarded, Saved, SaveFailed };
    struct Reply {
        const char* name;
        Act act;
        Outcome outcome;
    } replies[] = {
        {"Cancel", click("Cancel"), Kept},
        {"Escape", press(FL_Escape), Kept},
        {"Don't save", click("Don't save"), Discarded},
        {"Save", click("Save"), Saved},
        {"Enter", press(FL_Enter), Saved},
        {"Save failing", click("Save"), SaveFailed},
    };
    for (const Trigger& t : triggers)
        for (const Reply& r : replies) {
            SCOPED_TRACE(std::string(t.name) + " / " + r.name);
            fresh();
            adjust();
            if (r.outcome == SaveFailed) { // the picture's folder has gone
                ASSERT_EQ(std::system(("rm -rf '" + home->path() + "'").c_str()), 0);
            }
            dlg::AlertWatch alerts;
            WhenShown readImage("Read image");
            {
                dlg::AnswerQuestion answer(r.act);
                t.run(ui.get(), other.file("q.png"));
                pump();
                ASSERT_EQ(answer.asked(), std::vector<std::string>{t.question});
            }
            const bool goesOn = r.outcome == Discarded || r.outcome == Saved;
            EXPECT_EQ(t.wentOn(ui.get(), readImage.seen()), goesOn);
            if (r.outcome == Saved) {
                EXPECT_NE(bytesOf(file("p.png")), original) << "nothing was written";
                EXPECT_TRUE(alerts.seen().empty());
            } else if (r.outcome == SaveFailed) {
                ASSERT_EQ(alerts.seen().size(), 1u);
                EXPECT_EQ(alerts.seen()[0].rfind(" Error writing to disk", 0), 0u) << alerts.seen()[0];
                EXPECT_TRUE(ui->getModified());
                EXPECT_STREQ(ui->getFilename(), "p.png");
            } else {
                EXPECT_EQ(bytesOf(file("p.png")), original);
            }
            if (r.outcome == Kept) {
                EXPECT_TRUE(ui->getModified());
                EXPECT_STREQ(ui->getFilename(), "p.png");
                EXPECT_TRUE(ui->mainWindow->shown());
            }
        }
}

// "Save" on a picture without a file asks for a name as "Save as"; the
// command goes on only once the picture is in the named file.
TEST_F(UnsavedWork, SaveAsksForANameWhenThePictureHasNone) {
    std::vector<unsigned char> px = dlg::coordinatePicture(12, 8);
    ImageData picture{12, 8, px.data()};
    ui->setData(&picture);
    ASSERT_TRUE(ui->getModified());
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "dialog cancelled");
        dlg::AnswerQuestion answer(click("Save"));
        WhenShown saveImage("Save image", [&](Fl_Window* w) {
            OutputFilenameSelecteur* d = static_cast<OutputFilenameSelecteur*>(w->user_data());
            if (!named) {
                dlg::click(d->boutonCancel);
                return;
            }
            d->filenameInput->value("");
            dlg::type(d->filenameInput, "kept.png");
            dlg::click(d->boutonOK);
        });
        quitterCb(nullptr, ui.get());
        EXPECT_EQ(answer.asked(), std::vector<std::string>{"Save changes to Untitled before closing?"});
        EXPECT_EQ(saveImage.seen(), 1);
        EXPECT_EQ(ui->mainWindow->shown(), !named);
        EXPECT_EQ(ui->getModified(), !named);
    }
    ImageData back{0, 0, nullptr};
    const int read = loadingPNG(other.file("kept.png").c_str(), &back); // 0: read
    std::unique_ptr<unsigned char[]> owned(back.pixels);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(back.width, 12);
}

namespace {

// A key pressed on the main window with `state` held (FL_CTRL, ...).
void keyOn(Fl_Window* w, int keysym, int state = 0, const char* text = "") {
    static char buf[8];
    std::snprintf(buf, sizeof buf, "%s", text);
    Fl::e_keysym = keysym;
    Fl::e_text = buf;
    Fl::e_length = static_cast<int>(std::strlen(buf));
    Fl::e_state = state;
    Fl::handle(FL_KEYBOARD, w);
    Fl::e_state = 0;
}

size_t selectedPixels(MainInterface* m) {
    const Document& doc = m->document();
    const ImageData* work = doc.workingImage();
    size_t n = 0;
    for (int i = 0; i < work->width * work->height; ++i)
        n += doc.mask()[i].alpha != 0;
    return n;
}

} // namespace

// Escape never closes the editor: it drops the selection, with or without
// unsaved work and wherever the focus is, and asks nothing.
TEST_F(UnsavedWork, EscapeDropsTheSelectionAndNeverCloses) {
    struct Case {
        const char* name;
        bool changes;
        bool inTextField;
    } cases[] = {
        {"no changes", false, false},
        {"unsaved changes", true, false},
        {"in the Tolerance field", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (c.changes)
            adjust();
        ui->scrollImage->toutSelectionner();
        ASSERT_TRUE(ui->document().hasSelection());
        if (c.inTextField)
            ui->toleranceSpinner->take_focus();
        dlg::AnswerQuestion answer(click("Cancel"));
        keyOn(ui->mainWindow, FL_Escape);
        pump();
        EXPECT_TRUE(ui->mainWindow->shown());
        EXPECT_TRUE(answer.asked().empty());
        EXPECT_FALSE(ui->document().hasSelection());
        EXPECT_EQ(ui->getModified(), c.changes);
    }
    // Without a picture there is nothing to drop, and still no closing.
    ui.reset(new MainInterface(0, nullptr));
    ui->mainWindow->show();
    pump();
    keyOn(ui->mainWindow, FL_Escape);
    pump();
    EXPECT_TRUE(ui->mainWindow->shown());
}

// Escape during a brush stroke ends the stroke where the pointer is: what
// it painted stays, the rest of the drag paints nothing.
TEST_F(UnsavedWork, EscapeEndsADragInProgress) {
    rectangleCb(nullptr, ui.get()); // the square brush
    ImageWidget* canvas = ui->scrollImage->canvas;
    const int y = canvas->y() + canvas->h() / 2;
    const int x0 = canvas->x() + 60, x1 = canvas->x() + 200, x2 = canvas->x() + 400;
    dlg::moveTo(ui->mainWindow, x0, y);
    Fl::e_state = FL_BUTTON1;
    Fl::e_keysym = FL_Button + 1;
    Fl::handle(FL_PUSH, ui->mainWindow);
    ASSERT_EQ(Fl::pushed(), canvas);
    auto dragTo = [&](int x) {
        Fl::e_x = x;
        Fl::e_x_root = ui->mainWindow->x() + x;
        Fl::e_state = FL_BUTTON1;
        Fl::handle(FL_DRAG, ui->mainWindow);
    };
    dragTo(x1);
    keyOn(ui->mainWindow, FL_Escape);
    EXPECT_NE(Fl::pushed(), canvas);
    const size_t painted = selectedPixels(ui.get());
    EXPECT_GT(painted, 0u);
    dragTo(x2);
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, ui->mainWindow);
    EXPECT_EQ(selectedPixels(ui.get()), painted);
    EXPECT_EQ(Fl::pushed(), nullptr);
    EXPECT_TRUE(ui->mainWindow->shown());
    // A second Escape, with no drag, drops the selection.
    keyOn(ui->mainWindow, FL_Escape);
    EXPECT_EQ(selectedPixels(ui.get()), 0u);
}

// Ctrl+Q quits as "Quit" does, asking first when there is unsaved work.
TEST_F(UnsavedWork, CtrlQQuits) {
    adjust();
    {
        dlg::AnswerQuestion answer(press(FL_Escape));
        keyOn(ui->mainWindow, 'q', FL_CTRL, "\x11");
        EXPECT_EQ(answer.asked(), std::vector<std::string>{"Save changes to p.png before closing?"});
        EXPECT_TRUE(ui->mainWindow->shown());
    }
    ASSERT_EQ(sauverImage(ui.get()), 1);
    keyOn(ui->mainWindow, 'q', FL_CTRL, "\x11");
    EXPECT_FALSE(ui->mainWindow->shown());
}

// The title marks unsaved changes with "*" before the name, whatever made
// them, and drops the mark once they are saved.
TEST_F(UnsavedWork, TitleMarksUnsavedChanges) {
    pump();
    EXPECT_STREQ(ui->mainWindow->label(), "Velmora: p.png");
    adjust();
    pump();
    EXPECT_STREQ(ui->mainWindow->label(), "Velmora: *p.png");
    sauverCb(nullptr, ui.get());
    EXPECT_STREQ(ui->mainWindow->label(), "Velmora: p.png");
    std::vector<unsigned char> px = dlg::coordinatePicture(12, 8);
    ImageData picture{12, 8, px.data()};
    ui->setData(&picture);
    EXPECT_STREQ(ui->mainWindow->label(), "Velmora: *Untitled");
}
