// Members that pages bind to their controls (DoDataExchange / DDX_Control):
// thin handles that talk to the control with its messages.
#pragma once

#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/MessageQueue.h"

namespace ui {

// Holds a handle and owns nothing, so copies refer to the same control. Get() looks the handle up
// again on each call: when it names no window, or a window that is not a Control, the setters here
// do nothing and GetWindowText returns an empty string.
class CWndCtrl {
public:
    HWND m_hWnd = nullptr;
    Control* Get() const { return dynamic_cast<Control*>(FromHandle(m_hWnd)); }
    LRESULT SendMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const {
        // The ui:: prefix is needed because this member hides the free function of the same name.
        // A call from another thread blocks until the interface thread has answered, whereas
        // members that go through Get() call the control directly on the caller's thread.
        return ui::SendMessage(m_hWnd, m, w, l);
    }
    void SetWindowText(const std::string& text) const {
        if (Control* c = Get()) c->SetWindowText(text);
    }
    std::string GetWindowText() const {
        Control* c = Get();
        return c ? c->Text() : std::string();
    }
    void EnableWindow(bool enable) const {
        if (Control* c = Get()) c->EnableWindow(enable);
    }
    void ShowWindow(bool show) const {
        if (Control* c = Get()) c->ShowWindow(show);
    }
    // Banners and progress bars: the outcome they report.
    void SetState(ControlState state) const {
        if (Control* c = Get()) c->SetState(state);
    }
};

class CButton : public CWndCtrl {
public:
    void SetCheck(int check) const { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
};

class CStatic : public CWndCtrl {};

class CEdit : public CWndCtrl {
public:
    void SetSel(int start, int end) const {
        SendMessage(EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
    }
    void ReplaceSel(const char* text, BOOL canUndo = FALSE) const {
        // The pointer travels inside lParam. That works across threads because SendMessage waits
        // for the answer, so the text need only live as long as this call.
        SendMessage(EM_REPLACESEL, static_cast<WPARAM>(canUndo), reinterpret_cast<LPARAM>(text));
    }
    // See Control::SetLogHeader and SetLogSource.
    void SetLogHeader(const std::string& header) const {
        if (Control* c = Get()) c->SetLogHeader(header);
    }
    void SetLogSource(Control::LogSource source) const {
        if (Control* c = Get()) c->SetLogSource(std::move(source));
    }
};

class CProgressCtrl : public CWndCtrl {
public:
    void SetRange32(int lower, int upper) const {
        SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), static_cast<LPARAM>(upper));
    }
    int SetPos(int pos) const {
        return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos)));
    }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
};

class CListBox : public CWndCtrl {
public:
    int AddString(const std::string& text) const {
        return static_cast<int>(
            SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
    }
    void ResetContent() const { SendMessage(LB_RESETCONTENT); }
    int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
    int SetCurSel(int index) const {
        return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index)));
    }
    // Asks for the length first, then has the text copied into a buffer one byte larger, since
    // LB_GETTEXT also writes a terminating zero. For "COM3" the length is 4, the buffer 5 bytes,
    // and the final resize drops the terminator. A negative length is the error answer for a bad
    // index and gives an empty string.
    std::string GetText(int index) const {
        const auto length = SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index));
        if (length < 0) return {};
        std::string text(static_cast<size_t>(length) + 1, '\0');
        SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
        return text;
    }
};

class CSpinButtonCtrl : public CWndCtrl {
public:
    void SetRange(int lower, int upper) const {
        // The upper limit goes in the low half and the lower limit in the high half, as
        // UDM_SETRANGE expects: a range of 1 to 10 sends 10 low and 1 high. Each half holds 16
        // bits.
        SendMessage(UDM_SETRANGE, 0, MAKELONG(upper, lower));
    }
    int SetPos(int pos) const {
        return static_cast<int>(SendMessage(UDM_SETPOS, 0, MAKELONG(pos, 0)));
    }
    // The raw UDM_GETPOS answer: the position in the low half, non-zero high
    // half when the buddy's text is not a whole number in range.
    LRESULT GetPos() const { return SendMessage(UDM_GETPOS); }
};

class CDataExchange {
public:
    explicit CDataExchange(Window* dialog) : m_dialog(dialog) {}
    Window* m_dialog;
};

// Looks the control up once and stores its handle, so the dialog's controls must exist before this
// runs, and a control created anew later needs binding again. An id without a control clears any
// earlier binding.
inline void DDX_Control(CDataExchange* pDX, int id, CWndCtrl& member) {
    Control* c = GetDlgItem(pDX->m_dialog, id);
    member.m_hWnd = c ? c->Handle() : nullptr;
}

}  // namespace ui
