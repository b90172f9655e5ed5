// What the command line asks of this run, for the pages to pick up: the
// port, speed and firmware file to fill in, whether to walk the pages without
// a user (--yes), and where to write the session log at the end (--log).
// Empty or zero fields ask for nothing: the pages keep their own defaults.
//
// main hands them to the application before the wizard starts; each run's
// record (pages/RunRecord.h) carries a copy for its pages.
#pragma once

#include <string>

struct RunOptions {
    // "7" (COM7) or a device path ("/dev/ttyUSB0"); empty: the page's default.
    std::string port;
    int speed = 0;        // 19200 or 38400; 0: the page's default
    std::string file;     // firmware file path; empty: none typed
    bool yes = false;     // press Next/Finish as soon as a page allows it
    std::string logPath;  // empty: no log written at the end
    // A person at a window, who can answer a box: Cancel during the work
    // with the device asks before it stops the upload. A terminal's Ctrl-C,
    // a script and --yes stop at once.
    bool askBeforeStopping = false;
    // Off: the flash page starts no port watch (no option sets it: the
    // benchmark that measures what the watch costs compares the two).
    bool watchPort = true;
};
