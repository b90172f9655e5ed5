/*
 * Maps a queued write onto an OVERLAPPED record. Start notes the stream position where the write
 * ends, and Result later asks the same queue whether sending has reached it.
 */
#include "platform/comm/OverlappedWrite.h"

namespace platform::comm {

uint32_t OverlappedWrite::Start(const TransmitQueue::Written& w, uint32_t toWrite, uint32_t& out,
                                OVERLAPPED* ov) {
    if (ov) {
        *ov = OVERLAPPED{};
        ov->isWrite = 1;
        ov->endOfWrite = w.end;
        // Holds the full size even while pending; status tells whether it counts yet.
        ov->transferred = toWrite;
    }
    if (w.now == toWrite) {
        out = toWrite;
        return 0;
    }
    // out stays untouched here; the caller gets the count from Result.
    if (ov) ov->status = ERROR_IO_PENDING;
    return ERROR_IO_PENDING;
}

uint32_t OverlappedWrite::Result(TransmitQueue& tx, OVERLAPPED* ov, uint32_t& out, bool wait) {
    if (!ov) return ERROR_INVALID_PARAMETER;
    out = 0;
    // A read's record is already final, so the queue is not asked.
    if (!ov->isWrite) {
        out = ov->transferred;
        return ov->status;
    }
    switch (tx.WaitSent(ov->endOfWrite, wait)) {
        case TransmitQueue::Wait::kDone:
            ov->status = 0;
            out = ov->transferred;
            return 0;
        case TransmitQueue::Wait::kGone:
            return ERROR_DEVICE_NOT_CONNECTED;
        case TransmitQueue::Wait::kStopped:
            return ERROR_OPERATION_ABORTED;
        case TransmitQueue::Wait::kPending:
            break;
    }
    return ERROR_IO_PENDING;
}

}  // namespace platform::comm
