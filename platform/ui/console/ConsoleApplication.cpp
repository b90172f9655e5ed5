#include "platform/ui/console/ConsoleApplication.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/MessageQueue.h"
#include "platform/ui/UiBackend.h"
#include "platform/ui/console/ConsoleBackend.h"
#include "platform/ui/console/ConsoleIo.h"
#include "platform/ui/console/SignalPipe.h"

namespace ui::console {

namespace {

// The terminal as we found it, for a process that ends through exit() in the
// middle of the wizard (the serial library's "Library Error" stop does).
bool g_haveSaved = false;
std::atomic<bool> g_running{false};
std::atomic<bool> g_readline{false};

void RestoreTerminalAtExit() {
    if (!g_running.exchange(false)) return;
    if (g_readline) {
        static const char kEnd[] = "\x1b[?2004l\r\n";  // bracketed paste off, a fresh row
        ConsoleIo::Write(1, kEnd, sizeof kEnd - 1);
    }
    if (g_haveSaved) ConsoleIo::RestoreTerminal();
}

}  // namespace

int RunConsoleApplication(const ConsoleRunOptions& run, int (*body)()) {
    // The terminal as we found it, put back whatever happens below.
    g_haveSaved = ConsoleIo::SaveTerminal(0);
    static bool registered = false;
    if (!registered) std::atexit(&RestoreTerminalAtExit);
    registered = true;

    static SignalPipe signals;
    signals.Install(g_haveSaved ? 0 : -1);

    ConsoleOptions options;
    options.listPorts = run.listPorts;
    options.yes = run.yes;
    options.onUserCancel = run.onUserCancel;
    // Outlives this call on purpose (see the header).
    static ConsoleBackend* backend = new ConsoleBackend(options);
    backend->SetSignalSource(&signals);
    g_readline = backend->UsesReadline();
    g_running = true;
    SetBackend(backend);

    const int status = body ? body() : 1;

    backend->Finish();
    backend->SetSignalSource(nullptr);
    signals.Uninstall();
    g_running = false;
    if (g_haveSaved) ConsoleIo::RestoreTerminal();
    std::fflush(stdout);
    return status;
}

}  // namespace ui::console
