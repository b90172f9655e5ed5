// The window model. Every window and control of the system is a Window: the
// model holds its state (text, enabled, check, spin range and position ...),
// the system's code changes it through messages or calls, and the front end
// (Qt, console, tests) is told of every change and only renders and forwards.
//
// Principles of operation:
//  - Windows belong to the interface thread: they are made, changed and
//    destroyed there only. Other threads hold only handles and use
//    PostMessage / SendMessage.
//  - A handle is looked up in a process-wide table; after the window is
//    destroyed its handle names nothing, for ever (handles are not reused).
#pragma once

#include <string>
#include <vector>

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Win.h"

namespace ui {

enum class WindowRole {
    kControl,     // a control of a dialog or page (see ControlKind)
    kSheet,       // the wizard sheet
    kPage,        // a property page inside the sheet
    kDialog,      // a modal dialog (About box)
    kMessageBox,  // a modal message box
};

// What changed, for the front end.
enum class Change {
    kText,      // the whole text (SetWindowText, WM_SETTEXT, typed by the user)
    kAppended,  // text was inserted at the end (EM_REPLACESEL at the caret)
    kEnabled,
    kShown,  // shown or hidden
    kChecked,
    kSpinRange,
    kSpinPos,
    kActivePage,  // the sheet shows another page
    kWizButtons,  // the sheet's button mask
    kMenu,        // the sheet's menu items
    kIcon,
    kFocus,
    kProgress,   // a progress bar's range or position
    kState,      // the ControlState of a banner or progress bar
    kItems,      // a list box's rows
    kSelection,  // a list box's selected row, set by the system
};

class Window {
public:
    Window(WindowRole role, Window* parent, int id);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND Handle() const { return m_handle; }
    WindowRole Role() const { return m_role; }
    int Id() const { return m_id; }
    Window* Parent() const { return m_parent; }
    const std::vector<Window*>& Children() const { return m_children; }
    Window* Child(int id) const;
    // The top-level window this one sits in (itself for a top-level window).
    Window* TopLevel();

    // Message handling; the default handles WM_SETTEXT / WM_GETTEXT.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    const std::string& Text() const { return m_text; }
    void SetWindowText(const std::string& text);
    bool IsEnabled() const { return m_enabled; }
    void EnableWindow(bool enable);
    bool IsVisible() const { return m_visible; }
    void ShowWindow(bool show);

    // Tell the front end that something changed.
    void Notify(Change what);

    // Front-end data: the front end may hang its widget here.
    void* m_frontEnd = nullptr;

protected:
    std::string m_text;

private:
    HWND m_handle;
    WindowRole m_role;
    Window* m_parent;
    int m_id;
    bool m_enabled = true;
    bool m_visible = false;
    std::vector<Window*> m_children;
};

// Looks the handle up; nullptr when it names no live window. Interface thread.
Window* FromHandle(HWND h);
// Thread-safe: does the handle name a live window right now?
bool IsWindow(HWND h);

}  // namespace ui
