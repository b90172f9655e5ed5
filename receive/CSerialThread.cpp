#include "receive/CSerialThread.h"

#include <atomic>
#include <mutex>

#include "CPP_ALL/COMLINK/LineControl.h"
#include "CPP_ALL/COMLINK/LineSettings.h"
#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "platform/thread/Semaphore.h"
#include "receive/ReceiveWorkers.h"
#include "state/Globals.h"

using receive_detail::Worker;

// Made on the starting thread (the instructions page's Next), before the
// thread runs: counting its two workers from here on means a stop that comes
// at once, before InitInstance has run, still waits for them.
CSerialThread::CSerialThread() {
    receive_detail::InstallStopHook();
    receive_detail::CountWorkerStart(Worker::kDispatcher);
    receive_detail::CountWorkerStart(Worker::kReader);
}

CSerialThread::~CSerialThread() = default;

bool CSerialThread::InitInstance() {
    std::atomic_ref(g_blockQueueLock).store(platform::CreateSemaphore(nullptr, 1, 2, nullptr));
    receive_detail::RegisterExitGuard();

    platform::CWinThread* dispatcher =
        platform::AfxBeginThread(&DispatchWorker, nullptr, platform::THREAD_PRIORITY_NORMAL);
    std::atomic_ref(g_dispatchThread).store(dispatcher);

    platform::CWinThread* reader =
        platform::AfxBeginThread(&ReadWorker, nullptr, platform::THREAD_PRIORITY_NORMAL);
    std::atomic_ref(g_readThread).store(reader);
    return true;
}

int CSerialThread::ExitInstance() {
    static auto* releaseMutex = new std::mutex();
    {
        std::lock_guard lock(*releaseMutex);
        // No reader may be inside the port while it goes.
        receive_detail::StopAndWaitWithoutPumping();
        if (g_lineSettings) {
            delete g_lineSettings;  // puts back the line parameters it saved
            g_lineSettings = nullptr;
        }
        if (g_lineControl) {
            // The channel's own guard: put its saved handshake back; the
            // channel destroys it.
            g_lineControl->SetHandshake(g_lineControl->SavedReceiveCode(),
                                        g_lineControl->SavedTransmitCode());
            g_lineControl = nullptr;
        }
        if (g_channel) {
            delete g_channel;
            g_channel = nullptr;
        }
        if (g_port) {
            delete g_port;
            g_port = nullptr;
        }
    }
    return platform::CWinThread::ExitInstance();
}
