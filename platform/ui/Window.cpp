/*
 * Keeps the tree of windows and the process-wide table that maps handles to them. Constructing a
 * window enters it in the table and in its parent's child list; destroying it undoes both. Text,
 * enabled and shown changes are stored first and then passed to the front end through Notify. The
 * mutex guards the table alone, not the windows.
 */
#include "platform/ui/Window.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/ui/UiBackend.h"

namespace ui {

namespace {
std::mutex g_tableMutex;
std::unordered_map<uintptr_t, Window*>& Table() {
    static auto* table = new std::unordered_map<uintptr_t, Window*>();  // outlives static windows
    return *table;
}
std::atomic<uintptr_t> g_nextHandle{0x1000};
UiBackend* g_backend = nullptr;
}  // namespace

void SetBackend(UiBackend* backend) { g_backend = backend; }
UiBackend* GetBackend() { return g_backend; }

Window::Window(WindowRole role, Window* parent, int id)
    : m_handle(reinterpret_cast<HWND>(g_nextHandle.fetch_add(4))),
      m_role(role),
      m_parent(parent),
      m_id(id) {
    {
        std::lock_guard lock(g_tableMutex);
        Table()[reinterpret_cast<uintptr_t>(m_handle)] = this;
    }
    if (m_parent) m_parent->m_children.push_back(this);
}

// Each deleted child erases itself from m_children, which is what ends the loop; children must
// therefore be allocated with new.
Window::~Window() {
    // Children first, newest first, so the front end sees a tidy teardown.
    while (!m_children.empty()) delete m_children.back();
    if (g_backend) g_backend->WindowDestroyed(*this);
    if (m_parent) std::erase(m_parent->m_children, this);
    // Locked only after WindowDestroyed has returned: the mutex is not recursive, so a handle
    // lookup from that callback would otherwise deadlock.
    std::lock_guard lock(g_tableMutex);
    Table().erase(reinterpret_cast<uintptr_t>(m_handle));
}

Window* Window::Child(int id) const {
    for (Window* c : m_children)
        if (c->m_id == id) return c;
    return nullptr;
}

Window* Window::TopLevel() {
    Window* w = this;
    while (w->m_parent) w = w->m_parent;
    return w;
}

LRESULT Window::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETTEXT:
            SetWindowText(lParam ? reinterpret_cast<const char*>(lParam) : "");
            return TRUE;
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(m_text.size());
        case WM_GETTEXT: {
            if (wParam == 0 || lParam == 0) return 0;
            // wParam counts the terminating zero: for a 5-byte text and wParam 4, 3 bytes are
            // copied and 3 is returned.
            size_t n = std::min<size_t>(m_text.size(), wParam - 1);
            char* out = reinterpret_cast<char*>(lParam);
            m_text.copy(out, n);
            out[n] = '\0';
            return static_cast<LRESULT>(n);
        }
        default:
            return 0;
    }
}

// Notifies even when the text is unchanged, unlike EnableWindow and ShowWindow.
void Window::SetWindowText(const std::string& text) {
    m_text = text;
    Notify(Change::kText);
}

void Window::EnableWindow(bool enable) {
    if (m_enabled == enable) return;
    m_enabled = enable;
    Notify(Change::kEnabled);
}

void Window::ShowWindow(bool show) {
    if (m_visible == show) return;
    m_visible = show;
    Notify(Change::kShown);
}

void Window::Notify(Change what) {
    if (g_backend) g_backend->WindowChanged(*this, what);
}

Window* FromHandle(HWND h) {
    // The lock covers the lookup only; it does not keep the returned window alive.
    std::lock_guard lock(g_tableMutex);
    auto it = Table().find(reinterpret_cast<uintptr_t>(h));
    return it == Table().end() ? nullptr : it->second;
}

bool IsWindow(HWND h) { return FromHandle(h) != nullptr; }

}  // namespace ui
