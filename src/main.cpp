// Program entry: one main window, the toolkit's event loop, teardown.
#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>

#include "maininterface.h"

int main(int argc, char** argv) {
    // Without a display the toolkit would only say "Can't open display";
    // tell the user how to run the editor instead.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "velmora needs a graphical session (DISPLAY is not set); "
                             "without one, try: xvfb-run -s '-screen 0 1920x1080x24' velmora\n");
        return 1;
    }
    fl_open_display();
    MainInterface* ui = new MainInterface(argc, argv);
    setProgramIcon(ui->mainWindow);
    sizeMainWindow(ui, Fl::w(), Fl::h());
    ui->mainWindow->show();
    Fl::run();
    delete ui;
    return 0;
}
