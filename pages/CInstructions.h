// The instructions page: fit jumper J12 and leave the VELKOR switched off.
// Next arms the port for received characters and starts the receive pipeline
// (the serial thread and its reader and dispatcher), so it already runs when
// the flash page asks for the switch-on. Back closes the firmware file.
//
// Below its own text the page says what will be sent (FirmwareImage): the
// file, its size in pieces and the expected upload time, what its check
// found, and its SHA-256 once the worker has computed it.
//
// After an attempt that did not end in a confirmed flash, Next starts
// another one on the same port and file: the file is checked again (unless
// the file page just did), and the flash page runs from the switch-on wait.
// The page offers Back and Next whenever it is shown.
#pragma once

#include "platform/ui/CPropertyPage.h"

class CInstructions : public ui::CPropertyPage {
public:
    CInstructions();
    ~CInstructions() override;

    void DoDataExchange(ui::CDataExchange* pDX) override;
    ui::BOOL OnInitDialog() override;
    ui::BOOL OnSetActive() override;
    ui::LRESULT OnWizardNext() override;
    ui::LRESULT OnWizardBack() override;

    ui::CStatic m_summary;

private:
    void ShowSummary();
    // Before another attempt: the firmware file as the file page checks it.
    bool RecheckFile();
};
