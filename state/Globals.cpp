#include "state/Globals.h"

namespace {
std::atomic<StopFlag::Hook> g_onStopSet{nullptr};
}

void StopFlag::Store(bool value) {
    m_value.store(value, std::memory_order_release);
    if (value)
        if (Hook hook = g_onStopSet.load()) hook();
}

void StopFlag::SetOnSet(Hook hook) { g_onStopSet.store(hook); }

RunRecord* g_run = nullptr;
int g_baudRate = 19200;
platform::CFile g_flashFile;
Win32ComLink* g_port = nullptr;
SerialChannel* g_channel = nullptr;
LineControl* g_lineControl = nullptr;
LineSettings* g_lineSettings = nullptr;
StopFlag g_stopSerial;
bool g_abortWait = false;
bool g_userCancelled = false;
ui::HWND g_flashPageWnd = nullptr;
CSerialThread* g_serialThread = nullptr;
platform::CWinThread* g_dispatchThread = nullptr;
platform::CWinThread* g_readThread = nullptr;
uint8_t* g_readBuffer = nullptr;
// g_blockQueue is defined with the workers that fill and empty it
// (receive/ReceiveWorkers.cpp): this state sits below the receive layer.
platform::HANDLE g_blockQueueLock = nullptr;

void ResetSharedState() {
    g_baudRate = 19200;
    g_stopSerial = false;
    g_abortWait = false;
    g_userCancelled = false;
    std::atomic_ref(g_flashPageWnd).store(nullptr);  // a dispatcher may still read it
    g_serialThread = nullptr;
    g_dispatchThread = nullptr;
    g_readThread = nullptr;
    g_flashFile.Close();
}
