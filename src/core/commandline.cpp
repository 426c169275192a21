/*
 * Reads the program's arguments into a CommandLine and composes the help and version texts printed
 * for them.
 */
#include "commandline.h"

#include <cstdio>
#include <cstring>

#include "imageformat.h"

// "a.png --help" gives Help, "-- -x" opens the file -x, and "a b" is a usage error. A null
// argument counts as an empty name.
CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    bool optionsEnded = false;
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv[k] ? argv[k] : "";
        if (!optionsEnded && arg[0] == '-') {
            if (std::strcmp(arg, "--") == 0) {
                optionsEnded = true;
                continue;
            }
            // The first request for help or the version wins over the rest.
            if (std::strcmp(arg, "--help") == 0)
                return {CommandLine::Help, "", ""};
            if (std::strcmp(arg, "--version") == 0)
                return {CommandLine::Version, "", ""};
            return {CommandLine::Usage, "", std::string("unknown option '") + arg + "'"};
        }
        if (!line.file.empty())
            return {CommandLine::Usage, "", "only one file can be opened"};
        if (!arg[0])
            return {CommandLine::Usage, "", "empty file name"};
        line.file = arg;
    }
    return line;
}

const char* commandLineHelp() {
    // Each thread has its own buffer. The text stays valid until the same thread calls again, and
    // snprintf cuts it at 511 characters.
    thread_local char text[512]; // composed each time: the registry may have grown
    char formats[160];
    readableFormatNames(formats, sizeof formats, " or ");
    snprintf(text, sizeof text,
             "Usage: velmora [FILE]\n"
             "Recolour parts of a picture. FILE, a %s picture, is opened at start.\n"
             "  --help     show this text and exit\n"
             "  --version  show the version and exit\n",
             formats);
    return text;
}

const char* commandLineVersion() {
    // VELMORA_VERSION is joined to the surrounding literals at compile time.
    return "velmora " VELMORA_VERSION "\n";
}
