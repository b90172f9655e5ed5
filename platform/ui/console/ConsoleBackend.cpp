#include "platform/ui/console/ConsoleBackend.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/Control.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/console/LiveArea.h"
#include "platform/ui/console/PlainLineReader.h"
#include "platform/ui/console/ReadlineEditor.h"
#include "platform/ui/console/SignalPipe.h"
#include "platform/ui/console/UnattendedPolicy.h"

namespace ui::console {

namespace {

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool IsOutputBox(const Control& c) {
    return c.Kind() == ControlKind::Edit && (c.Style() & ES_MULTILINE) && (c.Style() & ES_READONLY);
}

// The push buttons of a message box or dialog, in order.
std::vector<Control*> ModalButtons(const Window& modal) {
    std::vector<Control*> buttons;
    for (Window* child : modal.Children())
        if (auto* c = dynamic_cast<Control*>(child); c && c->Kind() == ControlKind::PushButton)
            buttons.push_back(c);
    return buttons;
}

// What Enter presses: the default push button, else OK.
Control* DefaultButton(const Window& modal) {
    Control* ok = nullptr;
    for (Control* c : ModalButtons(modal)) {
        if (c->Style() & BS_DEFPUSHBUTTON) return c;
        if (c->Id() == IDOK) ok = c;
    }
    return ok;
}

std::string KeyOf(HWND h) { return "c" + std::to_string(reinterpret_cast<uintptr_t>(h)); }

bool TermIsDumb() {
    const char* term = std::getenv("TERM");
    return term && std::strcmp(term, "dumb") == 0;
}

std::string ResolvePath(const std::string& typed, const std::string& defaultExtension) {
    std::string p = typed;
    if (p == "~" || p.rfind("~/", 0) == 0) {
        if (const char* home = std::getenv("HOME")) p = home + p.substr(1);
    }
    std::filesystem::path path(p);
    if (!defaultExtension.empty() && !path.filename().empty() && !path.filename().has_extension())
        path += "." + defaultExtension;
    std::error_code ec;
    if (path.is_relative()) {
        auto cwd = std::filesystem::current_path(ec);
        if (!ec) path = cwd / path;
    }
    return path.lexically_normal().string();
}

}  // namespace

ConsoleBackend::ConsoleBackend(ConsoleOptions options)
    : m_options(std::move(options)),
      m_screen(m_options.outFd,
               m_options.terminal >= 0 ? m_options.terminal == 1
                                       : ConsoleIo::IsTerminal(m_options.outFd) && !TermIsDumb(),
               80) {
    m_terminalIn = ConsoleIo::IsTerminal(m_options.inFd);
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
    m_hold = m_options.holdUnavailable >= 0 ? m_options.holdUnavailable == 1 : !m_terminalIn;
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
        m_listing.clear();
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            m_listing.push_back(VisibleText::Of(text.substr(at, end - at)));
            at = end + 1;
        }
        constexpr size_t kShown = 10;
        if (m_listing.size() > kShown) {
            const size_t more = m_listing.size() - (kShown - 1);
            m_listing.resize(kShown - 1);
            m_listing.push_back("  ... and " + std::to_string(more) + " more");
        }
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

int ConsoleBackend::Width() const { return m_screen.IsTerminal() ? m_screen.Columns() - 1 : 0; }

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

CPropertySheet* ConsoleBackend::Sheet() const {
    Window* w = m_sheet ? FromHandle(m_sheet) : nullptr;
    return w ? dynamic_cast<CPropertySheet*>(GetOwnerCWnd(w)) : nullptr;
}

Window* ConsoleBackend::Page() const { return m_page ? FromHandle(m_page) : nullptr; }

Window* ConsoleBackend::TopModal() const {
    for (auto it = m_modals.rbegin(); it != m_modals.rend(); ++it)
        if (Window* w = FromHandle(*it); w && w->IsVisible()) return w;
    return nullptr;
}

std::vector<ConsoleBackend::Key> ConsoleBackend::Keys() const {
    std::vector<Key> keys;
    CPropertySheet* sheet = Sheet();
    Window* sw = sheet ? sheet->GetWindow() : nullptr;
    if (!sw) return keys;
    const bool sheetTakesInput = sw->IsEnabled() && !sheet->HasEnded();
    for (int id : {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDCANCEL, IDHELP}) {
        Control* b = GetDlgItem(sw, id);
        if (!b) continue;
        Key k;
        k.id = id;
        k.name = PageView::WithoutMnemonic(b->Text());
        k.word = CommandInterpreter::Word(k.name);
        k.letter = PageView::Mnemonic(b->Text());
        if (!k.letter && !k.word.empty()) k.letter = k.word[0];
        k.available = sheetTakesInput && b->IsEnabled() && (b->IsVisible() || id == IDCANCEL);
        keys.push_back(k);
    }
    if (CMenu* menu = sheet->GetSystemMenu(FALSE)) {
        for (const MenuItem& item : menu->Items()) {
            if (item.flags & MF_SEPARATOR || item.text.empty()) continue;
            Key k;
            k.id = static_cast<int>(item.id);
            k.about = true;
            k.name = PageView::WithoutMnemonic(item.text);
            k.word = CommandInterpreter::Word(k.name);
            k.letter = PageView::Mnemonic(item.text);
            if (!k.letter && !k.word.empty()) k.letter = k.word[0];
            k.available = sheetTakesInput;
            keys.push_back(k);
        }
    }
    return keys;
}

void ConsoleBackend::WindowCreated(Window& w) {
    if (m_finished) return;
    MarkDirty();
    switch (w.Role()) {
        case WindowRole::Sheet:
            m_sheet = w.Handle();
            m_page = nullptr;
            break;
        case WindowRole::Dialog:
        case WindowRole::MessageBox:
            m_modals.push_back(w.Handle());
            break;
        case WindowRole::Control:
            if (auto* c = dynamic_cast<Control*>(&w); c && IsOutputBox(*c))
                m_outputs[w.Handle()] = {};
            break;
        case WindowRole::Page:
            break;
    }
}

void ConsoleBackend::WindowChanged(Window& w, Change what) {
    if (m_finished) return;
    MarkDirty();
    switch (w.Role()) {
        case WindowRole::Control:
            if (auto* c = dynamic_cast<Control*>(&w)) {
                if ((what == Change::Appended || what == Change::Text) && IsOutputBox(*c))
                    OnOutput(*c, what);
            }
            break;
        case WindowRole::Sheet:
            if (what == Change::ActivePage && w.Handle() == m_sheet) OnPageChanged();
            // Kept: the sheet is gone by the time it is said.
            if (what == Change::State && w.Handle() == m_sheet)
                if (CPropertySheet* sheet = Sheet()) m_closingNote = sheet->ClosingNote();
            break;
        case WindowRole::Dialog:
        case WindowRole::MessageBox:
            if (what == Change::Shown && w.IsVisible()) OnModalShown(w);
            break;
        case WindowRole::Page:
            break;
    }
}

void ConsoleBackend::WindowDestroyed(Window& w) {
    if (m_finished) return;
    MarkDirty();
    const HWND h = w.Handle();
    std::erase(m_modals, h);
    m_confirmed.erase(h);
    m_outputs.erase(h);
    if (h == m_sheet) {
        // The wizard closes: what its last page showed stays on the screen.
        m_screen.Freeze();
        m_sheet = nullptr;
        m_page = nullptr;
        EndEdit();
    }
    if (h == m_page) {
        m_page = nullptr;
        EndEdit();
    }
}

void ConsoleBackend::OnPageChanged() {
    CPropertySheet* sheet = Sheet();
    CPropertyPage* active = sheet ? sheet->GetActivePage() : nullptr;
    Window* pw = active ? active->GetWindow() : nullptr;
    if (!pw || pw->Handle() == m_page) return;
    EndEdit();
    m_editor->SetFileCompletion(false);
    m_screen.Freeze();
    m_page = pw->Handle();
    std::string head = "== " + VisibleText::Of(sheet->Caption());
    if (!pw->Text().empty()) head += ": " + VisibleText::Of(pw->Text());
    head += " (page " + std::to_string(sheet->GetActiveIndex() + 1) + " of " +
            std::to_string(sheet->GetPageCount()) + ") ==";
    m_screen.Commit("\n" + head);
    PageLayout layout = PageView::Build(*pw, Width());
    RefreshPorts(layout);
    if (layout.output) {
        std::string label = layout.outputLabel.empty() ? "Output" : layout.outputLabel;
        m_screen.Commit("  " + VisibleText::Of(label) + ":");
        if (auto* c = dynamic_cast<Control*>(FromHandle(layout.output)))
            OnOutput(*c, Change::Appended);
    }
}

void ConsoleBackend::OnModalShown(Window& w) {
    EndEdit();
    std::string text;
    if (w.Role() == WindowRole::MessageBox) {
        auto& box = static_cast<MessageBoxWindow&>(w);
        text = "+-- " + VisibleText::Of(box.Caption()) + "\n";
        for (const std::string& line : PageView::Wrap(VisibleText::Of(box.Text()), Width(), "| "))
            text += line + "\n";
        text += "+--";
    } else {
        text = "+-- " + VisibleText::Of(w.Text()) + "\n";
        PageLayout layout = PageView::Build(w, Width(), false);
        for (const ViewBlock& b : layout.blocks)
            for (const std::string& line : b.lines) text += "|" + line + "\n";
        text += "+--";
    }
    m_screen.Commit(text);
}

void ConsoleBackend::OnOutput(Control& c, Change what) {
    OutputState& st = m_outputs[c.Handle()];
    // The box keeps a tail of what it was given: count from its first byte
    // ever, so what scrolled out of it is not taken for a rewrite.
    const std::string& text = c.Text();
    const uint64_t first = c.ScrolledOut();
    const uint64_t end = first + text.size();
    if (what == Change::Text || end < st.shown) {
        // The box was rewritten rather than added to: show it again from the start.
        st.shown = first;
        st.filter.Reset();
        m_screen.EndOutputLine();
    }
    if (!c.Parent() || c.Parent()->Handle() != m_page) return;  // shown when its page is
    if (st.shown >= end) return;
    std::string visible;
    if (st.shown < first) {
        // Scrolled out while its page was not shown: say so, the log has it.
        m_screen.EndOutputLine();
        visible = "[" + std::to_string(first - st.shown) +
                  " bytes of output scrolled out of the box; the session log has them]\n";
        st.shown = first;
        st.filter.Reset();
    }
    st.filter.Feed(std::string_view(text).substr(static_cast<size_t>(st.shown - first)), visible);
    st.shown = end;
    m_screen.Output(visible);
}

void ConsoleBackend::RefreshPorts(const PageLayout& layout) {
    m_portLines.clear();
    // A page that lists the ports itself shows them as its own rows.
    if (!m_options.listPorts || layout.hasList) return;
    const Window* page = Page();
    const DialogTemplate* t = page ? FindDialogTemplate(page->Id()) : nullptr;
    if (!t || !t->portChoice) return;
    std::vector<std::string> ports = m_options.listPorts();
    m_portLines.push_back("");
    m_portLines.push_back("  Serial ports on this computer:");
    if (ports.empty()) m_portLines.push_back("    (none found)");
    // A short list: the live area has to fit on the screen to be redrawn in place.
    constexpr size_t kShown = 12;
    for (size_t i = 0; i < ports.size() && i < kShown; ++i)
        m_portLines.push_back("    " + VisibleText::Of(ports[i]));
    if (ports.size() > kShown)
        m_portLines.push_back("    ... and " + std::to_string(ports.size() - kShown) + " more");
}

// ---- drawing ---------------------------------------------------------------

void ConsoleBackend::BuildLive() {
    LiveMoment m;
    m.width = Width();
    m.terminal = m_screen.IsTerminal();
    m.yes = m_options.yes;
    m.listing = m_listing;
    Window* page = Page();
    PageLayout layout;
    if (page) {
        layout = PageView::Build(*page, Width());
        for (ViewBlock& b : layout.blocks) {
            LiveBlock block{KeyOf(b.key), std::move(b.lines), false};
            // Plain lines: a progress bar is one line, the bar; a text's
            // figures may wait (a countdown), a field's never.
            const auto* c = dynamic_cast<const Control*>(FromHandle(b.key));
            if (c && !m.terminal) {
                if (c->Kind() == ControlKind::Progress && block.lines.size() > 1)
                    block.lines.resize(1);
                block.figuresMayWait = c->Kind() == ControlKind::Static;
            }
            m.page.push_back(std::move(block));
        }
        if (!m_portLines.empty()) m.page.push_back(LiveBlock{"ports", m_portLines, false});
    }
    Window* modal = TopModal();
    if (m_fileDialog) {
        m.fileDialog = true;
        for (const auto& [desc, pattern] : m_fileDialog->request->filters)
            m.filePatterns.push_back(pattern);
    } else if (modal) {
        m.box = true;
        m.boxKey = KeyOf(modal->Handle());
        for (const Control* button : ModalButtons(*modal))
            m.boxButtons.push_back(PageView::WithoutMnemonic(button->Text()));
        m.boxDefault = DefaultButtonName(*modal);
    } else if (page && Sheet()) {
        m.onPage = true;
        m.keys = Keys();
        m.items = layout.items.size();
        if (m_edit) {
            const ViewItem& item = m_edit->item;
            m.editing = true;
            m.editLabel = item.label;
            m.editNumber = item.kind == ItemKind::SpinField;
            m.editLower = item.lower;
            m.editUpper = item.upper;
            const auto* c = dynamic_cast<Control*>(FromHandle(item.control));
            m.editHasText = c && !c->Text().empty();
        }
    }
    LiveArea live = LiveArea::Compose(m);
    m_screen.SetLive(std::move(live.blocks));
    m_screen.SetPrompt(live.hasPrompt, live.prompt);
}

int64_t ConsoleBackend::MsSinceRender() const { return SteadyMs() - m_lastFrameMs; }

void ConsoleBackend::MarkDirty() {
    if (!m_dirty) m_dirtySinceMs = SteadyMs();
    m_dirty = true;
}

// While the interface thread is busy (between its waits): draw only what has
// waited a whole frame, so that states that last a moment (the buttons of the
// last page before the new page's own arrive) are not drawn at all.
bool ConsoleBackend::RenderDue() const {
    if (!m_dirty && !m_screen.HasPending()) return false;
    const int64_t now = SteadyMs();
    const int64_t waiting = m_dirty ? now - m_dirtySinceMs : m_options.renderIntervalMs;
    return waiting >= m_options.renderIntervalMs &&
           now - m_lastFrameMs >= m_options.renderIntervalMs;
}

void ConsoleBackend::Render() {
    if (m_finished) return;
    if (m_dirty) {
        BuildLive();
        m_dirty = false;
    }
    if (m_screen.Flush(SteadyMs())) ++m_frames;
    m_lastFrameMs = SteadyMs();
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
    if (RenderDue()) Render();
}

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
    const int64_t start = SteadyMs();
    for (;;) {
        int64_t timeout = realMs < 0 ? -1 : std::max<int64_t>(0, realMs - (SteadyMs() - start));
        bool frameDue = false;
        if (!m_finished && (m_dirty || m_screen.HasPending())) {
            const int64_t since = MsSinceRender();
            if (since >= m_options.renderIntervalMs) {
                Render();
            } else {
                const int64_t left = m_options.renderIntervalMs - since;
                if (timeout < 0 || left < timeout) {
                    timeout = left;
                    frameDue = true;
                }
            }
        }
        const bool input = !m_finished && includeInput;
        const int r = ConsoleIo::Wait(m_wake, input && !m_inputGone ? m_options.inFd : -1,
                                      input && m_signals ? m_signals->Fd() : -1, timeout);
        if (r < 0) {
            if (r == -1 && !includeInput) continue;  // a signal waits for the pause to end
            break;
        }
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
    if (bits & SignalPipe::kGone) {
        m_inputGone = true;
        CancelAll("The terminal went away: Cancel.");
    } else if (bits & SignalPipe::kCancel) {
        CancelAll("Ctrl-C: Cancel.");
    }
}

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

ConsoleBackend::Outcome ConsoleBackend::Execute(const Entry& e) {
    MarkDirty();
    if (e.end) {
        if (!UnattendedPolicy::EndOfInputCancelsNow(Moment())) return Outcome::kHeld;
        CancelAll(m_inputGone ? "End of input: Cancel." : "Ctrl-D: Cancel.");
        return Outcome::kDone;
    }
    const std::string line = Trim(e.text);
    if (m_fileDialog) {
        AnswerFileDialog(line);
        return Outcome::kDone;
    }
    if (Window* modal = TopModal()) {
        AnswerModal(*modal, line);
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

ConsoleBackend::Outcome ConsoleBackend::Unavailable(const std::string& name) {
    if (m_hold && !m_idle) return Outcome::kHeld;
    // "< Back" and "Next >" by their words.
    std::string word = name;
    word.erase(0, word.find_first_not_of("< "));
    word.erase(word.find_last_not_of(" >") + 1);
    Message(VisibleText::Of(word) + " is not available now.");
    return Outcome::kDone;
}

ConsoleBackend::Outcome ConsoleBackend::PageCommand(Window& page, const std::string& line) {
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
            if (chosen.about) {
                PostMessage(m_sheet, WM_SYSCOMMAND, static_cast<WPARAM>(chosen.id), 0);
            } else if (CPropertySheet* sheet = Sheet()) {
                if (Control* b = GetDlgItem(sheet->GetWindow(), chosen.id)) b->UserClick();
            }
            return Outcome::kDone;
        }
        case Command::Kind::kItem:
            ActOnItem(layout.items[static_cast<size_t>(command.item)], command.rest);
            if (command.number != 0) RefreshPorts(layout);  // by its number
            return Outcome::kDone;
        case Command::Kind::kNoSuchItem:
            Message("There is no item " + std::to_string(command.number) + " on this page" +
                    (layout.items.empty() ? std::string(".")
                     : layout.items.size() == 1
                         ? std::string(" (only 1).")
                         : " (1-" + std::to_string(layout.items.size()) + ")."));
            return Outcome::kDone;
        case Command::Kind::kNotAKey:
            break;
    }
    // One line, whatever the width: the long form is the keys line below.
    std::string shown = VisibleText::Of(line);
    if (shown.size() > 20) shown = shown.substr(0, 17) + "...";
    Message("\"" + shown + "\" is not a key here: " +
            (layout.items.empty() ? std::string("use one of the keys below.")
                                  : std::string("use a key below or an item's number.")));
    return Outcome::kDone;
}

void ConsoleBackend::ActOnItem(const ViewItem& item, const std::string& rest) {
    switch (item.kind) {
        case ItemKind::SpinField:
        case ItemKind::TextField:
            if (rest.empty())
                StartEdit(item);
            else
                SetField(item, rest);
            break;
        case ItemKind::Radio:
        case ItemKind::Button:
            if (auto* c = dynamic_cast<Control*>(FromHandle(item.control))) c->UserClick();
            break;
    }
}

void ConsoleBackend::SetField(const ViewItem& item, const std::string& value) {
    if (item.kind == ItemKind::SpinField && (value == "+" || value == "-")) {
        if (auto* spin = dynamic_cast<Control*>(FromHandle(item.spin)))
            spin->UserStep(value == "+" ? 1 : -1);
        return;
    }
    if (auto* c = dynamic_cast<Control*>(FromHandle(item.control))) c->UserSetText(value);
}

void ConsoleBackend::EndEdit() {
    if (!m_edit && m_listing.empty()) return;
    m_edit.reset();
    m_listing.clear();
    m_editor->SetFileCompletion(false);
    m_editor->UseHistory("keys");
}

void ConsoleBackend::StartEdit(const ViewItem& item) {
    m_edit = FieldEdit{m_page, item};
    m_editor->UseHistory("field " + item.label);
    if (auto* c = dynamic_cast<Control*>(FromHandle(item.control)))
        m_editor->SetInput(item.kind == ItemKind::TextField ? c->Text() : std::string());
    m_editor->SetFileCompletion(item.kind == ItemKind::TextField);
}

void ConsoleBackend::FinishEdit(const std::string& line) {
    const ViewItem item = m_edit->item;
    const bool samePage = m_edit->page == m_page;
    m_edit.reset();
    m_editor->SetFileCompletion(false);
    m_editor->UseHistory("keys");
    if (samePage && !line.empty()) SetField(item, line);
    if (Window* page = Page()) RefreshPorts(PageView::Build(*page, Width()));
}

void ConsoleBackend::AnswerFileDialog(const std::string& line) {
    FileDialogState& st = *m_fileDialog;
    if (!line.empty()) {
        st.request->chosenPath = ResolvePath(line, st.request->defaultExtension);
        st.confirmed = true;
    }
    st.done = true;
    // The dialog's loop looks at `done` when a message comes.
    PostMessage(nullptr, WM_NULL, 0, 0);
}

UnattendedMoment ConsoleBackend::Moment() const {
    UnattendedMoment m;
    m.fileDialog = m_fileDialog && !m_fileDialog->done;
    Window* modal = TopModal();
    m.box = modal != nullptr;
    m.boxAnswered = modal && m_confirmed.count(modal->Handle());
    CPropertySheet* sheet = Sheet();
    m.onPage = sheet && Page() && !sheet->HasEnded();
    if (m.onPage) m.keys = Keys();
    m.nextPressedHere = m_autoNextPage && m_autoNextPage == m_page;
    m.working = sheet && sheet->IsWorking();
    return m;
}

bool ConsoleBackend::AutoConfirm() {
    const UnattendedMoment m = Moment();
    switch (UnattendedPolicy::AfterInputEnded(m).kind) {
        case UnattendedAct::Kind::kCancelFileDialog:
            AnswerFileDialog({});
            return true;
        case UnattendedAct::Kind::kBoxDefault:
            if (Window* modal = TopModal()) {
                m_confirmed.insert(modal->Handle());
                Message("No input left: " + DefaultButtonName(*modal) + ".");
                CloseModal(*modal);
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
                Message("--yes: " + DefaultButtonName(*modal) + ".");
                CloseModal(*modal);
            }
            return true;
        case UnattendedAct::Kind::kGiveUp:
            Message("--yes: the wizard cannot go on from this page: Cancel.");
            CancelAll("--yes gives up.", false);
            return true;
        case UnattendedAct::Kind::kPress:
            break;
    }
    const Key& press = m.keys[static_cast<size_t>(act.key)];
    std::string word = press.name;
    word.erase(0, word.find_first_not_of("< "));
    word.erase(word.find_last_not_of(" >") + 1);
    Message("--yes: " + VisibleText::Of(word) + ".");
    if (press.id == ID_WIZNEXT) m_autoNextPage = m_page;
    if (CPropertySheet* sheet = Sheet())
        if (Control* b = GetDlgItem(sheet->GetWindow(), press.id)) b->UserClick();
    MarkDirty();
    return true;
}

void ConsoleBackend::CloseModal(Window& modal) {
    if (Control* button = DefaultButton(modal)) {
        button->UserClick();
        return;
    }
    PostMessage(modal.Handle(), WM_CLOSE, 0, 0);
}

void ConsoleBackend::AnswerModal(Window& modal, const std::string& line) {
    // With more than one button a number picks one; anything else is the
    // default, so a script's next line never leaves a box open.
    const std::vector<Control*> buttons = ModalButtons(modal);
    if (buttons.size() > 1 && !line.empty() &&
        line.find_first_not_of("0123456789") == std::string::npos && line.size() < 4) {
        const size_t n = static_cast<size_t>(std::stoi(line));
        if (n >= 1 && n <= buttons.size()) {
            buttons[n - 1]->UserClick();
            return;
        }
    }
    CloseModal(modal);
}

std::string ConsoleBackend::DefaultButtonName(const Window& modal) {
    const Control* button = DefaultButton(modal);
    return button ? VisibleText::Of(PageView::WithoutMnemonic(button->Text())) : "OK";
}

void ConsoleBackend::CancelAll(const std::string& why, bool byUser) {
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
    for (auto it = m_modals.rbegin(); it != m_modals.rend(); ++it)
        if (Window* w = FromHandle(*it); w && w->IsVisible()) PostMessage(*it, WM_CLOSE, 0, 0);
    if (sheetCancels) PostMessage(m_sheet, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

void ConsoleBackend::Message(const std::string& text) { m_screen.Commit("  " + text); }

// ---- the modal parts -------------------------------------------------------

bool ConsoleBackend::RunFileDialog(FileDialogRequest& request) {
    if (m_finished) return false;
    FileDialogState st;
    st.request = &request;
    m_fileDialog = &st;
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
    std::string text = LoadString(kHelpStringBase + contextId);
    if (text.empty()) text = LoadString(kHelpStringBase);
    std::string out =
        "--- Help" + (title.empty() ? std::string() : ": " + VisibleText::Of(title)) + " ---\n";
    if (text.empty()) out += "  There is no help for this page.\n";
    for (const std::string& line : PageView::Wrap(VisibleText::Of(text), Width(), "  "))
        out += line + "\n";
    out += "--- end of help ---";
    m_screen.Commit(out);
    MarkDirty();
}

}  // namespace ui::console
