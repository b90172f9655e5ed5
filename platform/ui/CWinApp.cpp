/*
 * Keeps the pointer to the process's application object and drives its life: AfxWinMain binds the
 * thread, calls InitInstance, loops over messages and ends with ExitInstance. The object has to be
 * constructed before AfxWinMain is called, which otherwise returns 1.
 */
#include "platform/ui/CWinApp.h"

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiBackend.h"

namespace ui {

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp() {
    g_app = this;
    std::string path = AfxGetProgramPath();
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // Only a dot after the last slash starts an extension: "/opt/tool.bin" loses ".bin", while
    // "/opt/app.d/tool" stays whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
    m_pszHelpFilePath = path + ".HLP";
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::PumpMessage() {
    MSG msg;
    if (!GetMessage(&msg, nullptr, 0, 0)) {
        // Retrieving WM_QUIT consumed it; posting it again lets the outer loop end as well, with
        // the same exit code.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return FALSE;
    }
    DispatchMessage(&msg);
    return TRUE;
}

CWinApp* AfxGetApp() { return g_app; }

int AfxWinMain() {
    BindInterfaceThread();
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    if (app->InitInstance()) {
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
        // Stored before ExitInstance, whose default returns it.
        app->m_exitCode = static_cast<int>(msg.wParam);
    }
    return app->ExitInstance();
}

BOOL WinHelp(HWND hwnd, const std::string& /*helpFile*/, UINT /*command*/, uintptr_t /*data*/) {
    UiBackend* b = GetBackend();
    if (!b) return FALSE;
    // The topic is the caption of the page in view, when the request comes
    // from the wizard; the contents otherwise.
    int context = 0;
    std::string title;
    if (Window* w = FromHandle(hwnd)) {
        if (auto* sheet = dynamic_cast<CPropertySheet*>(GetOwnerCWnd(w)))
            if (CPropertyPage* page = sheet->GetActivePage()) {
                context = page->TemplateId();
                title = page->Caption();
            }
    }
    b->ShowHelp(context, title);
    return TRUE;
}

}  // namespace ui
