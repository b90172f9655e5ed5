#include "platform/ui/win32/Win32Backend.h"

#include <algorithm>
#include <climits>

#include "platform/ui/win32/HelpWindow.h"
#include "platform/ui/win32/OutputBox.h"
#include "platform/ui/win32/PaintedControls.h"
#include "platform/ui/win32/SheetFrame.h"
#include "platform/ui/win32/WindowBuilder.h"
#include "platform/win/WinText.h"

namespace ui_win32 {

using platform::win::Narrow;
using platform::win::Wide;

namespace {

constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT_PTR kFlushTimer = 1;
constexpr UINT_PTR kWaitTimer = 2;  // a wait's limit while a loop of the system's runs
// Timed flushes come at most about 25 times a second (1000 / 40).
constexpr UINT kFlushIntervalMs = 40;
constexpr const wchar_t* kMessageWindowClass = L"VelkorFlashMessages";

// All but the messages that come often and never start a loop of the
// system's.
bool MayStartLoop(UINT message) {
    switch (message) {
        case WM_PAINT:
        case WM_TIMER:
        case 0x0118:  // WM_SYSTIMER: the caret's blink
        case WM_MOUSEMOVE:
        case WM_NCMOUSEMOVE:
        case WM_MOUSELEAVE:
        case WM_NCMOUSELEAVE:
        case WM_MOUSEHOVER:
            return false;
        default:
            return true;
    }
}

bool IsTopLevelRole(ui::WindowRole role) {
    return role == ui::WindowRole::kSheet || role == ui::WindowRole::kDialog ||
           role == ui::WindowRole::kMessageBox;
}

}  // namespace

Win32Backend::Win32Backend() = default;

Win32Backend::~Win32Backend() { Detach(); }

Win32Backend& Win32Backend::Instance() {
    // One for the process, never destroyed: workers may still wake the
    // interface thread while the process ends.
    static auto* backend = new Win32Backend();
    return *backend;
}

void Win32Backend::Attach() {
    if (m_attached) return;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS |
                                             ICC_PROGRESS_CLASS | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    PaintedControls::RegisterClasses();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &MessageWindowProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kMessageWindowClass;
    ::RegisterClassExW(&wc);
    if (!m_wakeEvent) m_wakeEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_messageWindow = ::CreateWindowExW(0, kMessageWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, wc.hInstance, nullptr);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        m_messageFont = ::CreateFontIndirectW(&metrics.lfMessageFont);
    m_fibers.Start(m_messageWindow.load(), kWaitTimer);
    m_sheet = std::make_unique<SheetFrame>();
    m_builder = std::make_unique<WindowBuilder>(*this);
    m_attached = true;
}

void Win32Backend::Detach() {
    if (!m_attached) return;
    // A loop of the system's still running (a menu left open) ends first:
    // the windows it works on go now.
    m_fibers.EndHeldLoops(2000);
    m_attached = false;
    m_help.reset();
    for (HWND h : std::vector<HWND>(m_topLevels)) ::DestroyWindow(h);
    m_topLevels.clear();
    if (HWND h = m_messageWindow.exchange(nullptr)) ::DestroyWindow(h);
}

HWND Win32Backend::NativeOf(const ui::Window* w) {
    return w ? static_cast<HWND>(w->m_frontEnd) : nullptr;
}

// The window's user data holds the model's handle, not its address, so the way back goes through
// the layer's own lookup.
ui::Window* Win32Backend::ModelOf(HWND native) {
    if (!native) return nullptr;
    return ui::FromHandle(reinterpret_cast<ui::HWND>(::GetWindowLongPtrW(native, GWLP_USERDATA)));
}

void Win32Backend::Link(ui::Window& w, HWND native) {
    w.m_frontEnd = native;
    ::SetWindowLongPtrW(native, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w.Handle()));
}

// m_topLevels is kept in the order of showing, so the search from the back finds the window shown
// last that is still visible.
HWND Win32Backend::ActiveTopLevel() const {
    for (auto it = m_topLevels.rbegin(); it != m_topLevels.rend(); ++it)
        if (::IsWindow(*it) && ::IsWindowVisible(*it)) return *it;
    return nullptr;
}

// --- Events and waiting ---------------------------------------------------------

