#include "platform/ui/MessageBox.h"

#include "platform/ui/CWnd.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/UiBackend.h"

namespace ui {

MessageBoxWindow::MessageBoxWindow(std::string text, std::string caption, UINT type)
    : Window(WindowRole::kMessageBox, nullptr, 0), m_caption(std::move(caption)), m_type(type) {
    m_text = std::move(text);
}

LRESULT MessageBoxWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        const int id = LOWORD(wParam);
        // The box's own buttons are tried first, so a box with an IDCANCEL button returns
        // IDCANCEL; only without one does that id fall through to the default below.
        for (int own : m_ids) {
            if (own == id) {
                m_result = id;
                m_done = true;
                return 0;
            }
        }
        if (id == IDOK || id == IDCANCEL) {
            m_result = m_defaultId;
            m_done = true;
            return 0;
        }
    }
    if (message == WM_CLOSE) {
        m_result = m_defaultId;
        m_done = true;
        return 0;
    }
    return Window::WindowProc(message, wParam, lParam);
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    // A null text shows as empty and a null caption as "Error". The button bits of type add no
    // buttons: there is just the OK given here.
    return ChoiceBox(owner, text ? text : "", caption ? caption : "Error", type, {{IDOK, "OK"}},
                     IDOK);
}

int ChoiceBox(HWND /*owner*/, const std::string& text, const std::string& caption, UINT type,
              const std::vector<BoxButton>& buttons, int defaultId) {
    auto* box = new MessageBoxWindow(text, caption, type);
    box->m_defaultId = defaultId;
    if (UiBackend* b = GetBackend()) b->WindowCreated(*box);
    for (const BoxButton& button : buttons) {
        box->m_ids.push_back(button.id);
        const uint32_t style = WS_TABSTOP | (button.id == defaultId ? BS_DEFPUSHBUTTON : 0);
        std::string name;
        for (char c : button.text)
            if (c != '&') name += c;
        ControlTemplate t{button.id, ControlKind::kPushButton, button.text, 0, 0, 50, 14, style, 0,
                          name};
        new Control(box, t);
    }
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

int AfxChoiceBox(const std::string& text, UINT type, const std::vector<BoxButton>& buttons,
                 int defaultId) {
    return ChoiceBox(GetFocus(), text, AfxGetAppTitle(), type, buttons, defaultId);
}

int AfxMessageBox(const std::string& text, UINT type, UINT /*helpId*/) {
    // The low four bits choose the buttons and the next four the icon. Only an OK box with no icon
    // gets the exclamation mark; an icon the caller chose stays.
    if ((type & 0x0F) == MB_OK && (type & 0xF0) == 0) type |= MB_ICONEXCLAMATION;
    std::string title = AfxGetAppTitle();
    return MessageBoxA(GetFocus(), text.c_str(), title.c_str(), type);
}

std::string AfxGetAppTitle() {
    std::string path = AfxGetProgramPath();
#ifdef _WIN32
    size_t slash = path.find_last_of("/\\");  // either separator names a folder there
#else
    size_t slash = path.rfind('/');
#endif
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    // A leading dot is part of the name: ".tool" stays whole, while "flash.bin" becomes "flash".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace ui
