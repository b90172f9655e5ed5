// The application object, after the platform's class library: one per
// process, found with AfxGetApp(). AfxWinMain binds the interface thread,
// runs InitInstance and, when that returns TRUE, the message loop.
#pragma once

#include <string>

#include "platform/ui/CWnd.h"

namespace ui {

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return FALSE; }
    virtual int ExitInstance() { return m_exitCode; }
    // Retrieves one message and dispatches it; FALSE on WM_QUIT.
    virtual BOOL PumpMessage();

    CWnd* m_pMainWnd = nullptr;
    // The program file's path with ".HLP" in place of its extension.
    std::string m_pszHelpFilePath;
    int m_exitCode = 0;
};

CWinApp* AfxGetApp();

// Runs the application on the calling thread; returns the process exit code.
int AfxWinMain();

// Shows the help display (the front end's) for a topic.
BOOL WinHelp(HWND hwnd, const std::string& helpFile, UINT command, uintptr_t data);

}  // namespace ui