void Win32Backend::HandleMessage(MSG& msg) {
    // Keys go through the dialog manager of the window they are for, so Tab,
    // Enter, Esc and the mnemonics mean what they mean in any dialog.
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST && msg.hwnd) {
        HWND root = ::GetAncestor(msg.hwnd, GA_ROOT);
        if (root && ::IsDialogMessageW(root, &msg)) return;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

void Win32Backend::ProcessEvents(bool includeInput) {
    if (!m_attached) return;
    // A loop of the system's that a dispatch entered has the queue (the
    // mouse and the keys of a drag or a menu are its own).
    if (m_fibers.Holding()) return;
    // Without input only what is posted or sent, timers and painting leave
    // the queue: the user's clicks and keys wait there, in order.
    const UINT flags =
        PM_REMOVE | (includeInput ? 0 : (PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE | PM_QS_PAINT));
    MSG msg;
    for (int i = 0; i < 1000 && ::PeekMessageW(&msg, nullptr, 0, 0, flags); ++i) {
        if (msg.message == WM_QUIT) continue;  // the layer has its own quit
        // A wake taken here needs nothing more: the layer's loop that called
        // us looks at its queue next. Only a wake that a loop of the
        // system's own dispatches reaches the message window's procedure
        // (see there). The window's timers are its own.
        if (msg.hwnd == m_messageWindow.load()) {
            if (msg.message == kWakeMessage)
                m_wakePosted = false;
            else
                ::DispatchMessageW(&msg);
            continue;
        }
        // A loop of the system's that the message starts hands control back
        // at its first look at the queue: the layer's code below then says
        // how long it waits. Handled at once, the message leaves a wake
        // that the next look here takes out.
        if (MayStartLoop(msg.message)) PostWakeMessage();
        m_fibers.Dispatch(msg, &Win32Backend::HandleMessage);
        // Its handling entered a loop of the system's, which waits for
        // messages now: the rest are that loop's.
        if (m_fibers.Holding()) return;
    }
}

void Win32Backend::WaitForEvents(int64_t realMs, bool includeInput) {
    if (!m_attached) {
        if (m_wakeEvent)
            ::WaitForSingleObject(
                m_wakeEvent,
                realMs < 0 ? INFINITE : static_cast<DWORD>(std::min<int64_t>(realMs, INT_MAX)));
        return;
    }
    FlushOutput();
    const DWORD timeout =
        realMs < 0 ? INFINITE : static_cast<DWORD>(std::min<int64_t>(realMs, INFINITE - 1));
    // The system's loop waits for this one (a wake or the limit hands
    // control back).
    if (m_fibers.WaitInHeldLoop(timeout)) return;
    // MWMO_INPUTAVAILABLE: input already in the queue (seen but left there
    // during a pause) counts, so it is handled as soon as input may be.
    const DWORD mask =
        includeInput ? QS_ALLINPUT : (QS_POSTMESSAGE | QS_SENDMESSAGE | QS_PAINT | QS_TIMER);
    ::MsgWaitForMultipleObjectsEx(1, &m_wakeEvent, timeout, mask,
                                  includeInput ? MWMO_INPUTAVAILABLE : 0);
    ProcessEvents(includeInput);
}

void Win32Backend::Wake() {
    if (m_wakeEvent) ::SetEvent(m_wakeEvent);
    PostWakeMessage();
}

void Win32Backend::PostWakeMessage() {
    // One message on the way at a time: a worker waking for every byte does
    // not fill the queue.
    HWND target = m_messageWindow.load();
    if (target && !m_wakePosted.exchange(true))
        if (!::PostMessageW(target, kWakeMessage, 0, 0)) m_wakePosted = false;
}

LRESULT CALLBACK Win32Backend::MessageWindowProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    Win32Backend& self = Instance();
    if (m == kWakeMessage) {
        self.m_wakePosted = false;
        // Dispatched by a modal loop of the system's own (a menu, a dialog,
        // a window being moved; ours takes its wakes itself). Entered from a
        // dispatch, the layer's code below it goes on; entered anywhere
        // else, nobody else delivers the layer's messages meanwhile.
        if (!self.m_fibers.HandBack()) self.DeliverLayerMessages();
        return 0;
    }
    if (m == WM_TIMER && wp == kWaitTimer) {
        ::KillTimer(h, kWaitTimer);
        self.m_fibers.HandBack();
        return 0;
    }
    if (m == WM_TIMER && wp == kFlushTimer) {
        ::KillTimer(h, kFlushTimer);
        self.m_flushScheduled = false;
        self.FlushOutput();
        return 0;
    }
    return ::DefWindowProcW(h, m, wp, lp);
}

