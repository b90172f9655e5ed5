#include "pages/CFlashBios.h"

#include "app/Globals.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/MessageQueue.h"
#include "receive/ReceiveWorkers.h"
#include "res/Resources.h"

CFlashBios::CFlashBios() : CPropertyPage(res::IDD_FLASHBIOS) {}

CFlashBios::~CFlashBios() = default;

void CFlashBios::DoDataExchange(ui::CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    ui::DDX_Control(pDX, res::IDC_STATUS, m_status);
    ui::DDX_Control(pDX, res::IDC_OUTPUT, m_output);
}

ui::BOOL CFlashBios::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // The dispatcher may already be running and reads this at every block.
    PublishFlashPageWnd(GetSafeHwnd());
    g_abortWait = false;
    PostMessage(WM_START_FLASH, 0, 0);
    return ui::TRUE;
}

ui::LRESULT CFlashBios::OnWizardNext() {
    g_stopSerial = true;
    return 0;
}

ui::LRESULT CFlashBios::OnWizardBack() {
    g_stopSerial = true;
    g_abortWait = true;
    return 0;
}

ui::BOOL CFlashBios::OnQueryCancel() {
    g_stopSerial = true;
    g_abortWait = true;
    g_userCancelled = true;
    return ui::TRUE;
}

ui::LRESULT CFlashBios::WindowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
    if (message == WM_SERIAL_DATA) return OnSerialData(wParam, lParam);
    if (message == WM_START_FLASH) return OnStartFlash(wParam, lParam);
    return CPropertyPage::WindowProc(message, wParam, lParam);
}

ui::LRESULT CFlashBios::OnSerialData(ui::WPARAM wParam, ui::LPARAM lParam) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(wParam);
    const auto count = static_cast<int32_t>(lParam);
    if (!bytes || count <= 0) return 0;
    AppendChars(bytes, count);
    // One byte at a time at the caret, which stays at the end: the box shows
    // the bytes in arrival order, line breaks as they came, as plain text.
    for (int32_t i = 0; i < count; ++i) {
        const char text[2] = {static_cast<char>(bytes[i]), '\0'};
        m_output.SetSel(-1, -1);
        m_output.SendMessage(ui::EM_SCROLLCARET);
        m_output.ReplaceSel(text, ui::FALSE);
    }
    return 0;
}

void CFlashBios::AppendChars(const uint8_t* bytes, int32_t count) {
    m_charQueue.Append(bytes, count);
}

uint8_t CFlashBios::PopChar() {
    PumpWaitingMessages();
    return m_charQueue.Pop();
}

void CFlashBios::ClearQueue() { m_charQueue.Clear(); }

void CFlashBios::PumpWaitingMessages() {
    ui::MSG msg;
    // A waiting WM_QUIT is left for the loop it belongs to: pumping it would
    // only post it again, and this loop would never end.
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_NOREMOVE) && msg.message != ui::WM_QUIT) {
        if (ui::CWinApp* app = ui::AfxGetApp()) {
            app->PumpMessage();
        } else if (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
            ui::DispatchMessage(&msg);
        }
    }
}

void CFlashBios::SetStatusText(const std::string& text) { m_status.SetWindowText(text); }

void CFlashBios::PostWizButtons(ui::LPARAM mask) {
    ui::PostMessage(GetSheetHwnd(), ui::PSM_SETWIZBUTTONS, 0, mask);
}
