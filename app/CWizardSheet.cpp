#include "app/CWizardSheet.h"

#include <utility>

#include "app/CAboutDlg.h"
#include "res/Resources.h"
#include "state/Globals.h"

namespace {

// A new run: its record is made, and named, before the first page is.
std::unique_ptr<RunRecord> BeginRun(RunOptions options) {
    auto run = std::make_unique<RunRecord>(std::move(options));
    g_run = run.get();
    return run;
}

}  // namespace

CWizardSheet::CWizardSheet(ui::CWnd* parent, RunOptions options)
    : CPropertySheet(ui::LoadString(res::IDS_SHEET_CAPTION), parent, 0),
      m_run(BeginRun(std::move(options))),
      m_hIcon(0) {
    SetWizardMode();
    AddPage(&m_welcome);
    AddPage(&m_commPort);
    AddPage(&m_chooseFile);
    AddPage(&m_instructions);
    AddPage(&m_flashBios);
    AddPage(&m_finished);
    m_hIcon = ui::LoadIcon(res::IDR_MAINFRAME);
}

CWizardSheet::~CWizardSheet() = default;

ui::BOOL CWizardSheet::OnInitDialog() {
    CPropertySheet::OnInitDialog();
    if (ui::CMenu* menu = GetSystemMenu(ui::FALSE)) {
        std::string about = ui::LoadString(res::IDS_ABOUTBOX);
        if (!about.empty()) {
            menu->AppendMenu(ui::MF_SEPARATOR);
            menu->AppendMenu(ui::MF_STRING, IDM_ABOUTBOX, about.c_str());
        }
    }
    SendMessage(ui::WM_SETICON, ui::ICON_BIG, m_hIcon);
    SendMessage(ui::WM_SETICON, ui::ICON_SMALL, m_hIcon);
    return ui::TRUE;
}

void CWizardSheet::OnSysCommand(ui::UINT id, ui::LPARAM lParam) {
    // The low four bits are masked off before the compare, so 0x0013 still matches 0x0010;
    // IDM_ABOUTBOX must keep those bits zero.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
    } else {
        CPropertySheet::OnSysCommand(id, lParam);
    }
}

// A spare width of 67 gives 68 / 2 = 34; a client area of 0 and an icon of 32 give -31 / 2 = -15.
void CWizardSheet::IconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight,
                              int* x, int* y) {
    *x = (clientWidth - iconWidth + 1) / 2;
    *y = (clientHeight - iconHeight + 1) / 2;
}

void CWizardSheet::OnPaint() {
    // Window managers here draw minimised windows themselves; the sheet is
    // never iconic in this layer, so the default painting is all there is.
    if (IsIconic()) {
        int x = 0, y = 0;
        IconOrigin(0, 0, 32, 32, &x, &y);
    }
}

ui::HICON CWizardSheet::OnQueryDragIcon() { return m_hIcon; }
