// Placeholder until the page's owner fills it in.
#pragma once

#include "platform/ui/CPropertyPage.h"

class CChooseFile : public ui::CPropertyPage {
public:
    CChooseFile();
};
