#include "pages/CInstructions.h"

#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "app/Globals.h"
#include "platform/comm/CommTypes.h"
#include "platform/thread/CWinThread.h"
#include "receive/CSerialThread.h"
#include "res/Resources.h"

CInstructions::CInstructions() : CPropertyPage(res::IDD_INSTRUCTIONS) {}

ui::LRESULT CInstructions::OnWizardNext() {
    // Neither result is examined: a pipeline that does not run shows up as
    // the flash page's communication error.
    if (g_port) g_port->SetEventMask(platform::comm::EV_RXCHAR);
    g_serialThread = platform::AfxBeginThread<CSerialThread>(platform::THREAD_PRIORITY_NORMAL);
    return 0;
}

ui::LRESULT CInstructions::OnWizardBack() {
    g_flashFile.Close();
    return 0;
}
