#include "platform/comm/TransmitQueue.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/comm/WakeFd.h"

namespace platform::comm {

TransmitQueue::TransmitQueue(int fd, int wakeFd, const std::atomic<bool>& gone,
                             std::function<void()> markGone)
    : m_fd(fd), m_wakeFd(wakeFd), m_gone(gone), m_markGone(std::move(markGone)) {}

TransmitQueue::~TransmitQueue() { Stop(); }

void TransmitQueue::Start() {
    m_drain = std::thread([this] { DrainLoop(); });
}

void TransmitQueue::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    if (!m_drain.joinable()) return;
    SignalWakeFd(m_wakeFd);
    m_drain.join();
}

TransmitQueue::Written TransmitQueue::Write(const uint8_t* bytes, size_t count) {
    Written result;
    std::unique_lock lock(m_mutex);
    size_t done = 0;
    if (QueuedLocked() == 0) {
        // Nothing ahead of us: give the kernel what it takes now.
        while (done < count) {
            const ssize_t w = ::write(m_fd, bytes + done, count - done);
            if (w > 0) {
                done += static_cast<size_t>(w);
                continue;
            }
            if (w < 0 && errno == EINTR) continue;
            if (w < 0 && errno == EAGAIN) break;
            result.error = w < 0 ? errno : EIO;
            return result;
        }
    }
    m_sentEnd += done;
    m_queuedEnd += count;
    if (done < count) {
        if (m_head > 0 && m_head >= m_tx.size() / 2) {
            m_tx.erase(m_tx.begin(), m_tx.begin() + static_cast<std::ptrdiff_t>(m_head));
            m_head = 0;
        }
        m_tx.insert(m_tx.end(), bytes + done, bytes + count);
    }
    result.now = done;
    result.end = m_queuedEnd;
    if (done < count) {
        lock.unlock();
        m_cv.notify_all();
    }
    return result;
}

int TransmitQueue::WriteAhead(uint8_t byte) {
    // Under the queue's lock, so it lands between two of the drain's writes.
    std::lock_guard lock(m_mutex);
    for (;;) {
        const ssize_t w = ::write(m_fd, &byte, 1);
        if (w == 1) return 0;
        if (w < 0 && errno == EINTR) continue;
        return w < 0 ? errno : EIO;
    }
}

size_t TransmitQueue::Queued() {
    std::lock_guard lock(m_mutex);
    return QueuedLocked();
}

void TransmitQueue::Purge() {
    {
        std::lock_guard lock(m_mutex);
        m_tx.clear();
        m_head = 0;
        m_sentEnd = m_queuedEnd;  // dropped bytes count as done for waiters
    }
    m_cv.notify_all();
}

TransmitQueue::Wait TransmitQueue::WaitSent(uint64_t end, bool block) {
    std::unique_lock lock(m_mutex);
    auto done = [&] { return m_sentEnd >= end; };
    if (block) m_cv.wait(lock, [&] { return done() || m_gone.load() || m_stop; });
    if (done()) return Wait::kDone;
    if (m_gone.load()) return Wait::kGone;
    if (m_stop) return Wait::kStopped;
    return Wait::kPending;
}

void TransmitQueue::WakeAll() {
    // Taking the lock orders the flag's store before any waiter's next look
    // at it.
    { std::lock_guard lock(m_mutex); }
    m_cv.notify_all();
}

void TransmitQueue::DrainLoop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_stop || (QueuedLocked() > 0 && !m_gone.load()); });
        if (m_stop) return;
        const ssize_t w = ::write(m_fd, m_tx.data() + m_head, QueuedLocked());
        if (w > 0) {
            m_head += static_cast<size_t>(w);
            m_sentEnd += static_cast<uint64_t>(w);
            if (m_head == m_tx.size()) {
                m_tx.clear();
                m_head = 0;
            }
            m_cv.notify_all();
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            // The other end is not reading: sleep until it does, or until we
            // are told to stop.
            lock.unlock();
            pollfd p[2] = {{m_fd, POLLOUT, 0}, {m_wakeFd, POLLIN, 0}};
            const int r = ::poll(p, 2, -1);
            if (r > 0 && (p[1].revents & POLLIN)) ClearWakeFd(m_wakeFd);
            if (r > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) &&
                !(p[0].revents & POLLOUT))
                m_markGone();
            lock.lock();
            continue;
        }
        // EIO and the like: the device went away; what is queued stays
        // counted and is never sent.
        lock.unlock();
        m_markGone();
        lock.lock();
    }
}

}  // namespace platform::comm