void Win32Backend::DeliverLayerMessages() {
    // A handler may start a system loop that dispatches another wake; the nested call returns at
    // once and leaves the rest to the outer one.
    if (m_deliveringLayer) return;
    m_deliveringLayer = true;
    ui::DeliverSentMessages();
    // Only what is queued now: a message handled here may post the next.
    for (int i = 0; i < 256; ++i) {
        // At most 256 messages a call, so handlers that keep posting do not hold up the system's
        // loop for good.
        ui::MSG msg;
        if (!ui::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) break;
        if (msg.message == WM_QUIT) {
            // The quit has already been taken off the layer's queue; it is posted again so the
            // layer's own loop still meets it.
            ui::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        ui::DispatchMessage(&msg);
    }
    m_deliveringLayer = false;
}

// Requests made while a timer is running share it, so a burst of output is drawn together.
void Win32Backend::ScheduleFlush() {
    if (m_flushScheduled || !m_messageWindow) return;
    m_flushScheduled = true;
    ::SetTimer(m_messageWindow.load(), kFlushTimer, kFlushIntervalMs, nullptr);
}

void Win32Backend::FlushOutput() {
    for (OutputBox* box : m_outputs) box->Flush();
}

// The list does not own the boxes: a box has to be removed before it is deleted, or FlushOutput
// would call a dead one.
void Win32Backend::AddOutput(OutputBox* box) { m_outputs.push_back(box); }

void Win32Backend::RemoveOutput(OutputBox* box) { std::erase(m_outputs, box); }

// --- Model to windows -----------------------------------------------------------

void Win32Backend::WindowCreated(ui::Window& w) {
    if (!m_attached || w.m_frontEnd) return;
    switch (w.Role()) {
        case ui::WindowRole::kSheet:
        case ui::WindowRole::kDialog:
        case ui::WindowRole::kMessageBox:
            m_builder->CreateTopLevel(w);
            break;
        case ui::WindowRole::kPage:
            m_builder->CreatePage(w);
            break;
        case ui::WindowRole::kControl:
            if (auto* c = dynamic_cast<ui::Control*>(&w)) m_builder->CreateControl(*c);
            break;
    }
}

void Win32Backend::ShowTopLevel(ui::Window& w, bool show) {
    HWND native = NativeOf(&w);
    if (!native) return;
    std::erase(m_topLevels, native);
    if (!show) {
        ::ShowWindow(native, SW_HIDE);
        // As the owner gets it back when a box goes.
        if (HWND next = ActiveTopLevel()) ::SetActiveWindow(next);
        return;
    }
    HWND owner = ActiveTopLevel();
    m_topLevels.push_back(native);
    if (w.Role() == ui::WindowRole::kSheet) {
        m_sheet->Layout(w);
        m_sheet->UpdateTitle(w);
        m_sheet->UpdateButtons(w);
        m_sheet->UpdateSystemMenu(w);
    } else if (w.Role() == ui::WindowRole::kMessageBox) {
        m_builder->LayoutMessageBox(w);
    }
    // Centred on the window it belongs to, or on the work area.
    RECT r, within;
    ::GetWindowRect(native, &r);
    if (owner && w.Role() != ui::WindowRole::kSheet)
        ::GetWindowRect(owner, &within);
    else
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &within, 0);
    const int x = within.left + ((within.right - within.left) - (r.right - r.left)) / 2;
    const int y = within.top + ((within.bottom - within.top) - (r.bottom - r.top)) / 2;
    ::SetWindowPos(native, HWND_TOP, std::max<int>(x, 0), std::max<int>(y, 0), 0, 0, SWP_NOSIZE);
    ::ShowWindow(native, SW_SHOW);
    ::SetForegroundWindow(native);
    if (w.Role() == ui::WindowRole::kSheet) {
        m_sheet->Shown(w);
    } else if (w.Role() == ui::WindowRole::kDialog) {
        for (ui::Window* child : w.Children())
            if (auto* c = dynamic_cast<ui::Control*>(child);
                c && c->Kind() == ui::ControlKind::kPushButton && (c->Style() & BS_DEFPUSHBUTTON))
                ::SendMessageW(native, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(NativeOf(c)), TRUE);
    }
}

