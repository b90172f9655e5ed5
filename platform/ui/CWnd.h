// An object that may have a window, after the platform's class library: the
// object lives on while its window comes and goes (a property page exists
// with its sheet; its window is made when it is first shown and destroyed
// when the sheet closes). Handles of destroyed windows name nothing.
#pragma once

#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Window.h"

namespace ui {

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_wnd ? m_wnd->Handle() : nullptr; }
    Window* GetWindow() const { return m_wnd; }
    bool HasWindow() const { return m_wnd != nullptr; }

    // The object's message handling; the default is the window's own.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    Control* GetDlgItem(int id) const;
    CWnd* GetParentWnd() const { return m_parentWnd; }

protected:
    // Makes the window (role, parent object, id); for dialogs and pages also
    // the controls of template `templateId`.
    Window* CreateWnd(WindowRole role, CWnd* parent, int id, int templateId);
    void DestroyWnd();
    CWnd* m_parentWnd = nullptr;

private:
    Window* m_wnd = nullptr;
};

// The object a window belongs to (null for plain controls).
CWnd* GetOwnerCWnd(Window* w);

// The top-level window that has the user's attention (the newest shown
// modal window), or null.
HWND GetFocus();

// While a modal window is up, the other top-level windows take no input.
class ModalScope {
public:
    explicit ModalScope(Window* modal);
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    Window* m_modal;
    std::vector<HWND> m_disabled;
};

// Top-level windows register while shown.
void RegisterTopLevel(Window* w);
void UnregisterTopLevel(Window* w);

}  // namespace ui
