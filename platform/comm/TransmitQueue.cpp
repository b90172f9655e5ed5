#include "platform/comm/TransmitQueue.h"

#include <algorithm>

namespace platform::comm {

namespace {
// The most the drain copies out of the queue for one write.
constexpr size_t kChunkBytes = 64 * 1024;
}  // namespace

TransmitQueue::TransmitQueue(TransmitPort& port, const std::atomic<bool>& gone,
                             std::function<void()> markGone)
    : m_port(port), m_gone(gone), m_markGone(std::move(markGone)) {}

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
    m_port.Wake();
    m_drain.join();
}

TransmitQueue::Written TransmitQueue::Write(const uint8_t* bytes, size_t count) {
    Written result;
    std::unique_lock lock(m_mutex);
    size_t done = 0;
    if (QueuedLocked() == 0 && count > 0) {
        // Nothing ahead of us: give the port what it takes now.
        const TransmitPort::Result r = m_port.SendNow(bytes, count);
        if (r.kind == TransmitPort::Result::Kind::kGone) {
            result.error = r.error != 0 ? r.error : -1;
            return result;
        }
        done = r.taken;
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
    // Under the queue's lock, so no write of ours starts meanwhile.
    std::lock_guard lock(m_mutex);
    const TransmitPort::Result r = m_port.SendNow(&byte, 1);
    if (r.taken == 1) return 0;
    return r.error != 0 ? r.error : -1;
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
        ++m_purgeEpoch;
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

void TransmitQueue::AdvanceLocked(size_t moved) {
    m_head += moved;
    m_sentEnd += moved;
    if (m_head == m_tx.size()) {
        m_tx.clear();
        m_head = 0;
    }
    m_cv.notify_all();
}

void TransmitQueue::DrainLoop() {
    std::vector<uint8_t> chunk;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_stop || (QueuedLocked() > 0 && !m_gone.load()); });
        if (m_stop) return;
        // A copy: the queue may grow (and move) while the device takes it.
        const size_t n = std::min(QueuedLocked(), kChunkBytes);
        chunk.assign(m_tx.begin() + static_cast<std::ptrdiff_t>(m_head),
                     m_tx.begin() + static_cast<std::ptrdiff_t>(m_head + n));
        const uint64_t epoch = m_purgeEpoch;
        lock.unlock();
        const TransmitPort::Result r = m_port.Send(chunk.data(), n);
        lock.lock();
        if (epoch == m_purgeEpoch && r.taken > 0) AdvanceLocked(std::min(r.taken, n));
        if (m_stop) return;
        if (r.kind == TransmitPort::Result::Kind::kTaken) continue;
        lock.unlock();
        // kAgain: the other end is not reading, or a failure that may pass;
        // kGone: what is queued stays counted and is never sent.
        if (r.kind == TransmitPort::Result::Kind::kGone || !m_port.WaitForRoom()) m_markGone();
        lock.lock();
    }
}

}  // namespace platform::comm
