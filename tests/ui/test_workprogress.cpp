// Long loads and saves on a real main window: the progress bar shows after
// half a second while the commands are unavailable, "Cancel" leaves the
// document (and, for a save, the file on disk) as it was, and quitting
// during a load asks as usual and ends the work at once. Events go through
// the toolkit's dispatch from its timers, inside the command's own loop.
#include <gtest/gtest.h>

#include <FL/Fl_Menu_Item.H>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "callback.h"
#include "clipboard.h"
#include "dialog_support.h"
#include "file_support.h"
#include "fileselecteur.h"
#include "gui_support.h"
#include "maininterface.h"
#include "workprogress.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Large enough that reading or writing it takes well over the half second
// before the bar shows.
constexpr int kBigW = 8000, kBigH = 6000;

// How soon the work must end after a cancel: a few rows, but the test build
// runs under the sanitizers on a shared machine, where allocating and
// releasing the picture alone can take a few tenths of a second. The
// end-to-end test holds the real program to a second.
constexpr double kPrompt = 2.0;

// What the window looked like while the bar was shown.
struct BusyLook {
    bool barShown = false;
    bool statusHidden = false;
    bool toolsInactive = false;
    bool loadInactive = false;
    bool quitActive = false;
    std::string label;
    double afterSeconds = 0; // since the command started
};

// Waits from the toolkit's timers for the bar, notes what the window shows,
// then runs `act` (once).
class WhenBarShows {
  public:
    WhenBarShows(MainInterface* ui, std::function<void()> act) : ui(ui), act(std::move(act)) {
        start = Clock::now();
        Fl::add_timeout(0.02, tick, this);
    }
    ~WhenBarShows() { Fl::remove_timeout(tick, this); }
    BusyLook look;
    Clock::time_point actedAt;

  private:
    static void tick(void* data) {
        WhenBarShows* self = static_cast<WhenBarShows*>(data);
        MainInterface* ui = self->ui;
        if (!ui->progressRow->visible()) {
            Fl::repeat_timeout(0.02, tick, data);
            return;
        }
        BusyLook& l = self->look;
        l.barShown = ui->progressBar->visible_r();
        l.statusHidden = !ui->statusLine->visible();
        l.toolsInactive = !ui->toolBar->active() && !ui->acceptRow->active() && !ui->scrollImage->active();
        l.loadInactive = !ui->menuBar->find_item("File/Load image")->active();
        l.quitActive = ui->menuBar->find_item("File/Quit")->active();
        l.label = ui->progressBar->label() ? ui->progressBar->label() : "";
        l.afterSeconds = secondsSince(self->start);
        self->actedAt = Clock::now();
        self->act();
    }
    MainInterface* ui;
    std::function<void()> act;
    Clock::time_point start;
};

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.' ||
                (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0))
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

class LongWork : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        bigDir = new dlg::TempDir;
        ASSERT_TRUE(dlg::writePicture(bigDir->file("big.png"), kBigW, kBigH, "PNG"));
        // Its header and the start of its data only.
        Bytes cut = readFile(bigDir->file("big.png"));
        cut.resize(4000);
        writeFile(bigDir->file("cut.png"), cut);
    }
    static void TearDownTestSuite() {
        delete bigDir;
        bigDir = nullptr;
    }
    void SetUp() override {
        requireDisplay();
        ui.reset(new MainInterface(0, nullptr));
        ui->mainWindow->show();
        pump();
    }
    void TearDown() override { ui.reset(); }

    // An edited picture without a file: what a cancel must keep.
    void holdSmallEditedPicture() {
        small = dlg::coordinatePicture(40, 30);
        ImageData img{40, 30, small.data()};
        ui->setData(&img);
        ASSERT_TRUE(ui->getModified());
    }
    void expectSmallPictureKept() {
        const ImageData* work = ui->document().workingImage();
        ASSERT_EQ(work->width, 40);
        ASSERT_EQ(work->height, 30);
        EXPECT_EQ(std::memcmp(work->pixels, small.data(), small.size()), 0);
        EXPECT_TRUE(ui->getModified());
        EXPECT_FALSE(ui->document().hasFile());
    }
    // The window as it is when no work runs.
    void expectIdle() {
        EXPECT_FALSE(workInProgress());
        EXPECT_FALSE(ui->progressRow->visible());
        EXPECT_TRUE(ui->statusLine->visible());
        EXPECT_TRUE(ui->toolBar->active());
        EXPECT_TRUE(ui->scrollImage->active());
        EXPECT_TRUE(ui->menuBar->find_item("File/Load image")->active());
        EXPECT_TRUE(ui->menuBar->find_item("Edition/Undo")->active());
    }

    static dlg::TempDir* bigDir;
    std::unique_ptr<MainInterface> ui;
    std::vector<unsigned char> small;
};

