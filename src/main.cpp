// Program entry: one main window, the toolkit's event loop, teardown.
#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>

#include "maininterface.h"
#include "toolkitimage.h"

int main(int argc, char** argv) {
    // Without a display the toolkit would only say "Can't open display";
    // tell the user how to run the editor instead.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "velmora needs a graphical session (DISPLAY is not set); "
                             "without one, try: xvfb-run -s '-screen 0 1920x1080x24' velmora\n");
        return 1;
    }
    installImageLimits();
    // The printer's "print to file" chooser: the toolkit's own one. The GTK
    // one can stall in large folders and pulls GTK into the process.
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
    fl_open_display();
    MainInterface* ui = new MainInterface(argc, argv);
    setProgramIcon(ui->mainWindow);
    sizeMainWindow(ui, Fl::w(), Fl::h());
    ui->mainWindow->show();
    Fl::run();
    delete ui;
    return 0;
}
