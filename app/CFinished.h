// The last page: Finish closes the firmware file and ends the wizard. Its
// text is the last attempt's end (FlashEnd): the congratulation only after a
// flash the VELKOR confirmed, otherwise what it did not confirm and what to
// check.
#pragma once

#include "platform/ui/CPropertyPage.h"
#include "platform/ui/ControlWrappers.h"

class CFinished : public ui::CPropertyPage {
public:
    CFinished();
    void DoDataExchange(ui::CDataExchange* pDX) override;
    ui::BOOL OnSetActive() override;
    ui::BOOL OnWizardFinish() override;

    ui::CStatic m_text;
};
