// The receive workers and how they are stopped.
//
// ReadWorker waits in the port's WaitEvent until characters arrive, reads
// what is waiting through g_channel and appends it to g_blockQueue, in
// blocks of at most 1023 bytes, in order. DispatchWorker takes the blocks in
// order and sends each one to g_flashPageWnd as WM_SERIAL_DATA, holding
// g_blockQueueLock for the whole hand-over. Both end when they find
// g_stopSerial set at the top of a pass.
//
// Principles of operation:
//  - Waiting costs nothing. The reader blocks in WaitEvent; the dispatcher,
//    when the queue is empty (or the lock could not be taken), blocks until
//    the reader has queued something or the stop flag is set; setting
//    g_stopSerial wakes both (the flag's set-hook, installed by the serial
//    thread).
//  - A block carries exactly the bytes that were read: length = count + 1,
//    and a read that came back short queues only what it got. A read longer
//    than 1023 bytes becomes several blocks, queued in order under one hold
//    of the lock.
//  - The interface thread never takes g_blockQueueLock. While the dispatcher
//    holds it in SendMessage, the reader waits for it, so bytes arriving
//    meanwhile wait in the port and come later, in order.
//  - Every worker started is counted until its very last step, so
//    StopReceiveWorkers can wait for all of them without polling thread
//    records.
#pragma once

#include "platform/ui/Win.h"

unsigned ReadWorker(void* unused);
unsigned DispatchWorker(void* unused);

// On the interface thread (file page's Back, the end of the process): sets
// g_stopSerial, wakes a reader blocked in the port and the dispatcher, and
// returns once every receive worker started so far has ended. Meanwhile it
// lets the interface thread's messages through, so a dispatcher inside
// SendMessage can finish its hand-over. A WM_QUIT found waiting is kept and
// posted again on return. From another thread it waits without pumping.
// Afterwards no worker uses g_port, g_channel or g_blockQueue; a worker's
// thread record may read STILL_ACTIVE for a moment longer, while the thread
// leaves the thread machinery.
void StopReceiveWorkers();

// How many receive workers are running now (tests, benchmarks).
int LiveReceiveWorkers();

// What the receive workers have done, for a page that must know whether the
// device's bytes are still on their way to it: when the reader last took
// bytes from the port (process clock; -1: never), whether it holds bytes it
// has not queued yet, and the bytes queued and handed to the page so far. A
// block counts as handed over from the moment its hand-over begins, so once
// the page has handled it the counts agree.
struct ReceiveProgress {
    int64_t lastArrivalMs = -1;
    bool reading = false;
    uint64_t bytesRead = 0;
    uint64_t bytesQueued = 0;
    uint64_t bytesHandedOver = 0;
    // Read from the port, not yet handled by the page.
    bool InTransit() const { return reading || bytesQueued > bytesHandedOver; }
};
ReceiveProgress GetReceiveProgress();

// The flash page's window as the dispatcher sees it. The page stores it when
// its window is made, while a dispatcher may already be running; until then
// the dispatcher keeps the blocks it has, in order, for the page.
void PublishFlashPageWnd(ui::HWND hwnd);

namespace receive_detail {
// Used by CSerialThread.
void InstallStopHook();
void RegisterExitGuard();
enum class Worker { kReader, kDispatcher };
void CountWorkerStart(Worker kind);
// Stop, wake, wait; no pumping (the serial thread, the exit guard).
void StopAndWaitWithoutPumping();
}  // namespace receive_detail
