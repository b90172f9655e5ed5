// A control of a dialog or page, built from its template entry: static text,
// edit box, push or radio button, group box, up-down (spin) control, picture,
// icon, and this port's progress bar, banner and list box. It answers the
// control messages the system sends (EM_*, BM_*, UDM_*, PBM_*, LB_*).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Window.h"

namespace ui {

class Control : public Window {
public:
    Control(Window* parent, const ControlTemplate& t);
    ~Control() override;

    ControlKind Kind() const { return m_t.kind; }
    const ControlTemplate& Template() const { return m_t; }
    uint32_t Style() const { return m_t.style; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Edit box: caret / selection in bytes of the text.
    int SelStart() const { return m_selStart; }
    int SelEnd() const { return m_selEnd; }
    // How many bytes the last Appended change added at the end.
    size_t AppendedBytes() const { return m_appended; }
    // A read-only multi-line edit box (the device's output) keeps a tail of
    // what was added at its end, between kOutputTailBytes and twice that;
    // the bytes before it scrolled out and are only counted. Its log (see
    // SetLogSource) is where all of them are kept.
    static constexpr size_t kOutputTailBytes = 256 * 1024;
    uint64_t ScrolledOut() const { return m_scrolledOut; }

    // Buttons.
    bool IsChecked() const { return m_checked; }
    void SetCheck(bool checked);

    // Spin: range and position; the buddy (the control before it, with
    // UDS_AUTOBUDDY) shows the position when UDS_SETBUDDYINT is set.
    int SpinLower() const { return m_lower; }
    int SpinUpper() const { return m_upper; }
    int SpinPos() const { return m_pos; }
    void SetSpinPos(int pos);  // clamped to the range
    Control* Buddy() const;
    // Reads the position back as UDM_GETPOS does: the buddy's text when it is
    // a whole number in range; otherwise the last position with a non-zero
    // high half as the error indication.
    LRESULT GetSpinPos() const;

    // Progress bar: range (PBM_SETRANGE32) and position (PBM_SETPOS, kept
    // inside the range); its window text is what the bar says beside the
    // figures (the time left, the outcome).
    int ProgressLower() const { return m_progressLower; }
    int ProgressUpper() const { return m_progressUpper; }
    int ProgressPos() const { return m_progressPos; }
    void SetProgressRange(int lower, int upper);
    void SetProgressPos(int pos);

    // Banner and progress bar: the outcome they report.
    ControlState State() const { return m_state; }
    void SetState(ControlState state);

    // List box: its rows, and the selected one (-1: none).
    const std::vector<std::string>& Items() const { return m_items; }
    int CurSel() const { return m_curSel; }

    // Multi-line edit box: the log a front end copies or saves when the user
    // asks for all of it (the flash page's session log). Its header is not
    // shown in the box; nothing is told of a change. Without a source the
    // log is the header set here and the box's own text.
    using LogSink = std::function<bool(const char* bytes, size_t count)>;
    struct LogSource {
        std::function<std::string()> header;
        // The whole log, header first, in pieces; false when the sink refused.
        std::function<bool(const LogSink&)> write;
    };
    std::string LogHeader() const {
        return m_logSource.header ? m_logSource.header() : m_logHeader;
    }
    void SetLogHeader(std::string header) { m_logHeader = std::move(header); }
    void SetLogSource(LogSource source) { m_logSource = std::move(source); }
    bool WriteLog(const LogSink& sink) const;
    std::string LogText() const;
    // Why a name the user gave for saving the log cannot take it (the
    // firmware file, a serial port...), as the system decides; empty when
    // it can. A front end asks before it writes a byte. Set once at start,
    // asked on the interface thread; without a check every name may.
    using LogTargetCheck = std::string (*)(const std::string& name);
    static void SetLogTargetCheck(LogTargetCheck check);
    static std::string LogTargetRefusal(const std::string& name);

    // The user's own actions, forwarded by a front end on the interface
    // thread: typing text, clicking, stepping the spin, choosing a row.
    void UserSetText(const std::string& text);
    void UserClick();
    void UserStep(int delta);
    // The row chosen in a list box (-1: none). With LBS_NOTIFY the parent
    // hears LBN_SELCHANGE.
    void UserSelect(int index);

private:
    // The messages of each kind of control; nullopt: not one of them, the
    // window's own handling takes it.
    std::optional<LRESULT> EditMessage(UINT message, WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> ButtonMessage(UINT message, WPARAM wParam);
    std::optional<LRESULT> SpinMessage(UINT message, LPARAM lParam);
    std::optional<LRESULT> ProgressMessage(UINT message, WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> ListBoxMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void ReplaceSel(const std::string& text);
    bool KeepsTail() const;

    ControlTemplate m_t;
    int m_selStart = 0;
    int m_selEnd = 0;
    size_t m_appended = 0;
    uint64_t m_scrolledOut = 0;
    bool m_checked = false;
    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
    int m_progressLower = 0;
    int m_progressUpper = 100;
    int m_progressPos = 0;
    ControlState m_state = ControlState::kNeutral;
    std::vector<std::string> m_items;
    int m_curSel = -1;
    std::string m_logHeader;
    LogSource m_logSource;
};

// Finds a control by id among a window's children.
Control* GetDlgItem(Window* parent, int id);
// Builds the controls of a template as children of parent.
void CreateControls(Window* parent, const DialogTemplate& t);

}  // namespace ui
