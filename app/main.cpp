// velkor-flash: puts new firmware into a VELKOR TNC over a serial port.
#include <cstdio>
#include <cstring>
#include <string>

#include "CPP_ALL/COMLINK/ComLink.h"
#include "app/CWizardApp.h"
#include "app/Globals.h"
#include "platform/thread/CWinThread.h"
#include "receive/ReceiveWorkers.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/UiBackend.h"
#include "res/Resources.h"

#ifdef VF_HAVE_QT
#include "platform/ui/qt/QtApplication.h"
#endif
#ifdef VF_HAVE_CONSOLE
#include "platform/ui/console/ConsoleApplication.h"
#endif

CWizardApp theApp;

namespace {

void PrintUsage(FILE* out) {
    std::fprintf(out,
                 "Usage: velkor-flash [--console] [--help] [--version]\n"
                 "Replaces the firmware of a VELKOR packet-radio modem on a serial port.\n"
                 "\n"
                 "  --console   run the wizard in this terminal instead of a window\n"
                 "  --help      show this text and exit\n"
                 "  --version   show the version and exit\n"
                 "\n"
                 "Ports: COMn is the link comN in $VELKOR_FLASH_PORTS (default\n"
                 "~/.config/velkor-flash/ports) when there is one, else the n-th serial\n"
                 "device of this computer, USB adapters first.\n"
                 "\n"
                 "Exit status: 0 after Finish, 1 after Cancel or a failure, 2 for usage errors.\n");
}

void WakeInterfaceThread() {
    if (ui::UiBackend* b = ui::GetBackend()) b->Wake();
}

// The serial library's stop: its box, owned by the window with the focus.
// Off the interface thread there is no box to show; the text goes to stderr.
void ShowLibraryStop(const char* title, const char* text) {
    if (ui::IsInterfaceThread() && ui::GetBackend()) {
        ui::MessageBoxA(ui::GetFocus(), text, title, ui::MB_OK);
    } else {
        std::fprintf(stderr, "%s: %s\n", title, text);
    }
}

[[maybe_unused]] int RunWizard() {
    int code = ui::AfxWinMain();
    (void)code;
    // Workers still running are stopped and joined while the front end can
    // still deliver a hand-over they are blocked in.
    StopReceiveWorkers();
    return theApp.m_lastResult == ui::ID_WIZFINISH ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool console = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            PrintUsage(stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("velkor-flash %s\n", res::kProgramVersion);
            return 0;
        }
        if (!std::strcmp(argv[i], "--console")) {
            console = true;
            continue;
        }
        std::fprintf(stderr, "velkor-flash: unknown option '%s'\n", argv[i]);
        PrintUsage(stderr);
        return 2;
    }

    res::RegisterResources();
    platform::SetThreadExitHook(&WakeInterfaceThread);
    SetLibraryStopPresenter(&ShowLibraryStop);

    int status = 1;
#ifdef VF_HAVE_CONSOLE
    if (console) status = ui::console::RunConsoleApplication(&RunWizard);
#endif
#ifdef VF_HAVE_QT
    if (!console) status = ui::qt::RunQtApplication(argc, argv, &RunWizard);
#endif
#if !defined(VF_HAVE_QT) && !defined(VF_HAVE_CONSOLE)
    (void)console;
    std::fprintf(stderr, "velkor-flash: built without a front end\n");
#endif

    // Nothing may outlive its objects: stop the workers, let a dispatcher
    // blocked in SendMessage go, and join every thread before the statics go.
    g_stopSerial = true;
    ui::ShutdownQueue();
    platform::JoinAllThreads();
    return status;
}
