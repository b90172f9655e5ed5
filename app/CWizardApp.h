// The application: starts what the wizard needs, runs the sheet modally, and
// after a Cancel runs the teardown. InitInstance always returns FALSE, so the
// process ends when the wizard closes.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/CWinApp.h"
#include "state/FlashOutcome.h"
#include "state/RunOptions.h"

class LogFile;
class RunRecord;

class CWizardApp : public ui::CWinApp {
public:
    CWizardApp();
    ~CWizardApp() override;

    ui::BOOL InitInstance() override;

    // The sockets layer's start-up. Nothing here opens a socket and POSIX
    // sockets need no start-up, so it succeeds; tests replace it to see the
    // failure path.
    static bool (*s_socketInit)();

    // What DoModal returned the last time (tests).
    intptr_t m_lastResult = 0;
    // What the command line asks of each run (main sets them first).
    RunOptions m_runOptions;
    // The session log (--log), when there is one: it follows the session
    // record of each run (SessionRecord): the flash page's, or the header
    // alone when the page never ran, closed with its digest when the sheet
    // ends.
    LogFile* m_log = nullptr;

    // The record of the last run, kept after its sheet closed; null before
    // the first.
    RunRecord* LastRun() const { return m_lastRun.get(); }
    // Its outcome; kNotStarted when no run has been.
    FlashOutcome LastOutcome() const;

    // The process's exit status: the flash outcome decides, however the
    // sheet was closed afterwards; a confirmed flash is 0 even when the user
    // then pressed Cancel (the VELKOR holds the new firmware either way).
    // Without an outcome, a Cancel the user asked for is "cancelled by the
    // user"; one the program made itself (--yes on a page it cannot leave,
    // such as a port in use) is "other".
    static int ExitStatus(FlashOutcome outcome, intptr_t sheetResult, bool cancelledByUser);

    // Stop flags, wait for the dispatcher (pumping), close the file, quit.
    static void CancelTeardown();

private:
    std::unique_ptr<RunRecord> m_lastRun;
};
