// velkor-flash: puts new firmware into a VELKOR TNC over a serial port.
#include <cstdio>
#include <optional>
#include <string>

#include "CPP_ALL/COMLINK/ComLink.h"
#include "app/CWizardApp.h"
#include "app/CheckCommand.h"
#include "app/CommandLine.h"
#include "app/LogFile.h"
#include "app/PortCommands.h"
#include "pages/LogTarget.h"
#include "pages/RunRecord.h"
#include "pages/SessionRecord.h"
#include "platform/thread/CWinThread.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/UiBackend.h"
#include "receive/ReceiveWorkers.h"
#include "res/Resources.h"
#include "state/FlashEnd.h"
#include "state/FlashOutcome.h"
#include "state/Globals.h"
#include "state/RunOptions.h"

#ifdef VF_HAVE_QT
#include "platform/ui/qt/QtApplication.h"
#endif
#ifdef VF_HAVE_CONSOLE
#include "platform/ui/console/ConsoleApplication.h"
#endif
#ifdef VF_HAVE_WIN32
#include "platform/ui/win32/Win32Application.h"
#endif

CWizardApp theApp;

namespace {

int UsageError(const std::string& text) {
    std::fprintf(stderr, "velkor-flash: %s\n", text.c_str());
    std::fprintf(stderr, "Try 'velkor-flash --help'.\n");
    return exit_status::kUsage;
}

// A --log target refused before anything started: the device has not been
// asked for anything, and the firmware file is as it was.
int LogRefused(const std::string& name, const std::string& why) {
    std::fprintf(stderr, "velkor-flash: --log '%s': %s Nothing was sent.\n",
                 SessionRecord::Visible(name).c_str(), why.c_str());
    return exit_status::kUsage;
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

// Whether a Cancel came from the user. In the window every Cancel does; the
// console says so for the ones it was asked for (a --yes run, or a page in
// one, also cancels when it cannot go on: that is no user's choice).
bool g_cancelledByUser = true;

[[maybe_unused]] int RunWizard() {
    int code = ui::AfxWinMain();
    (void)code;
    // Workers still running are stopped and joined while the front end can
    // still deliver a hand-over they are blocked in.
    StopReceiveWorkers();
    return CWizardApp::ExitStatus(theApp.LastOutcome(), theApp.m_lastResult, g_cancelledByUser);
}

// A command that is not the wizard (--help, --list-ports, --check ...) runs
// and gives its exit status; the wizard gives none here.
std::optional<int> RunCommand(const CommandLine::Parsed& parsed) {
    switch (parsed.action) {
        case CommandLine::Action::kUsageError:
            return UsageError(parsed.error);
        case CommandLine::Action::kHelp:
            std::fputs(CommandLine::Usage(), stdout);
            return 0;
        case CommandLine::Action::kVersion:
            std::printf("velkor-flash %s\n", res::kProgramVersion);
            return 0;
        case CommandLine::Action::kListPorts:
            return PortCommands::ListPorts(parsed.json);
        case CommandLine::Action::kUdevRule:
            return PortCommands::UdevRule(parsed.udevRule);
        case CommandLine::Action::kCheck:
            return CheckCommand::Run(parsed.check, parsed.json);
        case CommandLine::Action::kWizard:
            break;
    }
    return std::nullopt;
}

// Whether the wizard runs in the terminal: asked for, or no window can be
// shown (a Pi over SSH).
bool InTerminal(bool asked) {
#if defined(VF_HAVE_QT) && defined(VF_HAVE_CONSOLE)
    if (!asked && !ui::qt::HasDisplay()) {
        std::fprintf(stderr, "velkor-flash: no display; the wizard runs in this terminal.\n");
        return true;
    }
#endif
    return asked;
}

// The wizard in the front end chosen; its exit status.
int RunFrontEnd([[maybe_unused]] int argc, [[maybe_unused]] char** argv,
                [[maybe_unused]] bool console, [[maybe_unused]] const RunOptions& run) {
    int status = exit_status::kOther;
#ifdef VF_HAVE_CONSOLE
    if (console) {
        ui::console::ConsoleRunOptions options;
        options.yes = run.yes;
        options.listPorts = &PortCommands::ConsoleLines;
        options.onUserCancel = [] { g_cancelledByUser = true; };
        g_cancelledByUser = false;
        status = ui::console::RunConsoleApplication(options, &RunWizard);
    }
#endif
#ifdef VF_HAVE_QT
    if (!console) status = ui::qt::RunQtApplication(argc, argv, &RunWizard);
#endif
#ifdef VF_HAVE_WIN32
    if (!console) status = ui_win32::RunWin32Application(&RunWizard);
#endif
#if !defined(VF_HAVE_QT) && !defined(VF_HAVE_CONSOLE)
    std::fprintf(stderr, "velkor-flash: built without a front end\n");
#endif
    return status;
}

// After the device's bytes, how the session ended. Without a run (the
// wizard never started) the log is an empty record's.
void FinishLog(LogFile& log, int status) {
    std::string error;
    std::string note;
    RunRecord none;
    RunRecord& lastRun = theApp.LastRun() ? *theApp.LastRun() : none;
    SessionRecord& record = lastRun.session;
    record.SetClosing(lastRun.end.LogLines(status));
    if (!log.Finish(record, &error, &note))
        std::fprintf(stderr, "velkor-flash: the log was not written: %s\n", error.c_str());
    else if (!note.empty())
        std::fprintf(stderr, "velkor-flash: %s\n", note.c_str());
}

}  // namespace

#ifdef _WIN32
// Windows starts the program in wmain (app/windows/WinEntry.cpp), which sets
// up the console and hands the arguments over in UTF-8.
int VelkorFlashMain(int argc, char** argv) {
#else
int main(int argc, char** argv) {
#endif
    const CommandLine::Parsed parsed = CommandLine::Parse(argc, argv);
    if (const std::optional<int> status = RunCommand(parsed)) return *status;
    RunOptions run = parsed.run;
    // The log's target is settled before any port is opened: one that
    // cannot take it is found out now, not after the flash.
    LogFile log;
    if (!run.logPath.empty()) {
        std::string why;
        if (!log.Open(run.logPath, run.file, &why)) return LogRefused(run.logPath, why);
        theApp.m_log = &log;
    }
    const bool console = InTerminal(parsed.console);
#if defined(VF_HAVE_QT) || defined(VF_HAVE_WIN32)
    // A window has a person at it, who can answer the stop question.
    run.askBeforeStopping = !console;
#endif
    theApp.m_runOptions = run;

    res::RegisterResources();
    platform::SetThreadExitHook(&WakeInterfaceThread);
    SetLibraryStopPresenter(&ShowLibraryStop);
    LogTarget::InstallSaveCheck();

    const int status = RunFrontEnd(argc, argv, console, run);

    // Nothing may outlive its objects: stop the workers, let a dispatcher
    // blocked in SendMessage go, and join every thread before the statics go.
    g_stopSerial = true;
    ui::ShutdownQueue();
    platform::JoinAllThreads();

    if (log.IsOpen()) FinishLog(log, status);
    return status;
}
