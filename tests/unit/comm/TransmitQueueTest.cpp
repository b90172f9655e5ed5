// The transmit queue over a pipe whose reader the test controls: a write the
// pipe cannot take finishes later and in order, a purge releases waiters, a
// stop ends them, and a reader that goes away makes the drain report the
// device gone instead of spinning.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/comm/PosixTransmitPort.h"
#include "platform/comm/TransmitQueue.h"

using platform::comm::PosixTransmitPort;
using platform::comm::TransmitQueue;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

class TransmitQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);  // a closed reader shows as EPIPE
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        m_read = fds[0];
        m_write = fds[1];
        ASSERT_EQ(::fcntl(m_write, F_SETFL, O_NONBLOCK), 0);
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        ASSERT_GE(m_wake, 0);
        m_port = std::make_unique<PosixTransmitPort>(m_write, m_wake);
        m_queue = std::make_unique<TransmitQueue>(*m_port, m_gone, [this] {
            m_gone.store(true);
            m_queue->WakeAll();
        });
        m_queue->Start();
    }
    void TearDown() override {
        // Joined first: the drain may still be in the mark-gone callback,
        // which uses m_queue.
        m_queue->Stop();
        m_queue.reset();
        m_port.reset();
        if (m_read >= 0) ::close(m_read);
        ::close(m_write);
        ::close(m_wake);
    }

    // Reads until n bytes came or the deadline passed.
    std::vector<uint8_t> ReadAll(size_t n) {
        std::vector<uint8_t> got;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        uint8_t buffer[8192];
        while (got.size() < n && Clock::now() < deadline) {
            pollfd p{m_read, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t r = ::read(m_read, buffer, sizeof buffer);
            if (r <= 0) break;
            got.insert(got.end(), buffer, buffer + r);
        }
        return got;
    }

    // More than a pipe holds (64 KiB), so most of it must wait in the queue.
    static constexpr size_t kBig = 512 * 1024;

    int m_read = -1;
    int m_write = -1;
    int m_wake = -1;
    std::atomic<bool> m_gone{false};
    std::unique_ptr<PosixTransmitPort> m_port;
    std::unique_ptr<TransmitQueue> m_queue;
};

}  // namespace

TEST_F(TransmitQueueTest, AWriteThePortCannotTakeFinishesLaterInOrderAsTheOtherEndReads) {
    const std::vector<uint8_t> first = Pattern(kBig);
    const TransmitQueue::Written w = m_queue->Write(first.data(), first.size());
    ASSERT_EQ(w.error, 0);
    EXPECT_LT(w.now, first.size());
    EXPECT_EQ(w.end, first.size());
    EXPECT_GT(m_queue->Queued(), 0u);
    EXPECT_EQ(m_queue->WaitSent(w.end, false), TransmitQueue::Wait::kPending);

    // A second write queues behind the first, never ahead of it.
    const uint8_t tail[] = {0xA5, 0x5A, 0x00, 0xFF};
    const TransmitQueue::Written w2 = m_queue->Write(tail, sizeof tail);
    EXPECT_EQ(w2.now, 0u);
    EXPECT_EQ(w2.end, first.size() + sizeof tail);

    std::vector<uint8_t> expected = first;
    expected.insert(expected.end(), tail, tail + sizeof tail);
    EXPECT_EQ(ReadAll(expected.size()), expected);
    EXPECT_EQ(m_queue->WaitSent(w2.end, true), TransmitQueue::Wait::kDone);
    EXPECT_EQ(m_queue->Queued(), 0u);
}

TEST_F(TransmitQueueTest, APurgeDropsWhatWaitsAndItsWritersCountItAsSent) {
    const std::vector<uint8_t> bytes = Pattern(kBig);
    const TransmitQueue::Written w = m_queue->Write(bytes.data(), bytes.size());
    ASSERT_GT(m_queue->Queued(), 0u);
    m_queue->Purge();
    EXPECT_EQ(m_queue->Queued(), 0u);
    EXPECT_EQ(m_queue->WaitSent(w.end, false), TransmitQueue::Wait::kDone);
    // What the kernel had taken still arrives.
    EXPECT_EQ(ReadAll(w.now).size(), w.now);
}

TEST_F(TransmitQueueTest, AStopEndsAWaiterThatTheOtherEndNeverServes) {
    const std::vector<uint8_t> bytes = Pattern(kBig);
    const TransmitQueue::Written w = m_queue->Write(bytes.data(), bytes.size());
    m_queue->Stop();
    EXPECT_EQ(m_queue->WaitSent(w.end, true), TransmitQueue::Wait::kStopped);
    EXPECT_GT(m_queue->Queued(), 0u);
}

TEST_F(TransmitQueueTest, AnOtherEndThatGoesAwayEndsTheWaitAsGoneAndKeepsTheRestCounted) {
    const std::vector<uint8_t> bytes = Pattern(kBig);
    const TransmitQueue::Written w = m_queue->Write(bytes.data(), bytes.size());
    ASSERT_GT(m_queue->Queued(), 0u);
    ::close(m_read);
    m_read = -1;
    EXPECT_EQ(m_queue->WaitSent(w.end, true), TransmitQueue::Wait::kGone);
    EXPECT_TRUE(m_gone.load());
    EXPECT_GT(m_queue->Queued(), 0u);
}
