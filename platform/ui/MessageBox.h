// The modal message box: its text, a caption, an OK button. While it is up the
// interface thread keeps handling messages (sent ones included), but the other
// top-level windows take no input.
#pragma once

#include <string>

#include "platform/ui/Window.h"

namespace ui {

class MessageBoxWindow final : public Window {
public:
    MessageBoxWindow(std::string text, std::string caption, UINT type);
    const std::string& Caption() const { return m_caption; }
    UINT Type() const { return m_type; }
    bool IsDone() const { return m_done; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend int MessageBoxA(HWND, const char*, const char*, UINT);
    std::string m_caption;
    UINT m_type;
    bool m_done = false;
    int m_result = IDOK;
};

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

// The application's message box: the application's title as caption, the
// exclamation icon on an OK-only box.
int AfxMessageBox(const std::string& text, UINT type = MB_OK, UINT helpId = 0);

// The program file's name without its extension.
std::string AfxGetAppTitle();
// The program file's full path.
std::string AfxGetProgramPath();

}  // namespace ui
