// The Win32 front end of the window layer: every model window is a window of
// the system's own, built from the model and its template with the standard
// and common controls, in dialog units of the template's font.
//
// Principles of operation:
//  - The model is the truth. A control never changes state on its own where
//    the model keeps it (check marks, the sheet's buttons, the spin's
//    position, closing a window): the front end forwards the user's action
//    and follows the model's change.
//  - Top-level windows (sheet, dialogs, boxes) and pages are dialogs made
//    from an in-memory template, so the system's dialog manager gives the
//    keyboard its usual meaning: Tab and the arrows move the focus, Enter
//    presses the default button, Esc is Cancel, Alt+letter the mnemonics.
//  - Waiting is blocking: WaitForEvents sleeps in MsgWaitForMultipleObjectsEx
//    on the thread's message queue and a wake event. Wake() (any thread) sets
//    the event and posts one message to a message-only window, so it also
//    reaches the thread while a modal loop of the system's own runs (the file
//    dialog, a menu, a window being dragged): the front end's own loop takes
//    that message out unseen, so the window's procedure runs only when such
//    a loop dispatched it.
//  - A loop of the system's never holds the layer still: every message is
//    dispatched on a fiber of its own (DispatchFibers), and a wake that such
//    a loop dispatches hands control back to the layer's code below it,
//    which goes on (the next piece of an upload while the window is being
//    moved) and waits in that loop until the loop ends. A loop entered
//    outside a dispatch delivers the layer's messages itself.
//  - Holding input: without includeInput only posted and sent messages and
//    painting are taken from the queue; clicks and keys stay in it, in order,
//    until the pause ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/win32/DispatchFibers.h"
#include "platform/ui/win32/Win32Api.h"

namespace ui_win32 {

class HelpWindow;
class OutputBox;
class SheetFrame;
class WindowBuilder;

class Win32Backend final : public ui::UiBackend {
public:
    Win32Backend();
    ~Win32Backend() override;
    Win32Backend(const Win32Backend&) = delete;
    Win32Backend& operator=(const Win32Backend&) = delete;

    static Win32Backend& Instance();

    // Interface thread.
    void Attach();
    void Detach();

    void ProcessEvents(bool includeInput) override;
    void WaitForEvents(int64_t realMs, bool includeInput) override;
    void Wake() override;
    void WindowCreated(ui::Window& w) override;
    void WindowChanged(ui::Window& w, ui::Change what) override;
    void WindowDestroyed(ui::Window& w) override;
    bool RunFileDialog(ui::FileDialogRequest& request) override;
    void ShowHelp(int contextId, const std::string& title) override;

    // The native window of a model window, or null.
    static HWND NativeOf(const ui::Window* w);
    // The model window behind a native one (its GWLP_USERDATA), or null.
    static ui::Window* ModelOf(HWND native);
    static void Link(ui::Window& w, HWND native);

    // The top-level window the user is working in (the newest shown).
    HWND ActiveTopLevel() const;

    // Output boxes draw what arrived in batches; this draws it now.
    void FlushOutput();
    void AddOutput(OutputBox* box);
    void RemoveOutput(OutputBox* box);
    // Asks for the output batch timer (idempotent).
    void ScheduleFlush();

    SheetFrame& Sheet() { return *m_sheet; }
    HFONT MessageFont() const { return m_messageFont; }

private:
    static LRESULT CALLBACK MessageWindowProc(HWND h, UINT m, WPARAM wp, LPARAM lp);
    void DeliverLayerMessages();
    void PostWakeMessage();
    void ShowTopLevel(ui::Window& w, bool show);
    void ApplyText(ui::Window& w, HWND native);
    void ApplyControlChange(ui::Control& c, HWND native, ui::Change what);
    static void HandleMessage(MSG& msg);

    bool m_attached = false;
    std::atomic<HWND> m_messageWindow{nullptr};  // Wake() reads it on any thread
    HANDLE m_wakeEvent = nullptr;
    std::atomic<bool> m_wakePosted{false};
    bool m_deliveringLayer = false;
    bool m_flushScheduled = false;
    bool m_settingText = false;
    HFONT m_messageFont = nullptr;
    std::vector<HWND> m_topLevels;  // shown, oldest first
    std::vector<OutputBox*> m_outputs;
    std::unique_ptr<SheetFrame> m_sheet;
    std::unique_ptr<WindowBuilder> m_builder;
    std::unique_ptr<HelpWindow> m_help;
    DispatchFibers m_fibers;

    friend class WindowBuilder;
};

}  // namespace ui_win32
