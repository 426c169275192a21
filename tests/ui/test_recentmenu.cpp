// "File" > "Open recent" on a real main window: pictures opened and saved
// through the program's commands fill the desktop's recent list and the
// submenu; a picture whose file is gone is greyed out; an entry chosen with
// the keyboard in the real pulled-down menu opens its picture after the
// unsaved-work question.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "callback.h"
#include "dialog_support.h"
#include "gui_support.h"
#include "maininterface.h"
#include "recentfiles.h"
#include "recentmenu.h"
#include "traitement.h"

namespace {

// Sends `keys` one by one to the menu being pulled down, from the toolkit's
// timers (the menu runs its own event loop), then Escape until no menu is
// left, so that a menu that did not take a key cannot hang the test.
class MenuKeys {
  public:
    MenuKeys(Fl_Window* window, std::vector<int> keys) : window(window), keys(std::move(keys)) {
        Fl::add_timeout(0.15, tick, this);
    }
    ~MenuKeys() { Fl::remove_timeout(tick, this); }

  private:
    static void tick(void* data) {
        MenuKeys* self = static_cast<MenuKeys*>(data);
        if (self->next < self->keys.size())
            dlg::key(self->window, self->keys[self->next++]);
        else if (Fl::grab() && ++self->escapes < 20)
            dlg::key(self->window, FL_Escape);
        else
            return;
        Fl::repeat_timeout(0.1, tick, data);
    }
    Fl_Window* window;
    std::vector<int> keys;
    size_t next = 0;
    int escapes = 0;
};

class RecentMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        requireDisplay();
        setenv("XDG_DATA_HOME", (data.path() + "data").c_str(), 1);
        setenv("HOME", pictures.path().c_str(), 1);
        ui.reset(new MainInterface(0, nullptr));
        ui->mainWindow->show();
        pump();
    }
    void TearDown() override { ui.reset(); }

    std::string picture(const std::string& name) {
        const std::string path = pictures.file(name);
        EXPECT_TRUE(dlg::writePicture(path, 24, 16, "PNG"));
        return path;
    }
    // The entries "Open recent" points at, as the menu bar holds them.
    const Fl_Menu_Item* recentItems() {
        const Fl_Menu_Item* m = ui->menuBar->menu();
        for (int i = 0; i < ui->menuBar->size(); ++i)
            if (m[i].label() && std::string(m[i].label()) == "Open recent") {
                EXPECT_TRUE(m[i].flags & FL_SUBMENU_POINTER);
                return static_cast<const Fl_Menu_Item*>(m[i].user_data());
            }
        ADD_FAILURE() << "no Open recent entry";
        return nullptr;
    }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const Fl_Menu_Item* it = recentItems(); it && it->label(); ++it)
            out.push_back(it->label());
        return out;
    }
    // Clicks "File" in the menu bar and sends `keys` to the menus.
    void pullDownFile(std::vector<int> keys) {
        MenuKeys sender(ui->mainWindow, std::move(keys));
        dlg::click(ui->mainWindow, 15, 15);
        pump();
    }

    dlg::TempDir data, pictures;
    std::unique_ptr<MainInterface> ui;
};

} // namespace

