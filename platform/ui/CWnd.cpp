/*
 * Connects CWnd objects with the windows they own for a while. CreateWnd makes a HostWindow that
 * sends its messages to the object's virtual WindowProc; what the object leaves unhandled goes
 * through DefWindowProc back to the window's base handling. A shared list of top-level windows,
 * newest last, serves GetFocus and ModalScope.
 */
#include "platform/ui/CWnd.h"

#include <algorithm>
#include <vector>

#include "platform/ui/UiBackend.h"

namespace ui {

namespace {

// The window of a CWnd: messages go to the object.
class HostWindow final : public Window {
public:
    HostWindow(CWnd* owner, WindowRole role, Window* parent, int id)
        : Window(role, parent, id), m_owner(owner) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        return m_owner->WindowProc(message, wParam, lParam);
    }
    CWnd* Owner() const { return m_owner; }
    // Names the base class explicitly: a virtual call would land in the owner again and recurse
    // without end.
    LRESULT BaseProc(UINT message, WPARAM wParam, LPARAM lParam) {
        return Window::WindowProc(message, wParam, lParam);
    }

private:
    CWnd* m_owner;
};

std::vector<Window*>& TopLevels() {
    static std::vector<Window*> v;
    return v;
}

}  // namespace

CWnd::~CWnd() { DestroyWnd(); }

CWnd* GetOwnerCWnd(Window* w) {
    auto* host = dynamic_cast<HostWindow*>(w);
    return host ? host->Owner() : nullptr;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The cast holds because CreateWnd is the one place that sets m_wnd to a window, and it makes
    // a HostWindow.
    return m_wnd ? static_cast<HostWindow*>(m_wnd)->BaseProc(message, wParam, lParam) : 0;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ui::PostMessage(GetSafeHwnd(), message, wParam, lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ui::SendMessage(GetSafeHwnd(), message, wParam, lParam);
}

void CWnd::SetWindowText(const std::string& text) {
    if (m_wnd) m_wnd->SetWindowText(text);
}

std::string CWnd::GetWindowText() const { return m_wnd ? m_wnd->Text() : std::string(); }

Control* CWnd::GetDlgItem(int id) const { return ui::GetDlgItem(m_wnd, id); }

Window* CWnd::CreateWnd(WindowRole role, CWnd* parent, int id, int templateId) {
    // An object has at most one window, so an earlier one is destroyed first.
    DestroyWnd();
    m_parentWnd = parent;
    m_wnd = new HostWindow(this, role, parent ? parent->GetWindow() : nullptr, id);
    if (templateId) {
        if (const DialogTemplate* t = FindDialogTemplate(templateId)) {
            m_wnd->SetWindowText(t->caption);
            // The front end hears of the window before its controls, which announce themselves
            // from their constructors and need a known parent.
            if (UiBackend* b = GetBackend()) b->WindowCreated(*m_wnd);
            CreateControls(m_wnd, *t);
            return m_wnd;
        }
    }
    if (UiBackend* b = GetBackend()) b->WindowCreated(*m_wnd);
    return m_wnd;
}

void CWnd::DestroyWnd() {
    if (!m_wnd) return;
    UnregisterTopLevel(m_wnd);
    Window* w = m_wnd;
    // Cleared before the delete, so that the object reports no window while the destructor runs.
    m_wnd = nullptr;
    delete w;
}

void RegisterTopLevel(Window* w) {
    // Registering twice keeps a single entry at its old place.
    if (std::find(TopLevels().begin(), TopLevels().end(), w) == TopLevels().end())
        TopLevels().push_back(w);
}

void UnregisterTopLevel(Window* w) { std::erase(TopLevels(), w); }

HWND GetFocus() { return TopLevels().empty() ? nullptr : TopLevels().back()->Handle(); }

ModalScope::ModalScope(Window* modal) : m_modal(modal) {
    for (Window* w : TopLevels()) {
        // Only windows that were enabled are recorded. With nested scopes the inner one therefore
        // leaves alone what the outer one disabled, and does not enable it too early.
        if (w != modal && w->IsEnabled()) {
            w->EnableWindow(false);
            m_disabled.push_back(w->Handle());
        }
    }
    RegisterTopLevel(modal);
}

ModalScope::~ModalScope() {
    UnregisterTopLevel(m_modal);
    // Handles are kept instead of pointers because a window may be destroyed while the modal one
    // is up; FromHandle then finds nothing and it is skipped.
    for (HWND h : m_disabled)
        if (Window* w = FromHandle(h)) w->EnableWindow(true);
}

}  // namespace ui
