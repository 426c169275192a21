// In-process widget tests need the X server the test command started.
#ifndef VELMORA_TESTS_GUI_SUPPORT_H
#define VELMORA_TESTS_GUI_SUPPORT_H

#include <FL/Fl.H>
#include <FL/x.H>
#include <gtest/gtest.h>

#include <cstdlib>

// Opens the display once; a missing display is a failure, not a skip, so a
// run without X cannot pass by testing nothing.
inline void requireDisplay() {
    const char* d = std::getenv("DISPLAY");
    ASSERT_TRUE(d && *d) << "widget tests need an X server (DISPLAY)";
    fl_open_display();
}

// Lets the toolkit handle everything pending.
inline void pump(int rounds = 5) {
    for (int i = 0; i < rounds; ++i)
        Fl::wait(0.01);
}

#endif