// The number is the entry's key, the home folder shows as "~", and the two
// characters the toolkit reads in a label ('&' and '@') are doubled.
TEST(RecentMenuLabel, NumbersHomeAndSpecialCharacters) {
    struct Case {
        size_t index;
        const char* path;
        const char* home;
        const char* label;
    } cases[] = {
        {0, "/home/u/Pictures/a.png", "/home/u", "&1  ~/Pictures/a.png"},
        {8, "/srv/b.png", "/home/u", "&9  /srv/b.png"},
        {9, "/srv/b.png", "/home/u", "1&0  /srv/b.png"},
        {1, "/home/user2/c.png", "/home/u", "&2  /home/user2/c.png"},
        {1, "/home/u/c.png", "/home/u//", "&2  ~/c.png"},
        {2, "/c.png", "/", "&3  /c.png"},
        {3, "/d.png", nullptr, "&4  /d.png"},
        {0, "/p/R&D @home/a_b\\c.png", "/home/u", "&1  /p/R&&D @@home/a_b\\c.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recentMenuLabel(c.index, c.path, c.home), c.label) << c.path;
}

// Opening and saving through the program's commands lists the pictures,
// newest first, at most ten; with none the submenu says so.
TEST_F(RecentMenuTest, OpenedAndSavedPicturesAreListed) {
    EXPECT_EQ(labels(), std::vector<std::string>{"No recent pictures"});
    EXPECT_FALSE(recentItems()[0].active());

    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
        paths.push_back(picture("p" + std::to_string(i) + ".png"));
        ASSERT_TRUE(openImagePath(ui.get(), paths.back().c_str()));
    }
    std::vector<std::string> expected;
    for (int i = 11; i >= 2; --i)
        expected.push_back((i == 11 ? std::string("&1") : i == 2 ? "1&0" : "&" + std::to_string(12 - i)) +
                           "  ~/p" + std::to_string(i) + ".png");
    EXPECT_EQ(labels(), expected);

    // "Save" of the shown picture (p11) keeps it first; saving p0 as itself
    // after opening it brings it back.
    ASSERT_TRUE(openImagePath(ui.get(), paths[0].c_str()));
    ASSERT_EQ(sauverImage(ui.get()), 1);
    const std::vector<RecentFile> listed = readRecentFiles(recentListPath(), 10);
    ASSERT_EQ(listed.size(), 10u);
    EXPECT_EQ(listed[0].path, paths[0]);
    EXPECT_EQ(listed[1].path, paths[11]);
    EXPECT_EQ(labels()[0], "&1  ~/p0.png");
}

// A picture deleted meanwhile shows greyed out the next time the menu is
// pulled down; an entry is chosen with the keyboard in the real menu.
TEST_F(RecentMenuTest, MissingPictureIsGreyedAndAnEntryOpens) {
    const std::string a = picture("a.png"), b = picture("b.png"), c = picture("c.png");
    for (const std::string& p : {a, b, c})
        ASSERT_TRUE(openImagePath(ui.get(), p.c_str()));
    ASSERT_EQ(unlink(b.c_str()), 0);
    // c is shown; b has gone. Down twice reaches "Open recent" (opening its
    // submenu), Right enters it on its first entry (c), Down skips the
    // greyed b, Enter opens a.
    pullDownFile({FL_Down, FL_Down, FL_Right, FL_Down, FL_Enter});
    EXPECT_EQ(labels(), (std::vector<std::string>{"&1  ~/a.png", "&2  ~/c.png", "&3  ~/b.png"}));
    const Fl_Menu_Item* items = recentItems();
    EXPECT_TRUE(items[0].active());
    EXPECT_TRUE(items[1].active());
    EXPECT_FALSE(items[2].active());
    ASSERT_NE(ui->getFilenameComplet(), nullptr);
    EXPECT_EQ(std::string(ui->getFilenameComplet()), a);
    EXPECT_FALSE(ui->getModified());
}

// With unsaved work the same question as "Load image" comes first:
// "Cancel" keeps the picture, "Don't save" opens the chosen one.
TEST_F(RecentMenuTest, UnsavedWorkIsAskedAbout) {
    const std::string a = picture("a.png"), b = picture("b.png");
    ASSERT_TRUE(openImagePath(ui.get(), a.c_str()));
    ASSERT_TRUE(openImagePath(ui.get(), b.c_str()));
    for (const char* reply : {"Cancel", "Don't save"}) {
        SCOPED_TRACE(reply);
        ui->scrollImage->toutSelectionner();
        ui->brillanceSlider1->value(0.5);
        luminanceChange(ui.get());
        ASSERT_TRUE(ui->getModified());
        dlg::AnswerQuestion answer([reply](Fl_Window*) { EXPECT_TRUE(dlg::answer(reply)); });
        // The second entry is a.
        pullDownFile({FL_Down, FL_Down, FL_Right, FL_Down, FL_Enter});
        EXPECT_EQ(answer.asked(), std::vector<std::string>{"Save changes to b.png before loading another picture?"});
        const bool opened = std::string(reply) != "Cancel";
        EXPECT_EQ(std::string(ui->getFilenameComplet()), opened ? a : b);
        EXPECT_EQ(ui->getModified(), !opened);
        if (!opened) { // back to b unchanged, for the next reply
            ui->document().reset();
        }
    }
}
