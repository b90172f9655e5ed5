// The response matcher: which of the expected answers the device sent first.
#include <cstring>
#include <string>

#include "app/Globals.h"
#include "pages/CFlashBios.h"
#include "platform/thread/Clock.h"
#include "platform/ui/MessageQueue.h"

namespace {

constexpr int kMaxAlternatives = 10;

struct Alternative {
    const char* text;
    int32_t length;
    int32_t position;  // leading characters matched so far
};

// The first millisecond of the whole second after `second`: the next moment
// at which the elapsed time can change.
int64_t NextSecondMs(int64_t second) { return (second + 1) * 1000; }

}  // namespace

int CFlashBios::WaitForResponse(const char* pattern, int limit) {
    // Split a private copy at each "|"; an empty alternative keeps its number
    // and never matches; whatever stands behind the tenth is ignored.
    std::string copy = pattern ? pattern : "";
    Alternative alternatives[kMaxAlternatives];
    int count = 0;
    size_t begin = 0;
    while (count < kMaxAlternatives) {
        const size_t bar = copy.find('|', begin);
        if (bar != std::string::npos) copy[bar] = '\0';
        const char* text = copy.c_str() + begin;
        alternatives[count++] = Alternative{text, static_cast<int32_t>(std::strlen(text)), 0};
        if (bar == std::string::npos) break;
        begin = bar + 1;
    }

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
    // in whatever pieces its FIFO or USB packets make, so a partial match
    // survives the end of a block and a queue that has run empty for a
    // moment: only a received byte that does not continue it breaks it.
    for (;;) {
        PumpWaitingMessages();
        // Cancel and Back are the user's word that the wait is over, whatever
        // the device has said so far.
        if (g_abortWait) {
            ClearQueue();
            return -3;
        }
        if (QueueCount() > 0) {
            const uint8_t c = PopChar();
            for (int i = 0; i < count; ++i) {
                Alternative& a = alternatives[i];
                if (a.length == 0 || c != static_cast<uint8_t>(a.text[a.position])) {
                    // The failing character is not tried as a new start.
                    a.position = 0;
                    continue;
                }
                if (++a.position == a.length) {
                    ClearQueue();
                    return i + 1;
                }
            }
        }
        const int64_t now = platform::CalendarSeconds();
        if (now - start > limit) return -1;
        tick(now);
        // With nothing queued every further pass would be the same until a
        // message comes or the second changes.
        if (QueueCount() == 0) ui::WaitMessageUntil(NextSecondMs(now));
    }
}
