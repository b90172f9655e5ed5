// The wizard: six pages in order, the About entry on the sheet's menu, and
// the window icon.
#pragma once

#include "app/CFinished.h"
#include "app/CPage1.h"
#include "pages/CChooseFile.h"
#include "pages/CCommPort.h"
#include "pages/CFlashBios.h"
#include "pages/CInstructions.h"
#include "platform/ui/CPropertySheet.h"

constexpr ui::UINT IDM_ABOUTBOX = 0x0010;

class CWizardSheet : public ui::CPropertySheet {
public:
    explicit CWizardSheet(ui::CWnd* parent = nullptr);
    ~CWizardSheet() override;

    ui::BOOL OnInitDialog() override;
    void OnSysCommand(ui::UINT id, ui::LPARAM lParam) override;
    void OnPaint() override;
    ui::HICON OnQueryDragIcon() override;

    // Members in this order: constructed in it, destroyed in reverse.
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
