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
    // The session log (--log) is the session record's (SessionRecord): the
    // flash page's, or the header alone when the page never ran, closed
    // with its digest when the sheet ends.

    // The process's exit status: the flash outcome decides, however the
    // sheet was closed afterwards; a confirmed flash is 0 even when the user
    // then pressed Cancel (the VELKOR holds the new firmware either way).
    // Without an outcome, a Cancel the user asked for is "cancelled by the
    // user"; one the program made itself (--yes on a page it cannot leave,
    // such as a port in use) is "other".
    static int ExitStatus(FlashOutcome outcome, intptr_t sheetResult, bool cancelledByUser);

    // Stop flags, wait for the dispatcher (pumping), close the file, quit.
    static void CancelTeardown();
};
