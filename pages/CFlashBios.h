// Placeholder until the page's owner fills it in.
#pragma once

#include "platform/ui/CPropertyPage.h"

class CFlashBios : public ui::CPropertyPage {
public:
    CFlashBios();
};
