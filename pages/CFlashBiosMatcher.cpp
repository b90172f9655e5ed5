// The response matcher: which of the expected answers the device sent first.
#include <algorithm>
#include <string>

#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "pages/AnswerScanner.h"
#include "pages/CFlashBios.h"
#include "platform/thread/Clock.h"
#include "platform/ui/MessageQueue.h"
#include "receive/ReceiveWorkers.h"
#include "state/Globals.h"

namespace {

// The first millisecond of the whole second after `second`: the next moment
// at which the elapsed time can change.
int64_t NextSecondMs(int64_t second) { return (second + 1) * 1000; }

// How many queued bytes one pass of phase 2 takes between two looks at the
// messages and the clock: a few milliseconds of work at the matcher's speed,
// so Back, Cancel and the limit are seen within milliseconds even while a
// long backlog is scanned.
constexpr int32_t kBytesPerPass = 64 * 1024;

// What the first phase of a wait gives when bytes are queued to be read: no
// answer, which the second phase looks for.
constexpr int kBytesQueued = 0;

}  // namespace

// One wait: what it waits for and how long, the scanner that recognises it
// in the queued bytes, when it began and the last whole second its tick told.
struct CFlashBios::Wait {
    Wait(const char* what, int seconds) : pattern(what), limit(seconds), scanner(what) {}
    const char* pattern;
    int limit;
    AnswerScanner scanner;
    int64_t start = platform::CalendarSeconds();
    int64_t shownElapsed = -1;
};

int CFlashBios::WaitForResponse(const char* pattern, int limit) {
    Wait wait(pattern, limit);
    if (const int ended = AwaitFirstByte(wait); ended != kBytesQueued) return ended;
    return ReadAnswer(wait);
}

void CFlashBios::TellSecond(Wait& wait, int64_t now) {
    // Whoever shows the time left hears of every whole second once.
    if (!m_waitTick || now - wait.start == wait.shownElapsed) return;
    wait.shownElapsed = now - wait.start;
    m_waitTick(static_cast<int>(wait.limit - wait.shownElapsed));
}

int CFlashBios::AwaitFirstByte(Wait& wait) {
    // Back and Cancel win over characters already waiting; the limit does
    // not: what came while a box or the stop question held this thread is
    // read before the wait gives up (a late wait that cleared it would lose
    // the device's ERROR).
    for (;;) {
        PumpWaitingMessages();
        const int32_t noted = QueueCount();
        PumpWaitingMessages();
        const int64_t now = platform::CalendarSeconds();
        if (g_abortWait) {
            ClearQueue();
            return -3;
        }
        if (noted > 0 || QueueCount() > 0) return kBytesQueued;
        if (now - wait.start >= wait.limit) {
            // Bytes the echo filter still holds are the device's by now.
            ReleaseEcho(true);
            if (QueueCount() > 0) return kBytesQueued;
            return -1;
        }
        // A port that went away ends the wait at once: nothing more comes.
        if (PortGone()) return kPortGone;
        // A star the echo filter holds for a moment ends the wait at once.
        if (TakeHeldAnswer(wait.pattern)) continue;
        TellSecond(wait, now);
        // Nothing arrived during the second pump either: until a message
        // comes or the second changes, every further pass would be the same.
        ui::WaitMessageUntil(WakeAt(NextSecondMs(now)));
    }
}

int CFlashBios::ReadAnswer(Wait& wait) {
    // A serial line hands an answer over in whatever pieces its FIFO or USB
    // packets make, and packs answers sent close together into one read: an
    // answer is recognised wherever it stands in the stream, and what is
    // queued behind it stays for the next wait (a star's wait must not
    // swallow the ERROR or JUMPER that came with it).
    for (;;) {
        PumpWaitingMessages();
        // Cancel and Back are the user's word that the wait is over, whatever
        // the device has said so far.
        if (g_abortWait) {
            ClearQueue();
            return -3;
        }
        const int64_t now = platform::CalendarSeconds();
        if (now - wait.start > wait.limit) return ReadAfterLimit(wait);
        if (const int answer = Scan(wait, kBytesPerPass)) return answer;
        if (QueueCount() == 0 && PortGone()) return kPortGone;
        if (QueueCount() == 0 && TakeHeldAnswer(wait.pattern)) continue;
        TellSecond(wait, now);
        // With nothing queued every further pass would be the same until a
        // message comes or the second changes.
        if (QueueCount() == 0) ui::WaitMessageUntil(WakeAt(NextSecondMs(now)));
    }
}

