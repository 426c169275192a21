// The file dialogs driven from the keyboard and the wheel, through the
// toolkit's event dispatch: a path typed into the location field of each
// dialog, Tab completion, Enter for "OK", and the file list scrolled with
// the wheel, the arrows, Page Up/Down, Home/End and typed letters.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <string>

#include "dialog_support.h"
#include "fileselecteur.h"
#include "folder.h"
#include "gui_support.h"

namespace {

// Keys typed into the widget that has the focus, one event each.
void typeKeys(Fl_Window* w, const std::string& text) {
    for (char c : text) {
        const char s[2] = {c, '\0'};
        dlg::key(w, static_cast<unsigned char>(c), s);
    }
}

// Clears a field and types `text` into it, as the user would.
void retype(Fl_Input* field, const std::string& text) {
    field->value("");
    dlg::click(field);
    typeKeys(field->window(), text);
}

// The wheel turned `notches` over a widget.
void wheel(Fl_Widget* over, int notches) {
    dlg::moveTo(over->window(), over->x() + 100, over->y() + 100);
    Fl::e_dx = 0;
    Fl::e_dy = notches;
    Fl::handle(FL_MOUSEWHEEL, over->window());
}

// A home folder with a picture, a folder holding another picture, and
// enough files for many columns of the list.
class DialogKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        requireDisplay();
        setenv("HOME", home.path().c_str(), 1);
        forgetDialogFolder();
        ASSERT_TRUE(dlg::writePicture(home.file("a_pic.png"), 40, 30, "PNG"));
        home.mkdir("album");
        ASSERT_TRUE(dlg::writePicture(home.file("album/inside.png"), 20, 10, "PNG"));
        for (int i = 0; i < 60; ++i)
            home.text("note" + std::to_string(100 + i) + ".txt", "words");
        home.text("zebra.txt", "words");
    }
    dlg::TempDir home, other;
};

} // namespace

