// The wizard: six pages in order, the About entry on the sheet's menu, and
// the window icon. The sheet makes the run's record before its pages and
// names it in g_run, so every page reads the same record from its
// construction to its destruction.
#pragma once

#include <memory>

#include "app/CFinished.h"
#include "app/CPage1.h"
#include "pages/CChooseFile.h"
#include "pages/CCommPort.h"
#include "pages/CFlashBios.h"
#include "pages/CInstructions.h"
#include "pages/RunRecord.h"
#include "platform/ui/CPropertySheet.h"
#include "state/RunOptions.h"

constexpr ui::UINT IDM_ABOUTBOX = 0x0010;

class CWizardSheet : public ui::CPropertySheet {
public:
    explicit CWizardSheet(ui::CWnd* parent = nullptr, RunOptions options = {});
    ~CWizardSheet() override;

    RunRecord& Run() { return *m_run; }
    // Once the sheet has closed: the record, for whoever makes the exit
    // status and the log from it. It stays g_run until the next run's.
    std::unique_ptr<RunRecord> TakeRun() { return std::move(m_run); }

    ui::BOOL OnInitDialog() override;
    void OnSysCommand(ui::UINT id, ui::LPARAM lParam) override;
    void OnPaint() override;
    ui::HICON OnQueryDragIcon() override;

    // Members in this order: constructed in it, destroyed in reverse.
    std::unique_ptr<RunRecord> m_run;
    CPage1 m_welcome;
    CCommPort m_commPort;
    CChooseFile m_chooseFile;
    CInstructions m_instructions;
    CFlashBios m_flashBios;
    CFinished m_finished;
    ui::HICON m_hIcon;

    // Where the minimised icon is drawn: centred, signed division toward zero.
    static void IconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight, int* x,
                           int* y);
};
