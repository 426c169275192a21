// The save dialog's format buttons and the file browser's thumbnails come
// from the format registry: the editor's four formats in saving-type order,
// and a format added to the registry gets its button, is written by "Save
// as" and "Save", and gets its thumbnail, through the program's own
// commands and dialogs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "callback.h"
#include "dialog_support.h"
#include "fake_format.h"
#include "file_support.h"
#include "fileselecteur.h"
#include "gui_support.h"
#include "maininterface.h"

namespace {

std::string typeOf(const std::string& path) {
    std::unique_ptr<char[]> t(typeFichier(path.c_str()));
    return t.get();
}

class SaveFormats : public ::testing::Test {
  protected:
    void SetUp() override {
        requireDisplay();
        setenv("HOME", home.path().c_str(), 1);
        forgetDialogFolder();
        ASSERT_TRUE(dlg::writePicture(home.file("p.png"), 42, 32, "PNG"));
    }
    void TearDown() override { ui.reset(); }

    void openPicture() {
        ui.reset(new MainInterface(0, nullptr));
        std::string path = home.file("p.png");
        ui->lireImage(&path[0]);
        ASSERT_STREQ(ui->getFilename(), "p.png");
    }
    // The labels of the save dialog's format buttons, top to bottom.
    static std::vector<std::string> labels(OutputFilenameSelecteur* d) {
        std::vector<std::string> out;
        int lastY = -1;
        for (Fl_Check_Button* b : d->formatButtons) {
            out.push_back(b->label());
            EXPECT_GT(b->y(), lastY) << b->label();
            EXPECT_LE(b->y() + b->h(), d->qualityOutput->y()) << b->label() << " over the quality";
            lastY = b->y();
        }
        return out;
    }

    dlg::TempDir home;
    std::unique_ptr<MainInterface> ui;
};

} // namespace

TEST_F(SaveFormats, TheButtonsAreTheRegistrysFormatsInSavingTypeOrder) {
    openPicture();
    dlg::Script script({[&] {
        OutputFilenameSelecteur* d = dlg::modalDialog<OutputFilenameSelecteur>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(labels(d), (std::vector<std::string>{"BMP", "TIFF", "PNG", "JPEG"}));
        // Where they have always been.
        const int y[] = {95, 136, 178, 220};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(d->formatButtons[k]->y(), y[k]);
        EXPECT_EQ(d->boutonPNG, d->formatButtons[2]);
        EXPECT_EQ(d->boutonPNG->value(), 1) << "the document's format";
        dlg::click(d->boutonCancel);
    }});
    sauverSousCb(nullptr, ui.get());
    EXPECT_TRUE(script.finished());
}

TEST_F(SaveFormats, AnAddedFormatHasItsButtonItsSavesAndItsThumbnail) {
    fake::Registered added;
    ASSERT_TRUE(added.ok());
    openPicture();
    dlg::Script script({[&] {
        OutputFilenameSelecteur* d = dlg::modalDialog<OutputFilenameSelecteur>();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(labels(d), (std::vector<std::string>{"BMP", "TIFF", "PNG", "JPEG", "FAKE"}));
        dlg::click(d->formatButtons[4]);
        EXPECT_STREQ(d->filenameInput->value(), "p.fak") << "the name takes the format's extension";
        EXPECT_EQ(d->boutonPNG->value(), 0);
        dlg::click(d->boutonOK);
    }});
    sauverSousCb(nullptr, ui.get());
    ASSERT_TRUE(script.finished());
    const std::string path = home.file("p.fak");
    EXPECT_EQ(typeOf(path), "FAKE");
    EXPECT_STREQ(ui->getTypeImage(), "FAKE");
    EXPECT_EQ(ui->getSavingType(), fake::kSavingType);
    EXPECT_FALSE(ui->getModified());

    // "Save" writes the same format again.
    ui->setModified(true);
    std::remove(path.c_str());
    sauverCb(nullptr, ui.get());
    EXPECT_FALSE(ui->getModified());
    EXPECT_EQ(typeOf(path), "FAKE");
    EXPECT_EQ(readFile(path).size(), 12u + 42 * 32 * 3);

    // The browser of the open dialog shows its thumbnail: p.fak, p.png.
    FileBrowseur browser(2, 40, 585, 330);
    ASSERT_EQ(browser.getItemCount(), 2);
    browser.finishThumbnails(20);
    FileBrowseurItem* item = browser.trouverItem(0);
    EXPECT_STREQ(item->texte, "p.fak");
    EXPECT_TRUE(item->hasThumbnail);
    EXPECT_STREQ(item->imageType, "FAKE");
}
