// The serial thread: a thread with its own message loop that the instructions
// page starts. Its start-up makes the queue lock and starts the two receive
// workers (receive/ReceiveWorkers.h); then it idles, blocked, until the end
// of the process, when JoinAllThreads ends its loop and ExitInstance runs.
//
// Principles of operation:
//  - InitInstance makes g_blockQueueLock (a semaphore used as a lock,
//    initial 1, maximum 2), starts the dispatcher into g_dispatchThread, then
//    the reader into g_readThread, and returns true. Every start replaces the
//    lock and both records; the earlier semaphore is never used again by the
//    new workers.
//  - ExitInstance puts the port back and releases the port objects: the line
//    settings guard, the channel's handshake, the channel, the port. Several
//    serial threads may end at once at the end of the process, so the
//    release is serialised and done once: each pointer is cleared as its
//    object goes. Workers still running are stopped and waited for first, so
//    no reader is inside the port while it goes away.
#pragma once

#include "platform/thread/CWinThread.h"
// StopReceiveWorkers, for whoever releases the port objects.
#include "receive/ReceiveWorkers.h"

class CSerialThread : public platform::CWinThread {
public:
    // Only AfxBeginThread<CSerialThread> makes one: its workers count as
    // running from here (StopReceiveWorkers waits for them).
    CSerialThread();
    ~CSerialThread() override;

    static constexpr const char* kClassName = "CSerialThread";

    bool InitInstance() override;
    int ExitInstance() override;
};
