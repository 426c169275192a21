// The open and save commands on a real main window: "Load image" and
// "Save as" through the program's dialogs, opening a path, installing a
// picture without a file, "Save", and the alerts of each failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "callback.h"
#include "dialog_support.h"
#include "file_support.h"
#include "fileselecteur.h"
#include "gui_support.h"
#include "maininterface.h"
#include "metadata.h"
#include "traitement.h"

namespace {

std::string typeOf(const std::string& path) {
    std::unique_ptr<char[]> t(typeFichier(path.c_str()));
    return t.get();
}

std::string str(const char* s) { return s ? s : "(null)"; }

// The home folder of these tests. Sorted listing:
// 0 p.bmp, 1 p.jpg, 2 p.png, 3 p.tif, 4 q.gif, 5 r_broken.png
class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        requireDisplay();
        setenv("HOME", home.path().c_str(), 1);
        forgetDialogFolder(); // each test is a new session
        ASSERT_TRUE(dlg::writePicture(home.file("p.bmp"), 40, 30, "BMP"));
        ASSERT_TRUE(dlg::writePicture(home.file("p.jpg"), 41, 31, "JPEG"));
        ASSERT_TRUE(dlg::writePicture(home.file("p.png"), 42, 32, "PNG"));
        ASSERT_TRUE(dlg::writePicture(home.file("p.tif"), 43, 33, "TIFF"));
        dlg::writeGif(home.file("q.gif"));
        std::string broken("\x89PNG\r\n\x1a\n", 8);
        broken += std::string("\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 21) + std::string(80, '\x5a');
        home.text("r_broken.png", broken);
        ui.reset(new MainInterface(0, nullptr));
    }
    void TearDown() override { ui.reset(); }

    void clickCell(FileBrowseur* b, int index) {
        const int per = b->getRowsPerColumn();
        dlg::click(b->window(), b->x() + 200 * (index / per) + 60, b->y() + 40 * (index % per) + 20);
    }
    // Opens `name` from the home folder through lireImage.
    void open(const char* name) {
        std::string path = home.file(name);
        ui->lireImage(&path[0]);
        ASSERT_STREQ(ui->getFilename(), name);
    }
    // The document's texts, title and flags in one line, to compare states.
    std::string state() {
        return str(ui->getFilename()) + "|" + str(ui->getDirectory()) + "|" + str(ui->getFilenameComplet()) + "|" +
               str(ui->getTypeImage()) + "|" + std::to_string(ui->getSavingType()) + "|" +
               std::to_string(ui->getSavingQuality()) + "|" + str(ui->mainWindow->label()) + "|" +
               std::to_string(ui->getModified()) + std::to_string(ui->getLoaded()) + "|" +
               std::to_string(ui->getMainImage()->width) + "x" + std::to_string(ui->getMainImage()->height);
    }

    dlg::TempDir home;
    std::unique_ptr<MainInterface> ui;
};

} // namespace

