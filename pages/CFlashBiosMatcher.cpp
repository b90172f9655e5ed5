// The response matcher: which of the expected answers the device sent first.
#include <algorithm>
#include <string>

#include "app/Globals.h"
#include "pages/AnswerScanner.h"
#include "pages/CFlashBios.h"
#include "platform/thread/Clock.h"
#include "platform/ui/MessageQueue.h"

namespace {

// The first millisecond of the whole second after `second`: the next moment
// at which the elapsed time can change.
int64_t NextSecondMs(int64_t second) { return (second + 1) * 1000; }

// How many queued bytes one pass of phase 2 takes between two looks at the
// messages and the clock: a few milliseconds of work at the matcher's speed,
// so Back, Cancel and the limit are seen as promptly as before.
constexpr int32_t kBytesPerPass = 64 * 1024;

}  // namespace

int CFlashBios::WaitForResponse(const char* pattern, int limit) {
    AnswerScanner scanner(pattern);

    const int64_t start = platform::CalendarSeconds();
    // Whoever shows the time left hears of every whole second once.
    int64_t shownElapsed = -1;
    auto tick = [&](int64_t now) {
        if (!m_waitTick || now - start == shownElapsed) return;
        shownElapsed = now - start;
        m_waitTick(static_cast<int>(limit - shownElapsed));
    };

    // Phase 1: wait for the first character. The limit and the flag are
    // tested before the count, and win over characters already waiting.
    for (;;) {
        PumpWaitingMessages();
        const int32_t noted = QueueCount();
        PumpWaitingMessages();
        const int64_t now = platform::CalendarSeconds();
        if (now - start >= limit || g_abortWait) {
            ClearQueue();
            return g_abortWait ? -3 : -1;
        }
        tick(now);
        if (noted > 0) break;
        // Nothing arrived during the second pump either: until a message
        // comes or the second changes, every further pass would be the same.
        if (QueueCount() == 0) ui::WaitMessageUntil(NextSecondMs(now));
    }

    // Phase 2: read and match, until an answer is recognised, the limit
    // passes or the user leaves the wait. A serial line hands an answer over
    // in whatever pieces its FIFO or USB packets make, and packs answers sent
    // close together into one read: an answer is recognised wherever it
    // stands in the stream, and what is queued behind it stays for the next
    // wait (a star's wait must not swallow the ERROR or JUMPER that came
    // with it).
    for (;;) {
        PumpWaitingMessages();
        // Cancel and Back are the user's word that the wait is over, whatever
        // the device has said so far.
        if (g_abortWait) {
            ClearQueue();
            return -3;
        }
        const int64_t now = platform::CalendarSeconds();
        const bool late = now - start > limit;
        // Once the limit has passed, one more byte is looked at, as a pass
        // that found the time up after its byte would have.
        int32_t take = late ? 1 : kBytesPerPass;
        while (take-- > 0 && m_charQueue.Count() > 0) {
            if (const int answer = scanner.Feed(m_charQueue.Pop())) return answer;
        }
        if (late) {
            // An answer the limit cut through is not lost: its beginning goes
            // back in front of the queue, for the next wait to read again.
            const std::string back = scanner.Partial();
            m_charQueue.PushFront(reinterpret_cast<const uint8_t*>(back.data()),
                                  static_cast<int32_t>(back.size()));
            return -1;
        }
        tick(now);
        // With nothing queued every further pass would be the same until a
        // message comes or the second changes.
        if (QueueCount() == 0) ui::WaitMessageUntil(NextSecondMs(now));
    }
}

int CFlashBios::LookAhead(const char* pattern) {
    // A line hands one write of the device over in runs a few milliseconds
    // apart (a FIFO's trigger level, a USB adapter's packets): what came with
    // the star is all here once the line has been quiet for a moment.
    constexpr int64_t kQuietMs = 100;
    constexpr int64_t kLongestMs = 500;  // a device that never stops talking
    AnswerScanner scanner(pattern);
    platform::Clock& clock = platform::GetClock();
    const int64_t began = clock.NowMs();
    int64_t lastArrival = began;
    int32_t scanned = 0;
    for (;;) {
        PumpWaitingMessages();
        const uint8_t* bytes = m_charQueue.Front();
        const int32_t queued = m_charQueue.Count();
        if (queued > scanned) lastArrival = clock.NowMs();
        for (; scanned < queued; ++scanned)
            if (const int answer = scanner.Feed(bytes[scanned])) return answer;
        const int64_t until = std::min(lastArrival + kQuietMs, began + kLongestMs);
        if (clock.NowMs() >= until) return 0;
        ui::WaitMessageUntil(until);
    }
}