int CFlashBios::ReadAfterLimit(Wait& wait) {
    // Once the limit has passed, what is queued is still read: all of it
    // came before the wait gave up.
    ReleaseEcho(true);
    if (const int answer = Scan(wait, m_charQueue.Count())) return answer;
    // An answer the limit cut through is not lost: its beginning goes back
    // in front of the queue, for the next wait to read again.
    const std::string back = wait.scanner.Partial();
    m_charQueue.PushFront(reinterpret_cast<const uint8_t*>(back.data()),
                          static_cast<int32_t>(back.size()));
    return -1;
}

int CFlashBios::Scan(Wait& wait, int32_t take) {
    while (take-- > 0 && m_charQueue.Count() > 0) {
        if (const int answer = wait.scanner.Feed(m_charQueue.Pop())) return answer;
    }
    return 0;
}

int CFlashBios::QueuedAnswer(const char* pattern) const {
    AnswerScanner scanner(pattern);
    const uint8_t* bytes = m_charQueue.Front();
    for (int32_t i = 0, n = m_charQueue.Count(); i < n; ++i)
        if (const int answer = scanner.Feed(bytes[i])) return answer;
    return 0;
}

int CFlashBios::LookAhead(const char* pattern) {
    // What the device said with the star has reached the page once nothing
    // is on its way any more: the port's own input queue is empty, the
    // reader holds nothing, every block it queued has been handled here, and
    // the line has been quiet kQuietMs since the reader last took bytes (a
    // line hands one write over in runs a few milliseconds apart: a FIFO's
    // trigger level, a USB adapter's 16 ms packets). The receive workers go
    // on during the page's pause, so after it this is mostly so at once.
    constexpr int64_t kQuietMs = 100;
    constexpr int64_t kLongestMs = 500;  // a device that never stops talking
    AnswerScanner scanner(pattern);
    platform::Clock& clock = platform::GetClock();
    const int64_t began = clock.NowMs();
    int32_t scanned = 0;
    for (;;) {
        PumpWaitingMessages();
        const uint8_t* bytes = m_charQueue.Front();
        const int32_t queued = m_charQueue.Count();
        for (; scanned < queued; ++scanned)
            if (const int answer = scanner.Feed(bytes[scanned])) return answer;
        const int64_t now = clock.NowMs();
        if (now >= began + kLongestMs) return 0;
        const ReceiveProgress progress = GetReceiveProgress();
        const bool portHolds = PortHoldsInput();
        const bool onTheWay = progress.InTransit() || portHolds || HeldCouldAnswer(pattern);
        const int64_t quietUntil = progress.lastArrivalMs + kQuietMs;
        if (!onTheWay && (progress.lastArrivalMs < 0 || now >= quietUntil)) return 0;
        // Bytes on their way come as a message; the quiet ends at its time.
        int64_t until = began + kLongestMs;
        if (!onTheWay) until = std::min(until, quietUntil);
        // The port's own queue is read by the reader in its time, which no
        // message announces: look again soon.
        if (portHolds) until = std::min(until, now + 5);
        ui::WaitMessageUntil(WakeAt(until));
    }
}

int CFlashBios::ListenAfterEnd(const char* pattern, int64_t quietMs, int64_t limitMs) {
    AnswerScanner scanner(pattern);
    platform::Clock& clock = platform::GetClock();
    const int64_t limit = clock.NowMs() + limitMs;
    for (;;) {
        PumpWaitingMessages();
        while (m_charQueue.Count() > 0)
            if (const int answer = scanner.Feed(m_charQueue.Pop())) return answer;
        const int64_t now = clock.NowMs();
        const bool onTheWay = GetReceiveProgress().InTransit() || m_echo.Held() > 0;
        if (now >= limit || (!onTheWay && now - m_lastByteMs >= quietMs) || PortGone()) return 0;
        ui::WaitMessageUntil(WakeAt(onTheWay ? limit : std::min(limit, m_lastByteMs + quietMs)));
    }
}
