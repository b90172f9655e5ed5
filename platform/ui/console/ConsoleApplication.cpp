#include "platform/ui/console/ConsoleApplication.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/MessageQueue.h"
#include "platform/ui/UiBackend.h"
#include "platform/ui/console/ConsoleBackend.h"
#include "platform/ui/console/SignalPipe.h"

#ifdef VF_CONSOLE_HAVE_PORTS
#include "platform/comm/PortNames.h"
#endif

namespace ui::console {

namespace {

std::vector<std::string> ListSerialPorts() {
    std::vector<std::string> lines;
#ifdef VF_CONSOLE_HAVE_PORTS
    for (const platform::comm::PortInfo& p : platform::comm::ListPorts()) {
        std::string line = "COM" + std::to_string(p.number) + (p.number < 10 ? "   " : "  ") + p.path;
        if (!p.description.empty()) line += "  " + p.description;
        lines.push_back(line);
    }
#endif
    return lines;
}

}  // namespace

int RunConsoleApplication(int (*body)()) {
    // The terminal as we found it, put back whatever happens below.
    termios saved{};
    const bool haveSaved = ::isatty(0) == 1 && ::tcgetattr(0, &saved) == 0;

    static SignalPipe signals;
    signals.Install(haveSaved ? 0 : -1);

    ConsoleOptions options;
    options.listPorts = &ListSerialPorts;
    // Outlives this call on purpose (see the header).
    static ConsoleBackend* backend = new ConsoleBackend(options);
    backend->SetSignalSource(&signals);
    SetBackend(backend);

    const int status = body ? body() : 1;

    backend->Finish();
    backend->SetSignalSource(nullptr);
    signals.Uninstall();
    if (haveSaved) ::tcsetattr(0, TCSANOW, &saved);
    std::fflush(stdout);
    return status;
}

}  // namespace ui::console
