#include "workprogress.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/filename.H>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "callback.h"
#include "fichier.h"
#include "maininterface.h"
#include "openerror.h"
#include "progress.h"
#include "recentmenu.h"
#include "safefile.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the bar follows the work, and how long a quit waits for work
// that may be abandoned.
constexpr double kTick = 0.05;
constexpr double kAbandonAfter = 0.5;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// One piece of work, shared with its thread: an abandoned thread keeps it.
struct Job {
    ProgressSink sink;
    std::function<void()> work;
    std::atomic<bool> finished{false};
};

// Worker threads not yet ended, abandoned ones included.
std::atomic<int> workersRunning{0};

// The work running now, for the timer and the "Cancel" button.
struct Running {
    MainInterface* ui = nullptr;
    Job* job = nullptr;
    Clock::time_point start;
    bool barShown = false;
} running;

void tick(void*) {
    MainInterface* ui = running.ui;
    if (!ui)
        return;
    if (!running.barShown && secondsSince(running.start) >= kProgressDelay) {
        running.barShown = true;
        ui->statusLine->hide();
        ui->progressRow->show();
    }
    if (running.barShown) {
        ui->progressBar->value(float(100.0 * running.job->sink.fraction()));
        if (running.job->sink.cancelled())
            ui->boutonCancelWork->deactivate();
    }
    Fl::repeat_timeout(kTick, tick);
}

// The document's commands are unavailable while the work runs: the menu
// entries (but "Quit") and every control of the window but the bar's.
class Busy {
  public:
    Busy(MainInterface* ui, const char* label, Job* job) : ui(ui) {
        running = Running{ui, job, Clock::now(), false};
        ui->progressBar->value(0);
        ui->progressBar->copy_label(label);
        ui->boutonCancelWork->activate();
        for (Fl_Widget* w :
             {static_cast<Fl_Widget*>(ui->toolBar), static_cast<Fl_Widget*>(ui->scrollImage),
              static_cast<Fl_Widget*>(ui->panelRow), static_cast<Fl_Widget*>(ui->brush),
              static_cast<Fl_Widget*>(ui->colorationWindow), static_cast<Fl_Widget*>(ui->brillanceWindow),
              static_cast<Fl_Widget*>(ui->balanceWindow), static_cast<Fl_Widget*>(ui->teinteWindow),
              static_cast<Fl_Widget*>(ui->acceptRow)})
            if (w->active()) {
                w->deactivate();
                widgets.push_back(w);
            }
        const Fl_Menu_Item* items = ui->menuBar->menu();
        for (int i = 0; items && i < ui->menuBar->size(); ++i) {
            Fl_Menu_Item* item = const_cast<Fl_Menu_Item*>(&items[i]);
            if (item->label() && item->callback() && item->callback() != quitterCb && item->active()) {
                item->deactivate();
                menuItems.push_back(i);
            }
        }
        Fl::add_timeout(kTick, tick);
    }
    ~Busy() {
        Fl::remove_timeout(tick);
        running = Running{};
        for (Fl_Widget* w : widgets)
            w->activate();
        const Fl_Menu_Item* items = ui->menuBar->menu();
        for (int i : menuItems)
            const_cast<Fl_Menu_Item*>(&items[i])->activate();
        ui->progressRow->hide();
        ui->statusLine->show();
        ui->mainWindow->redraw();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

  private:
    MainInterface* ui;
    std::vector<Fl_Widget*> widgets;
    std::vector<int> menuItems;
};

} // namespace

void cancelWorkCb(Fl_Widget*, void*) {
    if (running.job)
        running.job->sink.cancel();
}

bool workInProgress() {
    return running.job != nullptr;
}

bool workStillRunning() {
    return workersRunning.load() > 0;
}