dlg::TempDir* LongWork::bigDir = nullptr;

} // namespace

TEST_F(LongWork, LoadShowsTheBarAndCancelKeepsThePicture) {
    holdSmallEditedPicture();
    dlg::AlertWatch alerts;
    WhenBarShows bar(ui.get(), [&] { dlg::click(ui->boutonCancelWork); });
    EXPECT_FALSE(openImagePath(ui.get(), bigDir->file("big.png").c_str()));
    const double afterCancel = secondsSince(bar.actedAt);

    EXPECT_TRUE(bar.look.barShown);
    EXPECT_GE(bar.look.afterSeconds, kProgressDelay);
    EXPECT_TRUE(bar.look.statusHidden);
    EXPECT_TRUE(bar.look.toolsInactive);
    EXPECT_TRUE(bar.look.loadInactive);
    EXPECT_TRUE(bar.look.quitActive);
    EXPECT_EQ(bar.look.label, "Loading big.png");
    EXPECT_LT(afterCancel, kPrompt);

    EXPECT_TRUE(dlg::AlertWatch::seen().empty()) << "a cancel is no error";
    expectSmallPictureKept();
    EXPECT_STREQ(ui->mainWindow->label(), "Velmora: *Untitled");
    expectIdle();

    // The same file opens when left to finish.
    EXPECT_TRUE(openImagePath(ui.get(), bigDir->file("big.png").c_str()));
    EXPECT_EQ(ui->document().workingImage()->width, kBigW);
    EXPECT_FALSE(ui->getModified());
    expectIdle();
}

TEST_F(LongWork, QuitDuringALoadAsksAndEndsAtOnce) {
    holdSmallEditedPicture();
    dlg::AnswerWhenAsked yes("Don't save");
    Clock::time_point answered;
    WhenBarShows bar(ui.get(), [&] {
        dlg::closeWindow(ui->mainWindow); // returns once the question is answered
        answered = Clock::now();
    });
    EXPECT_FALSE(openImagePath(ui.get(), bigDir->file("big.png").c_str()));
    EXPECT_LT(secondsSince(answered), kPrompt);
    EXPECT_TRUE(yes.answered());
    EXPECT_EQ(yes.asked(), "Save changes to Untitled before closing?");
    EXPECT_FALSE(ui->mainWindow->shown());
    expectSmallPictureKept();
    // A worker the quit did not wait for ends on its own.
    const Clock::time_point t = Clock::now();
    while (workStillRunning() && secondsSince(t) < 10)
        Fl::wait(0.02);
    EXPECT_FALSE(workStillRunning());
}

TEST_F(LongWork, CancelledSaveKeepsTheFileAndTheDocument) {
    const dlg::TempDir dir;
    const std::string path = dir.file("photo.png");
    const Bytes old = {'o', 'l', 'd'};
    writeFile(path, old);
    std::vector<unsigned char> px = dlg::coordinatePicture(kBigW, kBigH);
    ImageData img{kBigW, kBigH, px.data()};
    ui->setData(&img);
    ASSERT_TRUE(ui->document().setFile(path.c_str(), 2, 100));
    ASSERT_TRUE(ui->getModified());

    dlg::AlertWatch alerts;
    WhenBarShows bar(ui.get(), [&] { dlg::click(ui->boutonCancelWork); });
    sauverCb(nullptr, ui.get());
    EXPECT_TRUE(bar.look.barShown);
    EXPECT_EQ(bar.look.label, "Saving photo.png");
    EXPECT_LT(secondsSince(bar.actedAt), kPrompt);
    EXPECT_TRUE(dlg::AlertWatch::seen().empty());
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"photo.png"}) << "a temporary file was left";
    EXPECT_TRUE(ui->getModified());
    EXPECT_STREQ(ui->getFilenameComplet(), path.c_str());
    expectIdle();

    // "Save as" another name, cancelled: the document keeps its file.
    dlg::Script saveAs({[&] {
        OutputFilenameSelecteur* d = dlg::modalDialog<OutputFilenameSelecteur>();
        ASSERT_NE(d, nullptr);
        d->filenameInput->value("");
        dlg::type(d->filenameInput, "other.png");
        dlg::click(d->boutonOK);
    }});
    WhenBarShows again(ui.get(), [&] { dlg::click(ui->boutonCancelWork); });
    sauverSousCb(nullptr, ui.get());
    EXPECT_TRUE(saveAs.finished());
    EXPECT_EQ(again.look.label, "Saving other.png");
    EXPECT_TRUE(dlg::AlertWatch::seen().empty());
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"photo.png"});
    EXPECT_STREQ(ui->getFilenameComplet(), path.c_str());
    EXPECT_STREQ(ui->mainWindow->label(), "Velmora: *photo.png");
    EXPECT_TRUE(ui->getModified());
    expectIdle();
}

