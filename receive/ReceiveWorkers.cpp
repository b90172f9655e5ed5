#include "receive/ReceiveWorkers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "CPP_ALL/COMLINK/SerialChannel.h"
#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "platform/comm/CommTypes.h"
#include "platform/thread/Clock.h"
#include "platform/thread/Semaphore.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/UiBackend.h"
#include "receive/BlockQueue.h"
#include "receive/ReceiveBlock.h"
#include "state/Globals.h"

BlockQueue g_blockQueue;  // declared with the shared state (state/Globals.h)

using receive_detail::Worker;

namespace {

constexpr uint32_t kRxChar = platform::comm::EV_RXCHAR;
// Each read of the port is given this long to deliver what it counted.
constexpr int32_t kReadLimitMs = 300;
// The blocks the reader lets wait for the page before it reads again. A
// device that sends faster than the page takes (only a pseudo-terminal or a
// very fast adapter can) then waits in the port's own buffer and the line's
// flow, not in our memory: the queue stays at about 256 KiB.
constexpr int64_t kMaxQueuedBlocks = 256;
// WaitEvent does not count a mask change made just before it begins to wait,
// so a stop that lands between the reader's flag test and its wait goes
// unnoticed. Whoever waits for the reader to end repeats the wake-up at this
// interval while one is alive; it costs a few calls once per stop.
constexpr int64_t kRewakeMs = 20;

// What the workers and their stoppers share. Never destroyed: a worker may
// still run while the process's static objects go away.
struct Pipeline {
    std::mutex mutex;
    // Signalled when a block was queued, the stop flag was set, or a worker
    // ended.
    std::condition_variable changed;
    uint64_t queued = 0;        // counts appends, so a waiter can tell "new since I looked"
    int64_t blocksWaiting = 0;  // the queue's blocks, as its last change left them
    int readers = 0;
    int dispatchers = 0;
    // Stoppers on the interface thread blocked in its message wait; an
    // ending worker wakes the front end for them.
    int uiWaiters = 0;
    ReceiveProgress progress;
};

Pipeline& Shared() {
    static auto* p = new Pipeline();
    return *p;
}

thread_local bool t_isWorker = false;

// g_blockQueueLock and g_flashPageWnd are plain variables written on other
// threads while workers run; all our accesses are atomic.
platform::HANDLE LoadLock() { return std::atomic_ref(g_blockQueueLock).load(); }
ui::HWND LoadPageWnd() { return std::atomic_ref(g_flashPageWnd).load(); }

int LiveLocked() { return Shared().readers + Shared().dispatchers; }

// A reader alive means its port is alive: ports are released only after the
// readers over them have ended. Caller holds Shared().mutex.
void WakeReaderLocked() {
    if (Shared().readers > 0 && g_port) g_port->SetEventMask(kRxChar);
}

void OnStopSet() {
    std::lock_guard lock(Shared().mutex);
    WakeReaderLocked();
    Shared().changed.notify_all();
}

// Counts a worker as running until its very last step.
class WorkerScope {
public:
    explicit WorkerScope(Worker kind) : m_kind(kind) { t_isWorker = true; }
    ~WorkerScope() {
        std::lock_guard lock(Shared().mutex);
        --(m_kind == Worker::kReader ? Shared().readers : Shared().dispatchers);
        // Under the lock: a stopper that sees the count drop cannot take the
        // front end away before this wake-up is done.
        if (Shared().uiWaiters > 0)
            if (ui::UiBackend* b = ui::GetBackend()) b->Wake();
        Shared().changed.notify_all();
    }
    WorkerScope(const WorkerScope&) = delete;
    WorkerScope& operator=(const WorkerScope&) = delete;

private:
    Worker m_kind;
};

// Queues the bytes of one read in blocks of at most 1023 bytes, in order,
// under one hold of the lock. A failed acquire drops them.
void QueueBytes(const uint8_t* bytes, int count) {
    if (count <= 0) return;
    platform::HANDLE lock = LoadLock();
    if (platform::WaitForSingleObject(lock, platform::INFINITE) != platform::WAIT_OBJECT_0) return;
    for (int at = 0; at < count; at += ReceiveBlock::kMaxBytes) {
        const int piece = std::min(count - at, ReceiveBlock::kMaxBytes);
        g_blockQueue.Append(ReceiveBlock::FromBytes(bytes + at, piece));
    }
    const int64_t waiting = g_blockQueue.Count();
    platform::ReleaseSemaphore(lock, 1, nullptr);
    std::lock_guard guard(Shared().mutex);
    ++Shared().queued;
    Shared().progress.bytesQueued += static_cast<uint64_t>(count);
    Shared().blocksWaiting = waiting;
    Shared().changed.notify_all();
}

// The reader has bytes in hand from the moment the port says some came
// until they are queued (or the read gave nothing).
void NoteReading(bool reading, int got) {
    std::lock_guard guard(Shared().mutex);
    Shared().progress.reading = reading;
    if (got > 0) {
        Shared().progress.bytesRead += static_cast<uint64_t>(got);
        Shared().progress.lastArrivalMs = platform::GetClock().NowMs();
    }
}

// The reader waits while the page is that far behind; a stop ends the wait.
// It counts under the pipeline's own mutex, never the queue's lock: the
// dispatcher holds that through a hand-over (the page's pause), and the
// reader must go on taking bytes off the port meanwhile, so that nothing
// the device says waits in the line behind the pause.
void WaitForRoom() {
    std::unique_lock guard(Shared().mutex);
    Shared().changed.wait(guard,
                          [] { return Shared().blocksWaiting < kMaxQueuedBlocks || g_stopSerial; });
}

// The dispatcher has blocks but no page to hand them to: block until the
// page publishes its window, or the stop flag is set.
void WaitForPage() {
    std::unique_lock guard(Shared().mutex);
    Shared().changed.wait(guard, [] { return LoadPageWnd() != nullptr || g_stopSerial; });
}

uint64_t QueuedSoFar() {
    std::lock_guard lock(Shared().mutex);
    return Shared().queued;
}

// The dispatcher has nothing to do: block until the reader queues something
// after `seen`, or the stop flag is set.
void WaitForWork(uint64_t seen) {
    std::unique_lock lock(Shared().mutex);
    Shared().changed.wait(lock, [seen] { return Shared().queued != seen || g_stopSerial; });
}

// Blocks (without pumping) until at most `self` workers are left, waking the
// reader again now and then in case the first wake-up came too early.
void WaitForWorkersLocked(std::unique_lock<std::mutex>& lock, int self) {
    while (LiveLocked() > self) {
        WakeReaderLocked();
        Shared().changed.wait_for(lock, std::chrono::milliseconds(kRewakeMs));
    }
}

// At exit() with workers still running (a path that skipped
// StopReceiveWorkers): stop them before the static objects they use go.
// Registered after the first lock semaphore was made, so it runs before the
// semaphore table, the queue and the thread registry are destroyed.
void StopWorkersAtExit() {
    {
        std::lock_guard lock(Shared().mutex);
        if (LiveLocked() == 0) return;
    }
    g_stopSerial = true;
    // Nobody pumps any more: let a dispatcher inside SendMessage go.
    ui::ShutdownQueue();
    std::unique_lock lock(Shared().mutex);
    WaitForWorkersLocked(lock, t_isWorker ? 1 : 0);
}

}  // namespace

