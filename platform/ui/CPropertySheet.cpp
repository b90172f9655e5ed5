#include "platform/ui/CPropertySheet.h"

#include "platform/ui/CWinApp.h"
#include "platform/ui/UiBackend.h"

namespace ui {

BOOL CMenu::AppendMenu(UINT flags, UINT id, const char* text) {
    m_items.push_back(MenuItem{flags, id, text ? text : ""});
    return TRUE;
}

HICON LoadIcon(int resourceId) { return resourceId; }

CPropertySheet::CPropertySheet(const std::string& caption, CWnd* parent, unsigned selectPage)
    : m_caption(caption), m_startPage(selectPage) {
    m_parentWnd = parent;
}

CPropertySheet::~CPropertySheet() {
    // Pages are usually members of the derived sheet and already gone here;
    // their windows exist only while DoModal runs.
    if (HasWindow())
        for (CPropertyPage* p : m_pages) p->DestroyPageWindow();
    DestroyWnd();
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    page->m_sheet = this;
    m_pages.push_back(page);
}

CMenu* CPropertySheet::GetSystemMenu(BOOL /*revert*/) {
    // The menu is offered only while the window exists; DoModal empties it at the start of a run,
    // so items have to be appended anew each time.
    return HasWindow() ? &m_systemMenu : nullptr;
}

void CPropertySheet::SetIcon(HICON icon, BOOL big) {
    (big ? m_bigIcon : m_smallIcon) = icon;
    if (Window* w = GetWindow()) w->Notify(Change::kIcon);
}

void CPropertySheet::SetClosingNote(const std::string& note) {
    if (note == m_closingNote) return;
    m_closingNote = note;
    if (Window* w = GetWindow()) w->Notify(Change::kState);
}

BOOL CPropertySheet::OnInitDialog() {
    // A start index past the last page falls back to page 0; with three pages, 3 opens the first.
    SetActivePage(static_cast<int>(m_startPage < m_pages.size() ? m_startPage : 0));
    return TRUE;
}

intptr_t CPropertySheet::DoModal() {
    if (m_pages.empty()) return -1;
    m_done = false;
    m_result = -1;
    m_active = -1;
    m_systemMenu = CMenu();
    Window* w = CreateWnd(WindowRole::kSheet, m_parentWnd, 0, 0);
    w->SetWindowText(m_caption);
    DialogTemplate buttons;
    buttons.controls = {
        {ID_WIZBACK, ControlKind::kPushButton, "< &Back", 0, 0, 50, 14, WS_TABSTOP, 0, "Back"},
        {ID_WIZNEXT, ControlKind::kPushButton, "&Next >", 0, 0, 50, 14,
         WS_TABSTOP | BS_DEFPUSHBUTTON, 0, "Next"},
        {ID_WIZFINISH, ControlKind::kPushButton, "&Finish", 0, 0, 50, 14, WS_TABSTOP, 0, "Finish"},
        {IDCANCEL, ControlKind::kPushButton, "&Cancel", 0, 0, 50, 14, WS_TABSTOP, 0, "Cancel"},
    };
    if (m_flags & PSH_HASHELP)
        buttons.controls.push_back(
            {IDHELP, ControlKind::kPushButton, "&Help", 0, 0, 50, 14, WS_TABSTOP, 0, "Help"});
    CreateControls(w, buttons);
    if (Control* finish = GetDlgItem(ID_WIZFINISH)) finish->ShowWindow(false);
    for (int id : {ID_WIZBACK, ID_WIZNEXT, IDCANCEL, IDHELP})
        if (Control* c = GetDlgItem(id)) c->ShowWindow(true);
    ApplyWizButtons(m_wizButtons);
    OnInitDialog();
    RegisterTopLevel(w);
    w->ShowWindow(true);
    RunModalLoop(&m_done);
    w->ShowWindow(false);
    for (CPropertyPage* p : m_pages) p->DestroyPageWindow();
    DestroyWnd();
    return m_result;
}

void CPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= static_cast<int>(m_pages.size())) return;
    if (CPropertyPage* old = GetActivePage()) {
        if (!old->OnKillActive()) return;
        if (Window* ow = old->GetWindow()) ow->ShowWindow(false);
    }
    m_active = index;
    CPropertyPage* page = m_pages[static_cast<size_t>(index)];
    bool first = !page->HasWindow();
    if (first) page->CreatePageWindow(this);
    if (Window* w = GetWindow()) w->Notify(Change::kActivePage);
    page->GetWindow()->ShowWindow(true);
    if (first) page->OnInitDialog();
    page->OnSetActive();
}

