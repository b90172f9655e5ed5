// The serial device's own transmit queue: what makes a write that the port
// does not take at once finish later, in order (the overlapped-write
// semantics). One queue for every OS; what differs (how bytes reach the
// device, how the drain waits for room) is a TransmitPort.
//
// Principles of operation:
//  - A write with nothing queued ahead of it gives the device what the port
//    takes now without waiting (POSIX: what the kernel takes; Windows takes
//    nothing this way, so every write is pending); the rest waits here for
//    the drain thread, which hands it over in call order, in chunks copied
//    out of the queue, and waits for room in between. EAGAIN and partial
//    writes are the normal case on a pseudo-terminal whose other end reads
//    slowly (about 12 KiB fill it), so the queue is not an error path.
//  - Positions count bytes of the transmit stream since the open: a write is
//    complete once the stream has been sent up to its end position. Bytes
//    dropped by Purge count as sent, so no one waits for them; a purge
//    starts a new epoch, so a chunk that was on its way across it changes
//    no count.
//  - The drain never decides the device is gone on its own: the port says
//    so, and the queue calls the device's mark-gone; from then on it sends
//    nothing. What is queued stays counted.
//  - Stop wakes the drain through the port and joins it before the device
//    closes its handle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::comm {

// The OS's half of the queue: how bytes reach one device.
class TransmitPort {
public:
    struct Result {
        enum class Kind {
            kTaken,  // `taken` bytes went (perhaps fewer than offered)
            kAgain,  // no room, or a failure that may pass: wait, then try again
            kGone,   // the device failed for good
        };
        Kind kind = Kind::kTaken;
        size_t taken = 0;
        int error = 0;  // the OS's code for kGone, where it has one
    };

    virtual ~TransmitPort() = default;
    // Gives the device what it takes now, without waiting for room.
    virtual Result SendNow(const uint8_t* bytes, size_t count) = 0;
    // The drain's write: may wait until the device has taken the bytes, or
    // until Wake().
    virtual Result Send(const uint8_t* bytes, size_t count) = 0;
    // After kAgain: blocks until there may be room again, or Wake(). False
    // when the wait shows the device gone.
    virtual bool WaitForRoom() = 0;
    // Ends a Send or WaitForRoom under way (from another thread).
    virtual void Wake() = 0;
};

class TransmitQueue {
public:
    // gone is the device's disconnected flag, markGone what sets it (and
    // wakes the device's other waiters). The port is not owned.
    TransmitQueue(TransmitPort& port, const std::atomic<bool>& gone,
                  std::function<void()> markGone);
    ~TransmitQueue();
    TransmitQueue(const TransmitQueue&) = delete;
    TransmitQueue& operator=(const TransmitQueue&) = delete;

    // Starts the drain thread; std::system_error when none can be made.
    void Start();
    // Ends and joins the drain; a waiter then hears kStopped.
    void Stop();

    struct Written {
        size_t now = 0;    // bytes the port took at once
        uint64_t end = 0;  // stream position just past this write's last byte
        int error = 0;     // the OS's code of a failed write: nothing was queued then
    };
    // Appends bytes to the stream: to the port at once when nothing waits
    // ahead of them, the rest to the queue.
    Written Write(const uint8_t* bytes, size_t count);
    // One byte to the port now, ahead of whatever is queued. 0, or the
    // port's error (kAgain without a code: -1).
    int WriteAhead(uint8_t byte);
    // Bytes queued and not yet taken by the device.
    size_t Queued();
    // Drops what is queued.
    void Purge();

    enum class Wait { kDone, kGone, kStopped, kPending };
    // Whether the stream has been sent up to end; with block, waits until it
    // has, the device is gone or the queue stopped.
    Wait WaitSent(uint64_t end, bool block);
    // After the gone flag was set: wakes every waiter so it sees it.
    void WakeAll();

private:
    void DrainLoop();
    size_t QueuedLocked() const { return m_tx.size() - m_head; }
    // Counts `moved` bytes of the front as sent (under the lock).
    void AdvanceLocked(size_t moved);

    TransmitPort& m_port;
    const std::atomic<bool>& m_gone;
    const std::function<void()> m_markGone;

    // Bytes [m_head, end) of m_tx wait for the drain; its chunk on the way
    // is the front of them.
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<uint8_t> m_tx;
    size_t m_head = 0;
    uint64_t m_queuedEnd = 0;
    uint64_t m_sentEnd = 0;
    uint64_t m_purgeEpoch = 0;
    bool m_stop = false;
    std::thread m_drain;
};

}  // namespace platform::comm