// "Read image": a folder typed opens it, a file typed is taken at once when
// it decodes, a missing path changes nothing; Tab completes.
TEST_F(DialogKeys, ReadImageTakesATypedPath) {
    ASSERT_TRUE(dlg::writePicture(other.file("elsewhere.png"), 12, 8, "PNG"));
    struct Case {
        const char* name;
        std::string typed;
        int response;       // after Enter
        std::string folder; // listed after Enter
        std::string chosen; // getFilenameComplet when taken
    } cases[] = {
        {"a folder, relative", "album", -1, home.path() + "album/", ""},
        {"a folder, from home", "~/album/", -1, home.path() + "album/", ""},
        {"a file elsewhere, absolute", other.file("elsewhere.png"), 1, other.path(), other.file("elsewhere.png")},
        {"a file, relative", "album/inside.png", 1, home.path() + "album/", home.path() + "album/inside.png"},
        {"missing", "album/nothing.png", -1, home.path(), ""},
        {"not a picture", "zebra.txt", -1, home.path(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetDialogFolder(); // each starts at home
        InputFilenameSelecteur d;
        d.startIn(nullptr);
        d.dialogWindow->show();
        pump();
        retype(d.filenameOutput, c.typed);
        dlg::key(d.dialogWindow, FL_Enter, "\r");
        EXPECT_EQ(d.getResponse(), c.response);
        EXPECT_EQ(d.dialogWindow->shown(), c.response != 1);
        EXPECT_EQ(std::string(d.getDirectory()), c.folder);
        if (c.response == 1) {
            EXPECT_EQ(std::string(d.getFilenameComplet()), c.chosen);
            ImageData taken{0, 0, nullptr};
            EXPECT_TRUE(d.takePicture(&taken)); // decoded once, by the preview
            delete[] taken.pixels;
        }
    }

    // Tab completes a name, then Enter takes the file.
    forgetDialogFolder();
    InputFilenameSelecteur d;
    d.startIn(nullptr);
    d.dialogWindow->show();
    retype(d.filenameOutput, "alb");
    dlg::key(d.dialogWindow, FL_Tab);
    EXPECT_STREQ(d.filenameOutput->value(), "album/");
    typeKeys(d.dialogWindow, "ins");
    dlg::key(d.dialogWindow, FL_Tab);
    EXPECT_STREQ(d.filenameOutput->value(), "album/inside.png");
    dlg::key(d.dialogWindow, FL_Enter, "\r");
    EXPECT_EQ(d.getResponse(), 1);
}

// "Save image": Enter in the name field is "OK"; a folder typed there opens
// it; a whole path pasted saves in its folder.
TEST_F(DialogKeys, SaveImageTakesATypedPathAndEnterIsOk) {
    struct Case {
        const char* name;
        std::string typed;
        int response;
        std::string path; // when saved
    } cases[] = {
        {"a name", "copy", 1, home.path() + "copy.bmp"},
        {"a folder", "album", 0, ""},
        {"a path elsewhere", other.file("there.png"), 1, other.file("there.png")},
        {"a path from home", "~/album/deep.png", 1, home.path() + "album/deep.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetDialogFolder(); // each starts at home
        OutputFilenameSelecteur d;
        d.startIn(nullptr);
        d.dialogWindow->show();
        pump();
        retype(d.filenameInput, c.typed);
        dlg::key(d.dialogWindow, FL_Enter, "\r");
        EXPECT_EQ(d.getResponse(), c.response);
        if (c.response == 1) {
            EXPECT_FALSE(d.dialogWindow->shown());
            EXPECT_EQ(std::string(d.getFilenameComplet()), c.path);
        } else {
            EXPECT_TRUE(d.dialogWindow->shown());
            EXPECT_EQ(std::string(d.getDirectory()), home.path() + "album/");
            EXPECT_STREQ(d.filenameInput->value(), "");
            EXPECT_FALSE(d.boutonOK->active());
        }
    }
    // A path whose folder is missing stays a name in the listed folder, and
    // Enter with nothing typed does nothing.
    forgetDialogFolder();
    OutputFilenameSelecteur d;
    d.startIn(nullptr);
    d.dialogWindow->show();
    dlg::click(d.filenameInput);
    dlg::key(d.dialogWindow, FL_Enter, "\r");
    EXPECT_TRUE(d.dialogWindow->shown());
    retype(d.filenameInput, "gone/x.png");
    dlg::click(d.boutonOK);
    EXPECT_EQ(std::string(d.getFilenameComplet()), home.path() + "gone/x.png");
}

// The list runs in columns: the wheel moves it a column a notch, the keys
// move the highlight and keep it in view, letters jump to a name, Enter
// opens a folder, chooses a file and, on the file chosen, means "OK".
TEST_F(DialogKeys, TheFileListScrollsWithTheWheelAndTheKeys) {
    forgetDialogFolder();
    InputFilenameSelecteur d;
    d.startIn(nullptr);
    d.dialogWindow->show();
    pump();
    FileBrowseur* b = d.fileBrowseur;
    const int rows = b->getRowsPerColumn();
    ASSERT_GT(rows, 0);
    ASSERT_EQ(b->getItemCount(), 63); // a_pic.png, album/, 60 notes, zebra.txt
    const int most = b->getScrollTotal() - 10;

    wheel(b, 2);
    EXPECT_EQ(b->getScrollOffset(), 2 * b->getColumnWidth());
    wheel(b, -5);
    EXPECT_EQ(b->getScrollOffset(), 0);
    wheel(b, 100);
    EXPECT_EQ(b->getScrollOffset(), most);
    wheel(b, -100);

    dlg::click(d.dialogWindow, b->x() + 60, b->y() + 20); // a_pic.png: the list has the focus
    ASSERT_EQ(Fl::focus(), b);
    struct Step {
        int key;
        const char* text;
        int highlighted;
    } steps[] = {
        {FL_Down, "", 1},
        {FL_Right, "", 1 + rows},
        {FL_End, "", 62},
        {FL_Up, "", 61},
        {FL_Home, "", 0},
        {FL_Page_Down, "", 2 * rows}, // the view holds two whole columns and part of a third
        {FL_Page_Up, "", 0},
        {FL_Left, "", 0},
        {'z', "z", 62},
        {FL_Home, "", 0},
        {'n', "n", 2},
        {'n', "n", 3}, // the same letter again: the next name with it
        {'o', "o", 3}, // "no": the name shown has it
        {'t', "t", 3},
        {'e', "e", 3},
        {'1', "1", 3},
        {'5', "5", 52}, // "note15": note150.txt
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        dlg::key(d.dialogWindow, s.key, s.text);
        EXPECT_EQ(b->getHighlightedIndex(), s.highlighted);
        const int column = s.highlighted / rows * b->getColumnWidth();
        EXPECT_LE(b->getScrollOffset(), column) << "the highlighted cell is left of the view";
        EXPECT_GE(b->getScrollOffset() + b->w(), column + b->getColumnWidth()) << "right of the view";
    }

    // Enter on a folder opens it; on a file chooses it; again: "OK".
    dlg::key(d.dialogWindow, FL_Home);
    dlg::key(d.dialogWindow, FL_Down);
    dlg::key(d.dialogWindow, FL_Enter, "\r");
    EXPECT_EQ(std::string(d.getDirectory()), home.path() + "album/");
    EXPECT_EQ(b->getHighlightedIndex(), 0);
    dlg::key(d.dialogWindow, FL_Enter, "\r");
    EXPECT_STREQ(d.filenameOutput->value(), "inside.png");
    EXPECT_TRUE(d.dialogWindow->shown());
    dlg::key(d.dialogWindow, FL_Enter, "\r");
    EXPECT_EQ(d.getResponse(), 1);
    EXPECT_EQ(std::string(d.getFilenameComplet()), home.path() + "album/inside.png");
}
