/*
 * Runs the wizard as text. Window notifications mark the live area dirty or commit transcript
 * text, and typed lines wait in a queue until one may act. TakeInput fills that queue, RunInput
 * takes a line off it, and Execute routes the line to the file dialog, the top box, the open field
 * edit or the page's keys, in that order. With no line left, the unattended policy may act
 * instead. Once m_finished is set, window notifications, input and drawing are ignored, but
 * waiting and waking still work.
 */
#include "platform/ui/console/ConsoleBackend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/Control.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/console/ItemInput.h"
#include "platform/ui/console/LiveArea.h"
#include "platform/ui/console/LiveMomentReader.h"
#include "platform/ui/console/ModalAnswer.h"
#include "platform/ui/console/PlainLineReader.h"
#include "platform/ui/console/ReadlineEditor.h"
#include "platform/ui/console/SheetKeys.h"
#include "platform/ui/console/SignalPipe.h"
#include "platform/ui/console/TranscriptText.h"
#include "platform/ui/console/TypedPath.h"
#include "platform/ui/console/UnattendedPolicy.h"

namespace ui::console {

namespace {

// An unset TERM does not count as dumb; only the exact value "dumb" turns the terminal features
// off by default.
bool TermIsDumb() {
    const char* term = std::getenv("TERM");
    return term && std::strcmp(term, "dumb") == 0;
}

}  // namespace

// For `terminal`, `readline` and `holdUnavailable`, a negative option means the choice is made
// here from the descriptors; otherwise 1 means yes and any other value no. The 80 columns given to
// the screen are provisional, until SetColumns runs in the body.
ConsoleBackend::ConsoleBackend(ConsoleOptions options)
    : m_options(std::move(options)),
      m_screen(m_options.outFd,
               m_options.terminal >= 0 ? m_options.terminal == 1
                                       : ConsoleIo::IsTerminal(m_options.outFd) && !TermIsDumb(),
               80),
      m_pacer(m_options.renderIntervalMs) {
    m_terminalIn = ConsoleIo::IsTerminal(m_options.inFd);
    // Must come before wantReadline is worked out, so that --yes gets the plain reader even on a
    // terminal.
    if (m_options.yes) m_options.readline = 0;
    m_screen.SetColumns(m_options.columns > 0 ? m_options.columns : QueryColumns());
    const bool wantReadline =
        m_options.readline >= 0 ? m_options.readline == 1 : m_terminalIn && m_screen.IsTerminal();
    m_usesReadline = wantReadline && ReadlineEditor::Available();
    if (m_usesReadline)
        m_editor = std::make_unique<ReadlineEditor>(m_options.inFd, m_options.outFd);
    else
        m_editor = std::make_unique<PlainLineReader>(m_options.inFd, m_options.outFd,
                                                     m_terminalIn && m_screen.IsTerminal());
    // Holding means that a line which cannot act yet stays queued instead of being refused. It is
    // the default when input is not a terminal, where lines can arrive long before their page
    // does.
    m_hold = m_options.holdUnavailable >= 0 ? m_options.holdUnavailable == 1 : !m_terminalIn;
    // Only queues the line; RunInput decides when it acts. The end of input is queued as an entry
    // of its own, so lines read before it are still carried out first.
    m_editor->onLine = [this](std::optional<std::string> line) {
        if (!m_listing.empty()) MarkDirty();
        m_listing.clear();
        if (line)
            m_lines.push_back(Entry{std::move(*line), false});
        else
            m_lines.push_back(Entry{{}, true});
    };
    // Below the field, above its prompt, until the line is taken: committed
    // text would stay inside the page's transcript for good.
    m_editor->onListing = [this](const std::string& text) {
        m_listing = LiveArea::ListingLines(text);
        MarkDirty();
        Render();
    };
    if (m_screen.IsTerminal()) m_screen.SetEditor(m_editor.get());
    // Nobody types: the end of standard input means nothing either.
    if (m_options.yes) m_inputGone = true;
}

ConsoleBackend::~ConsoleBackend() { Finish(); }

int ConsoleBackend::QueryColumns() const {
    const int columns = ConsoleIo::Columns(m_options.outFd);
    return columns > 0 ? columns : 80;
}

// One column less than the terminal has, so 80 columns give a width of 79. Output that is not a
// terminal gets 0.
int ConsoleBackend::Width() const { return m_screen.IsTerminal() ? m_screen.Columns() - 1 : 0; }

// Safe to call twice: the destructor calls it again after an explicit call. The live area is built
// and flushed one last time before the screen and editor close, and the closing note follows as
// the last text. The flag is set at the end, because from then on Render and the window
// notifications return at once.
void ConsoleBackend::Finish() {
    if (m_finished) return;
    BuildLive();
    m_screen.Flush();
    m_screen.Close();
    m_editor->Close();
    if (!m_closingNote.empty()) m_screen.WriteLast(VisibleText::Of(m_closingNote));
    m_finished = true;
}

// ---- the model -------------------------------------------------------------

void ConsoleBackend::WindowCreated(Window& w) {
    if (m_finished) return;
    MarkDirty();
    m_windows.Created(w);
    m_outputs.Created(w);
}

void ConsoleBackend::WindowChanged(Window& w, Change what) {
    if (m_finished) return;
    MarkDirty();
    switch (m_windows.Changed(w, what)) {
        case WindowTracker::Event::kOutput:
            OnOutput(static_cast<Control&>(w), what);
            break;
        case WindowTracker::Event::kActivePage:
            OnPageChanged();
            break;
        case WindowTracker::Event::kSheetState:
            // Kept: the sheet is gone by the time it is said.
            if (CPropertySheet* sheet = Sheet()) m_closingNote = sheet->ClosingNote();
            break;
        case WindowTracker::Event::kModalShown:
            OnModalShown(w);
            break;
        case WindowTracker::Event::kNone:
            break;
    }
}

// The handle is all the trackers need here. When the sheet goes, the live area is frozen before
// EndEdit, so the edit state is cleared only after the last picture is kept.
void ConsoleBackend::WindowDestroyed(Window& w) {
    if (m_finished) return;
    MarkDirty();
    const HWND h = w.Handle();
    m_outputs.Destroyed(h);
    switch (m_windows.Destroyed(h)) {
        case WindowTracker::Gone::kSheet:
            // The wizard closes: what its last page showed stays on the screen.
            m_screen.Freeze();
            EndEdit();
            break;
        case WindowTracker::Gone::kPage:
            EndEdit();
            break;
        case WindowTracker::Gone::kOther:
            break;
    }
}

void ConsoleBackend::OnPageChanged() {
    CPropertySheet* sheet = Sheet();
    CPropertyPage* active = sheet ? sheet->GetActivePage() : nullptr;
    Window* pw = active ? active->GetWindow() : nullptr;
    // A notification for the page already shown stops here, so its heading is not committed twice.
    if (!pw || pw->Handle() == m_windows.PageHandle()) return;
    EndEdit();
    m_editor->SetFileCompletion(false);
    // The old page is frozen before the new handle is set and the heading committed, so the
    // transcript keeps the pages in order. SetPage must also come before OnOutput below, which
    // passes the current page handle on.
    m_screen.Freeze();
    m_windows.SetPage(pw->Handle());
    m_screen.Commit("\n" + TranscriptText::PageHeading(*sheet, *pw));
    PageLayout layout = PageView::Build(*pw, Width());
    RefreshPorts(layout);
    // The output control may hold text from before its page became active. Treating that as an
    // append starts following it now, under its label.
    if (layout.output) {
        std::string label = layout.outputLabel.empty() ? "Output" : layout.outputLabel;
        m_screen.Commit("  " + VisibleText::Of(label) + ":");
        if (auto* c = dynamic_cast<Control*>(FromHandle(layout.output)))
            OnOutput(*c, Change::kAppended);
    }
}

void ConsoleBackend::OnModalShown(Window& w) {
    EndEdit();
    m_screen.Commit(TranscriptText::Modal(w, Width()));
}

void ConsoleBackend::OnOutput(Control& c, Change what) {
    m_outputs.Follow(c, what, m_windows.PageHandle(), m_screen);
}

void ConsoleBackend::RefreshPorts(const PageLayout& layout) {
    // Cleared first, so each early return below leaves no port lines from an earlier page. Lines
    // are listed only when the program supplied a source, the page has no list of its own and its
    // template is marked as a port choice.
    m_portLines.clear();
    // A page that lists the ports itself shows them as its own rows.
    if (!m_options.listPorts || layout.hasList) return;
    const Window* page = Page();
    const DialogTemplate* t = page ? FindDialogTemplate(page->Id()) : nullptr;
    if (!t || !t->portChoice) return;
    m_portLines = TranscriptText::PortLines(m_options.listPorts());
}

// ---- drawing ---------------------------------------------------------------

void ConsoleBackend::BuildLive() {
    LiveMoment m;
    m.width = Width();
    m.terminal = m_screen.IsTerminal();
    m.yes = m_options.yes;
    m.listing = m_listing;
    // The page is read even while a dialog or box is in front of it; only the prompt part below
    // depends on which of them is on top.
    Window* page = Page();
    PageLayout layout;
    if (page) {
        layout = LiveMomentReader::ReadPage(*page, m);
        if (!m_portLines.empty()) m.page.push_back(LiveBlock{"ports", m_portLines, false});
    }
    Window* modal = TopModal();
    // The same precedence as in Execute, so that the prompt matches whatever the next line will
    // answer.
    if (m_fileDialog) {
        m.fileDialog = true;
        for (const auto& [desc, pattern] : m_fileDialog->request->filters)
            m.filePatterns.push_back(pattern);
    } else if (modal) {
        LiveMomentReader::ReadBox(*modal, m);
    } else if (page && Sheet()) {
        m.onPage = true;
        m.keys = Keys();
        m.items = layout.items.size();
        if (m_edit) LiveMomentReader::ReadEdit(m_edit->item, m);
    }
    LiveArea live = LiveArea::Compose(m);
    m_screen.SetLive(std::move(live.blocks));
    m_screen.SetPrompt(live.hasPrompt, live.prompt);
}

void ConsoleBackend::MarkDirty() { m_pacer.MarkDirty(); }

void ConsoleBackend::Render() {
    if (m_finished) return;
    // Rebuilding walks the windows, so it happens only when something was marked dirty. The flush
    // runs either way, since the screen may still have text pending from an earlier call.
    if (m_pacer.TakeDirty()) BuildLive();
    if (m_screen.Flush(FramePacer::NowMs())) ++m_frames;
    m_pacer.Drawn();
}

// ---- waiting ---------------------------------------------------------------

void ConsoleBackend::Wake() { m_wake.Set(); }

void ConsoleBackend::ProcessEvents(bool includeInput) {
    if (m_finished) return;
    if (includeInput) {
        TakeInput();
        // Someone at the keyboard expects a key to act while the wizard is
        // busy, as a click does in the window (the flashing never idles
        // between pieces). Only a script waits for idle moments.
        if (m_terminalIn && !m_hold) RunInput();
    }
    // While the wizard is busy the pacer decides whether a frame is due, so frequent messages do
    // not each cause a redraw.
    if (m_pacer.DueWhileBusy(m_screen.HasPending())) Render();
}

// A negative realMs means no deadline. At most one queued line acts per call, and then the
// function returns without waiting, so that the caller can handle the messages the line caused
// before the next line is tried.
void ConsoleBackend::WaitForEvents(int64_t realMs, bool includeInput) {
    ++m_waits;
    if (!m_finished && includeInput) {
        TakeInput();
        // Here every message has been handled: the one moment a line may act.
        // With no deadline nothing is running that could still change the
        // page: a line that cannot act now never will.
        m_idle = realMs < 0;
        const bool ran = RunInput();
        m_idle = false;
        if (ran) {
            Render();
            return;
        }
    }
    const int64_t start = FramePacer::NowMs();
    for (;;) {
        // Recomputed on each pass, because a frame or a signal may have used up part of the time:
        // with realMs 500 and 120 ms gone, 380 remain. The pacer may shorten it further so that a
        // pending frame is drawn on time.
        int64_t timeout =
            realMs < 0 ? -1 : std::max<int64_t>(0, realMs - (FramePacer::NowMs() - start));
        bool frameDue = false;
        if (!m_finished && m_pacer.DueBeforeWait(m_screen.HasPending(), &timeout, &frameDue))
            Render();
        const bool input = !m_finished && includeInput;
        // Once input has ended its descriptor is left out, since a descriptor at end of file stays
        // readable and would end every wait at once.
        const int r = ConsoleIo::Wait(m_wake, input && !m_inputGone ? m_options.inFd : -1,
                                      input && m_signals ? m_signals->Fd() : -1, timeout);
        if (r < 0) {
            if (r == -1 && !includeInput) continue;  // a signal waits for the pause to end
            break;
        }
        // A timeout is either the pacer's frame, after which waiting goes on for the rest of the
        // time, or the caller's deadline, which ends the wait.
        if (r == 0) {
            if (frameDue) {
                Render();
                continue;
            }
            break;
        }
        if (!m_finished && includeInput) TakeInput();
        break;
    }
}

// ---- input -----------------------------------------------------------------

void ConsoleBackend::TakeInput() {
    if (!m_inputGone && !m_editor->ReadAvailable()) m_inputGone = true;
    if (m_signals) HandleSignals(m_signals->Take());
}

void ConsoleBackend::HandleSignals(uint32_t bits) {
    if (bits & SignalPipe::kResize) {
        m_screen.SetColumns(m_options.columns > 0 ? m_options.columns : QueryColumns());
        m_editor->Resize(m_screen.Columns());
        MarkDirty();
    }
    // A terminal that went away outranks Ctrl-C in the same batch, so only one cancel is started.
    // Setting m_inputGone also stops further reads.
    if (bits & SignalPipe::kGone) {
        m_inputGone = true;
        CancelAll("The terminal went away: Cancel.");
    } else if (bits & SignalPipe::kCancel) {
        CancelAll("Ctrl-C: Cancel.");
    }
}

// Returns true when something was carried out. A held line goes back to the front, so later lines
// cannot overtake it. The automatic answers run only with an empty queue: under --yes at idle
// moments, otherwise once input is gone.
bool ConsoleBackend::RunInput() {
    if (!m_lines.empty()) {
        // Off the queue first: carrying it out may empty the queue (Cancel).
        Entry e = std::move(m_lines.front());
        m_lines.pop_front();
        if (Execute(e) == Outcome::kDone) return true;
        m_lines.push_front(std::move(e));
        return false;
    }
    if (m_options.yes) return m_idle && AutoPilot();
    return m_inputGone && AutoConfirm();
}

// kHeld means the entry must be tried again later; kDone means it is used up, even if it had no
// effect. A line that finds no page is held only while holding is on and the wizard is not idle,
// and is dropped otherwise.
ConsoleBackend::Outcome ConsoleBackend::Execute(const Entry& e) {
    MarkDirty();
    if (e.end) {
        if (!UnattendedPolicy::EndOfInputCancelsNow(Moment())) return Outcome::kHeld;
        // The end entry can also come while input is still open, which is Ctrl-D at the keyboard.
        CancelAll(m_inputGone ? "End of input: Cancel." : "Ctrl-D: Cancel.");
        return Outcome::kDone;
    }
    const std::string line = CommandInterpreter::Trim(e.text);
    if (m_fileDialog) {
        AnswerFileDialog(line);
        return Outcome::kDone;
    }
    if (Window* modal = TopModal()) {
        ModalAnswer::Answer(*modal, line);
        return Outcome::kDone;
    }
    Window* page = Page();
    CPropertySheet* sheet = Sheet();
    if (!page || !sheet) return m_hold && !m_idle ? Outcome::kHeld : Outcome::kDone;
    if (sheet->HasEnded()) return Outcome::kDone;
    if (m_edit) {
        FinishEdit(line);
        return Outcome::kDone;
    }
    return PageCommand(*page, line);
}

// At an idle moment nothing is running that could enable the key, so even a held line is refused
// then with a message.
ConsoleBackend::Outcome ConsoleBackend::Unavailable(const std::string& name) {
    if (m_hold && !m_idle) return Outcome::kHeld;
    Message(TranscriptText::NotAvailable(name));
    return Outcome::kDone;
}

ConsoleBackend::Outcome ConsoleBackend::PageCommand(Window& page, const std::string& line) {
    // The command's indexes refer to these two snapshots, so they are taken once and used for both
    // interpreting and acting.
    const std::vector<Key> keys = Keys();
    PageLayout layout = PageView::Build(page, Width());
    const Command command = CommandInterpreter::Interpret(line, keys, layout.items);
    switch (command.kind) {
        case Command::Kind::kNothing:
            return Outcome::kDone;
        case Command::Kind::kUnavailable:
            return Unavailable(keys[static_cast<size_t>(command.key)].name);
        case Command::Kind::kPress: {
            const Key& chosen = keys[static_cast<size_t>(command.key)];
            if (chosen.id == IDCANCEL && m_options.onUserCancel) m_options.onUserCancel();
            // About is a system menu entry with no button on the sheet, so it is posted as a
            // system command; the other keys click their button.
            if (chosen.about) {
                PostMessage(m_windows.SheetHandle(), WM_SYSCOMMAND, static_cast<WPARAM>(chosen.id),
                            0);
            } else if (CPropertySheet* sheet = Sheet()) {
                if (Control* b = GetDlgItem(sheet->GetWindow(), chosen.id)) b->UserClick();
            }
            return Outcome::kDone;
        }
        case Command::Kind::kItem:
            ActOnItem(layout.items[static_cast<size_t>(command.item)], command.rest);
            // Steps and typed paths leave the number at 0 and so do not list the ports again;
            // picking an item by number, such as "3", does.
            if (command.number != 0) RefreshPorts(layout);  // by its number
            return Outcome::kDone;
        case Command::Kind::kNoSuchItem:
            Message(TranscriptText::NoSuchItem(command.number, layout.items.size()));
            return Outcome::kDone;
        case Command::Kind::kNotAKey:
            break;
    }
    Message(TranscriptText::NotAKey(line, !layout.items.empty()));
    return Outcome::kDone;
}

void ConsoleBackend::ActOnItem(const ViewItem& item, const std::string& rest) {
    switch (item.kind) {
        case ItemKind::kSpinField:
        case ItemKind::kTextField:
            // A bare number opens the field for editing, and the next line becomes its value. With
            // a rest, as in "3 7", the value is set at once.
            if (rest.empty())
                StartEdit(item);
            else
                ItemInput::Set(item, rest);
            break;
        case ItemKind::kRadio:
        case ItemKind::kButton:
            ItemInput::Click(item);
            break;
    }
}

void ConsoleBackend::EndEdit() {
    // With no edit and no listing there is nothing to undo, and the editor's history and
    // completion stay as they are.
    if (!m_edit && m_listing.empty()) return;
    m_edit.reset();
    m_listing.clear();
    m_editor->SetFileCompletion(false);
    m_editor->UseHistory("keys");
}

void ConsoleBackend::StartEdit(const ViewItem& item) {
    m_edit = FieldEdit{m_windows.PageHandle(), item};
    m_editor->UseHistory("field " + item.label);
    // A text field starts with its present text, ready to be changed, while a spin field starts
    // empty. File completion is likewise for text fields only.
    if (auto* c = dynamic_cast<Control*>(FromHandle(item.control)))
        m_editor->SetInput(item.kind == ItemKind::kTextField ? c->Text() : std::string());
    m_editor->SetFileCompletion(item.kind == ItemKind::kTextField);
}

void ConsoleBackend::FinishEdit(const std::string& line) {
    // Copied because the reset below destroys the edit that holds it. The edit is closed before
    // the value is set, so whatever Set triggers finds no edit open.
    const ViewItem item = m_edit->item;
    const bool samePage = m_edit->page == m_windows.PageHandle();
    m_edit.reset();
    m_editor->SetFileCompletion(false);
    m_editor->UseHistory("keys");
    // An empty line leaves the field as it was, and a value meant for a page that is no longer
    // shown is dropped.
    if (samePage && !line.empty()) ItemInput::Set(item, line);
    if (Window* page = Page()) RefreshPorts(PageView::Build(*page, Width()));
}

// An empty line cancels: `done` is set without `confirmed`, and chosenPath is left untouched.
// RunFileDialog's loop ends on `done` alone.
void ConsoleBackend::AnswerFileDialog(const std::string& line) {
    FileDialogState& st = *m_fileDialog;
    if (!line.empty()) {
        st.request->chosenPath = TypedPath::Resolve(line, st.request->defaultExtension);
        st.confirmed = true;
    }
    st.done = true;
    // The dialog's loop looks at `done` when a message comes.
    PostMessage(nullptr, WM_NULL, 0, 0);
}

// A snapshot for the unattended policy. A file dialog already answered no longer counts, and keys
// are filled in only on a page whose sheet has not ended.
UnattendedMoment ConsoleBackend::Moment() const {
    UnattendedMoment m;
    m.fileDialog = m_fileDialog && !m_fileDialog->done;
    Window* modal = TopModal();
    m.box = modal != nullptr;
    m.boxAnswered = modal && m_windows.Answered(modal->Handle());
    CPropertySheet* sheet = Sheet();
    m.onPage = sheet && Page() && !sheet->HasEnded();
    if (m.onPage) m.keys = Keys();
    m.nextPressedHere = m_autoNextPage && m_autoNextPage == m_windows.PageHandle();
    m.working = sheet && sheet->IsWorking();
    return m;
}

// Reached when input is gone and the queue is empty, without --yes. It settles dialogs and boxes
// but presses no sheet key; false means nothing was done.
bool ConsoleBackend::AutoConfirm() {
    const UnattendedMoment m = Moment();
    switch (UnattendedPolicy::AfterInputEnded(m).kind) {
        case UnattendedAct::Kind::kCancelFileDialog:
            AnswerFileDialog({});
            return true;
        case UnattendedAct::Kind::kBoxDefault:
            if (Window* modal = TopModal()) {
                // Marked before closing, so that Moment reports the box as answered if it is still
                // up on the next pass.
                m_windows.MarkAnswered(modal->Handle());
                Message("No input left: " + ModalAnswer::DefaultName(*modal) + ".");
                ModalAnswer::Close(*modal);
            }
            return true;
        default:
            return false;
    }
}

bool ConsoleBackend::AutoPilot() {
    const UnattendedMoment m = Moment();
    const UnattendedAct act = UnattendedPolicy::UnderYes(m);
    switch (act.kind) {
        case UnattendedAct::Kind::kNothing:
            return false;
        case UnattendedAct::Kind::kCancelFileDialog:
            Message("--yes: the file dialog is cancelled.");
            AnswerFileDialog({});
            return true;
        case UnattendedAct::Kind::kBoxDefault:
            if (Window* modal = TopModal()) {
                Message("--yes: " + ModalAnswer::DefaultName(*modal) + ".");
                ModalAnswer::Close(*modal);
            }
            return true;
        case UnattendedAct::Kind::kGiveUp:
            Message("--yes: the wizard cannot go on from this page: Cancel.");
            // Passing false keeps onUserCancel from being called, since the policy gave up and not
            // the user.
            CancelAll("--yes gives up.", false);
            return true;
        case UnattendedAct::Kind::kPress:
            break;
    }
    const Key& press = m.keys[static_cast<size_t>(act.key)];
    Message("--yes: " + VisibleText::Of(SheetKeys::Bare(press.name)) + ".");
    // Recorded before the click, while the handle is still that of the page being left. If the
    // same page is current at a later moment, nextPressedHere tells the policy that Next was
    // already tried there.
    if (press.id == ID_WIZNEXT) m_autoNextPage = m_windows.PageHandle();
    if (CPropertySheet* sheet = Sheet())
        if (Control* b = GetDlgItem(sheet->GetWindow(), press.id)) b->UserClick();
    MarkDirty();
    return true;
}

void ConsoleBackend::CancelAll(const std::string& why, bool byUser) {
    // Lines typed ahead are dropped even when nothing is left to cancel, so they cannot act on
    // whatever comes after.
    m_lines.clear();
    EndEdit();
    m_editor->SetFileCompletion(false);
    MarkDirty();
    CPropertySheet* sheet = Sheet();
    const bool sheetCancels = sheet && !sheet->HasEnded();
    if (!sheetCancels && !m_fileDialog && !TopModal()) return;
    if (byUser && sheetCancels && m_options.onUserCancel) m_options.onUserCancel();
    Message(why);
    // What stands in the way goes first, so that the sheet's Cancel finds it enabled.
    if (m_fileDialog && !m_fileDialog->done) AnswerFileDialog({});
    // Newest box first. The messages are posted, not sent, so they are handled in this order
    // later, with the sheet's Cancel behind them.
    for (auto it = m_windows.Modals().rbegin(); it != m_windows.Modals().rend(); ++it)
        if (Window* w = FromHandle(*it); w && w->IsVisible()) PostMessage(*it, WM_CLOSE, 0, 0);
    if (sheetCancels)
        PostMessage(m_windows.SheetHandle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

void ConsoleBackend::Message(const std::string& text) { m_screen.Commit("  " + text); }

// ---- the modal parts -------------------------------------------------------

bool ConsoleBackend::RunFileDialog(FileDialogRequest& request) {
    if (m_finished) return false;
    // Lives on this stack frame while the modal loop runs, so m_fileDialog must be cleared before
    // returning. AnswerFileDialog fills it in from inside that loop.
    FileDialogState st;
    st.request = &request;
    m_fileDialog = &st;
    // Must come before the editor is set up for the file name, because ending an edit turns
    // completion off and switches back to the "keys" history.
    EndEdit();
    m_editor->SetFileCompletion(true);
    m_editor->UseHistory("file name");
    m_editor->SetInput(request.initialName);
    MarkDirty();
    RunModalLoop(&st.done);
    m_fileDialog = nullptr;
    m_editor->SetFileCompletion(false);
    m_editor->UseHistory("keys");
    MarkDirty();
    return st.confirmed;
}

void ConsoleBackend::ShowHelp(int contextId, const std::string& title) {
    // A context without a help string of its own falls back to the one at the base id.
    std::string text = LoadString(kHelpStringBase + contextId);
    if (text.empty()) text = LoadString(kHelpStringBase);
    m_screen.Commit(TranscriptText::Help(text, title, Width()));
    MarkDirty();
}

}  // namespace ui::console