WorkEnd runWithProgress(MainInterface* ui, const char* label, std::function<void()> work, bool mayAbandon) {
    if (workInProgress())
        return WorkEnd::Cancelled;
    std::shared_ptr<Job> job = std::make_shared<Job>();
    job->work = std::move(work);
    std::thread worker;
    ++workersRunning;
    try {
        worker = std::thread([job] {
            {
                ProgressScope scope(&job->sink);
                job->work();
            }
            job->finished.store(true);
            --workersRunning;
        });
    } catch (const std::system_error&) {
        // No thread to be had: the work runs here, without a bar.
        --workersRunning;
        ProgressScope scope(&job->sink);
        job->work();
        return WorkEnd::Finished;
    }
    const bool windowShown = ui->mainWindow->shown();
    Busy busy(ui, label, job.get());
    bool quitting = false;
    Clock::time_point quitAt;
    while (!job->finished.load()) {
        Fl::wait(0.02);
        if (!windowShown || ui->mainWindow->shown())
            continue;
        // The window went: the program is quitting.
        if (!quitting) {
            quitting = true;
            quitAt = Clock::now();
            job->sink.cancel();
        } else if (mayAbandon && secondsSince(quitAt) >= kAbandonAfter) {
            worker.detach();
            return WorkEnd::Cancelled;
        }
    }
    worker.join();
    return job->sink.cancelled() ? WorkEnd::Cancelled : WorkEnd::Finished;
}

bool loadWithProgress(MainInterface* ui, const char* path, const char* typeName, ImageData* out,
                      bool* cancelled) {
    if (cancelled)
        *cancelled = false;
    if (!path || !typeName || !out)
        return false;
    // Owned by the work, which may outlive this call when abandoned.
    struct Result {
        ImageData image{0, 0, nullptr};
        bool ok = false;
        OpenError error = OpenError::NoError; // why it failed, recorded on the worker
        std::string detail;
        ~Result() { delete[] image.pixels; }
    };
    std::shared_ptr<Result> result = std::make_shared<Result>();
    const std::string file = path, type = typeName;
    const std::string label = std::string("Loading ") + fl_filename_name(path);
    const WorkEnd end = runWithProgress(
        ui, label.c_str(),
        [result, file, type] {
            result->ok = loadImageFile(file.c_str(), type.c_str(), &result->image);
            result->error = lastOpenErrorCode();
            result->detail = lastOpenErrorDetail();
        },
        true);
    // The reason goes to this thread, where the caller says it.
    if (end == WorkEnd::Cancelled) {
        setOpenError(OpenError::Cancelled);
        if (cancelled)
            *cancelled = true;
        return false;
    }
    setOpenError(result->error, result->detail.c_str());
    if (!result->ok || !result->image.pixels) {
        setOpenErrorIfNone(OpenError::Damaged);
        return false;
    }
    *out = result->image;
    result->image.pixels = nullptr;
    return true;
}

void applyHeldLeave(void* data) {
    static_cast<MainInterface*>(data)->document().leaveCanvas();
}

int writeWithProgress(MainInterface* ui, const char* path, int savingType, int quality) {
    if (!path) {
        setSaveError(SaveError::NoPicture);
        return -1;
    }
    Document& doc = ui->document();
    int written = -1;
    SaveError error = SaveError::None;
    const std::string label = std::string("Saving ") + fl_filename_name(path);
    // The work reads the document, so it is always waited for, and nothing
    // may change the picture, the selection or the pending adjustment while
    // it reads: the document refuses such edits until the file is written
    // (a pointer leaving the canvas meanwhile is applied afterwards, once
    // the written picture has been recorded as the saved one).
    doc.holdEdits(true);
    const WorkEnd end = runWithProgress(
        ui, label.c_str(),
        [&] {
            written = doc.writeWorking(path, savingType, quality);
            error = lastSaveErrorCode();
        },
        false);
    if (doc.holdEdits(false))
        Fl::add_timeout(0.0, applyHeldLeave, ui);
    // A file written before the cancel arrived is saved all the same.
    if (written == 1) {
        if (const ImageFormat* format = findImageFormatBySavingType(savingType))
            noteRecentFile(ui, path, format->name);
        setSaveError(SaveError::None);
        return 1;
    }
    setSaveError(end == WorkEnd::Cancelled ? SaveError::Cancelled : error);
    return -1;
}
