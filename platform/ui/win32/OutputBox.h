// The read-only multi-line edit box: the device's output. Text may arrive a
// byte at a time (one EM_REPLACESEL per received byte), so appended bytes
// are decoded at once (EditText) and put into the edit control in batches,
// a few dozen times a second at most, from the backend's batch timer. The
// box follows the newest output unless the user has scrolled up to read.
//
// Its context menu (mouse, the menu key, Shift+F10) adds "Copy all" and
// "Save log..." to Copy and Select All. Both take the log from the model:
// its header, then the device's output. Save writes those bytes exactly as
// received, replacing the file whole or not at all; Copy all puts the same
// text on the clipboard with control characters in the stand-ins the box
// shows, since a terminal the log is pasted into would obey them. The save
// dialog runs on a thread of its own, so the flash goes on while it is open
// (see OutputMenu, also for why the menu does not).
#pragma once

#include <string>

#include "platform/ui/win32/EditText.h"
#include "platform/ui/win32/Win32Api.h"

namespace ui_win32 {

class OutputBox {
public:
    // Makes the edit control for the model's box c inside host at r.
    static HWND Create(ui::Control& c, HWND host, const RECT& r);
    static OutputBox* Of(HWND edit);

    void SetAll(const std::string& bytes);
    void Append(const char* bytes, size_t count);
    void Flush();
    bool HasPending() const { return !m_pending.empty(); }

    // The log as Copy all puts it on the clipboard, and as Save log writes it.
    std::wstring LogText() const;
    std::string LogBytes() const;
    bool SaveLogTo(const std::wstring& path, std::string* error) const;

private:
    OutputBox(HWND edit, ui::HWND model) : m_edit(edit), m_model(model) {}
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR data);
    void ShowMenu(LPARAM where);
    void CopyAll();

    HWND m_edit;
    ui::HWND m_model;
    EditText m_decoder;
    std::wstring m_pending;
};

}  // namespace ui_win32
