// The instructions page: fit jumper J12 and leave the VELKOR switched off.
// Next arms the port for received characters and starts the receive pipeline
// (the serial thread and its reader and dispatcher), so it already runs when
// the flash page asks for the switch-on. Back closes the firmware file.
#pragma once

#include "platform/ui/CPropertyPage.h"

class CInstructions : public ui::CPropertyPage {
public:
    CInstructions();

    ui::LRESULT OnWizardNext() override;
    ui::LRESULT OnWizardBack() override;
};