void Win32Backend::ApplyText(ui::Window& w, HWND native) {
    switch (w.Role()) {
        case ui::WindowRole::kSheet:
            m_sheet->UpdateTitle(w);
            return;
        case ui::WindowRole::kPage:
            if (w.Parent()) m_sheet->UpdateTitle(*w.Parent());
            return;
        case ui::WindowRole::kDialog:
            ::SetWindowTextW(native, Wide(w.Text()).c_str());
            return;
        case ui::WindowRole::kMessageBox:
            ::SetDlgItemTextW(native, 0x7FF1, Wide(w.Text()).c_str());
            return;
        case ui::WindowRole::kControl:
            break;
    }
    if (OutputBox* box = OutputBox::Of(native)) {
        box->SetAll(w.Text());
        return;
    }
    std::wstring text = Wide(w.Text());
    const auto* c = dynamic_cast<ui::Control*>(&w);
    if (c && c->Kind() == ui::ControlKind::kEdit) {
        const int length = ::GetWindowTextLengthW(native);
        std::wstring now(static_cast<size_t>(length) + 1, L'\0');
        now.resize(static_cast<size_t>(::GetWindowTextW(native, now.data(), length + 1)));
        if (now == text) return;
        // A box whose text is all selected keeps it so when the page fills
        // it in (the port page's number as it appears): the next key still
        // replaces what the box shows.
        DWORD from = 0, to = 0;
        ::SendMessageW(native, EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                       reinterpret_cast<LPARAM>(&to));
        const bool allSelected =
            ::GetFocus() == native && from == 0 && to == static_cast<DWORD>(length);
        m_settingText = true;
        ::SetWindowTextW(native, text.c_str());
        m_settingText = false;
        if (allSelected) ::SendMessageW(native, EM_SETSEL, 0, -1);
        return;
    }
    ::SetWindowTextW(native, text.c_str());
    if (c && c->Kind() == ui::ControlKind::kStatic) WindowBuilder::FitSingleLine(*c, native);
}

void Win32Backend::WindowChanged(ui::Window& w, ui::Change what) {
    if (!m_attached) return;
    HWND native = NativeOf(&w);
    if (!native) return;
    switch (what) {
        case ui::Change::kText:
            ApplyText(w, native);
            return;
        case ui::Change::kAppended: {
            auto* c = dynamic_cast<ui::Control*>(&w);
            OutputBox* box = OutputBox::Of(native);
            if (c && box) {
                const std::string& all = c->Text();
                const size_t n = std::min(c->AppendedBytes(), all.size());
                box->Append(all.data() + all.size() - n, n);
            } else {
                ApplyText(w, native);
            }
            return;
        }
        case ui::Change::kEnabled: {
            const bool hadFocus = ::GetFocus() == native;
            ::EnableWindow(native, w.IsEnabled());
            m_sheet->EnabledChanged(w, hadFocus);
            return;
        }
        case ui::Change::kShown:
            if (IsTopLevelRole(w.Role())) {
                ShowTopLevel(w, w.IsVisible());
                return;
            }
            // Where the focus goes from a button that is hidden differs (on
            // Windows it stays on the hidden button, wine hands it on down
            // the tab order): either way the default button takes it.
            if (!w.IsVisible()) m_sheet->Hiding(w);
            ::ShowWindow(native, w.IsVisible() ? SW_SHOWNA : SW_HIDE);
            if (w.Role() == ui::WindowRole::kPage && w.IsVisible() && w.Parent())
                m_sheet->PageShown(*w.Parent());
            if (w.Parent() && w.Parent()->Role() == ui::WindowRole::kSheet)
                m_sheet->UpdateButtons(*w.Parent());
            return;
        case ui::Change::kActivePage:
            m_sheet->UpdateTitle(w);
            m_sheet->PageChanging();
            return;
        case ui::Change::kWizButtons:
            m_sheet->UpdateButtons(w);
            return;
        case ui::Change::kMenu:
            if (w.Role() == ui::WindowRole::kSheet) m_sheet->UpdateSystemMenu(w);
            return;
        case ui::Change::kIcon:
            if (auto* ps = dynamic_cast<ui::CPropertySheet*>(ui::GetOwnerCWnd(&w))) {
                HINSTANCE module = ::GetModuleHandleW(nullptr);
                for (BOOL big : {TRUE, FALSE}) {
                    const int id =
                        static_cast<int>(ps->GetIcon(big) ? ps->GetIcon(big) : ps->GetIcon(!big));
                    if (!id) continue;
                    const int size = ::GetSystemMetrics(big ? SM_CXICON : SM_CXSMICON);
                    if (HANDLE icon = ::LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, size,
                                                   size, LR_SHARED))
                        ::SendMessageW(native, WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                                       reinterpret_cast<LPARAM>(icon));
                }
            }
            return;
        case ui::Change::kChecked:
        case ui::Change::kProgress:
        case ui::Change::kState:
        case ui::Change::kItems:
        case ui::Change::kSelection:
            if (auto* c = dynamic_cast<ui::Control*>(&w)) ApplyControlChange(*c, native, what);
            return;
        case ui::Change::kSpinRange:
        case ui::Change::kSpinPos:
        case ui::Change::kFocus:
            return;
    }
}