TEST_F(Commands, LoadImageOpensEveryFormatThroughTheDialog) {
    struct Case {
        int index;
        const char* name;
        const char* type;
        int savingType, w, h;
        bool lossless;
    } cases[] = {
        {0, "p.bmp", "BMP", 0, 40, 30, true},
        {1, "p.jpg", "JPEG", 3, 41, 31, false},
        {2, "p.png", "PNG", 2, 42, 32, true},
        {3, "p.tif", "TIFF", 1, 43, 33, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Over a modified picture the command would ask first (tested below).
        ui->setModified(!ui->document().hasPicture());
        ui->setSavingQuality(40);
        ui->colorationWindow->hide();
        std::vector<std::function<void()>> steps = {
            [&] {
                InputFilenameSelecteur* d = dlg::modalDialog<InputFilenameSelecteur>();
                ASSERT_NE(d, nullptr);
                EXPECT_STREQ(d->dialogWindow->label(), "Read image");
                clickCell(d->fileBrowseur, c.index);
            },
            [&] { dlg::click(dlg::modalDialog<InputFilenameSelecteur>()->boutonOK); },
        };
        dlg::Script script(steps);
        loadCb(nullptr, ui.get());
        ASSERT_TRUE(script.finished());
        EXPECT_STREQ(ui->getFilename(), c.name);
        EXPECT_EQ(str(ui->getDirectory()), home.path());
        EXPECT_EQ(str(ui->getFilenameComplet()), home.file(c.name));
        EXPECT_STREQ(ui->getTypeImage(), c.type);
        EXPECT_EQ(ui->getSavingType(), c.savingType);
        EXPECT_EQ(ui->getSavingQuality(), 100);
        EXPECT_FALSE(ui->getModified());
        EXPECT_TRUE(ui->getLoaded());
        EXPECT_EQ(std::string(ui->mainWindow->label()), std::string("Velmora: ") + c.name);
        EXPECT_TRUE(ui->colorationWindow->visible());
        const ImageData* base = ui->getMainImage();
        const ImageData* work = ui->scrollImage->getData();
        ASSERT_EQ(base->width, c.w);
        ASSERT_EQ(base->height, c.h);
        EXPECT_EQ(work->width, c.w);
        EXPECT_EQ(work->height, c.h);
        if (c.lossless) {
            std::vector<unsigned char> expected = dlg::coordinatePicture(c.w, c.h);
            EXPECT_EQ(std::memcmp(base->pixels, expected.data(), expected.size()), 0);
            EXPECT_EQ(std::memcmp(work->pixels, expected.data(), expected.size()), 0);
        }
        EXPECT_NE(std::string(ui->getStatusText()).find("Width: " + std::to_string(c.w) + " pixels"),
                  std::string::npos);
    }
}

TEST_F(Commands, LoadImageOpensAPhotoTakenOnItsSideUpright) {
    // Stored 41 x 31 with EXIF orientation 6 (turn a quarter clockwise):
    // sorted after the fixtures, cell 6.
    std::vector<unsigned char> px = dlg::coordinatePicture(41, 31);
    ImageData stored{41, 31, px.data()};
    ImageMetadata turned;
    turned.exif = {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                   0x12, 0x01, 3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(savingJPEG(home.file("s_turned.jpg").c_str(), &stored, 100, &turned), 1);
    std::vector<std::function<void()>> steps = {
        [&] { clickCell(dlg::modalDialog<InputFilenameSelecteur>()->fileBrowseur, 6); },
        [&] { dlg::click(dlg::modalDialog<InputFilenameSelecteur>()->boutonOK); },
    };
    dlg::Script script(steps);
    loadCb(nullptr, ui.get());
    ASSERT_TRUE(script.finished());
    ASSERT_STREQ(ui->getFilename(), "s_turned.jpg");
    // The preview's picture, handed over on "OK", is upright: the stored
    // picture's red = x, green = y; its top left corner is now the top
    // right one, its bottom left the top left, its top right the bottom
    // right.
    const ImageData* base = ui->getMainImage();
    ASSERT_EQ(base->width, 31);
    ASSERT_EQ(base->height, 41);
    EXPECT_EQ(ui->scrollImage->getData()->width, 31);
    const struct { int x, y, red, green; } corners[] = {{30, 0, 0, 0}, {0, 0, 0, 30}, {30, 40, 40, 0}};
    for (const auto& c : corners) {
        const unsigned char* p = base->pixels + (size_t(c.y) * 31 + c.x) * 4;
        EXPECT_NEAR(p[0], c.red, 4) << c.x << "," << c.y;
        EXPECT_NEAR(p[1], c.green, 4) << c.x << "," << c.y;
    }
    // The camera data came along for the next save.
    EXPECT_FALSE(ui->document().metadata().exif.empty());
}

TEST_F(Commands, UnreadableFilesCannotBeConfirmedAndCancellingChangesNothing) {
    open("p.png");
    const std::string before = state();
    dlg::AlertWatch alerts;
    for (bool close : {false, true}) {
        dlg::Script script({
            [&] { clickCell(dlg::modalDialog<InputFilenameSelecteur>()->fileBrowseur, 4); }, // GIF
            [&] { dlg::click(dlg::modalDialog<InputFilenameSelecteur>()->boutonOK); },
            [&] { clickCell(dlg::modalDialog<InputFilenameSelecteur>()->fileBrowseur, 5); }, // damaged PNG
            [&] { dlg::click(dlg::modalDialog<InputFilenameSelecteur>()->boutonOK); },
            [&] {
                InputFilenameSelecteur* d = dlg::modalDialog<InputFilenameSelecteur>();
                EXPECT_TRUE(d->dialogWindow->shown()) << "\"OK\" was not available";
                clickCell(d->fileBrowseur, 1); // a good file, then leave without "OK"
                if (close)
                    dlg::closeWindow(d->dialogWindow);
                else
                    dlg::click(d->boutonCancel);
            },
        });
        loadCb(nullptr, ui.get());
        EXPECT_TRUE(script.finished());
        EXPECT_EQ(state(), before);
    }
    EXPECT_TRUE(alerts.seen().empty());
}

// "Load image" over unsaved changes asks first, as quitting does; "Cancel"
// leaves everything as it was and opens no dialog.
TEST_F(Commands, LoadingOverUnsavedChangesAsksFirst) {
    open("p.png");
    ui->scrollImage->toutSelectionner();
    ui->brillanceSlider1->value(0.5);
    luminanceChange(ui.get());
    ASSERT_TRUE(ui->getModified());
    pump(); // the title takes its mark
    const std::string before = state();
    const std::vector<unsigned char> shown(ui->scrollImage->getData()->pixels,
                                           ui->scrollImage->getData()->pixels + rgbaBytes(42, 32));
    {
        dlg::AnswerWhenAsked no("Cancel");
        loadCb(nullptr, ui.get());
        EXPECT_EQ(no.asked(), "Save changes to p.png before loading another picture?");
    }
    EXPECT_EQ(state(), before);
    EXPECT_EQ(std::memcmp(ui->scrollImage->getData()->pixels, shown.data(), shown.size()), 0);

    // Saved changes: no question.
    ASSERT_EQ(sauverImage(ui.get()), 1);
    dlg::Script none({[&] { clickCell(dlg::modalDialog<InputFilenameSelecteur>()->fileBrowseur, 0); },
                      [&] { dlg::click(dlg::modalDialog<InputFilenameSelecteur>()->boutonOK); }});
    loadCb(nullptr, ui.get());
    EXPECT_TRUE(none.finished());
    EXPECT_STREQ(ui->getFilename(), "p.bmp");
}

// A load while another panel is open leaves Coloring the only panel shown,
// so a click on its Saturation slider reaches that slider and nothing else.
TEST_F(Commands, ALoadLeavesColoringTheOnlyPanel) {
    ui->mainWindow->show();
    open("p.png");
    dlg::click(ui->boutonBrillance);
    ASSERT_TRUE(ui->brillanceWindow->visible());
    dlg::Script load({[&] { clickCell(dlg::modalDialog<InputFilenameSelecteur>()->fileBrowseur, 0); },
                      [&] { dlg::click(dlg::modalDialog<InputFilenameSelecteur>()->boutonOK); }});
    loadCb(nullptr, ui.get());
    ASSERT_TRUE(load.finished());
    int shown = 0;
    for (Fl_Window* panel : {ui->colorationWindow, ui->brillanceWindow, ui->balanceWindow, ui->teinteWindow})
        shown += panel->visible() ? 1 : 0;
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(ui->colorationWindow->visible());

    // The right end of the Saturation slider, in the main window.
    Fl_Slider* s = ui->saturationSlider1;
    dlg::click(ui->mainWindow, ui->colorationWindow->x() + s->x() + s->w() - 3,
               ui->colorationWindow->y() + s->y() + s->h() / 2);
    EXPECT_GT(ui->saturationSlider1->value(), 50);
    for (Fl_Slider* b : {ui->brillanceSlider1, ui->brillanceSlider2, ui->brillanceSlider3})
        EXPECT_EQ(b->value(), 0);
}

TEST_F(Commands, LireImageOpensAPathAndRefusesWhatItCannotRead) {
    // A relative path is taken from the working folder.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(home.path().c_str()), 0);
    char relative[] = "p.tif";
    ui->lireImage(relative);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(state(), "p.tif|" + home.path() + "|" + home.file("p.tif") + "|TIFF|1|100|Velmora: p.tif|01|43x33");

    const std::string before = state();
    dlg::AlertWatch alerts;
    const std::string bad[] = {home.file("q.gif"), home.file("r_broken.png"), home.file("missing/p.png"),
                               home.file("absent.png"), "/" + std::string(5000, 'x') + ".png"};
    for (const std::string& path : bad) {
        std::string p = path;
        ui->lireImage(&p[0]);
        EXPECT_EQ(state(), before) << path.substr(0, 80);
    }
    ASSERT_EQ(alerts.seen().size(), std::size(bad));
    for (const std::string& message : alerts.seen())
        EXPECT_EQ(message, "Error  reading image file"); // the one alert of every way of opening

    char empty[] = "";
    ui->lireImage(empty);
    EXPECT_EQ(alerts.seen().size(), std::size(bad)); // no message for an empty path
    EXPECT_EQ(state(), before);
}

TEST_F(Commands, SetDataMakesTheNextSaveASaveAs) {
    open("p.png");
    std::vector<unsigned char> px = dlg::coordinatePicture(10, 8);
    ImageData img{10, 8, px.data()};
    ui->setData(img);
    EXPECT_EQ(state(), "(null)|(null)|(null)|ANY|-1|100|Velmora: *Untitled|11|10x8");

    bool dialogSeen = false;
    dlg::Script script({[&] {
        OutputFilenameSelecteur* d = dlg::modalDialog<OutputFilenameSelecteur>();
        ASSERT_NE(d, nullptr);
        dialogSeen = std::string(d->dialogWindow->label()) == "Save image";
        EXPECT_EQ(std::string(d->getDirectory()), home.path()); // no folder: home
        EXPECT_STREQ(d->filenameInput->value(), "");
        EXPECT_FALSE(d->boutonOK->active());
        dlg::click(d->boutonCancel);
    }});
    sauverCb(nullptr, ui.get());
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(state(), "(null)|(null)|(null)|ANY|-1|100|Velmora: *Untitled|11|10x8");
}

TEST_F(Commands, SaveAsWritesEachFormatAndTakesTheNewNames) {
    enum Format { BMP, TIFF, PNG, JPEG };
    struct Case {
        const char* typed;
        Format format;
        bool extension;
        const char* name;
        const char* type;
        int savingType;
    } cases[] = {
        {"out", PNG, true, "out.png", "PNG", 2},  {"out", BMP, true, "out.bmp", "BMP", 0},
        {"out", TIFF, true, "out.tif", "TIFF", 1}, {"out", JPEG, true, "out.jpg", "JPEG", 3},
        {"plain", TIFF, false, "plain", "TIFF", 1},
    };
    home.mkdir("saved");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open("p.png");
        ui->setModified(true);
        dlg::Script script({
            [&] {
                OutputFilenameSelecteur* d = dlg::modalDialog<OutputFilenameSelecteur>();
                ASSERT_NE(d, nullptr);
                // Preset from the document.
                EXPECT_EQ(std::string(d->getDirectory()), home.path());
                EXPECT_STREQ(d->filenameInput->value(), "p.png");
                EXPECT_EQ(d->getSelection(), 2);
                EXPECT_EQ(d->boutonPNG->value(), 1);
                EXPECT_EQ(d->getQuality(), 100);
                clickCell(d->fileBrowseur, 6); // saved/
                d->filenameInput->value("");
                dlg::type(d->filenameInput, c.typed);
                Fl_Check_Button* buttons[] = {d->boutonBMP, d->boutonTIFF, d->boutonPNG, d->boutonJPEG};
                dlg::click(buttons[c.format]);
                if (!c.extension)
                    dlg::click(d->extensionBouton);
                dlg::click(d->boutonOK);
            },
        });
        sauverSousCb(nullptr, ui.get());
        ASSERT_TRUE(script.finished());
        const std::string written = home.path() + "saved/" + c.name;
        EXPECT_EQ(typeOf(written), c.type);
        EXPECT_EQ(state(), std::string(c.name) + "|" + home.path() + "saved/|" + written + "|" + c.type + "|" +
                               std::to_string(c.savingType) + "|100|Velmora: " + c.name + "|01|42x32");
        if (c.format != JPEG) {
            ImageData back{0, 0, nullptr};
            ASSERT_TRUE(loadAnyImageFile(written.c_str(), &back));
            std::unique_ptr<unsigned char[]> owned(back.pixels);
            ASSERT_EQ(back.width, 42);
            EXPECT_EQ(std::memcmp(back.pixels, ui->getMainImage()->pixels, rgbaBytes(42, 32)), 0);
        }
    }
}

TEST_F(Commands, AFailedWriteAlertsAndKeepsTheNewNamesAndTheModifiedFlag) {
    open("p.png");
    ui->setModified(true);
    dlg::AlertWatch alerts;
    dlg::Script script({[&] {
        OutputFilenameSelecteur* d = dlg::modalDialog<OutputFilenameSelecteur>();
        d->filenameInput->value("");
        dlg::type(d->filenameInput, "nosuch/out.png"); // a folder that is not there
        dlg::click(d->boutonOK);
    }});
    sauverSousCb(nullptr, ui.get());
    ASSERT_TRUE(script.finished());
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_EQ(alerts.seen()[0], " Error writing to disk\nNo file can be created in this folder.");
    const std::string target = home.path() + "nosuch/out.png";
    // The title names the file the document now belongs to.
    EXPECT_EQ(state(), "out.png|" + home.path() + "nosuch/|" + target + "|PNG|2|100|Velmora: *out.png|11|42x32");

    // "Save" tries that file again, and fails the same way.
    sauverCb(nullptr, ui.get());
    ASSERT_EQ(alerts.seen().size(), 2u);
    EXPECT_EQ(alerts.seen()[1], alerts.seen()[0]);
    EXPECT_TRUE(ui->getModified());

    // Once the folder exists, "Save" writes there and clears the flag and
    // the title's mark.
    home.mkdir("nosuch");
    sauverCb(nullptr, ui.get());
    EXPECT_EQ(alerts.seen().size(), 2u);
    EXPECT_FALSE(ui->getModified());
    EXPECT_EQ(typeOf(target), "PNG");
    EXPECT_STREQ(ui->mainWindow->label(), "Velmora: out.png");
}

// "Save" over a file nobody may write says why and leaves the file alone.
TEST_F(Commands, SavingOverAReadOnlyFileAlertsWhy) {
    open("p.png");
    ui->setModified(true);
    const std::string path = home.file("p.png");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const Bytes before = readFile(path);
    dlg::AlertWatch alerts;
    sauverCb(nullptr, ui.get());
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_EQ(alerts.seen()[0], " Error writing to disk\nThe file is read-only: it has no write permission.");
    EXPECT_EQ(readFile(path), before);
    EXPECT_TRUE(ui->getModified());
}

// "Save" writes the picture as it is shown, in the document's format, and
// changes nothing else: the adjustment stays pending, not accepted, and the
// selection and the controls stay.
TEST_F(Commands, SaveWritesThePictureAsShownInTheDocumentsFormat) {
    open("p.bmp");
    ui->scrollImage->toutSelectionner();
    ui->brillanceSlider1->value(-1); // everything black
    luminanceChange(ui.get());
    ASSERT_TRUE(ui->getModified());
    std::remove(home.file("p.bmp").c_str());
    sauverCb(nullptr, ui.get());
    EXPECT_FALSE(ui->getModified());
    EXPECT_EQ(typeOf(home.file("p.bmp")), "BMP");
    ImageData back{0, 0, nullptr};
    ASSERT_TRUE(loadAnyImageFile(home.file("p.bmp").c_str(), &back));
    std::unique_ptr<unsigned char[]> owned(back.pixels);
    for (size_t i = 0; i < rgbaBytes(40, 30); i += 4)
        ASSERT_EQ(back.pixels[i] | back.pixels[i + 1] | back.pixels[i + 2], 0) << i;
    EXPECT_NE(std::memcmp(ui->getMainImage()->pixels, ui->scrollImage->getData()->pixels, rgbaBytes(40, 30)),
              0);
    EXPECT_TRUE(ui->getPanelMoved());
    EXPECT_EQ(ui->brillanceSlider1->value(), -1);
    EXPECT_EQ(ui->brillanceSpinner1->value(), -1);
    EXPECT_NE(ui->scrollImage->getSelection()[0].alpha, 0);

    // Without a file name or with no saving type, sauverImage fails.
    ui->setSavingType(-1);
    EXPECT_EQ(sauverImage(ui.get()), -1);
}

TEST_F(Commands, SaveCommandsDoNothingWithoutAnImage) {
    bool dialogSeen = false;
    dlg::Script guard({[&] {
        if (Fl_Window* w = Fl::modal()) {
            dialogSeen = true;
            dlg::closeWindow(w);
        }
    }});
    sauverCb(nullptr, ui.get());
    sauverSousCb(nullptr, ui.get());
    pump(10);
    EXPECT_FALSE(dialogSeen);
    EXPECT_EQ(state(), "(null)|(null)|(null)|(null)|-1|100|Velmora|00|0x0");
}

TEST_F(Commands, ReadImageStartsInThePicturesFolderAndRemembersTheLastOne) {
    home.mkdir("sub");
    ASSERT_TRUE(dlg::writePicture(home.file("sub/s.png"), 12, 10, "PNG"));
    std::vector<std::string> seen;
    auto look = [&](bool goUp) {
        dlg::Script script({[&] {
            InputFilenameSelecteur* d = dlg::modalDialog<InputFilenameSelecteur>();
            ASSERT_NE(d, nullptr);
            seen.push_back(d->getDirectory());
            if (goUp)
                dlg::click(d->boutonUp);
            dlg::click(d->boutonCancel);
        }});
        loadCb(nullptr, ui.get());
        EXPECT_TRUE(script.finished());
    };
    look(false); // no picture: home
    std::string sub = home.file("sub/s.png");
    ui->lireImage(&sub[0]);
    look(true);  // the picture's folder; goes up, then "Cancel"
    look(false); // where it was left
    // "Save as" with the same picture starts there too.
    dlg::Script save({[&] {
        OutputFilenameSelecteur* d = dlg::modalDialog<OutputFilenameSelecteur>();
        ASSERT_NE(d, nullptr);
        seen.push_back(d->getDirectory());
        dlg::click(d->boutonCancel);
    }});
    sauverSousCb(nullptr, ui.get());
    EXPECT_TRUE(save.finished());
    const std::vector<std::string> expected = {home.path(), home.path() + "sub/", home.path(), home.path()};
    EXPECT_EQ(seen, expected);
}
