// Program entry: one main window, the toolkit's event loop, teardown.
#include <FL/Fl.H>
#include <FL/x.H>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "callback.h"
#include "commandline.h"
#include "fichier.h"
#include "folder.h"
#include "maininterface.h"
#include "toolkitimage.h"
#include "workprogress.h"
#include "x11clipboard.h"

int main(int argc, char** argv) {
    // The command line first: --help and --version need no display.
    const CommandLine line = parseCommandLine(argc, argv);
    switch (line.action) {
    case CommandLine::Help:
        std::fputs(commandLineHelp(), stdout);
        return 0;
    case CommandLine::Version:
        std::fputs(commandLineVersion(), stdout);
        return 0;
    case CommandLine::Usage:
        std::fprintf(stderr, "velmora: %s\n%s", line.error.c_str(), commandLineHelp());
        return 2;
    case CommandLine::Run:
        break;
    }
    // Without a display the toolkit would only say "Can't open display";
    // tell the user how to run the editor instead.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "velmora needs a graphical session (DISPLAY is not set); "
                             "without one, try: xvfb-run -s '-screen 0 1920x1080x24' velmora\n");
        return 1;
    }
    installImageLimits();
    // With no picture open, the file dialogs start where the program was
    // started from.
    if (char* here = getcwd(nullptr, 0)) {
        setStartFolder(here);
        std::free(here);
    }
    // The printer's "print to file" chooser: the toolkit's own one. The GTK
    // one can stall in large folders and pulls GTK into the process.
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
    fl_open_display();
    MainInterface* ui = new MainInterface(argc, argv);
    setProgramIcon(ui->mainWindow);
    showMainWindow(ui, Fl::w(), Fl::h());
    // A file from the command line or the file manager opens as "Load
    // image" would; one that cannot be read is reported and the editor
    // stays open.
    if (!line.file.empty())
        openImagePath(ui, line.file.c_str());
    Fl::run();
    // A picture copied from us would leave the clipboard with us: hand it to
    // the desktop's clipboard manager when one runs.
    clipboardHandOver(2.0);
    // A load cancelled by quitting that is still inside one long step of its
    // decoder (a picture stored in a single strip) is not waited for.
    if (workStillRunning()) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    delete ui;
    return 0;
}
