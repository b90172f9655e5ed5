// The last page: Finish closes the firmware file and ends the wizard.
#pragma once

#include "platform/ui/CPropertyPage.h"

class CFinished : public ui::CPropertyPage {
public:
    CFinished();
    ui::BOOL OnSetActive() override;
    ui::BOOL OnWizardFinish() override;
};
