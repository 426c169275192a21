// Reading the command line: which action, which file, and what is refused.
#include "commandline.h"

#include <gtest/gtest.h>

#include <vector>

// Each case gives the words after the program name and the action, file and error expected. A file
// next to --version still gives Version, and --version before --help gives Version. After "--"
// every word, even "--help", is a file name. A lone "-", a second file or an empty name each give
// Usage with its message.
TEST(CommandLine, ActionsFilesAndRefusals) {
    struct Case {
        std::vector<const char*> args;
        CommandLine::Action action;
        const char* file;
        const char* error;
    } cases[] = {
        {{}, CommandLine::Run, "", ""},
        {{"photo.jpg"}, CommandLine::Run, "photo.jpg", ""},
        {{"/tmp/my photo.png"}, CommandLine::Run, "/tmp/my photo.png", ""},
        {{"--help"}, CommandLine::Help, "", ""},
        {{"photo.jpg", "--version"}, CommandLine::Version, "", ""},
        {{"--version", "--help"}, CommandLine::Version, "", ""},
        {{"--", "-odd.png"}, CommandLine::Run, "-odd.png", ""},
        {{"--", "--help"}, CommandLine::Run, "--help", ""},
        {{"-"}, CommandLine::Usage, "", "unknown option '-'"},
        {{"-h"}, CommandLine::Usage, "", "unknown option '-h'"},
        {{"--help=yes"}, CommandLine::Usage, "", "unknown option '--help=yes'"},
        {{"a.png", "b.png"}, CommandLine::Usage, "", "only one file can be opened"},
        {{""}, CommandLine::Usage, "", "empty file name"},
    };
    for (const Case& c : cases) {
        // Puts a program name in front so that the case's words start at argv[1], where
        // parseCommandLine reads them.
        std::vector<const char*> argv{"velmora"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Labels any failure with the first argument, or "(none)" for the case with no arguments.
        SCOPED_TRACE(argv.size() > 1 ? argv[1] : "(none)");
        const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.file, c.file);
        EXPECT_EQ(line.error, c.error);
    }
}
