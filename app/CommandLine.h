// velkor-flash's command line, read and nothing else: argv in, what the run
// is to do out, or a usage error and its words. Nothing is printed, opened
// or listed here, so every case is a row of a table test.
//
// Principles of operation:
//  - Options are read left to right. "--port=7" and "--port 7" alike; an
//    option without a value ("--yes") takes no "=".
//  - --help and --version end the reading where they stand: what follows
//    them is not looked at, what came before them was.
//  - A port is a COM number ("7", "COM7", "com7") held to the port page's
//    own range and refused with the page's words, a device path, or "auto"
//    (find the VELKOR by listening); the command line never takes what the
//    page would turn down later.
//  - An option that takes a value is given once: a second --port (or any
//    other) is a usage error that names it, never a silent choice of one.
//  - --json goes only with --list-ports or --check; --check goes with
//    nothing else; --yes means the terminal wizard.
#pragma once

#include <string>
#include <vector>

#include "state/RunOptions.h"

class CommandLine {
public:
    enum class Action { kWizard, kHelp, kVersion, kListPorts, kUdevRule, kCheck, kUsageError };

    struct Parsed {
        Action action = Action::kWizard;
        std::string error;     // kUsageError: what is wrong, for after "velkor-flash: "
        bool console = false;  // the terminal wizard (--console, or --yes)
        bool json = false;     // --list-ports or --check as JSON
        std::string check;     // kCheck: the firmware file to check
        std::string udevRule;  // kUdevRule: the port, "7" or a device path
        RunOptions run;        // kWizard: what the pages start with
    };

    static Parsed Parse(const std::vector<std::string>& args);  // without argv[0]
    static Parsed Parse(int argc, char** argv);
    // The --help text.
    static const char* Usage();
};
