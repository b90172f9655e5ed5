// A write through the transmit queue, handed out as an overlapped write: the
// same on POSIX and Windows, since both devices put every byte through their
// TransmitQueue and only the drain that empties it differs.
//
// The OVERLAPPED remembers where in the transmit stream the write ends;
// its result is complete once the drain has sent that far. A read's
// OVERLAPPED already holds its result (reads finish inside ReadFile).
// Both calls return 0 for done, or the error the device's call fails with.
#pragma once

#include <cstdint>

#include "platform/comm/CommTypes.h"
#include "platform/comm/TransmitQueue.h"

namespace platform::comm {

class OverlappedWrite {
public:
    // After TransmitQueue::Write took `toWrite` bytes as `w`: fills `ov` (if
    // any) and `out`; ERROR_IO_PENDING while the drain still has some.
    static uint32_t Start(const TransmitQueue::Written& w, uint32_t toWrite, uint32_t& out,
                          OVERLAPPED* ov);
    // GetOverlappedResult: `out` the bytes moved once done; with `wait`,
    // blocks until the write is sent or cannot be.
    static uint32_t Result(TransmitQueue& tx, OVERLAPPED* ov, uint32_t& out, bool wait);
};

}  // namespace platform::comm
