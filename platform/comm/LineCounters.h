// The driver's line-error counters (TIOCGICOUNT) as the CE_ bits of
// ClearCommError: which errors happened since the last look. A driver
// without counters (a pseudo-terminal: ENOTTY) reports no errors.
#pragma once

#include <cstdint>

namespace platform::comm {

class LineCounters {
public:
    // Takes the first snapshot of fd's counters; false when it has none.
    bool Start(int fd);
    // CE_FRAME, CE_OVERRUN, CE_RXPARITY, CE_BREAK and CE_RXOVER for the
    // counters that moved since the last snapshot, which this one replaces.
    uint32_t TakeChanges(int fd);

private:
    bool m_has = false;
    int m_frame = 0, m_overrun = 0, m_parity = 0, m_break = 0, m_bufOverrun = 0;
};

}  // namespace platform::comm
