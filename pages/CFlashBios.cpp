#include "pages/CFlashBios.h"

#include "res/Resources.h"

CFlashBios::CFlashBios() : CPropertyPage(res::IDD_FLASHBIOS) {}