// "Read image" does not decode so large a picture for its preview: "OK" is
// offered at once and the picture is read after it, with the bar. One whose
// data turns out damaged is then refused as in the dialog.
TEST_F(LongWork, ReadImageReadsALargePictureAfterOk) {
    setenv("HOME", bigDir->path().c_str(), 1);
    forgetDialogFolder();
    for (const char* name : {"big.png", "cut.png"}) {
        SCOPED_TRACE(name);
        const int cell = std::strcmp(name, "big.png") == 0 ? 0 : 1;
        double clickTook = -1;
        bool okOffered = false;
        dlg::Script script({[&] {
                                InputFilenameSelecteur* d = dlg::modalDialog<InputFilenameSelecteur>();
                                FileBrowseur* b = d->fileBrowseur;
                                const Clock::time_point t = Clock::now();
                                dlg::click(b->window(), b->x() + 60, b->y() + 40 * cell + 20);
                                clickTook = secondsSince(t);
                                okOffered = d->boutonOK->active();
                            },
                            [&] { dlg::click(dlg::modalDialog<InputFilenameSelecteur>()->boutonOK); }});
        bool barSeen = false;
        WhenBarShows bar(ui.get(), [&] { barSeen = true; });
        dlg::AlertWatch alerts;
        loadCb(nullptr, ui.get());
        EXPECT_TRUE(script.finished());
        EXPECT_GE(clickTook, 0);
        EXPECT_LT(clickTook, 0.1);
        EXPECT_TRUE(okOffered);
        EXPECT_STREQ(ui->getFilename(), "big.png");
        EXPECT_EQ(ui->document().workingImage()->width, kBigW);
        if (cell == 0) {
            EXPECT_TRUE(barSeen);
            EXPECT_TRUE(dlg::AlertWatch::seen().empty());
        } else {
            // The reason found on the worker thread reaches the alert.
            EXPECT_EQ(dlg::AlertWatch::seen(),
                      std::vector<std::string>{
                          "Error  reading image file\nThe file is damaged or cut short in its pixel data (too "
                          "little of it for the picture)."});
        }
        expectIdle();
    }
}

namespace {

// Another program offering a file on the clipboard as `mime` (xclip stays
// until it is ended or loses the clipboard).
class ClipboardOwner {
  public:
    ClipboardOwner(const std::string& file, const std::string& mime) {
        pid = fork();
        if (pid == 0) {
            execlp("sh", "sh", "-c",
                   ("exec xclip -quiet -selection clipboard -t " + mime + " -i < '" + file + "' >/dev/null 2>&1")
                       .c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // Until the server names xclip the clipboard's owner.
        for (int i = 0; i < 200; ++i) {
            FILE* p = popen("xclip -selection clipboard -o -t TARGETS 2>/dev/null", "r");
            std::string out;
            char buf[256];
            while (p && fgets(buf, sizeof buf, p))
                out += buf;
            if (p)
                pclose(p);
            if (out.find(mime) != std::string::npos)
                return;
            usleep(20000);
        }
    }
    ~ClipboardOwner() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

  private:
    pid_t pid = -1;
};

} // namespace

// A large picture pasted from another program is decoded on the worker:
// past half a second the bar shows, and "Cancel" leaves everything as it was.
TEST_F(LongWork, PasteShowsTheBarAndCancelKeepsThePicture) {
    holdSmallEditedPicture();
    ClipboardOwner owner(bigDir->file("big.png"), "image/png");
    WhenBarShows bar(ui.get(), [&] { dlg::click(ui->boutonCancelWork); });
    collerImageCB(nullptr, ui.get());
    EXPECT_TRUE(bar.look.barShown);
    EXPECT_EQ(bar.look.label, "Pasting");
    expectSmallPictureKept();
    expectIdle();
}
