// The About box (template 100); OK closes it.
#pragma once

#include "platform/ui/CDialog.h"

class CAboutDlg : public ui::CDialog {
public:
    CAboutDlg();
};
