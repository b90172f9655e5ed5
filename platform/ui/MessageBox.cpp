#include "platform/ui/MessageBox.h"

#include "platform/ui/CWnd.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/UiBackend.h"

namespace ui {

MessageBoxWindow::MessageBoxWindow(std::string text, std::string caption, UINT type)
    : Window(WindowRole::MessageBox, nullptr, 0), m_caption(std::move(caption)), m_type(type) {
    m_text = std::move(text);
}

LRESULT MessageBoxWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if ((message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) ||
        message == WM_CLOSE) {
        m_result = IDOK;
        m_done = true;
        return 0;
    }
    return Window::WindowProc(message, wParam, lParam);
}

int MessageBoxA(HWND /*owner*/, const char* text, const char* caption, UINT type) {
    auto* box = new MessageBoxWindow(text ? text : "", caption ? caption : "Error", type);
    ControlTemplate ok{IDOK, ControlKind::PushButton, "OK", 0, 0, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON, 0, "OK"};
    if (UiBackend* b = GetBackend()) b->WindowCreated(*box);
    new Control(box, ok);
    int result;
    {
        ModalScope scope(box);
        box->ShowWindow(true);
        const bool* done = &box->m_done;
        RunModalLoop(done);
        result = box->m_result;
    }
    delete box;
    return result;
}

int AfxMessageBox(const std::string& text, UINT type, UINT /*helpId*/) {
    if ((type & 0x0F) == MB_OK && (type & 0xF0) == 0) type |= MB_ICONEXCLAMATION;
    std::string title = AfxGetAppTitle();
    return MessageBoxA(GetFocus(), text.c_str(), title.c_str(), type);
}

std::string AfxGetAppTitle() {
    std::string path = AfxGetProgramPath();
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace ui
