// The application: starts what the wizard needs, runs the sheet modally, and
// after a Cancel runs the teardown. InitInstance always returns FALSE, so the
// process ends when the wizard closes.
#pragma once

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

    // Stop flags, wait for the dispatcher (pumping), close the file, quit.
    static void CancelTeardown();
};
