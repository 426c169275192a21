// libjpeg's error handling for every libjpeg user in the core. libjpeg ends
// the program on a fatal error unless its error_exit jumps back to the
// caller; this header holds that jump and silences libjpeg's messages (the
// callers report failures themselves).
//
// Use: declare a JpegErrorTrap and point cinfo.err at jpegErrorTrap(&trap),
// then call setjmp(trap.back) in a function that holds only plain data (the
// jump skips destructors) before any libjpeg call that may fail.
#ifndef VELMORA_JPEGSUPPORT_H
#define VELMORA_JPEGSUPPORT_H

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct JpegErrorTrap {
    jpeg_error_mgr mgr; // first member: libjpeg hands back a pointer to it
    jmp_buf back;
    int warnings = 0; // libjpeg's warnings (damaged data it worked around)
};

inline void jpegTrapExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo); // silent unless asked to print
    longjmp(reinterpret_cast<JpegErrorTrap*>(cinfo->err)->back, 1);
}

inline void jpegTrapMessage(j_common_ptr cinfo, int level) {
    // Level -1 is a warning; higher levels are traces.
    if (level < 0)
        ++reinterpret_cast<JpegErrorTrap*>(cinfo->err)->warnings;
}

inline void jpegTrapOutput(j_common_ptr) {}

// Initialises the trap's error manager and returns it for cinfo.err. With
// `printErrors` a fatal error's message goes to standard error (libjpeg's own
// wording) before the jump; warnings are only counted either way.
inline jpeg_error_mgr* jpegErrorTrap(JpegErrorTrap* trap, bool printErrors = false) {
    jpeg_std_error(&trap->mgr);
    trap->mgr.error_exit = jpegTrapExit;
    trap->mgr.emit_message = jpegTrapMessage;
    if (!printErrors)
        trap->mgr.output_message = jpegTrapOutput;
    trap->warnings = 0;
    return &trap->mgr;
}

#endif
