// The welcome page: the picture, and Next.
#pragma once

#include "platform/ui/CPropertyPage.h"

class CPage1 : public ui::CPropertyPage {
public:
    CPage1();
    ui::BOOL OnInitDialog() override;
    ui::BOOL OnSetActive() override;
};
