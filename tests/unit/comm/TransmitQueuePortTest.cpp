// The transmit queue's portable half against a scripted port: what the
// Windows manner (the port takes nothing at once, the drain's writes wait)
// and a port's failures do to the stream's counts. The POSIX port itself
// is tested over a pipe in TransmitQueueTest.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/comm/TransmitQueue.h"
#include "tests/support/wait/WaitUntil.h"

namespace {

using platform::comm::TransmitPort;
using platform::comm::TransmitQueue;
using Kind = TransmitPort::Result::Kind;
using namespace std::chrono_literals;

// Takes nothing at once; each drain write takes what the script's next
// answer says (everything when the script is empty), optionally held until
// the test lets it go.
class ScriptedPort final : public TransmitPort {
public:
    // The answer to one Send() call. The defaults take the whole chunk without waiting, which is
    // also what an empty script gives.
    struct Answer {
        Kind kind = Kind::kTaken;
        size_t most = SIZE_MAX;  // bytes taken at most
        bool hold = false;       // wait for Release() first
    };

    // Refuses each call, so the bytes must go through Send() on the drain and Write() reports none
    // as taken at once.
    Result SendNow(const uint8_t*, size_t) override {
        Result r;
        r.kind = Kind::kAgain;
        return r;
    }
    // The call is counted before any hold, and the bytes join m_line after it. A test that sees
    // Sends() go up therefore knows the drain is inside the write with nothing delivered yet.
    Result Send(const uint8_t* bytes, size_t count) override {
        std::unique_lock lock(m_mutex);
        Answer a;
        if (!m_script.empty()) {
            a = m_script.front();
            m_script.pop_front();
        }
        ++m_sends;
        m_cv.notify_all();
        // Waiting gives up the mutex, so the test can still call Sends(), Script() or Release()
        // meanwhile. Wake() ends the hold too, or a held write would keep the drain from
        // finishing.
        if (a.hold) m_cv.wait(lock, [&] { return m_released || m_woken; });
        // Used up by this write, so the next held one needs a Release() of its own.
        m_released = false;
        Result r;
        r.kind = a.kind;
        // kAgain can still take part of a chunk: with "PIECE" and most = 2, min(5, 2) gives 2 and
        // the line gets "PI". kGone takes nothing, whatever most says.
        r.taken = a.kind == Kind::kGone ? 0 : std::min(count, a.most);
        m_line.append(reinterpret_cast<const char*>(bytes), r.taken);
        return r;
    }
    // Answers without blocking; false stands for a device found gone while waiting for room.
    bool WaitForRoom() override {
        std::lock_guard lock(m_mutex);
        ++m_roomWaits;
        return m_roomComes;
    }
    void Wake() override {
        std::lock_guard lock(m_mutex);
        m_woken = true;
        m_cv.notify_all();
    }

    // Replaces whatever answers were left rather than adding to them.
    void Script(std::vector<Answer> answers) {
        std::lock_guard lock(m_mutex);
        m_script.assign(answers.begin(), answers.end());
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }
    void RoomNeverComes() {
        std::lock_guard lock(m_mutex);
        m_roomComes = false;
    }
    int Sends() {
        std::lock_guard lock(m_mutex);
        return m_sends;
    }
    int RoomWaits() {
        std::lock_guard lock(m_mutex);
        return m_roomWaits;
    }
    std::string Line() {
        std::lock_guard lock(m_mutex);
        return m_line;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Answer> m_script;
    std::string m_line;  // what the device got, in order
    int m_sends = 0;
    int m_roomWaits = 0;
    bool m_released = false;
    // Stays set once Wake() was called, so later holds end at once as well.
    bool m_woken = false;
    bool m_roomComes = true;
};

class TransmitQueuePort : public ::testing::Test {
protected:
    // The callback goes through m_queue, so the pointer is assigned before Start() lets the drain
    // run. It sets the flag before waking, so that woken waiters find it set.
    void SetUp() override {
        m_queue = std::make_unique<TransmitQueue>(m_port, m_gone, [this] {
            m_gone.store(true);
            m_queue->WakeAll();
        });
        m_queue->Start();
    }
    void TearDown() override { m_queue->Stop(); }