namespace receive_detail {

void InstallStopHook() { StopFlag::SetOnSet(&OnStopSet); }

void RegisterExitGuard() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(&StopWorkersAtExit); });
}

void CountWorkerStart(Worker kind) {
    std::lock_guard lock(Shared().mutex);
    ++(kind == Worker::kReader ? Shared().readers : Shared().dispatchers);
}

void StopAndWaitWithoutPumping() {
    {
        std::lock_guard lock(Shared().mutex);
        if (LiveLocked() == 0) return;
    }
    g_stopSerial = true;
    std::unique_lock lock(Shared().mutex);
    WaitForWorkersLocked(lock, t_isWorker ? 1 : 0);
}

}  // namespace receive_detail

unsigned ReadWorker(void* /*unused*/) {
    WorkerScope scope(Worker::kReader);
    // One event word for the worker's whole life, as the port fills it.
    uint32_t events = 0;
    bool goneTold = false;
    while (!g_stopSerial) {
        Win32ComLink* port = g_port;
        SerialChannel* channel = g_channel;
        if (!port || !channel) break;
        port->WaitEvent(&events);
        if (!goneTold && port->IsDeviceGone()) {
            // The interface thread's waits look at the port when they wake:
            // wake them now rather than at their next second.
            goneTold = true;
            if (ui::UiBackend* b = ui::GetBackend()) b->Wake();
        }
        if (!(events & kRxChar)) {
            // Woken without received characters (a stop, a mask change, a
            // failed device, which blocks a while itself): the mask is not
            // set again.
            std::this_thread::yield();
            continue;
        }
        NoteReading(true, 0);
        const int waiting = channel->BytesWaiting();
        if (waiting > 0) {
            g_readBuffer = new (std::nothrow) uint8_t[static_cast<size_t>(waiting) + 1]();
            if (!g_readBuffer) {
                NoteReading(false, 0);
                break;
            }
            const int got =
                channel->ReadBuffer(g_readBuffer, static_cast<uint32_t>(waiting), kReadLimitMs);
            // Only what was read goes on; nothing stands in for bytes that
            // did not come in time.
            const int kept = std::clamp(got, 0, waiting);
            // Counted as they arrive: queueing may wait for the page.
            NoteReading(true, kept);
            QueueBytes(g_readBuffer, kept);
            NoteReading(false, 0);
            delete[] g_readBuffer;
            g_readBuffer = nullptr;
            WaitForRoom();
        } else {
            NoteReading(false, 0);
        }
        port->SetEventMask(kRxChar);
    }
    return 0;
}

