// The application: starts what the wizard needs, runs the sheet modally, and
// after a Cancel runs the teardown. InitInstance always returns FALSE, so the
// process ends when the wizard closes.
#pragma once

#include <string>

#include "app/FlashOutcome.h"
#include "platform/ui/CWinApp.h"

class CWizardApp : public ui::CWinApp {
public:
    ui::BOOL InitInstance() override;

    // The sockets layer's start-up. Nothing here opens a socket and POSIX
    // sockets need no start-up, so it succeeds; tests replace it to see the
    // failure path.
    static bool (*s_socketInit)();

    // What DoModal returned the last time (tests).
    intptr_t m_lastResult = 0;
    // The flash page's log as its output box saves it (header and the
    // device's bytes), or the header alone when the page never ran; taken
    // when the sheet ends, for --log.
    std::string m_sessionLog;

    // The process's exit status: the flash outcome decides, however the
    // sheet was closed afterwards; a confirmed flash is 0 even when the user
    // then pressed Cancel (the VELKOR holds the new firmware either way).
    // Without an outcome, Cancel is "cancelled by the user" unless the
    // front end's --yes gave up on a page it could not leave (stuck).
    static int ExitStatus(FlashOutcome outcome, intptr_t sheetResult, bool stuck);

    // Stop flags, wait for the dispatcher (pumping), close the file, quit.
    static void CancelTeardown();
};
