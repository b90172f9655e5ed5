// The serial device's own transmit queue: what makes a write that the port
// does not take at once finish later, in order (the overlapped-write
// semantics).
//
// Principles of operation:
//  - A write with nothing queued ahead of it gives the kernel what it takes
//    now; the rest waits here for the drain thread, which writes it as the
//    other end reads, blocking in poll for POLLOUT in between. EAGAIN and
//    partial writes are the normal case on a pseudo-terminal whose other end
//    reads slowly (about 12 KiB fill it), so the queue is not an error path.
//  - Positions count bytes of the transmit stream since the open: a write is
//    complete once the stream has been sent up to its end position. Bytes
//    dropped by Purge count as sent, so no one waits for them.
//  - The drain never decides the device is gone on its own: a failed write
//    or a hang-up in its poll calls the device's mark-gone, and from then on
//    it sends nothing. What is queued stays counted.
//  - Stop wakes the drain through its eventfd and joins it before the device
//    closes its fd.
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

class TransmitQueue {
public:
    // fd: the device; wakeFd: an eventfd (non-blocking) that ends the
    // drain's poll. gone is the device's disconnected flag, markGone what
    // sets it (and wakes the device's other waiters). Neither fd is owned.
    TransmitQueue(int fd, int wakeFd, const std::atomic<bool>& gone,
                  std::function<void()> markGone);
    ~TransmitQueue();
    TransmitQueue(const TransmitQueue&) = delete;
    TransmitQueue& operator=(const TransmitQueue&) = delete;

    // Starts the drain thread; std::system_error when none can be made.
    void Start();
    // Ends and joins the drain; a waiter then hears kStopped.
    void Stop();

    struct Written {
        size_t now = 0;    // bytes the kernel took at once
        uint64_t end = 0;  // stream position just past this write's last byte
        int error = 0;     // errno of a failed write: nothing was queued then
    };
    // Appends bytes to the stream: to the kernel at once when nothing waits
    // ahead of them, the rest to the queue.
    Written Write(const uint8_t* bytes, size_t count);
    // One byte to the kernel now, between two of the drain's writes, ahead of
    // whatever is queued. 0 or the errno of the write (EAGAIN: no room).
    int WriteAhead(uint8_t byte);
    // Bytes queued and not yet handed to the kernel.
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

    const int m_fd;
    const int m_wakeFd;
    const std::atomic<bool>& m_gone;
    const std::function<void()> m_markGone;

    // Bytes [m_head, end) of m_tx wait for the drain.
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<uint8_t> m_tx;
    size_t m_head = 0;
    uint64_t m_queuedEnd = 0;
    uint64_t m_sentEnd = 0;
    bool m_stop = false;
    std::thread m_drain;
};

}  // namespace platform::comm
