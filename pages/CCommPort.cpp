#include "pages/CCommPort.h"

#include "res/Resources.h"

CCommPort::CCommPort() : CPropertyPage(res::IDD_COMMPORT) {}