unsigned DispatchWorker(void* /*unused*/) {
    WorkerScope scope(Worker::kDispatcher);
    ReceiveBlock own;
    while (!g_stopSerial) {
        const uint64_t seen = QueuedSoFar();
        platform::HANDLE lock = LoadLock();
        if (platform::WaitForSingleObject(lock, platform::INFINITE) != platform::WAIT_OBJECT_0) {
            WaitForWork(seen);
            continue;
        }
        if (g_blockQueue.Count() == 0) {
            platform::ReleaseSemaphore(lock, 1, nullptr);
            WaitForWork(seen);
            continue;
        }
        const ui::HWND page = LoadPageWnd();
        if (!page) {
            // The workers start a moment before the flash page's window
            // exists (longer on a slow machine): what the device says
            // meanwhile, a banner of a VELKOR switched on early, waits for
            // the page instead of going nowhere.
            platform::ReleaseSemaphore(lock, 1, nullptr);
            WaitForPage();
            continue;
        }
        g_blockQueue.CopyHead(&own);
        {
            std::lock_guard guard(Shared().mutex);
            Shared().progress.bytesHandedOver += static_cast<uint64_t>(std::max(own.length - 1, 0));
        }
        // Held across the hand-over: the head removed below is the block the
        // page has just handled.
        ui::SendMessage(page, WM_SERIAL_DATA, reinterpret_cast<ui::WPARAM>(own.data),
                        static_cast<ui::LPARAM>(own.length));
        g_blockQueue.RemoveHead();
        const int64_t waiting = g_blockQueue.Count();
        platform::ReleaseSemaphore(lock, 1, nullptr);
        // The count as the queue has it (the reader's may have crossed it).
        std::lock_guard guard(Shared().mutex);
        Shared().blocksWaiting = waiting;
        Shared().changed.notify_all();
    }
    return 0;
}

void StopReceiveWorkers() {
    g_stopSerial = true;  // the set-hook wakes the reader and the dispatcher
    std::unique_lock lock(Shared().mutex);
    if (LiveLocked() == 0) return;

    if (!ui::IsInterfaceThread()) {
        WaitForWorkersLocked(lock, t_isWorker ? 1 : 0);
        return;
    }
    if (!ui::GetBackend()) {
        // No front end to block in: answer sent messages between short waits.
        while (LiveLocked() > 0) {
            WakeReaderLocked();
            lock.unlock();
            ui::DeliverSentMessages();
            lock.lock();
            if (LiveLocked() == 0) break;
            Shared().changed.wait_for(lock, std::chrono::milliseconds(kRewakeMs));
        }
        return;
    }

    ++Shared().uiWaiters;
    bool quitTaken = false;
    int quitCode = 0;
    while (LiveLocked() > 0) {
        WakeReaderLocked();
        const bool readerLeft = Shared().readers > 0;
        lock.unlock();
        // PeekMessage answers sent messages; posted ones are dispatched so
        // the wait below does not return at once for them.
        ui::MSG msg;
        while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_NOREMOVE)) {
            if (msg.message == ui::WM_QUIT) {
                ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE);
                quitTaken = true;
                quitCode = static_cast<int>(msg.wParam);
            } else if (ui::CWinApp* app = ui::AfxGetApp()) {
                app->PumpMessage();
            } else if (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
                ui::DispatchMessage(&msg);
            }
        }
        lock.lock();
        if (LiveLocked() == 0) break;
        lock.unlock();
        ui::WaitMessageUntil(readerLeft ? platform::GetClock().NowMs() + kRewakeMs : -1);
        lock.lock();
    }
    --Shared().uiWaiters;
    lock.unlock();
    if (quitTaken) ui::PostQuitMessage(quitCode);
}

ReceiveProgress GetReceiveProgress() {
    std::lock_guard lock(Shared().mutex);
    return Shared().progress;
}

int LiveReceiveWorkers() {
    std::lock_guard lock(Shared().mutex);
    return LiveLocked();
}

void PublishFlashPageWnd(ui::HWND hwnd) {
    std::atomic_ref(g_flashPageWnd).store(hwnd);
    // A dispatcher waiting for the page goes on.
    std::lock_guard guard(Shared().mutex);
    Shared().changed.notify_all();
}
