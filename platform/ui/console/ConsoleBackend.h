// The window layer's front end for a terminal: `velkor-flash --console`.
//
// Principles of operation:
//  - The layer owns the model; this class renders it and acts as the user,
//    like the window does. Every page shows its template's texts in order;
//    what can be changed is numbered ("1) Comm Port: 1"); the sheet's
//    buttons that can be pressed right now are shown as keys (Enter for the
//    default one, n Next, b Back, f Finish, c Cancel, h Help, a About).
//  - This class carries out the input and the waits; the rest has a file
//    each: which windows are shown (WindowTracker), the sheet's keys
//    (SheetKeys), the output boxes (OutputFollower), answering a box
//    (ModalAnswer), a hand on a page's items (ItemInput), a typed file name
//    (TypedPath), the transcript's texts (TranscriptText), what the live
//    area shows (LiveMomentReader, then LiveArea) and when a frame is drawn
//    (FramePacer).
//  - The user types lines. "n" presses Next, "2" picks the second item (a
//    radio button, Browse), "1 3" puts 3 in the first item's field, "1" alone
//    asks for it (with the current value to edit, and Tab completing file
//    names in a file name field), "+" or "-" steps the page's up-down
//    control. A message box or the About box takes any line as its default
//    button (OK); when it has more buttons, a number picks one of them.
//  - Lines are carried out one at a time. From a script, only when the
//    interface thread is about to wait (every message it had is handled), so
//    a line always meets the state the one before it left; from a terminal
//    also whenever the wizard lets input through while it works (between
//    pieces of the upload), as a click in the window would be.
//  - Typed ahead from a pipe or a file, a line whose button is not available
//    waits only while the wizard is busy: a procedure running (its waits have
//    a deadline), a page change or a message box on its way (messages still
//    queued). So a script's Enter for Next on the flash page waits for the
//    flash to end. Once the wizard idles (it waits with no deadline) and the
//    line still cannot act, it is refused with a word why and the next line
//    follows: a script always reaches its end. A message box takes the next
//    line whatever it is. From a terminal such a line is refused at once.
//  - --yes (ConsoleOptions::yes): nothing is read; at every idle moment the
//    console presses what a patient user would: OK in a message box, Finish
//    or else Next on a page. A page that offers neither, or that Next did not
//    leave, ends the walk with Cancel. Each press is written to the
//    output, and Ctrl-C still cancels.
//  - The last line written is the sheet's closing note, when the system
//    left one (what a half-written flash needs); the console keeps it as it
//    changes, since the sheet is gone by then.
//  - End of input: from a terminal (Ctrl-D) it is Cancel; from a pipe, once
//    the lines before it have run, Cancel, and from then on message boxes are
//    confirmed because nobody is left to press Enter. Never while the sheet
//    says the wizard works with the device on its own: then the end waits
//    for the next moment it waits for the user (UnattendedPolicy, which
//    also decides --yes's presses). Typed commands are read by
//    CommandInterpreter, the live area composed by LiveArea. Ctrl-C is Cancel at
//    once, typed-ahead lines dropped; a modal window in the way is closed
//    first, so the sheet's Cancel reaches the page and the teardown runs.
//  - Waiting costs nothing: WaitForEvents blocks in poll() on an eventfd
//    (Wake), standard input and the signal pipe. With includeInput false
//    (the wizard's one-second pauses) it polls only the eventfd: typed keys
//    and Ctrl-C wait in the kernel until the pause ends, and the screen keeps
//    being drawn.
//  - Drawing is coalesced: at most one frame every renderIntervalMs, and
//    always one before blocking. See ConsoleScreen for the two manners
//    (terminal with a live area; plain lines when the output is not one).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/UiBackend.h"
#include "platform/ui/console/CommandInterpreter.h"
#include "platform/ui/console/ConsoleIo.h"
#include "platform/ui/console/ConsoleScreen.h"
#include "platform/ui/console/FramePacer.h"
#include "platform/ui/console/LineEditor.h"
#include "platform/ui/console/OutputFollower.h"
#include "platform/ui/console/PageView.h"
#include "platform/ui/console/SheetKeys.h"
#include "platform/ui/console/UnattendedPolicy.h"
#include "platform/ui/console/VisibleText.h"
#include "platform/ui/console/WindowTracker.h"

namespace ui {
class CPropertySheet;
class Control;
}  // namespace ui

