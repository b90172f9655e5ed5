#include "pages/CChooseFile.h"

#include "res/Resources.h"

CChooseFile::CChooseFile() : CPropertyPage(res::IDD_CHOOSEFILE) {}