void Win32Backend::ApplyControlChange(ui::Control& c, HWND native, ui::Change what) {
    switch (what) {
        case ui::Change::kChecked:
            ::SendMessageW(native, BM_SETCHECK, c.IsChecked() ? BST_CHECKED : BST_UNCHECKED, 0);
            return;
        case ui::Change::kProgress:
            ::SendMessageW(native, PBM_SETRANGE32, static_cast<WPARAM>(c.ProgressLower()),
                           c.ProgressUpper());
            ::SendMessageW(native, PBM_SETPOS, static_cast<WPARAM>(c.ProgressPos()), 0);
            return;
        case ui::Change::kState:
            if (c.Kind() == ui::ControlKind::kProgress)
                PaintedControls::ApplyProgressState(native, c.State());
            ::InvalidateRect(native, nullptr, TRUE);
            return;
        case ui::Change::kItems: {
            ::SendMessageW(native, WM_SETREDRAW, FALSE, 0);
            ::SendMessageW(native, LB_RESETCONTENT, 0, 0);
            for (const std::string& row : c.Items())
                ::SendMessageW(native, LB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(Wide(row).c_str()));
            ::SendMessageW(native, LB_SETCURSEL, static_cast<WPARAM>(c.CurSel()), 0);
            ::SendMessageW(native, WM_SETREDRAW, TRUE, 0);
            ::InvalidateRect(native, nullptr, TRUE);
            return;
        }
        case ui::Change::kSelection:
            ::SendMessageW(native, LB_SETCURSEL, static_cast<WPARAM>(c.CurSel()), 0);
            return;
        default:
            return;
    }
}

void Win32Backend::WindowDestroyed(ui::Window& w) {
    HWND native = NativeOf(&w);
    if (!native) return;
    // Cut first, so a repeated call for the same window ends at the test above.
    w.m_frontEnd = nullptr;
    std::erase(m_topLevels, native);
    // The window may already be gone, as a child goes with its parent, and its handle may since
    // belong to another window; hence the check that it still leads back to this model. The user
    // data is cleared so that messages sent during the destruction find no model.
    if (::IsWindow(native) && ModelOf(native) == &w) {
        ::SetWindowLongPtrW(native, GWLP_USERDATA, 0);
        ::DestroyWindow(native);
    }
    if (IsTopLevelRole(w.Role()))
        if (HWND next = ActiveTopLevel()) ::SetActiveWindow(next);
}

// --- File dialog and help -----------------------------------------------------------

bool Win32Backend::RunFileDialog(ui::FileDialogRequest& request) {
    if (!m_attached) return false;
    std::wstring filter;
    // The system wants pairs ended by nulls with one more null at the end: "Images" and "*.bin"
    // become Images\0*.bin\0\0.
    for (const auto& [description, pattern] : request.filters) {
        filter += Wide(description) + L'\0' + Wide(pattern) + L'\0';
    }
    filter += L'\0';
    std::wstring name = Wide(request.initialName);
    // The dialog writes the chosen path over the initial name, so the buffer has at least 32768
    // characters, and more if the name itself needs them.
    name.resize(std::max<size_t>(name.size() + 1, 32768), L'\0');
    const std::wstring ext = Wide(request.defaultExtension);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = ActiveTopLevel();
    ofn.lpstrFilter = request.filters.empty() ? nullptr : filter.c_str();
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
    // The program's working folder stays where it was: relative names given
    // later (--log) mean what they meant at the start.
    ofn.Flags = request.flags | OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    // The system's dialog runs its own loop; sent messages (received data)
    // keep arriving through the message window meanwhile.
    const BOOL chosen = ::GetOpenFileNameW(&ofn);
    // Cancelling and failing look the same to the caller: false, with chosenPath untouched.
    if (!chosen) return false;
    request.chosenPath = Narrow(ofn.lpstrFile);
    return true;
}

void Win32Backend::ShowHelp(int contextId, const std::string& title) {
    if (!m_attached) return;
    std::string text = ui::LoadString(ui::kHelpStringBase + contextId);
    if (text.empty()) text = ui::LoadString(ui::kHelpStringBase);
    if (text.empty()) text = "No help is available for this page.";
    if (!m_help) m_help = std::make_unique<HelpWindow>();
    // The wizard's window, at the root of whatever asked.
    HWND from = ActiveTopLevel();
    HWND owner = from ? ::GetAncestor(from, GA_ROOTOWNER) : nullptr;
    m_help->ShowTopic(owner, title, text);
}

}  // namespace ui_win32