namespace ui::console {

class SignalPipe;

struct ConsoleOptions {
    int inFd = 0;
    int outFd = 1;
    // Draw with cursor movement: 1 yes, 0 no, -1 when outFd is a terminal and
    // TERM is not "dumb".
    int terminal = -1;
    // Line editing with readline: -1 when both ends are terminals (and the
    // build has readline).
    int readline = -1;
    // Typed-ahead lines wait for their button: -1 when inFd is not a terminal.
    int holdUnavailable = -1;
    // Columns to draw in; 0: the terminal's (80 when it says nothing).
    int columns = 0;
    // Lines for the port list on a page with a port number field.
    std::function<std::vector<std::string>()> listPorts;
    int renderIntervalMs = 40;
    // Walk the pages without keys (see above); standard input is not read.
    bool yes = false;
    // Cancel asked for by the user or the script (see ConsoleRunOptions).
    std::function<void()> onUserCancel;
};

class ConsoleBackend final : public UiBackend {
public:
    explicit ConsoleBackend(ConsoleOptions options = {});
    ~ConsoleBackend() override;
    ConsoleBackend(const ConsoleBackend&) = delete;
    ConsoleBackend& operator=(const ConsoleBackend&) = delete;

    void ProcessEvents(bool includeInput) override;
    void WaitForEvents(int64_t realMs, bool includeInput) override;
    void Wake() override;
    void WindowCreated(Window& w) override;
    void WindowChanged(Window& w, Change what) override;
    void WindowDestroyed(Window& w) override;
    bool RunFileDialog(FileDialogRequest& request) override;
    void ShowHelp(int contextId, const std::string& title) override;

    // Ctrl-C, hang-up and window size come from here (not owned).
    void SetSignalSource(SignalPipe* signals) { m_signals = signals; }
    // The end of the session: the last screen written, the cursor on a fresh
    // row, the terminal given back. The backend stays installed but inert.
    void Finish();

    bool DrawsOnTerminal() const { return m_screen.IsTerminal(); }
    bool UsesReadline() const { return m_usesReadline; }
    // For tests and benchmarks.
    uint64_t Waits() const { return m_waits; }
    uint64_t Frames() const { return m_frames; }
    uint64_t BytesWritten() const { return m_screen.BytesWritten(); }

private:
    struct Entry {
        std::string text;
        bool end = false;  // end of input
    };
    enum class Outcome { kDone, kHeld };
    struct FileDialogState {
        FileDialogRequest* request = nullptr;
        bool done = false;
        bool confirmed = false;
    };
    struct FieldEdit {
        HWND page = nullptr;
        ViewItem item;
    };
    using Key = ConsoleKey;

    CPropertySheet* Sheet() const { return m_windows.Sheet(); }
    Window* Page() const { return m_windows.Page(); }
    Window* TopModal() const { return m_windows.TopModal(); }
    std::vector<Key> Keys() const { return SheetKeys::Of(Sheet()); }
    int Width() const;
    int QueryColumns() const;

    void TakeInput();
    void HandleSignals(uint32_t bits);
    bool RunInput();
    Outcome Execute(const Entry& e);
    Outcome PageCommand(Window& page, const std::string& line);
    Outcome Unavailable(const std::string& name);
    void ActOnItem(const ViewItem& item, const std::string& rest);
    void StartEdit(const ViewItem& item);
    void EndEdit();
    void FinishEdit(const std::string& line);
    void AnswerFileDialog(const std::string& line);
    // The unattended moves (UnattendedPolicy), carried out.
    UnattendedMoment Moment() const;
    bool AutoConfirm();
    bool AutoPilot();
    void CancelAll(const std::string& why, bool byUser = true);
    void Message(const std::string& text);

    void OnPageChanged();
    void OnModalShown(Window& w);
    void OnOutput(Control& c, Change what);
    void RefreshPorts(const PageLayout& layout);
    void BuildLive();
    void Render();
    void MarkDirty();

    ConsoleOptions m_options;
    ConsoleScreen m_screen;
    std::unique_ptr<LineEditor> m_editor;
    bool m_usesReadline = false;
    bool m_hold = false;
    bool m_terminalIn = false;
    ConsoleIo::Waker m_wake;
    SignalPipe* m_signals = nullptr;
    bool m_finished = false;

    std::deque<Entry> m_lines;
    bool m_inputGone = false;

    WindowTracker m_windows;
    OutputFollower m_outputs;
    FileDialogState* m_fileDialog = nullptr;
    std::optional<FieldEdit> m_edit;
    std::vector<std::string> m_portLines;
    std::vector<std::string> m_listing;  // the last Tab's matches, until the line is taken
    bool m_idle = false;                 // RunInput is called from a wait with no deadline
    HWND m_autoNextPage = nullptr;       // --yes pressed Next on this page
    std::string m_closingNote;           // the sheet's, as last seen: said last

    FramePacer m_pacer;
    uint64_t m_waits = 0;
    uint64_t m_frames = 0;
};

}  // namespace ui::console
