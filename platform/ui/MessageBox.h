// The modal message box: its text, a caption, an OK button. While it is up the
// interface thread keeps handling messages (sent ones included), but the other
// top-level windows take no input.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Window.h"

namespace ui {

// A button of a box: the id the box returns when it is pressed, its text.
struct BoxButton {
    int id = IDOK;
    std::string text;
};

class MessageBoxWindow final : public Window {
public:
    MessageBoxWindow(std::string text, std::string caption, UINT type);
    const std::string& Caption() const { return m_caption; }
    UINT Type() const { return m_type; }
    bool IsDone() const { return m_done; }
    // What Enter, Esc and closing the box answer.
    int DefaultId() const { return m_defaultId; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend int ChoiceBox(HWND, const std::string&, const std::string&, UINT,
                         const std::vector<BoxButton>&, int);
    std::string m_caption;
    UINT m_type;
    bool m_done = false;
    int m_result = IDOK;
    int m_defaultId = IDOK;
    std::vector<int> m_ids;
};

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

// A box whose buttons say what they do, after the platform's task dialog
// with buttons of its own: returns the id of the button pressed. Enter,
// Esc, the title bar's close (and IDOK or IDCANCEL sent to the box when no
// button has that id) answer defaultId, so the default is the safe choice.
// The buttons stand in the given order; the default is marked
// BS_DEFPUSHBUTTON. (The Qt front end gives the focus to the newest button
// of a box, so put the default last.)
int ChoiceBox(HWND owner, const std::string& text, const std::string& caption, UINT type,
              const std::vector<BoxButton>& buttons, int defaultId);
// With the application's title as caption.
int AfxChoiceBox(const std::string& text, UINT type, const std::vector<BoxButton>& buttons,
                 int defaultId);

// The application's message box: the application's title as caption, the
// exclamation icon on an OK-only box.
int AfxMessageBox(const std::string& text, UINT type = MB_OK, UINT helpId = 0);

// The program file's name without its extension.
std::string AfxGetAppTitle();
// The program file's full path.
std::string AfxGetProgramPath();

}  // namespace ui