    TransmitQueue::Written Write(const std::string& bytes) {
        return m_queue->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    // Declared before m_queue and so destroyed after it: the queue was built on this port and the
    // flag.
    ScriptedPort m_port;
    std::atomic<bool> m_gone{false};
    std::unique_ptr<TransmitQueue> m_queue;
};

// How the drain cuts the bytes into chunks depends on timing, so only the order and the totals are
// checked.
TEST_F(TransmitQueuePort, APortThatTakesNothingAtOnceGetsEveryWriteFromTheDrainInCallOrder) {
    // Short takes too: the rest of a chunk goes with the next write.
    m_port.Script({{.most = 3}, {.most = 1}, {}});
    const TransmitQueue::Written a = Write("Y");
    const TransmitQueue::Written b = Write("first piece");
    const TransmitQueue::Written c = Write("second");
    EXPECT_EQ(a.now, 0u) << "every write is pending";
    // Ends are positions in the stream, not lengths: 1, then 1 + 11 = 12, then 12 + 6 = 18.
    EXPECT_EQ(c.end, a.end + 11 + 6);
    EXPECT_EQ(m_queue->WaitSent(c.end, true), TransmitQueue::Wait::kDone);
    EXPECT_EQ(m_queue->WaitSent(b.end, false), TransmitQueue::Wait::kDone);
    EXPECT_EQ(m_port.Line(), "Yfirst piecesecond");
    EXPECT_EQ(m_queue->Queued(), 0u);
}

TEST_F(TransmitQueuePort, APurgeWhileAChunkIsOnItsWayChangesNoCount) {
    m_port.Script({{.hold = true}});
    const TransmitQueue::Written first = Write("0123456789");
    // Purging before the drain had picked the chunk up would drop the digits unsent, and the last
    // check would miss them on the line.
    ASSERT_TRUE(vftest::WaitUntil([&] { return m_port.Sends() == 1; }, 5s));
    m_queue->Purge();
    EXPECT_EQ(m_queue->Queued(), 0u);
    EXPECT_EQ(m_queue->WaitSent(first.end, false), TransmitQueue::Wait::kDone)
        << "dropped bytes count as sent";
    // The chunk lands after the purge: it must not be counted a second time,
    // or the next write would count as sent before it went.
    m_port.Release();
    m_port.Script({{.hold = true}});
    const TransmitQueue::Written next = Write("ab");
    ASSERT_TRUE(vftest::WaitUntil([&] { return m_port.Sends() == 2; }, 5s));
    // The sent count stands at 10 and next.end is 12. Counting the landed chunk again would make
    // it 20, and the answer here would be kDone.
    EXPECT_EQ(m_queue->WaitSent(next.end, false), TransmitQueue::Wait::kPending);
    EXPECT_EQ(m_queue->Queued(), 2u);
    m_port.Release();
    EXPECT_EQ(m_queue->WaitSent(next.end, true), TransmitQueue::Wait::kDone);
    EXPECT_EQ(m_port.Line(), "0123456789ab");
}

// Each case has its own port and queue, because a stream that ended as gone cannot serve the next
// one. In the passing case the first write takes nothing, the wait finds room, and the retry meets
// an empty script that takes all five bytes.
TEST_F(TransmitQueuePort, AFailureThatPassesIsRetriedAndOneForGoodEndsTheStreamAsGone) {
    struct Case {
        const char* name;
        std::vector<ScriptedPort::Answer> script;
        bool roomComes;
        TransmitQueue::Wait wait;
        std::string line;
    };
    const Case cases[] = {
        {"a failure that passes",
         {{.kind = Kind::kAgain, .most = 0}},
         true,
         TransmitQueue::Wait::kDone,
         "PIECE"},
        {"a device gone under the write",
         {{.kind = Kind::kGone}},
         true,
         TransmitQueue::Wait::kGone,
         ""},
        {"no room, and the wait sees the device gone",
         {{.kind = Kind::kAgain, .most = 2}},
         false,
         TransmitQueue::Wait::kGone,
         "PI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        std::atomic<bool> gone{false};
        // The callback has to reach the queue it is passed to, so it goes through this pointer,
        // set before Start() can lead to a call.
        TransmitQueue* queue = nullptr;
        TransmitQueue q(port, gone, [&] {
            gone.store(true);
            queue->WakeAll();
        });
        queue = &q;
        // Scripted before Start(), so the drain's first write already meets the case's answer.
        port.Script(c.script);
        if (!c.roomComes) port.RoomNeverComes();
        q.Start();
        const std::string bytes = "PIECE";
        const TransmitQueue::Written w =
            q.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(q.WaitSent(w.end, true), c.wait);
        EXPECT_EQ(port.Line(), c.line);
        EXPECT_EQ(gone.load(), c.wait == TransmitQueue::Wait::kGone);
        if (c.wait == TransmitQueue::Wait::kGone) {
            // 5 - 0 = 5 bytes stay when the device goes at once, and 5 - 2 = 3 when "PI" went
            // first.
            EXPECT_EQ(q.Queued(), bytes.size() - c.line.size()) << "what is queued stays counted";
        }
        q.Stop();
    }
}

}  // namespace
