// What the program is asked to do on its command line:
//   velmora [FILE]      open FILE at start (or nothing)
//   velmora --help      print the usage text and exit
//   velmora --version   print the version and exit
// "--" ends the options, so a file whose name starts with '-' can be named.
#ifndef VELMORA_COMMANDLINE_H
#define VELMORA_COMMANDLINE_H

#include <string>

struct CommandLine {
    enum Action { Run, Help, Version, Usage };
    Action action = Run;
    std::string file;  // Run: the picture to open at start, empty for none
    std::string error; // Usage: what was wrong, one line without its newline
};

// Reads argv[1 .. argc-1]. Any other option, or more than one file, gives
// Usage with the reason in `error`. Needs no display.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The texts printed for --help (on standard output; also after an error, on
// standard error) and --version. Each ends with a newline.
const char* commandLineHelp();
const char* commandLineVersion();

#endif
