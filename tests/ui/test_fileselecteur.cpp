// The "Read image", "Save image" and new-folder dialogs, shown on the X
// server and driven through the toolkit's event dispatch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "dialog_support.h"
#include "fileselecteur.h"
#include "gui_support.h"

namespace {

// Window coordinates of the middle of listed cell `index` in a browser
// whose corner is (bx, by).
struct Cell {
    int x, y;
};
// Each cell is 200 pixels wide and 40 tall, laid out down the columns: the column is index /
// perColumn and the row is index % perColumn, and +60/+20 land well inside the cell. For example,
// with 8 rows per column, index 2 gives (bx + 60, by + 100). The scroll offset is not added, so
// the point is right only while the list is scrolled to its start.
Cell cellOf(FileBrowseur* b, int index) {
    const int perColumn = b->getRowsPerColumn();
    return {b->x() + 200 * (index / perColumn) + 60, b->y() + 40 * (index % perColumn) + 20};
}

// The home folder of these tests. Sorted listing:
// 0 a_text.txt, 1 b_pic.png, 2 c_sub/, 3 f.gif, 4 g_broken.png
class Dialogs : public ::testing::Test {
protected:
    // HOME is set and the remembered dialog folder is forgotten before any dialog is built, so
    // each dialog lists this folder first. The files are made before any browser exists, so every
    // listing already contains all five of them.
    void SetUp() override {
        requireDisplay();
        setenv("HOME", home.path().c_str(), 1);
        forgetDialogFolder();
        // Plain text, so selecting it leaves "OK" off and the type "ANY".
        home.text("a_text.txt", "just some words, not a picture at all, long enough to be typed.......");
        ASSERT_TRUE(dlg::writePicture(home.file("b_pic.png"), 400, 100, "PNG"));
        home.mkdir("c_sub");
        home.mkdir("c_sub/d");
        home.mkdir("c_sub/d/e");
        dlg::writeGif(home.file("f.gif"));
        // A PNG signature and header over garbage: recognised, not decodable.
        std::string broken("\x89PNG\r\n\x1a\n", 8);
        // Only the signature and a header are valid; the 80 bytes after them are filler.
        broken += std::string("\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 21) + std::string(80, '\x5a');
        home.text("g_broken.png", broken);
    }
    // This goes through the window's event dispatch, so the dialog's own callbacks run just as
    // they would for a real click.
    void clickCell(FileBrowseur* b, int index) {
        const Cell c = cellOf(b, index);
        dlg::click(b->window(), c.x, c.y);
    }
    dlg::TempDir home;
};

} // namespace

TEST_F(Dialogs, ReadImageOffersOkOnlyForAFileThatDecoded) {
    InputFilenameSelecteur d;
    d.dialogWindow->show();
    pump();
    // Nothing is chosen yet, so "OK" is off and the preview has no pixels.
    EXPECT_EQ(std::string(d.directoryOutput->value()), home.path());
    EXPECT_FALSE(d.boutonOK->active());
    EXPECT_EQ(d.preview->getScaledPixels(), nullptr); // plain white at first

    clickCell(d.fileBrowseur, 0); // a text file
    EXPECT_STREQ(d.filenameOutput->value(), "a_text.txt");
    EXPECT_FALSE(d.boutonOK->active());
    EXPECT_STREQ(d.typeImage, "ANY");
    // A file that is not a picture puts a placeholder of this size in the preview.
    EXPECT_EQ(d.preview->getScaledWidth(), 175); // the placeholder
    EXPECT_EQ(d.preview->getScaledHeight(), 225);

    clickCell(d.fileBrowseur, 1); // a PNG
    EXPECT_STREQ(d.filenameOutput->value(), "b_pic.png");
    EXPECT_TRUE(d.boutonOK->active());
    EXPECT_STREQ(d.typeImage, "PNG");
    EXPECT_EQ(d.preview->getScaledWidth(), 175); // 400 x 100 reduced by 400 / 175
    // The picture is scaled to the 175-pixel width: 100 × 175 / 400 = 43.75, and the height
    // expected is 43.
    EXPECT_EQ(d.preview->getScaledHeight(), 43);
    EXPECT_EQ(std::string(d.getFilenameComplet()), home.path() + "b_pic.png");

    // Entering a folder clears the name, the type and "OK", but the preview keeps the last
    // picture, whose height is still 43.
    clickCell(d.fileBrowseur, 2); // a folder: entered, the preview stays
    EXPECT_FALSE(d.boutonOK->active());
    EXPECT_STREQ(d.typeImage, "ANY");
    EXPECT_STREQ(d.filenameOutput->value(), "");
    EXPECT_EQ(std::string(d.directoryOutput->value()), home.path() + "c_sub/");
    EXPECT_EQ(d.preview->getScaledHeight(), 43);

    // Recognised but unreadable files stay refused.
    std::string h = home.path();
    // The listing is reset to home so that indices 3 and 4 again mean f.gif and g_broken.png. Each
    // pass first clicks the PNG to turn "OK" on, so the check that follows shows the click itself
    // turned it off.
    d.fileBrowseur->setDirectory(&h[0]);
    for (int index : {3, 4}) {
        clickCell(d.fileBrowseur, 1);
        ASSERT_TRUE(d.boutonOK->active());
        clickCell(d.fileBrowseur, index);
        EXPECT_FALSE(d.boutonOK->active()) << index;
        EXPECT_STREQ(d.typeImage, "ANY") << index;
        EXPECT_EQ(d.preview->getScaledHeight(), 225) << index;
    }
    d.dialogWindow->hide();
}

// Cases climb from three levels deep up to the root; at "/" the Up button stays at "/".
TEST_F(Dialogs, UpGoesOneFolderUpAndReachesTheRoot) {
    struct Case {
        std::string from, to;
    } cases[] = {
        {home.path() + "c_sub/d/e/", home.path() + "c_sub/d/"},
        {home.path() + "c_sub/d/", home.path() + "c_sub/"},
        {home.path() + "c_sub/", home.path()},
        {"/home/", "/"},
        {"/", "/"},
    };
    InputFilenameSelecteur d;
    d.dialogWindow->show();
    pump();
    for (const Case& c : cases) {
        std::string from = c.from;
        d.fileBrowseur->setDirectory(&from[0]);
        // "OK" is turned on and a 1×1 picture is put in the preview before each Up, so the checks
        // after it show that Up resets both.
        d.boutonOK->activate();
        unsigned char pixel[4] = {1, 2, 3, 255};
        d.preview->setData(ImageData{1, 1, pixel});
        dlg::click(d.boutonUp);
        EXPECT_EQ(std::string(d.getDirectory()), c.to) << c.from;
        EXPECT_EQ(std::string(d.directoryOutput->value()), c.to);
        EXPECT_STREQ(d.filenameOutput->value(), "");
        EXPECT_FALSE(d.boutonOK->active());
        EXPECT_EQ(d.preview->getScaledHeight(), 225); // placeholder
    }
    d.dialogWindow->hide();
}

// The responses tested: "OK" gives 1, "Cancel" gives 0, and closing the window gives -1.
TEST_F(Dialogs, RunEndsWithTheResponseOfTheWayTheWindowWasLeft) {
    enum Way { Ok, Cancel, Close };
    struct Case {
        Way way;
        int response;
    } cases[] = {{Ok, 1}, {Cancel, 0}, {Close, -1}};
    for (const Case& c : cases) {
        InputFilenameSelecteur d;
        d.dialogWindow->show();
        // Item 1 of the sorted listing is b_pic.png; its thumbnail is checked after run() has
        // returned.
        FileBrowseurItem* pic = d.fileBrowseur->trouverItem(1);
        // The script's steps run one per turn of the event loop inside d.run(). The two empty
        // steps only give the loop turns to make thumbnails before the window is left.
        dlg::Script script({
            [&] { clickCell(d.fileBrowseur, 1); },
            [] {}, // a few turns of the loop: thumbnails
            [] {},
            [&] {
                if (c.way == Ok)
                    dlg::click(d.boutonOK);
                else if (c.way == Cancel)
                    dlg::click(d.boutonCancel);
                else
                    dlg::closeWindow(d.dialogWindow);
            },
        });
        d.run();
        EXPECT_TRUE(script.finished());
        EXPECT_EQ(d.getResponse(), c.response);
        EXPECT_FALSE(d.dialogWindow->shown());
        // The browser's texts and the type survive whichever way it ended.
        EXPECT_STREQ(d.getFilename(), "b_pic.png");
        EXPECT_EQ(std::string(d.getDirectory()), home.path());
        EXPECT_STREQ(d.typeImage, "PNG");
        // The thumbnail was made by run()'s own loop; the test never calls finishThumbnails.
        EXPECT_TRUE(pic->hasThumbnail) << "the loop makes thumbnails";
    }
}

// The selection codes follow the enum's order (BMP 0, TIFF 1, PNG 2, JPEG 3), and that same order
// indexes the buttons array. An extension is added only when "Add extension" is on and the name
// does not end with it already.
TEST_F(Dialogs, SaveImageComposesNameAndPathFromTheChoices) {
    enum Format { BMP, TIFF, PNG, JPEG };
    struct Case {
        const char* typed;
        Format format;
        bool extension;
        const char* name;
        int code;
        const char* type;
    } cases[] = {
        {"photo", PNG, true, "photo.png", 2, "PNG"},
        {"photo.png", PNG, true, "photo.png", 2, "PNG"}, // has its extension already
        {"photo", JPEG, false, "photo", 3, "JPEG"},
        {"photo", TIFF, true, "photo.tif", 1, "TIFF"},
        {"photo", JPEG, true, "photo.jpg", 3, "JPEG"},
        {"photo", BMP, true, "photo.bmp", 0, "BMP"},
    };
    for (const Case& c : cases) {
        OutputFilenameSelecteur d;
        d.dialogWindow->show();
        pump();
        EXPECT_FALSE(d.boutonOK->active());
        EXPECT_EQ(d.getResponse(), 0);
        EXPECT_EQ(d.extensionBouton->value(), 1) << "\"Add extension\" is on at start";
        EXPECT_EQ(std::string(d.directoryOutput->value()), home.path());
        dlg::type(d.filenameInput, c.typed);
        EXPECT_TRUE(d.boutonOK->active());
        Fl_Check_Button* buttons[] = {d.boutonBMP, d.boutonTIFF, d.boutonPNG, d.boutonJPEG};
        if (c.format != BMP) // BMP is set at start; clicking it again would keep it
            dlg::click(buttons[c.format]);
        // "Add extension" starts on, so a single click turns it off.
        if (!c.extension)
            dlg::click(d.extensionBouton);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(buttons[k]->value(), k == c.format ? 1 : 0);
        dlg::click(d.boutonOK);
        EXPECT_FALSE(d.dialogWindow->shown());
        EXPECT_EQ(d.getResponse(), 1);
        EXPECT_STREQ(d.getFilename(), c.name);
        EXPECT_EQ(std::string(d.getFilenameComplet()), home.path() + c.name);
        EXPECT_EQ(d.getSelection(), c.code);
        EXPECT_STREQ(d.getSelectionType(), c.type);
        // The quality is never touched in this test, so it stays at 100.
        EXPECT_EQ(d.getQuality(), 100);
    }
}

TEST_F(Dialogs, SaveImagePresetsQualityAndTheNamedFormat) {
    OutputFilenameSelecteur d;
    d.dialogWindow->show();
    pump();
    char tiff[] = "TIFF", gif[] = "GIF", any[] = "ANY", jpeg[] = "JPEG";
    d.setSelectionType(tiff);
    // Neither "GIF" nor "ANY" is a format of this dialog, so TIFF stays chosen across both calls.
    d.setSelectionType(gif); // not a format of the dialog: no change
    d.setSelectionType(any);
    EXPECT_EQ(d.getSelection(), 1);
    EXPECT_STREQ(d.getSelectionType(), "TIFF");
    EXPECT_EQ(d.boutonTIFF->value(), 1);
    d.setSelectionType(jpeg);
    EXPECT_EQ(d.getSelection(), 3);
    EXPECT_EQ(d.boutonJPEG->value(), 1);
    EXPECT_EQ(d.boutonTIFF->value() + d.boutonBMP->value() + d.boutonPNG->value(), 0);

    // The slider moved with the keyboard, 43 steps down from 100.
    Fl::focus(d.sliderQuality);
    // 43 presses of Left take the slider from 100 to 57, so each press moves it one step; the
    // number field follows the slider.
    for (int k = 0; k < 43; ++k)
        dlg::key(d.dialogWindow, FL_Left);
    EXPECT_EQ(d.getQuality(), 57);
    EXPECT_EQ(d.qualityOutput->value(), 57);

    // A preset name turns "OK" on just as typing would. JPEG is chosen and "Add extension" is on,
    // so ".jpg" is added.
    char name[] = "preset";
    d.setFilename(name);
    EXPECT_TRUE(d.boutonOK->active());
    dlg::click(d.boutonOK);
    EXPECT_STREQ(d.getFilename(), "preset.jpg");
    EXPECT_EQ(d.getQuality(), 57);
}

TEST_F(Dialogs, SaveImageTakesAClickedNameAndKeepsItInAnotherFolder) {
    OutputFilenameSelecteur d;
    d.dialogWindow->show();
    pump();
    // The save dialog's browser holds 8 rows per column, and cellOf uses this count.
    EXPECT_EQ(d.fileBrowseur->getRowsPerColumn(), 8);
    clickCell(d.fileBrowseur, 1);
    EXPECT_STREQ(d.filenameInput->value(), "b_pic.png");
    EXPECT_TRUE(d.boutonOK->active());
    clickCell(d.fileBrowseur, 2); // c_sub/
    // Entering a folder keeps the name already in the field.
    EXPECT_STREQ(d.filenameInput->value(), "b_pic.png");
    EXPECT_EQ(std::string(d.directoryOutput->value()), home.path() + "c_sub/");
    dlg::click(d.boutonUp);
    dlg::click(d.boutonUp);
    EXPECT_STREQ(d.filenameInput->value(), "b_pic.png");
    EXPECT_TRUE(d.boutonOK->active());
    // Two Ups from home's c_sub/ pass through home to its parent, so this test expects the
    // temporary home to sit directly in /tmp/.
    EXPECT_EQ(std::string(d.getDirectory()), "/tmp/");
    std::string back = home.path() + "c_sub/";
    d.setDirectory(&back[0]);
    dlg::click(d.boutonOK);
    EXPECT_EQ(std::string(d.getFilenameComplet()), home.path() + "c_sub/b_pic.png");

    // Emptying the name makes "OK" unavailable again.
    OutputFilenameSelecteur e;
    e.dialogWindow->show();
    dlg::type(e.filenameInput, "x");
    EXPECT_TRUE(e.boutonOK->active());
    // One Backspace removes the only character; with the name empty, "OK" turns off and clicking
    // it leaves the window open.
    dlg::key(e.dialogWindow, FL_BackSpace);
    EXPECT_FALSE(e.boutonOK->active());
    dlg::click(e.boutonOK);
    EXPECT_TRUE(e.dialogWindow->shown());
    dlg::closeWindow(e.dialogWindow);
    // When the save dialog's window is closed, its response stays 0, not -1 as in the read dialog.
    EXPECT_EQ(e.getResponse(), 0);
}

TEST_F(Dialogs, NewMakesAFolderAndRelists) {
    // The umask is fixed so that the expected 0755 mode does not depend on the process's umask; it
    // is restored at the end.
    const mode_t old = umask(022);
    OutputFilenameSelecteur d;
    d.dialogWindow->show();
    pump();
    const int before = d.fileBrowseur->getItemCount();

    bool okWasOff = false, emptyOkOff = false;
    // The steps run while the New button's callback waits for the modal NouveauDir dialog. The
    // first step checks that "OK" starts off and types "made". The second erases the four letters,
    // checks that a click on the now inactive "OK" does nothing, then types the name again and
    // confirms.
    dlg::Script made({
        [&] {
            NouveauDir* n = dlg::modalDialog<NouveauDir>();
            ASSERT_NE(n, nullptr);
            EXPECT_STREQ(n->dialogWindow->label(), "Crate new directory");
            okWasOff = !n->dirBoutonOK->active();
            dlg::type(n->dirNameInput, "made");
        },
        [&] {
            NouveauDir* n = dlg::modalDialog<NouveauDir>();
            for (int k = 0; k < 4; ++k)
                dlg::key(n->dialogWindow, FL_BackSpace);
            emptyOkOff = !n->dirBoutonOK->active();
            dlg::click(n->dirBoutonOK); // not available: nothing happens
            EXPECT_TRUE(n->dialogWindow->shown());
            dlg::type(n->dirNameInput, "made");
            dlg::click(n->dirBoutonOK);
        },
    });
    // The click only returns after the small dialog has closed, so both script steps have run by
    // the next line.
    dlg::click(d.boutonNouveau); // returns once the small dialog is gone
    EXPECT_TRUE(made.finished());
    EXPECT_TRUE(okWasOff);
    EXPECT_TRUE(emptyOkOff);
    struct stat st;
    ASSERT_EQ(stat(home.file("made").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(d.fileBrowseur->getItemCount(), before + 1);
    bool listed = false;
    for (int i = 0; i < d.fileBrowseur->getItemCount(); ++i)
        listed = listed || std::string(d.fileBrowseur->trouverItem(i)->texte) == "made/";
    EXPECT_TRUE(listed);

    // "Cancel" makes nothing; the browser relists all the same.
    dlg::Script cancelled({[&] {
        NouveauDir* n = dlg::modalDialog<NouveauDir>();
        ASSERT_NE(n, nullptr);
        dlg::type(n->dirNameInput, "never");
        dlg::click(n->dirBoutonCancel);
    }});
    // This file is made before New is pressed; the count of before + 2 then shows that the browser
    // relists even after "Cancel".
    home.text("appeared.txt", "x");
    dlg::click(d.boutonNouveau);
    EXPECT_TRUE(cancelled.finished());
    // access fails, so no folder named "never" was made.
    EXPECT_NE(access(home.file("never").c_str(), F_OK), 0);
    EXPECT_EQ(d.fileBrowseur->getItemCount(), before + 2); // the new text file shows
    umask(old);
    d.dialogWindow->hide();
}

namespace {

using dlg::answer;
using dlg::question;

} // namespace

// Recognised extensions are matched in any case and move the buttons to their format. Anything
// else, including ".gif", no extension at all, a bare ".png" or a last extension of ".txt", leaves
// PNG chosen and gets ".png" appended.
TEST_F(Dialogs, ATypedExtensionChoosesTheFormatAndTheButtonsFollow) {
    struct Case {
        const char* typed;
        int code; // -1: the buttons decide (PNG clicked first)
        const char* saved;
    } cases[] = {
        {"a.bmp", 0, "a.bmp"},
        {"a.tif", 1, "a.tif"},
        {"a.TIFF", 1, "a.TIFF"},
        {"a.png", 2, "a.png"},
        {"a.JPG", 3, "a.JPG"},
        {"a.jpeg", 3, "a.jpeg"},
        {"a.Jpeg", 3, "a.Jpeg"},
        {"a.gif", -1, "a.gif.png"},
        {"a", -1, "a.png"},
        {".png", -1, ".png.png"},
        {"a.png.txt", -1, "a.png.txt.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        OutputFilenameSelecteur d;
        d.dialogWindow->show();
        dlg::click(d.boutonPNG);
        dlg::type(d.filenameInput, c.typed);
        Fl_Check_Button* buttons[] = {d.boutonBMP, d.boutonTIFF, d.boutonPNG, d.boutonJPEG};
        // A code of -1 means PNG, the button clicked before typing.
        const int expected = c.code < 0 ? 2 : c.code;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(buttons[k]->value(), k == expected ? 1 : 0) << k;
        dlg::click(d.boutonOK);
        EXPECT_EQ(d.getResponse(), 1);
        EXPECT_STREQ(d.getFilename(), c.saved);
        EXPECT_EQ(d.getSelection(), expected);
    }

    // A format button chosen after the name renames its extension, so that
    // name and buttons never disagree; a name without one is left alone.
    OutputFilenameSelecteur d;
    d.dialogWindow->show();
    dlg::type(d.filenameInput, "photo.PNG");
    // Choosing a format after the name replaces its extension with the format's own: ".PNG"
    // becomes ".jpg", then ".tif".
    dlg::click(d.boutonJPEG);
    EXPECT_STREQ(d.filenameInput->value(), "photo.jpg");
    dlg::click(d.boutonTIFF);
    EXPECT_STREQ(d.filenameInput->value(), "photo.tif");
    char type[] = "BMP";
    // The name ends in ".tif", so asking for BMP changes nothing and TIFF stays chosen.
    d.setSelectionType(type); // the name's extension decides
    EXPECT_EQ(d.boutonTIFF->value(), 1);
    dlg::click(d.boutonOK);
    EXPECT_STREQ(d.getFilename(), "photo.tif");
    EXPECT_STREQ(d.getSelectionType(), "TIFF");

    OutputFilenameSelecteur e;
    char name[] = "scan.jpeg";
    // The dialog is never shown here; setFilename still reads the name's extension and moves the
    // buttons.
    e.setFilename(name); // a preset name moves the buttons too
    EXPECT_EQ(e.boutonJPEG->value(), 1);
    EXPECT_EQ(e.getSelection(), 3);
}

TEST_F(Dialogs, ReplacingAFileAsksAndNoReturnsToTheDialog) {
    OutputFilenameSelecteur d;
    d.dialogWindow->show();
    pump();
    dlg::type(d.filenameInput, "b_pic.png"); // exists
    std::string asked;
    dlg::Script no({[&] {
        // The question's text must name the file being replaced.
        asked = question();
        EXPECT_TRUE(answer("no"));
    }});
    dlg::click(d.boutonOK);
    EXPECT_TRUE(no.finished());
    EXPECT_NE(asked.find("replace b_pic.png"), std::string::npos) << asked;
    EXPECT_TRUE(d.dialogWindow->shown());
    // Answering "no" leaves the dialog open, and its response is still 0.
    EXPECT_EQ(d.getResponse(), 0);

    dlg::Script yes({[&] { EXPECT_TRUE(answer("yes")); }});
    dlg::click(d.boutonOK);
    EXPECT_TRUE(yes.finished());
    EXPECT_FALSE(d.dialogWindow->shown());
    EXPECT_EQ(d.getResponse(), 1);
    EXPECT_EQ(std::string(d.getFilenameComplet()), home.file("b_pic.png"));

    // "Add extension" makes the name that is checked; a new name asks nothing.
    OutputFilenameSelecteur e;
    e.dialogWindow->show();
    // With PNG chosen and "Add extension" on, "b_pic" becomes b_pic.png. That file exists, so "OK"
    // asks before replacing it.
    dlg::type(e.filenameInput, "b_pic");
    dlg::click(e.boutonPNG);
    dlg::Script again({[&] { EXPECT_TRUE(answer("no")); }});
    dlg::click(e.boutonOK);
    EXPECT_TRUE(again.finished());
    EXPECT_TRUE(e.dialogWindow->shown());
    // The typing is added after the text already in the field, giving "b_picnew", which becomes
    // b_picnew.png; no such file exists, so "OK" closes without asking.
    dlg::type(e.filenameInput, "new");
    dlg::click(e.boutonOK); // would wait for an answer no script gives
    EXPECT_FALSE(e.dialogWindow->shown());
    EXPECT_STREQ(e.getFilename(), "b_picnew.png");
}

// A quality typed in the field is taken when Enter is pressed and is held between 10 and 100. The
// slider and the field always show the value kept.
TEST_F(Dialogs, TheJpegQualityCanBeTypedAndIsClamped) {
    OutputFilenameSelecteur d;
    d.dialogWindow->show();
    pump();
    dlg::type(d.filenameInput, "q");
    struct Case {
        const char* typed;
        int quality;
    } cases[] = {{"55", 55}, {"5", 10}, {"300", 100}, {"10", 10}, {"99", 99}};
    for (const Case& c : cases) {
        dlg::click(d.qualityOutput);
        // Four Backspaces clear anything up to the three digits of "100".
        for (int k = 0; k < 4; ++k)
            dlg::key(d.dialogWindow, FL_BackSpace);
        for (const char* p = c.typed; *p; ++p) {
            const char s[2] = {*p, '\0'};
            dlg::key(d.dialogWindow, *p, s);
        }
        dlg::key(d.dialogWindow, FL_Enter, "\r");
        EXPECT_EQ(d.getQuality(), c.quality) << c.typed;
        EXPECT_EQ(d.sliderQuality->value(), c.quality) << c.typed;
        EXPECT_EQ(d.qualityOutput->value(), c.quality) << c.typed;
    }
    // The keys went to the quality field, which had the focus, so the name stays "q".
    EXPECT_STREQ(d.filenameInput->value(), "q") << "typing went into the file name";

    // Typed, then "OK" straight away.
    dlg::click(d.qualityOutput);
    // Two Backspaces clear the "99" left by the last case; "70" is then taken by "OK" without an
    // Enter.
    dlg::key(d.dialogWindow, FL_BackSpace);
    dlg::key(d.dialogWindow, FL_BackSpace);
    dlg::key(d.dialogWindow, '7', "7");
    dlg::key(d.dialogWindow, '0', "0");
    dlg::click(d.boutonOK);
    EXPECT_EQ(d.getQuality(), 70);
    // BMP is the format at start and "Add extension" is on, so "q" is saved as q.bmp.
    EXPECT_STREQ(d.getFilename(), "q.bmp"); // "Add extension" is on
}

TEST_F(Dialogs, ADoubleClickOnAPictureOpensItAndOnOtherFilesDoesNothing) {
    // First an ordinary click, then a press and release with e_clicks set to 1, which the toolkit
    // reads as the second click of a double-click.
    auto doubleClick = [this](FileBrowseur* b, int index) {
        const Cell c = cellOf(b, index);
        dlg::click(b->window(), c.x, c.y);
        dlg::moveTo(b->window(), c.x, c.y);
        Fl::e_state = FL_BUTTON1;
        Fl::e_clicks = 1;
        Fl::handle(FL_PUSH, b->window());
        Fl::e_state = 0;
        Fl::handle(FL_RELEASE, b->window());
        Fl::e_clicks = 0;
    };
    InputFilenameSelecteur d;
    d.dialogWindow->show();
    // Each double-click and each check runs on its own turn of run()'s loop. The text file and the
    // damaged PNG leave the window open, and only the decodable PNG ends the dialog with response
    // 1.
    dlg::Script script({
        [&] { doubleClick(d.fileBrowseur, 0); }, // a text file: stays
        [&] { EXPECT_TRUE(d.dialogWindow->shown()); },
        [&] { doubleClick(d.fileBrowseur, 4); }, // a damaged PNG: stays
        [&] {
            EXPECT_TRUE(d.dialogWindow->shown());
            doubleClick(d.fileBrowseur, 1); // the PNG: opens
        },
    });
    d.run();
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(d.getResponse(), 1);
    EXPECT_EQ(std::string(d.getFilenameComplet()), home.file("b_pic.png"));
    EXPECT_STREQ(d.typeImage, "PNG");
}