void CPropertySheet::ApplyWizButtons(LPARAM mask) {
    m_wizButtons = mask;
    Control* back = GetDlgItem(ID_WIZBACK);
    Control* next = GetDlgItem(ID_WIZNEXT);
    Control* finish = GetDlgItem(ID_WIZFINISH);
    if (back) back->EnableWindow(mask & PSWIZB_BACK);
    if (mask & PSWIZB_FINISH) {
        if (next) next->ShowWindow(false);
        if (finish) {
            finish->ShowWindow(true);
            finish->EnableWindow(true);
        }
    } else {
        if (finish) finish->ShowWindow(false);
        if (next) {
            next->ShowWindow(true);
            next->EnableWindow(mask & PSWIZB_NEXT);
        }
    }
    if (Window* w = GetWindow()) w->Notify(Change::kWizButtons);
}

// Only records the outcome. The windows live on until the modal loop sees m_done, so the page
// handler that led here can still return through them.
void CPropertySheet::End(int result) {
    m_result = result;
    m_done = true;
}

void CPropertySheet::Press(int id) {
    if (m_done) return;
    Window* w = GetWindow();
    if (!w || !w->IsEnabled()) return;  // a modal window is up
    Control* button = GetDlgItem(id);
    // Cancel skips the button check because closing the window also arrives as IDCANCEL; the other
    // ids need a visible, enabled button.
    if (id != IDCANCEL && (!button || !button->IsEnabled() || !button->IsVisible())) return;
    CPropertyPage* page = GetActivePage();
    if (!page) return;
    switch (id) {
        case ID_WIZBACK:
            // The page is asked even when there is no page before it; the index test then merely
            // prevents the move.
            if (page->OnWizardBack() == 0 && m_active > 0) SetActivePage(m_active - 1);
            break;
        case ID_WIZNEXT:
            if (page->OnWizardNext() == 0 && m_active + 1 < static_cast<int>(m_pages.size()))
                SetActivePage(m_active + 1);
            break;
        case ID_WIZFINISH:
            if (page->OnWizardFinish()) End(ID_WIZFINISH);
            break;
        case IDCANCEL:
            if (page->OnQueryCancel()) End(IDCANCEL);
            break;
        case IDHELP:
            // A handler set by the application replaces WinHelp altogether.
            if (m_onHelp)
                m_onHelp(this);
            else if (CWinApp* app = AfxGetApp())
                WinHelp(GetSafeHwnd(), app->m_pszHelpFilePath, HELP_FINDER, 0);
            break;
        default:
            break;
    }
}

LRESULT CPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            Press(LOWORD(wParam));
            return 0;
        case PSM_SETWIZBUTTONS:
            ApplyWizButtons(lParam);
            return 0;
        case WM_SYSCOMMAND:
            OnSysCommand(static_cast<UINT>(wParam), lParam);
            return 0;
        case WM_CLOSE:
            Press(IDCANCEL);
            return 0;
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_QUERYDRAGICON:
            return OnQueryDragIcon();
        case WM_SETICON:
            SetIcon(lParam, wParam == ICON_BIG);
            return 0;
        default:
            return DefWindowProc(message, wParam, lParam);
    }
}

void CPropertySheet::OnSysCommand(UINT id, LPARAM /*lParam*/) {
    // The low four bits of a system command are reserved for the system, so 0xF063 still counts as
    // SC_CLOSE, 0xF060.
    if ((id & 0xFFF0) == SC_CLOSE) Press(IDCANCEL);
}

}  // namespace ui
