#include "app/CWizardApp.h"

#include "app/CWizardSheet.h"
#include "app/LogFile.h"
#include "pages/FirmwareImage.h"
#include "pages/RunRecord.h"
#include "pages/SessionRecord.h"
#include "platform/thread/CWinThread.h"
#include "platform/ui/MessageBox.h"
#include "receive/CSerialThread.h"
#include "res/Resources.h"
#include "state/Globals.h"
#include "state/RunOptions.h"

namespace {
bool AfxSocketInit() { return true; }
}  // namespace

bool (*CWizardApp::s_socketInit)() = &AfxSocketInit;

CWizardApp::CWizardApp() = default;

CWizardApp::~CWizardApp() = default;

FlashOutcome CWizardApp::LastOutcome() const {
    return m_lastRun ? m_lastRun->outcome : FlashOutcome::kNotStarted;
}

ui::BOOL CWizardApp::InitInstance() {
    if (!s_socketInit || !s_socketInit()) {
        ui::AfxMessageBox(ui::LoadString(res::IDS_SOCKETS_INIT_FAILED));
        return ui::FALSE;
    }
    // The three-dimensional control look has no counterpart here.
    {
        CWizardSheet sheet(nullptr, m_runOptions);
        RunRecord& run = sheet.Run();
        if (m_log) m_log->Follow(run.session);
        m_pMainWnd = &sheet;
        intptr_t result = sheet.DoModal();
        m_lastResult = result;
        // A run that never reached the flash still logs what it knew.
        SessionRecord& record = run.session;
        if (!record.Begun()) record.Begin(CFlashBios::LogFacts());
        // A log to be written names the file's digest: a big file's may still
        // be on its way (the sheet, and with it the worker, is still here).
        if (!run.options.logPath.empty()) record.Close(30000);
        if (result == ui::IDCANCEL) CancelTeardown();
        m_pMainWnd = nullptr;
        // The pages that go with the sheet still read it on their way out.
        m_lastRun = sheet.TakeRun();
    }
    return ui::FALSE;
}

int CWizardApp::ExitStatus(FlashOutcome outcome, intptr_t sheetResult, bool cancelledByUser) {
    if (outcome != FlashOutcome::kNotStarted) return ExitStatusOf(outcome);
    if (sheetResult == ui::IDCANCEL && cancelledByUser) return exit_status::kCancelled;
    return exit_status::kOther;
}

void CWizardApp::CancelTeardown() {
    g_stopSerial = true;
    g_abortWait = true;
    // Every receive worker, also those of a serial thread that is only
    // starting, while sent messages get through.
    StopReceiveWorkers();
    // The serial thread stores the record while the wizard runs.
    if (platform::CWinThread* dispatcher = std::atomic_ref(g_dispatchThread).load()) {
        uint32_t code = 0;
        platform::GetExitCodeThread(dispatcher, &code);
        while (code == platform::STILL_ACTIVE) {
            ui::MSG msg;
            while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_NOREMOVE))
                ui::AfxGetApp()->PumpMessage();
            platform::GetExitCodeThread(dispatcher, &code);
            // Nothing but a message or the worker's end can change the answer;
            // the end of a thread wakes the interface thread (see main).
            if (code == platform::STILL_ACTIVE) ui::WaitMessageUntil(-1);
            platform::GetExitCodeThread(dispatcher, &code);
        }
    }
    if (g_flashFile.IsOpen()) g_flashFile.Close();
    ui::PostQuitMessage(-1);
}
