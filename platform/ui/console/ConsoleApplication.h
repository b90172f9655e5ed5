// `velkor-flash --console`: runs the wizard with the text front end.
#pragma once

namespace ui::console {

// Installs the console front end (standard input and output) with Ctrl-C as
// Cancel, runs body() on this thread (which becomes the interface thread),
// writes the last screen, gives the terminal back as it found it, and
// returns body()'s result, the process's exit status. Needs no display and
// starts no GUI platform.
//
// The front end stays installed afterwards, quiet, until the process ends:
// workers that are still winding down may wake the interface thread, and
// must find a live object when they do.
int RunConsoleApplication(int (*body)());

}  // namespace ui::console
