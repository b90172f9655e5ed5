// `velkor-flash --console`: runs the wizard with the text front end.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ui::console {

// What the program hands the front end: it knows nothing of serial devices
// itself, so the port page's list comes from here.
struct ConsoleRunOptions {
    // Walk the pages without keys (see ConsoleOptions::yes).
    bool yes = false;
    // One line per serial port, for the port page.
    std::function<std::vector<std::string>()> listPorts;
    // --yes met a page it cannot leave; the wizard is cancelled after it.
    std::function<void()> onStuck;
};

// Installs the console front end (standard input and output) with Ctrl-C as
// Cancel, runs body() on this thread (which becomes the interface thread),
// writes the last screen, gives the terminal back as it found it, and
// returns body()'s result, the process's exit status. Needs no display and
// starts no GUI platform.
//
// The front end stays installed afterwards, quiet, until the process ends:
// workers that are still winding down may wake the interface thread, and
// must find a live object when they do.
int RunConsoleApplication(const ConsoleRunOptions& run, int (*body)());

}  // namespace ui::console
